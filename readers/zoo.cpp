// ZOO reader: the archive header, the archive comment, then the chain of
// directory entries, one member entry per entry not marked deleted.
//
// Archive header (offsets from the start of the file, little-endian):
//  20  4  tag DC A7 C4 FD       24  4  position of the first entry
//  35  4  comment position      39  2  comment length
// Directory entry:
//   0  4  tag                    6  4  position of the next entry
//  10  4  data position; 0 marks the last (empty) entry
//  14  2  packed_date           16  2  packed_time
//  20  4  uncompressed size     30  1  deleted flag (not 0: deleted)
//  32  4  comment position      36  2  comment length
//  38 13  name, NUL terminated within the 13 bytes
#include <cstdint>
#include <cstring>

#include "config/settings.h"
#include "core/catalogue.h"
#include "platform/le_fields.h"
#include "readers/common.h"
#include "readers/file_id.h"
#include "readers/readers.h"

namespace tal {
namespace {

const reader_messages kMessages = {" is corrupted or not a ZOO archive\n", "Out of memory in zooadd", false};
constexpr uint8_t kTag[4] = {0xDC, 0xA7, 0xC4, 0xFD};
constexpr size_t kHeaderBytes = 43;
constexpr size_t kEntryBytes = 51;

// The stored name: up to its NUL within the 13 bytes.
size_t name_length(const uint8_t* field) {
    size_t n = 0;
    while (n < 13 && field[n] != 0) ++n;
    return n;
}

}  // namespace

int zooadd(const char* search_spec, const char* name, int setting) {
    ReaderCall call(search_spec, name, setting, kMessages);
    if (call.open() != 0) return 1;
    ReaderInput& in = call.in();

    uint8_t header[kHeaderBytes];
    if (!in.read(0, header, kHeaderBytes) || std::memcmp(header + 20, kTag, 4) != 0) {
        call.corrupt();
        return 0;
    }
    if (settings.extract_comments && read_le16(header + 39) > 0) {
        const int got = call.read_comment(call.archive_entry(), read_le32(header + 35), read_le16(header + 39));
        if (got == COMMENT_NO_MEMORY) return 0;
        if (got == COMMENT_READ_FAILED) {
            call.corrupt();
            return 0;
        }
    }

    uint64_t pos = read_le32(header + 24);
    call.start_chain(pos);
    uint8_t entry[kEntryBytes];
    for (;;) {
        if (!in.read(pos, entry, kEntryBytes) || std::memcmp(entry, kTag, 4) != 0) break;
        if (read_le32(entry + 10) == 0) {
            take_file_id(call, ARCHIVE_ZOO);
            return 0;
        }
        if (entry[30] == 0) {
            if (!call.only_comments()) {
                file_entry* member =
                    call.new_member(reinterpret_cast<const char*>(entry + 38), name_length(entry + 38));
                if (member == nullptr) return 0;
                member->date = read_le16(entry + 14);
                member->time = read_le16(entry + 16);
                member->size = read_le32(entry + 20);
                if (settings.extract_comments && read_le16(entry + 36) > 0) {
                    const int got = call.read_comment(*member, read_le32(entry + 32), read_le16(entry + 36));
                    if (got == COMMENT_NO_MEMORY) return 0;
                    if (got == COMMENT_READ_FAILED) break;
                }
                if (call.commit_member() != 0) return 0;
            }
            if (call.memory_low()) return 0;
        }
        // A chain that does not move forward would never end.
        pos = read_le32(entry + 6);
        if (!call.advance(pos)) break;
    }
    call.corrupt();
    return 0;
}

}  // namespace tal
