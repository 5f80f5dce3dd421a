// A typed date limit is either refused or packs a real date: month 1..12,
// day 1..31, year 1980..2107, each in its own bits, and the same date typed
// back in the same style packs the same way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "selection/select_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tal;
    if (size < 1) return 0;
    const int style = data[0] % 4;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, std::min<size_t>(text.find('\0'), 40));
    uint16_t packed = 0x1234;
    if (parse_date(text.c_str(), style, &packed) != 0) {
        if (packed != 0x1234) std::abort();
        return 0;
    }
    const int day = packed & 31, month = (packed >> 5) & 15, year = 1980 + (packed >> 9);
    if (day < 1 || day > 31 || month < 1 || month > 12 || year > 2107) std::abort();
    char again[32];
    if (style == 0)
        std::snprintf(again, sizeof again, "%d/%d/%d", month, day, year);
    else if (style == 2)
        std::snprintf(again, sizeof again, "%d/%d/%d", year, month, day);
    else
        std::snprintf(again, sizeof again, "%d/%d/%d", day, month, year);
    uint16_t second = 0;
    if (parse_date(again, style, &second) != 0 || second != packed) std::abort();
    return 0;
}
