// The least a program can do to list a ZIP: find the end record, read the
// central directory in one read and step through its 46-byte headers.
// The floor the ZIP reader is measured against (bench/readers.sh).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/le_fields.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    long tail = size < 65557 ? size : 65557;
    std::vector<uint8_t> buf(static_cast<size_t>(tail));
    std::fseek(f, size - tail, SEEK_SET);
    if (std::fread(buf.data(), 1, buf.size(), f) != buf.size()) return 1;
    long end = -1;
    for (long i = tail - 22; i >= 0; --i) {
        if (std::memcmp(&buf[static_cast<size_t>(i)], "PK\5\6", 4) == 0) {
            end = size - tail + i;
            break;
        }
    }
    if (end < 0) return 1;
    uint32_t dir_size = tal::read_le32(&buf[static_cast<size_t>(end - (size - tail)) + 12]);
    std::vector<uint8_t> dir(dir_size);
    std::fseek(f, end - static_cast<long>(dir_size), SEEK_SET);
    if (std::fread(dir.data(), 1, dir.size(), f) != dir.size()) return 1;
    std::fclose(f);
    unsigned count = 0;
    uint64_t sizes = 0;
    for (size_t p = 0; p + 46 <= dir.size() && std::memcmp(&dir[p], "PK\1\2", 4) == 0;) {
        sizes += tal::read_le32(&dir[p + 24]);
        ++count;
        p += 46 + tal::read_le16(&dir[p + 28]) + tal::read_le16(&dir[p + 30]) + tal::read_le16(&dir[p + 32]);
    }
    std::printf("%u members, %llu bytes\n", count, static_cast<unsigned long long>(sizes));
    return 0;
}
