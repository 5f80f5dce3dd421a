// ARC, ARK, PAK, PKA: a chain of member headers, each followed by its
// compressed data, closed by an end marker; comments may follow the end.
//
// Header: 0x1A, method (0 end, 1 old 23-byte fixed part, 2..127 27-byte
// fixed part, 128 and up not ARC), then: 0 name (13, NUL terminated),
// 13 compressed size (4), 17 date, 19 time, 21 check value, 23 uncompressed
// size (4, 27-byte part only).
// After the end marker, either extended records (0xFE, type: 0 end 1
// comment, item number (2; 0 the archive, k the k-th member), data length
// (4), data) or 32-byte comment blocks closed by a block "PK" 0xAA 0x55 that
// holds at 4 the position just after the archive comment (4).
#include <algorithm>
#include <cstring>

#include "config/settings.h"
#include "platform/le_fields.h"
#include "readers/common.h"
#include "readers/file_id.h"
#include "readers/readers.h"

namespace tal {

namespace {

constexpr reader_messages kArcMessages = {" is corrupted or not an ARC archive\n", "Out of memory in arcadd", true};

constexpr size_t kBlock = 32;

enum walk_result { WALK_DONE, WALK_CORRUPT };

bool signature_block(const uint8_t* p) { return p[0] == 'P' && p[1] == 'K' && p[2] == 0xAA && p[3] == 0x55; }

walk_result extended_records(ReaderCall& call, uint64_t pos) {
    ReaderInput& in = call.in();
    for (;;) {
        uint8_t h[8];
        if (!in.read(pos, h, sizeof h) || h[0] != 0xFE || h[1] == 0) return WALK_DONE;
        uint16_t item = read_le16(h + 2);
        uint32_t length = read_le32(h + 4);
        if (h[1] == 1) {
            file_entry* target = item == 0 ? &call.archive_entry() : call.member(item - 1);
            if (target != nullptr) {
                int r = call.read_comment(*target, pos + 8, length);
                if (r == COMMENT_READ_FAILED) return WALK_CORRUPT;
                if (r == COMMENT_NO_MEMORY) return WALK_DONE;
            }
        }
        pos += 8 + static_cast<uint64_t>(length);
    }
}

walk_result comment_blocks(ReaderCall& call, uint64_t start) {
    ReaderInput& in = call.in();
    uint8_t block[kBlock];
    uint64_t pos = start;
    for (;;) {
        if (!in.read(pos, block, kBlock)) return WALK_DONE;
        if (signature_block(block)) break;
        pos += kBlock;
    }
    uint64_t next = start;
    if (read_le32(block + 4) == start + kBlock) {
        uint8_t text[kBlock];
        if (!in.read(start, text, kBlock)) return WALK_DONE;
        if (call.comment(call.archive_entry(), text, kBlock) != COMMENT_OK) return WALK_DONE;
        next += kBlock;
    }
    next += kBlock;
    for (int k = 0; k < call.members(); ++k, next += kBlock) {
        if (!in.read(next, block, kBlock) || signature_block(block)) break;
        if (call.comment(*call.member(k), block, kBlock) != COMMENT_OK) break;
    }
    return WALK_DONE;
}

walk_result read_arc(ReaderCall& call) {
    ReaderInput& in = call.in();
    uint64_t pos = 0;
    call.start_chain(0);
    for (;;) {
        size_t got = 0;
        const uint8_t* h = in.fetch(pos, 2 + 27, got);
        if (h == nullptr || got < 2 || h[0] != 0x1A || (h[1] & 0x80) != 0) return WALK_CORRUPT;
        int method = h[1];
        if (method == 0) break;
        size_t fixed = method == 1 ? 23 : 27;
        if (got < 2 + fixed) return WALK_CORRUPT;
        const uint8_t* f = h + 2;
        uint32_t packed = read_le32(f + 13);
        if (!call.only_comments()) {
            const char* name = reinterpret_cast<const char*>(f);
            file_entry* member = call.new_member(name, strnlen(name, 13), {true, ""});
            if (member == nullptr) return WALK_DONE;
            member->date = read_le16(f + 17);
            member->time = read_le16(f + 19);
            member->size = method == 1 ? packed : read_le32(f + 23);
            if (call.commit_member() != 0) return WALK_DONE;
        }
        if (call.memory_low()) return WALK_DONE;
        uint64_t next = pos + 2 + fixed + packed;
        if (!call.advance(next)) return WALK_CORRUPT;
        pos = next;
    }
    if (!settings.extract_comments) return WALK_DONE;
    uint64_t start = pos + 2;
    size_t got = 0;
    const uint8_t* p = in.fetch(start, 8, got);
    if (p == nullptr || got == 0) return WALK_DONE;
    return p[0] == 0xFE ? extended_records(call, start) : comment_blocks(call, start);
}

}  // namespace

int arcadd(const char* search_spec, const char* name, int setting) {
    ReaderCall call(search_spec, name, setting, kArcMessages);
    if (call.open() != 0) return 1;
    if (read_arc(call) == WALK_CORRUPT) {
        call.corrupt();
    } else {
        take_file_id(call, ARCHIVE_ARC);
    }
    return 0;
}

}  // namespace tal
