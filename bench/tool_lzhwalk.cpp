// The minimal LZH header-chain walk the reader is measured against: read()
// into one page-aligned 256 KiB buffer, decode the fields the reader takes
// (sizes, date and time, and the name without its directory part, copied
// out) from each header and skip the data, inside
// the buffer when the skip stays in it and by lseek otherwise. Nothing is
// recorded.
//
//   tool_lzhwalk make FILE COUNT   writes an archive of COUNT members
//   tool_lzhwalk FILE              walks FILE and prints the member count
//
// bench_lzh.cpp includes this file with TAL_LZHWALK_NO_MAIN defined.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/chain_window.h"
#include "platform/le_fields.h"

namespace lzhwalk {

constexpr size_t kBuffer = 256 * 1024;

using tal::read_le16;
using tal::read_le32;

// Answers the number of members, or -1 when the chain is broken.
inline long walk(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return -1;
    static uint8_t* const block = static_cast<uint8_t*>(std::aligned_alloc(4096, kBuffer));
    chain_walk::Window win{fd, block, kBuffer};
    uint64_t pos = 0;
    long members = 0;
    uint32_t check = 0;
    for (;;) {
        // 300 bytes from pos (a level 0/1 header is at most 277).
        if (!win.cover(pos, 300)) break;
        const uint8_t* const buf = win.buf;
        const size_t have = win.have;
        const size_t off = static_cast<size_t>(pos - win.buf_pos);
        if (off >= have) break;
        const uint8_t* h = buf + off;
        if (h[0] == 0) {
            ::close(fd);
            return members + static_cast<long>(check & 0);
        }
        if (have - off < 27) break;
        const int level = h[20];
        const uint32_t packed = read_le32(h + 7);
        check += read_le32(h + 11) + read_le16(h + 15) + read_le16(h + 17);
        // The name: from the level-2 name header (after the CRC header the
        // makers put first) or the base header, without its directory part.
        const uint8_t* name;
        size_t n;
        if (level == 2) {
            const uint16_t total = read_le16(h);
            if (have - off < total) break;
            size_t at = 24;
            while (h[at + 2] != 1 && read_le16(h + at) >= 3 && at + read_le16(h + at) + 2 <= total)
                at += read_le16(h + at);
            name = h + at + 3;
            n = read_le16(h + at) - 3;
            pos += total + static_cast<uint64_t>(packed);
        } else {
            name = h + 22;
            n = h[21];
            pos += 22u + n + packed + (level == 0 ? 2u : 5u);
        }
        size_t from = 0;
        for (size_t i = 0; i < n; ++i)
            if (name[i] == '\\') from = i + 1;
        char copy[256];
        std::memcpy(copy, name + from, n - from);
        check += static_cast<uint8_t>(copy[0]) + static_cast<uint32_t>(n - from);
        ++members;
    }
    ::close(fd);
    return -1;
}

// An archive of `count` members, levels 0, 1 and 2 in turn, each stored
// (-lh0-) with 0..400 bytes of data.
inline bool make(const char* path, int count) {
    std::vector<uint8_t> out;
    uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t size = (seed >> 16) % 401;
        char name[32];
        std::snprintf(name, sizeof name, "dir\\file%05d.%03d", i, i % 1000);
        const int level = i % 3;
        std::vector<uint8_t> h;
        auto put16 = [&](size_t at, uint32_t v) { h[at] = v & 0xFF, h[at + 1] = (v >> 8) & 0xFF; };
        auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
        const size_t n = std::strlen(name);
        if (level < 2) {
            h.assign(22 + n + (level == 0 ? 2 : 5), 0);
            h[21] = static_cast<uint8_t>(n);
            std::memcpy(&h[22], name, n);
            put32(15, 0x1cd06db0);  // packed time, then date
        } else {
            const char* base = std::strrchr(name, '\\') + 1;
            const size_t bn = std::strlen(base);
            h.assign(24 + 5 + 3 + bn + 2, 0);
            put16(24, 5);  // common CRC header (left 0)
            h[26] = 0;
            put16(29, static_cast<uint32_t>(3 + bn));  // name header
            h[31] = 1;
            std::memcpy(&h[32], base, bn);
            put16(0, static_cast<uint32_t>(h.size()));
            put32(15, 800000000u + static_cast<uint32_t>(i));
        }
        if (level < 2) h[0] = static_cast<uint8_t>(h.size() - 2);
        std::memcpy(&h[2], "-lh0-", 5);
        put32(7, size);
        put32(11, size);
        h[20] = static_cast<uint8_t>(level);
        if (level < 2) {
            uint8_t sum = 0;
            for (size_t k = 2; k < h.size(); ++k) sum = static_cast<uint8_t>(sum + h[k]);
            h[1] = sum;
        }
        out.insert(out.end(), h.begin(), h.end());
        out.resize(out.size() + size, static_cast<uint8_t>(i));
    }
    out.push_back(0);
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace lzhwalk

#ifndef TAL_LZHWALK_NO_MAIN
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) return lzhwalk::make(argv[2], std::atoi(argv[3])) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_lzhwalk make FILE COUNT | tool_lzhwalk FILE\n");
        return 2;
    }
    const long n = lzhwalk::walk(argv[1]);
    std::printf("%ld\n", n);
    return n < 0 ? 1 : 0;
}
#endif
