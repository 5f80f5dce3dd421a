// ARJ: a main header, then one local header per file, each followed by its
// compressed data; a header with basic header size 0 ends the archive.
//
// Header: id 0x60 0xEA, basic header size (2), basic header, check value
// (4), extended header size (2) and, when not 0, that many bytes and a check
// value (4). Basic header: 0 first_hdr_size (length of the fixed part),
// 4 flags (a member is recorded only with 0x10), 8 time, 10 date,
// 12 compressed size (4), 16 uncompressed size (4), 24 position of the name
// proper in the path (2); at first_hdr_size the path and then the comment,
// each NUL terminated.
#include <algorithm>
#include <cstring>

#include "config/settings.h"
#include "platform/clock.h"
#include "platform/le_fields.h"
#include "readers/common.h"
#include "readers/file_id.h"
#include "readers/readers.h"

namespace tal {

namespace {

constexpr reader_messages kArjMessages = {" is corrupted or not an ARJ archive\n", "Out of memory in arjadd", false};

// The fields used lie in the first 26 bytes of the fixed part; any more of
// it is skipped.
constexpr size_t kFixedUsed = 26;
constexpr size_t kMaxString = 511;
constexpr uint8_t kHostUnix = 2;
constexpr uint8_t kHostNext = 8;
// A string is looked for this far at most: the basic header is never longer.
constexpr size_t kStringSearch = 2600 + 16;

enum walk_result { WALK_DONE, WALK_CORRUPT };

bool digit(char c) { return c >= '0' && c <= '9'; }

// The NUL-terminated string at pos: its length (without the NUL), or false
// when the file ends first.
bool string_at(ReaderInput& in, uint64_t pos, const uint8_t*& text, size_t& length) {
    size_t got = 0;
    text = in.fetch(pos, kStringSearch, got);
    if (text == nullptr) return false;
    const void* zero = std::memchr(text, 0, got);
    if (zero == nullptr) return false;
    length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - text);
    return true;
}

struct header {
    uint64_t basic = 0;  // P: position of the basic header
    uint16_t basic_size = 0;
    size_t fixed_size = 0;
    // The fields used, 0 where a short fixed part lacks them.
    uint8_t host = 0;
    uint32_t stamp = 0;  // time (low half) and date (high half)
    uint32_t data = 0;   // compressed size
    uint32_t size = 0;   // uncompressed size
    uint16_t name_pos = 0;
};

void decode_fixed(const uint8_t* fixed, header& h) {
    h.host = fixed[3];
    h.stamp = read_le32(fixed + 8);
    h.data = read_le32(fixed + 12);
    h.size = read_le32(fixed + 16);
    h.name_pos = read_le16(fixed + 24);
}

// Reads the prefix at pos and the fixed part. Answers false on corruption.
bool read_header(ReaderInput& in, uint64_t pos, header& h) {
    // Prefix and fixed part straight from the input's buffer.
    size_t got = 0;
    const uint8_t* p = in.fetch(pos, 4 + 256, got);
    if (p == nullptr || got < 4 || p[0] != 0x60 || p[1] != 0xEA) return false;
    h.basic = pos + 4;
    h.basic_size = read_le16(p + 2);
    if (h.basic_size == 0) return true;
    if (got < 5) return false;
    const uint8_t size = p[4];
    if (size < 2 || size > h.basic_size) return false;
    // The whole fixed part must be there, though only its start is used.
    if (got < 4u + size) return false;
    h.fixed_size = size;
    if (size >= kFixedUsed) {
        decode_fixed(p + 4, h);
    } else {
        uint8_t fixed[kFixedUsed] = {};
        std::memcpy(fixed, p + 4, size);
        decode_fixed(fixed, h);
    }
    return true;
}

walk_result read_arj(ReaderCall& call) {
    ReaderInput& in = call.in();
    bool comments = settings.extract_comments != 0;
    header h;
    if (!read_header(in, 0, h)) return WALK_CORRUPT;
    if (h.basic_size == 0) return WALK_CORRUPT;
    const uint8_t* text = nullptr;
    size_t length = 0;
    uint64_t name_pos = h.basic + h.fixed_size;
    // The archive's stored name; the comment follows it.
    if (!string_at(in, name_pos, text, length)) return WALK_CORRUPT;
    uint64_t used = h.fixed_size + length + 1;
    if (comments && h.basic_size > used + 1) {
        size_t rest = std::min<size_t>(h.basic_size - used, kMaxString);
        int r = call.read_comment(call.archive_entry(), h.basic + used, rest);
        if (r == COMMENT_READ_FAILED) return WALK_CORRUPT;
        if (r == COMMENT_NO_MEMORY) return WALK_DONE;
    }
    if (call.only_comments()) return WALK_DONE;
    // The main header carries no data: its field at 12 is a date.
    uint64_t data = 0;
    call.start_chain(0);
    for (;;) {
        uint64_t pos = h.basic + h.basic_size + 4;
        size_t got = 0;
        const uint8_t* ext = in.fetch(pos, 2, got);
        if (ext == nullptr || got < 2) return WALK_CORRUPT;
        pos += 2;
        uint16_t ext_size = read_le16(ext);
        if (ext_size > 0) pos += ext_size + 4u;
        pos += data;
        if (!call.advance(pos)) return WALK_CORRUPT;
        if (!read_header(in, pos, h)) return WALK_CORRUPT;
        if (h.basic_size == 0) return WALK_DONE;
        data = h.data;
        uint64_t name_at = h.basic + h.fixed_size + h.name_pos;
        if (!string_at(in, name_at, text, length)) return WALK_CORRUPT;
        size_t name_length = std::min(length, kMaxString);
        file_entry* member = call.new_member(reinterpret_cast<const char*>(text), name_length, {}, in.ahead(text));
        if (member == nullptr) return WALK_DONE;
        // Archivers on Unix store a Unix time stamp in place of the DOS one.
        if (h.host == kHostUnix || h.host == kHostNext) {
            platform::dos_stamp_from_unix(h.stamp, member->date, member->time);
        } else {
            member->time = static_cast<uint16_t>(h.stamp & 0xFFFF);
            member->date = static_cast<uint16_t>(h.stamp >> 16);
        }
        member->size = h.size;
        if (comments) {
            if (!string_at(in, name_at + length + 1, text, length)) return WALK_CORRUPT;
            if (length > 0 && call.comment(*member, text, length, in.ahead(text)) != COMMENT_OK) return WALK_DONE;
        }
        if (call.commit_member() != 0) return WALK_DONE;
        if (call.memory_low()) return WALK_DONE;
    }
}

}  // namespace

int arjadd(const char* search_spec, const char* name, int setting) {
    ReaderCall call(search_spec, name, setting, kArjMessages);
    const char* ext = call.archive_entry().ext;
    if (std::strcmp(ext, "ARJ") != 0 && !(digit(ext[1]) && digit(ext[2]))) return 0;
    if (call.open() != 0) return 1;
    if (read_arj(call) == WALK_CORRUPT) {
        call.corrupt();
    } else {
        take_file_id(call, ARCHIVE_ARJ);
    }
    return 0;
}

}  // namespace tal
