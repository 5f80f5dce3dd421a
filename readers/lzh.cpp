// LZH (LHarc) reader: walks the chain of member headers of levels 0, 1 and
// 2, skipping the compressed data, one member entry per header.
//
// Member header (offsets from its first byte, little-endian):
//   0  1  header length (levels 0, 1); level 2: bytes 0..1 the 16-bit total
//         header length. 0 in byte 0 ends the archive.
//   7  4  compressed size        11  4  uncompressed size
//  15  2  levels 0, 1: packed_time; 17 2 packed_date
//  15  4  level 2: seconds since 1970-01-01 00:00 UTC
//  20  1  header level           21  1  levels 0, 1: name length, 22 name
//  24     level 2: extended headers up to the header length, each a 2-byte
//         size (counting its type, data and the next one's size field),
//         1 byte type, data; type 1 holds the name. Makers differ in which
//         comes first (jlha and LHa for UNIX write the CRC header, type 0).
#include <cstdint>

#include "core/catalogue.h"
#include "platform/clock.h"
#include "platform/le_fields.h"
#include "readers/common.h"
#include "readers/file_id.h"
#include "readers/quick_members.h"
#include "readers/readers.h"

namespace tal {
namespace {

const reader_messages kMessages = {" is corrupted or not an LZH archive\n", nullptr, false};
constexpr const char* kUnknownLevel = " header format not recognized or not an LZH archive\n";
// Member names: the part after the last backslash, a..z upper-cased.
constexpr member_name_rules kNames{false, "\\"};

constexpr int kGoOn = -1;

// The headers from pos on that lie whole in the buffer, recorded the quick
// way while the catalogue has room, each exactly as the loop of lzhadd
// records it; pos is left at the first header not taken, for that loop.
// Answers kGoOn, or 0 when lzhadd must stop. Why: bench_lzh (see
// readers/quick_members.h).
[[gnu::noinline]] int quick_members(ReaderCall& call, uint64_t& pos) {
    QuickMembers quick(call);
    if (quick.full()) return kGoOn;
    ReaderInput& in = call.in();
    size_t got = 0;
    const uint8_t* const start = in.fetch(pos, 22, got);
    if (start == nullptr || got < 22) return kGoOn;
    const size_t avail = in.ahead(start);
    // A level 0 or 1 header that starts up to `last` lies in the buffer
    // with the longest name and the slack of the split.
    constexpr size_t kReach = 22 + 255 + kNameSlack;
    if (avail < kReach) return kGoOn;
    const size_t last = avail - kReach;
    size_t at = 0;
    while (!quick.full() && at <= last) {
        const uint8_t* h = start + at;
        const int level = h[20];
        if (h[0] == 0 || level > 2) break;
        const char* stored = reinterpret_cast<const char*>(h + 22);
        size_t name_length = h[21];
        size_t next;
        uint16_t date;
        uint16_t time;
        if (level == 2) {
            const uint16_t total = read_le16(h);
            if (total < 27 || total > avail - at - kNameSlack) break;
            name_length = 0;
            for (size_t k = 24;;) {
                const size_t size = read_le16(h + k);
                if (size < 3 || k + size + 2 > total) break;
                if (h[k + 2] == 1) {
                    stored = reinterpret_cast<const char*>(h + k + 3);
                    name_length = size - 3;
                    break;
                }
                k += size;
            }
            next = at + total;
            platform::dos_stamp_from_utc(read_le32(h + 15), date, time);
        } else {
            next = at + 22 + name_length + (level == 0 ? 2 : 5);
            time = read_le16(h + 15);
            date = read_le16(h + 17);
        }
        if (name_length == 0 || name_length > 255) break;
        quick.fill(stored, name_length, '\\', true, date, time, read_le32(h + 11));
        if (quick.commit()) return 0;
        at = next + read_le32(h + 7);
    }
    // Every step was forward, so the chain accepts the new position.
    if (at > 0) call.advance(pos += at);
    return kGoOn;
}

}  // namespace

int lzhadd(const char* search_spec, const char* name, int setting) {
    ReaderCall call(search_spec, name, setting, kMessages);
    if (call.open() != 0) return 1;
    ReaderInput& in = call.in();

    uint64_t pos = 0;
    call.start_chain(pos);
    for (;;) {
        if (quick_members(call, pos) == 0) return 0;
        // One look at the bytes of the header: a level 0 or 1 header is at
        // most 22 + 255 bytes before its name ends.
        size_t got = 0;
        const uint8_t* h = in.fetch(pos, 22 + 255, got);
        if (h == nullptr) break;  // the end of the file where a header should start
        if (h[0] == 0) {
            take_file_id(call, ARCHIVE_LZH);
            return 0;
        }
        if (got < 22) break;
        const int level = h[20];
        if (level > 2) {
            call.report("", kUnknownLevel);
            return 0;
        }
        const char* stored = reinterpret_cast<const char*>(h + 22);
        int name_length = h[21];
        uint64_t next;
        if (level == 2) {
            // The whole 16-bit header length: a header of 256 bytes or more
            // would otherwise send the walk into its own extended headers.
            const uint16_t total = read_le16(h);
            if (total > got) h = in.fetch(pos, total, got);
            if (h == nullptr || got < total || total < 27) break;
            // The name comes from the file-name extended header (type 1);
            // makers put the common-CRC header (type 0) before it as well.
            name_length = 0;
            for (size_t at = 24;;) {
                const size_t size = read_le16(h + at);
                if (size < 3 || at + size + 2 > total) break;
                if (h[at + 2] == 1) {
                    stored = reinterpret_cast<const char*>(h + at + 3);
                    name_length = size - 3 > 255 ? 256 : static_cast<int>(size - 3);
                    break;
                }
                at += size;
            }
            next = pos + total;
        } else {
            if (22u + name_length > got) break;
            next = pos + 22 + static_cast<uint64_t>(name_length) + (level == 0 ? 2 : 5);
        }
        if (name_length <= 0 || name_length > 255) break;

        const uint32_t packed = read_le32(h + 7);
        file_entry* member = call.new_member(stored, static_cast<size_t>(name_length), kNames,
                                             in.ahead(reinterpret_cast<const uint8_t*>(stored)));
        if (member == nullptr) return 0;
        if (level == 2) {
            platform::dos_stamp_from_utc(read_le32(h + 15), member->date, member->time);
        } else {
            member->time = read_le16(h + 15);
            member->date = read_le16(h + 17);
        }
        member->size = read_le32(h + 11);
        if (call.commit_member() != 0) return 0;

        pos = next + packed;
        if (!call.advance(pos)) break;
    }
    call.corrupt();
    return 0;
}

}  // namespace tal
