// LBR reader: libraries in the Novosielski format, a directory of 32-byte
// entries in 128-byte sectors at the start of the file. The first entry
// describes the directory: blank name (or "********DIR" for the variant
// that keeps dates as text), position 0, length = the directory's sectors.
//
// Directory entry (little-endian):
//   0  1  status: 0 active, 0xFF empty (ends the directory), else deleted
//   1  8  name, blank padded         9  3  extension, blank padded
//  12  2  position in sectors       14  2  length in sectors
//  16 16  text-date variant: "m/d/yy hh:mm:ss"
//  18  2  creation date, day 1 = 1 January 1978
//  22  2  creation time, packed_time
//  26  1  pad bytes in the member's last sector
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/screen.h"
#include "core/catalogue.h"
#include "readers/common.h"
#include "readers/readers.h"

namespace tal {
namespace {

const reader_messages kMessages = {" is not a valid Novosielski .LBR file\n", nullptr, false};
constexpr size_t kEntryBytes = 32;
constexpr uint16_t kLastDate = (127 << 9) | (12 << 5) | 31;  // 2107-12-31

// Day number (day 1 = 1 January 1978) as a packed date; days before 1980
// give 1 January 1980, days after 2107 the last date a DOS date can hold.
uint16_t day_number_date(uint32_t day) {
    if (day <= 730) return packed_date(1980, 1, 1);
    // Days since 1970-01-01, then the civil date (proleptic Gregorian).
    const int64_t z = static_cast<int64_t>(day) + 2921 + 719468;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    if (y > 2107) return kLastDate;
    return packed_date(y, m, d);
}

// The variant's text date "%d/%d/%2d%d:%d:%2d". A two-digit year from 80 on
// is 19yy and below 80 is 20yy; each field is kept within its bits.
void text_date(const uint8_t* field, uint16_t& date, uint16_t& time) {
    char text[17];
    std::memcpy(text, field, 16);
    text[16] = 0;
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    std::sscanf(text, "%d/%d/%2d%d:%d:%2d", &month, &day, &year, &hour, &minute, &second);
    int full = year < 0 ? 1980 : (year >= 80 ? 1900 + year : 2000 + year);
    if (full < 1980) full = 1980;
    date = static_cast<uint16_t>(((full - 1980) & 127) << 9 | (month & 15) << 5 | (day & 31));
    time = static_cast<uint16_t>((hour & 31) << 11 | (minute & 63) << 5 | ((second / 2) & 31));
}

// Name or extension field without its trailing blanks, as stored.
void copy_field(char* dst, const uint8_t* src, size_t width) {
    while (width > 0 && src[width - 1] == ' ') --width;
    std::memcpy(dst, src, width);
    dst[width] = 0;
}

}  // namespace

int lbradd(const char* search_spec, const char* name, int setting) {
    ReaderCall call(search_spec, name, setting, kMessages);
    // This reader tells an unopenable file through show_msg, so it builds
    // the path itself.
    std::string path(search_spec, std::strlen(search_spec) >= 3 ? std::strlen(search_spec) - 3 : 0);
    path += name;
    ReaderInput& in = call.in();
    if (!in.open(path.c_str())) {
        show_msg("Unable to open ", MSG_NO_BEEP | MSG_NO_WAIT);
        show_msg(path.c_str(), MSG_AT_CURSOR);
        return 1;
    }

    uint8_t entry[kEntryBytes];
    bool text_dates = false;
    bool valid = in.read(0, entry, kEntryBytes) && entry[0] == 0 && get16(entry + 12) == 0 && get16(entry + 14) != 0;
    if (valid) {
        text_dates = std::memcmp(entry + 1, "********DIR", 11) == 0;
        valid = text_dates || std::memcmp(entry + 1, "           ", 11) == 0;
    }
    if (!valid) {
        scr_puts((path + " is not a valid Novosielski .LBR file\n").c_str(), true);
        return 0;
    }

    const uint32_t count = get16(entry + 14) * 4u;
    for (uint32_t i = 1; i < count; ++i) {
        if (!in.read(static_cast<uint64_t>(i) * kEntryBytes, entry, kEntryBytes)) {
            scr_puts(("Error reading " + path + "\n").c_str(), true);
            return 0;
        }
        if (entry[0] == 0xFF) break;
        if (entry[0] != 0) continue;
        file_entry* member = call.new_member("", 0, member_name_rules{true, ""});
        if (member == nullptr) return 0;
        copy_field(member->name, entry + 1, 8);
        copy_field(member->ext, entry + 9, 3);
        if (text_dates) {
            text_date(entry + 16, member->date, member->time);
        } else {
            member->date = day_number_date(get16(entry + 18));
            member->time = get16(entry + 22);
        }
        // A pad count larger than the member is nonsense; it gives size 0.
        const uint32_t bytes = get16(entry + 14) * 128u;
        member->size = bytes > entry[26] ? bytes - entry[26] : 0;
        if (call.commit_member() != 0) return 0;
    }
    return 0;
}

}  // namespace tal
