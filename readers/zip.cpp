// ZIP: the central directory, found from the end-of-central-directory
// record at the end of the file. The directory's start is the end record's
// position minus the directory's size, so data in front of the archive (a
// self-extracting program) changes nothing; the stored offsets are not used.
//
// End record ("PK" 5 6): 12 directory size (4), 20 comment length (2),
// 22 comment. ZIP64 end locator ("PK" 6 7, 20 bytes, right before the end
// record): 8 position of the ZIP64 end record (8). ZIP64 end record
// ("PK" 6 6, right after the directory): 40 directory size (8).
// Directory file header ("PK" 1 2, 46 bytes): 12 time, 14 date,
// 24 uncompressed size (4), 28 name length, 30 extra length, 32 comment
// length; then name, extra field, comment. A size of 0xFFFFFFFF is taken
// from the ZIP64 extra field (tag 1), saturated at 0xFFFFFFFF.
#include <algorithm>
#include <cstring>

#include "config/settings.h"
#include "platform/le_fields.h"
#include "readers/common.h"
#include "readers/file_id.h"
#include "readers/quick_members.h"
#include "readers/readers.h"

namespace tal {

namespace {

constexpr reader_messages kZipMessages = {" is corrupted or not a ZIP archive\n", "Out of memory in zipadd", true};

constexpr size_t kEndRecord = 22;
constexpr size_t kFileHeader = 46;
constexpr size_t kLocator = 20;
constexpr size_t kZip64End = 56;
// The end record and the longest comment it can announce.
constexpr size_t kEndSearch = kEndRecord + 0xFFFF;
constexpr size_t kMaxName = 511;

// The 8-byte fields of the ZIP64 records, from their two 4-byte halves.
uint64_t read_field64(const uint8_t* p) { return read_le32(p) | uint64_t{read_le32(p + 4)} << 32; }

bool signature(const uint8_t* p, uint8_t a, uint8_t b) { return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b; }

// Position of the last end record whose fixed part lies inside the file.
bool find_end_record(ReaderInput& in, uint64_t& end_record) {
    uint64_t length = in.length();
    size_t span = static_cast<size_t>(std::min<uint64_t>(length, kEndSearch));
    if (span < kEndRecord) return false;
    uint64_t from = length - span;
    size_t got = 0;
    const uint8_t* p = in.fetch(from, span, got);
    if (p == nullptr || got < kEndRecord) return false;
    for (size_t i = got - kEndRecord + 1; i-- > 0;) {
        if (signature(p + i, 5, 6)) {
            end_record = from + i;
            return true;
        }
    }
    return false;
}

// The ZIP64 end record that belongs to the end record, if there is one.
bool find_zip64_end(ReaderInput& in, uint64_t end_record, uint64_t& zip64_end, uint64_t& dir_size) {
    if (end_record < kLocator + kZip64End) return false;
    uint8_t locator[kLocator];
    if (!in.read(end_record - kLocator, locator, kLocator) || !signature(locator, 6, 7)) return false;
    // Usually right before the locator; else where the locator says, which
    // holds only when nothing was put in front of the archive.
    uint64_t candidates[2] = {end_record - kLocator - kZip64End, read_field64(locator + 8)};
    for (uint64_t at : candidates) {
        uint8_t record[kZip64End];
        if (at > end_record - kLocator - kZip64End) continue;
        if (!in.read(at, record, kZip64End) || !signature(record, 6, 6)) continue;
        zip64_end = at;
        dir_size = read_field64(record + 40);
        return true;
    }
    return false;
}

uint32_t zip64_size(const uint8_t* extra, size_t length) {
    size_t i = 0;
    while (i + 4 <= length) {
        uint16_t tag = read_le16(extra + i);
        uint16_t size = read_le16(extra + i + 2);
        i += 4;
        if (size > length - i) break;
        if (tag == 1 && size >= 8) {
            uint64_t value = read_field64(extra + i);
            return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
        }
        i += size;
    }
    return 0xFFFFFFFFu;
}

constexpr int kGoOn = -1;

// The member headers from pos on that lie whole in the buffer, recorded the
// quick way while the catalogue has room, each exactly as the loop of
// read_zip records it; pos is left at the first header not taken, for that
// loop. Answers kGoOn, or what read_zip answers when it must stop. Why:
// bench_zip (see readers/quick_members.h).
template <bool comments, bool wide>
[[gnu::always_inline]] inline int quick_walk(ReaderCall& call, uint64_t& pos) {
    QuickMembers quick(call);
    if (quick.full()) return kGoOn;
    ReaderInput& in = call.in();
    size_t got = 0;
    const uint8_t* const start = in.fetch(pos, kFileHeader, got);
    if (start == nullptr || got < kFileHeader) return kGoOn;
    // Headers that start up to `last` have their fixed part, the longest
    // name and the slack of the split in the buffer.
    constexpr size_t kReach = kFileHeader + kMaxName + kNameSlack;
    const size_t avail = in.ahead(start);
    if (avail < kReach) return kGoOn;
    const size_t last = avail - kReach;
    size_t at = 0;
    while (!quick.full() && at <= last) {
        const uint8_t* h = start + at;
        if (read_le32(h) != 0x02014b50u) break;  // "PK" 1 2
        const size_t name_length = read_le16(h + 28);
        const size_t extra_length = read_le16(h + 30);
        const size_t comment_length = read_le16(h + 32);
        const uint32_t size = read_le32(h + 24);
        if (name_length - 1 >= kMaxName || size == 0xFFFFFFFFu) break;
        const size_t comment_at = at + kFileHeader + name_length + extra_length;
        const bool with_comment = comments && comment_length > 0;
        if (with_comment && (comment_at > avail || avail - comment_at < std::min(comment_length, kMaxCommentRead))) {
            break;
        }
        file_entry& e = quick.fill<wide>(reinterpret_cast<const char*>(h + kFileHeader), name_length, '/', true,
                                         read_le16(h + 14), read_le16(h + 12), size);
        if (with_comment) {
            quick.flush();
            if (call.comment(e, start + comment_at, comment_length, avail - comment_at) == COMMENT_NO_MEMORY) {
                return 0;
            }
        }
        if (quick.commit()) return 0;
        at = comment_at + comment_length;
    }
    pos += at;
    return kGoOn;
}

template <bool comments>
[[gnu::noinline]] int quick_members(ReaderCall& call, uint64_t& pos) {
    return quick_walk<comments, false>(call, pos);
}

#if defined(TAL_SPLIT_AVX2)
template <bool comments>
[[gnu::noinline, gnu::flatten, gnu::target("avx2,bmi,bmi2,lzcnt")]] int quick_members_avx2(ReaderCall& call,
                                                                                           uint64_t& pos) {
    return quick_walk<comments, true>(call, pos);
}
#endif

// The quick walk for the processor.
int quick_members(ReaderCall& call, uint64_t& pos, bool comments) {
#if defined(TAL_SPLIT_AVX2)
    if (member_split::have_avx2()) {
        return comments ? quick_members_avx2<true>(call, pos) : quick_members_avx2<false>(call, pos);
    }
#endif
    return comments ? quick_members<true>(call, pos) : quick_members<false>(call, pos);
}

int read_zip(ReaderCall& call) {
    ReaderInput& in = call.in();
    uint64_t end_record = 0;
    if (!find_end_record(in, end_record)) return 1;
    uint8_t end[kEndRecord];
    if (!in.read(end_record, end, kEndRecord)) return 1;
    uint64_t dir_end = end_record;
    uint64_t dir_size = read_le32(end + 12);
    uint64_t zip64_end = 0;
    bool zip64 = find_zip64_end(in, end_record, zip64_end, dir_size);
    if (zip64) dir_end = zip64_end;
    if (dir_size > dir_end) return 1;
    uint64_t pos = dir_end - dir_size;

    // The whole directory in one read where it fits the window.
    size_t got = 0;
    uint64_t span = std::min<uint64_t>(end_record + kEndRecord - pos, ReaderInput::kMaxWindow);
    in.fetch(pos, static_cast<size_t>(span), got);

    bool record = !call.only_comments();
    bool comments = settings.extract_comments != 0;
    for (;;) {
        if (record) {
            const int r = quick_members(call, pos, comments);
            if (r != kGoOn) return r;
        }
        const uint8_t* h = in.fetch(pos, kFileHeader, got);
        if (h == nullptr || got < 4 || h[0] != 'P' || h[1] != 'K') return 1;
        if (h[2] == 5 && h[3] == 6) {
            if (got < kEndRecord) return 1;
            uint16_t comment_length = read_le16(h + 20);
            if (comments && comment_length > 0) {
                // A comment cut short by the end of the file keeps what is there.
                uint64_t there = in.length() - (pos + kEndRecord);
                size_t n = static_cast<size_t>(std::min<uint64_t>(comment_length, there));
                if (n > 0 && call.read_comment(call.archive_entry(), pos + kEndRecord, n) == COMMENT_READ_FAILED) {
                    return 1;
                }
            }
            return 0;
        }
        if (h[2] == 6 && h[3] == 6) {
            if (!zip64 || pos != zip64_end) return 1;
            pos = end_record;
            continue;
        }
        if (h[2] == 5 && h[3] == 5) {  // digital signature: 4 size (2)
            if (got < 6) return 1;
            pos += 6 + read_le16(h + 4);
            continue;
        }
        if (h[2] != 1 || h[3] != 2 || got < kFileHeader) return 1;
        uint16_t time = read_le16(h + 12);
        uint16_t date = read_le16(h + 14);
        uint32_t size = read_le32(h + 24);
        size_t name_length = read_le16(h + 28);
        size_t extra_length = read_le16(h + 30);
        size_t comment_length = read_le16(h + 32);
        if (name_length == 0 || name_length > kMaxName) return 1;
        uint64_t name_pos = pos + kFileHeader;
        uint64_t next = name_pos + name_length + extra_length + comment_length;
        if (record) {
            if (size == 0xFFFFFFFFu && extra_length > 0) {
                const uint8_t* extra = in.fetch(name_pos + name_length, extra_length, got);
                if (extra == nullptr || got < extra_length) return 1;
                size = zip64_size(extra, extra_length);
            }
            const uint8_t* name = in.fetch(name_pos, name_length, got);
            if (name == nullptr || got < name_length) return 1;
            file_entry* member = call.new_member(reinterpret_cast<const char*>(name), name_length, {}, in.ahead(name));
            if (member == nullptr) return 0;
            member->date = date;
            member->time = time;
            member->size = size;
            if (comments && comment_length > 0) {
                int r = call.read_comment(*member, name_pos + name_length + extra_length, comment_length);
                if (r == COMMENT_READ_FAILED) return 1;
                if (r == COMMENT_NO_MEMORY) return 0;
            }
            if (call.commit_member() != 0) return 0;
        } else if (name_pos + name_length > in.length()) {
            return 1;
        }
        if (call.memory_low()) return 0;
        pos = next;
    }
}

}  // namespace

int zipadd(const char* search_spec, const char* name, int setting) {
    ReaderCall call(search_spec, name, setting, kZipMessages);
    if (call.open() != 0) return 1;
    if (read_zip(call) != 0) {
        call.corrupt();
    } else {
        take_file_id(call, ARCHIVE_ZIP);
    }
    return 0;
}

}  // namespace tal
