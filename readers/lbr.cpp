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

#include "core/catalogue.h"
#include "platform/clock.h"
#include "platform/le_fields.h"
#include "readers/common.h"
#include "readers/file_id.h"
#include "readers/readers.h"

namespace tal {
namespace {

// An unopenable library is told by a message that waits for a key.
const reader_messages kMessages = {" is not a valid Novosielski .LBR file\n", nullptr, false, true};
constexpr size_t kEntryBytes = 32;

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
    if (call.open() != 0) return 1;
    ReaderInput& in = call.in();

    uint8_t entry[kEntryBytes];
    bool text_dates = false;
    bool valid =
        in.read(0, entry, kEntryBytes) && entry[0] == 0 && read_le16(entry + 12) == 0 && read_le16(entry + 14) != 0;
    if (valid) {
        text_dates = std::memcmp(entry + 1, "********DIR", 11) == 0;
        valid = text_dates || std::memcmp(entry + 1, "           ", 11) == 0;
    }
    if (!valid) {
        call.corrupt();
        return 0;
    }

    const uint32_t count = read_le16(entry + 14) * 4u;
    for (uint32_t i = 1; i < count; ++i) {
        if (!in.read(static_cast<uint64_t>(i) * kEntryBytes, entry, kEntryBytes)) {
            call.report("Error reading ", "\n");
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
            member->date = platform::dos_date_from_cpm_day(read_le16(entry + 18));
            member->time = read_le16(entry + 22);
        }
        // A pad count larger than the member is nonsense; it gives size 0.
        const uint32_t bytes = read_le16(entry + 14) * 128u;
        member->size = bytes > entry[26] ? bytes - entry[26] : 0;
        if (call.commit_member() != 0) return 0;
    }
    take_file_id(call, ARCHIVE_LBR);
    return 0;
}

}  // namespace tal
