// Appends the integrity trailer to a freshly linked program: the 8 bytes
// "TALSUM01" and the CRC-32 (little-endian) of every byte before them. The
// program's self-check recomputes it. Running it twice replaces the trailer.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

static uint32_t crc32_of(const std::vector<unsigned char>& d, size_t n) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ d[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tal_stamp PROGRAM\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
    std::fclose(f);
    size_t n = data.size();
    if (n >= 12 && std::memcmp(&data[n - 12], "TALSUM01", 8) == 0) n -= 12;
    uint32_t crc = crc32_of(data, n);
    data.resize(n);
    const char magic[] = "TALSUM01";
    data.insert(data.end(), magic, magic + 8);
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
