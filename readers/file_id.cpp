/*
 * Finds a description member (FILE_ID.DIZ or DESC.SDI) in an archive's root and turns its first
 * bytes into the comment of the archive's own row. take_file_id checks whether a comment is wanted
 * and still absent, then find_description picks the walker for the format. The ZIP, ARC, ARJ and
 * ZOO walkers only locate the member and fill a member_data, which read_stored or read_deflated
 * then turns into text; the LBR and LZH ones produce the text themselves. Input goes through the
 * caller's ReaderInput by absolute position, and at most kMaxCommentRead bytes of text are kept.
 * Rows commented this way are remembered in g_described, which outlives the call.
 */
#include "readers/file_id.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "config/settings.h"
#include "core/catalogue.h"
#include "platform/le_fields.h"

namespace tal {

namespace {

// Compressed bytes handed to the decoders at a time.
constexpr size_t kChunk = 16 * 1024;

// Only a is folded to upper case, so b must be given in capitals. The length is compared first,
// which keeps b[i] in range and lets a come straight from a header without a NUL.
bool same_ascii(const char* a, size_t length, const char* b) {
    if (std::strlen(b) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i]) return false;
    }
    return true;
}

// What a walker hands to the read functions. For a stored member the walkers insist that size
// equals packed; only ZIP sets deflated.
struct member_data {
    uint64_t pos = 0;     // first byte of the data
    uint64_t packed = 0;  // bytes of data in the archive
    uint64_t size = 0;    // bytes once decoded
    bool deflated = false;
    bool check = false;  // crc holds the data's check value
    bool crc16 = false;  // ARC's 16-bit check rather than CRC-32
    uint32_t crc = 0;
};

// Bitwise CRC, low bit first with the reflected polynomial 0xA001, started from 0 by checked().
// The ASCII digits "123456789" give 0xBB3D. ARC and ZOO members use it.
uint16_t arc_crc16(uint16_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ p[i]);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// Decoded bytes whole and, when the member fits, matching its check value.
bool checked(const member_data& m, const std::string& text) {
    // A cut text cannot be compared with a check value that covers the whole member: with size
    // 2000 only 511 bytes are here and they are accepted unchecked, while a member of 300 bytes
    // must match.
    if (!m.check || text.size() != m.size) return true;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    if (m.crc16) return arc_crc16(0, p, text.size()) == static_cast<uint16_t>(m.crc);
    return crc32(0, p, static_cast<uInt>(text.size())) == m.crc;
}

bool read_stored(ReaderInput& in, const member_data& m, std::string& text) {
    // Written as a subtraction after the first test so that a huge pos or packed cannot wrap round
    // and pass.
    if (m.pos > in.length() || m.packed > in.length() - m.pos) return false;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(m.packed, kMaxCommentRead));
    text.resize(n);
    // An empty member skips the read and yields an empty text, which take_file_id later treats as
    // no description.
    if (n > 0 && !in.read(m.pos, text.data(), n)) return false;
    return checked(m, text);
}

bool read_deflated(ReaderInput& in, const member_data& m, std::string& text) {
    if (m.pos > in.length() || m.packed > in.length() - m.pos) return false;
    z_stream z{};
    // Negative window bits select raw deflate: ZIP members carry no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    // The output is limited to what will be kept, so a member stated as 5 MB is inflated for its
    // first 511 bytes only. A stated size of 0 never enters the loop.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(m.size, kMaxCommentRead));
    text.resize(want);
    z.next_out = reinterpret_cast<Bytef*>(text.data());
    z.avail_out = static_cast<uInt>(want);
    uint64_t at = m.pos;
    const uint64_t end = m.pos + m.packed;
    int rc = Z_OK;
    bool ok = true;
    while (z.avail_out > 0 && rc != Z_STREAM_END) {
        // The decoder reads straight from the input's buffer, whose pointer lasts until the next
        // call on the input. Fetching only when avail_in is 0 means no unread bytes are lost.
        // Failures leave by break, not return, so that inflateEnd still runs.
        if (z.avail_in == 0) {
            if (at >= end) {
                ok = false;  // the stream wants more than the member holds
                break;
            }
            size_t got = 0;
            const uint8_t* p = in.fetch(at, static_cast<size_t>(std::min<uint64_t>(kChunk, end - at)), got);
            if (p == nullptr || got == 0) {
                ok = false;
                break;
            }
            z.next_in = const_cast<Bytef*>(p);
            z.avail_in = static_cast<uInt>(got);
            at += got;
        }
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            ok = false;
            break;
        }
    }
    const size_t produced = want - z.avail_out;
    inflateEnd(&z);
    // A stream that ends before its stated size is damaged too.
    if (!ok || produced < want) return false;
    text.resize(produced);
    return checked(m, text);
}

// ZIP: the central directory from the end record; the member's local header
// is found at its offset moved by what lies in front of the archive (the
// directory's real position against its stored one).
bool find_zip(ReaderInput& in, member_data& m) {
    const uint64_t length = in.length();
    // The end record has 22 fixed bytes and a comment of up to 0xFFFF, so it must start within
    // this span.
    const size_t span = static_cast<size_t>(std::min<uint64_t>(length, 22 + 0xFFFF));
    if (span < 22) return false;
    size_t got = 0;
    const uint8_t* tail = in.fetch(length - span, span, got);
    if (tail == nullptr || got < 22) return false;
    size_t end = got - 22 + 1;
    // Scans backwards, so the signature nearest the file's end wins. With got 100 the first offset
    // tried is 78. When nothing matches, the final decrement wraps end to the largest size_t,
    // which the next test recognises.
    while (end-- > 0 && read_le32(tail + end) != 0x06054b50u) {
    }
    if (end == static_cast<size_t>(-1)) return false;
    const uint64_t end_record = length - span + end;
    const uint32_t dir_size = read_le32(tail + end + 12);
    const uint32_t dir_offset = read_le32(tail + end + 16);
    // All ones means the real value is in a ZIP64 record, which is not followed. The last test
    // keeps the subtraction below from wrapping.
    if (dir_size == 0xFFFFFFFFu || dir_offset == 0xFFFFFFFFu || dir_size > end_record) return false;
    const uint64_t dir = end_record - dir_size;
    if (dir < dir_offset) return false;
    // With 1000 bytes in front of the archive, an end record at 6000 and a directory of 500 bytes,
    // dir is 5500; a stored offset of 4500 gives a shift of 1000, and a local header stored at 200
    // is read at 1200.
    const uint64_t shift = dir - dir_offset;
    for (uint64_t pos = dir; pos + 46 <= end_record;) {
        const uint8_t* h = in.fetch(pos, 46, got);
        if (h == nullptr || got < 46 || read_le32(h) != 0x02014b50u) return false;
        // The fields are copied out before the name is fetched, since that fetch may invalidate h.
        // next lies at least 46 bytes on, so the walk ends.
        const uint16_t flags = read_le16(h + 8);
        const uint16_t method = read_le16(h + 10);
        const uint32_t crc = read_le32(h + 16);
        const uint32_t packed = read_le32(h + 20);
        const uint32_t size = read_le32(h + 24);
        const size_t name_length = read_le16(h + 28);
        const uint64_t next = pos + 46 + name_length + read_le16(h + 30) + read_le16(h + 32);
        const uint64_t local = read_le32(h + 42) + shift;
        const uint8_t* name = in.fetch(pos + 46, name_length, got);
        if (name == nullptr || got < name_length) return false;
        if (is_description_name(reinterpret_cast<const char*>(name), name_length)) {
            // Encrypted data or sizes kept in a ZIP64 field: not read.
            if ((flags & 1) != 0 || (method != 0 && method != 8) || packed == 0xFFFFFFFFu || size == 0xFFFFFFFFu)
                return false;
            uint8_t lh[30];
            if (!in.read(local, lh, sizeof lh) || read_le32(lh) != 0x04034b50u) return false;
            // The name and extra lengths come from the local header because its extra field may
            // differ from the central one. Sizes and CRC are the central ones, as a local header
            // may leave them to a data descriptor.
            m.pos = local + 30 + read_le16(lh + 26) + read_le16(lh + 28);
            m.packed = packed;
            m.size = size;
            m.deflated = method == 8;
            m.check = true;
            m.crc = crc;
            return m.deflated || m.size == m.packed;
        }
        pos = next;
    }
    return false;
}

// ARC: the header chain; methods 1 and 2 are stored.
bool find_arc(ReaderInput& in, member_data& m) {
    uint64_t pos = 0;
    for (;;) {
        size_t got = 0;
        // Asks for the longest header but accepts fewer bytes, because a method 1 header near the
        // end of the file is only 25 long.
        const uint8_t* h = in.fetch(pos, 2 + 27, got);
        // A method byte of 0 marks the end of the archive, so this is also the ordinary way out
        // when there is no description.
        if (h == nullptr || got < 2 || h[0] != 0x1A || (h[1] & 0x80) != 0 || h[1] == 0) return false;
        const int method = h[1];
        // Method 1 headers lack the separate 4-byte original size, hence 23 bytes and size taken
        // from packed.
        const size_t fixed = method == 1 ? 23 : 27;
        if (got < 2 + fixed) return false;
        const uint8_t* f = h + 2;
        const uint32_t packed = read_le32(f + 13);
        const char* name = reinterpret_cast<const char*>(f);
        if (is_description_name(name, strnlen(name, 13))) {
            if (method != 1 && method != 2) return false;
            m.pos = pos + 2 + fixed;
            m.packed = packed;
            m.size = method == 1 ? packed : read_le32(f + 23);
            m.check = true;
            m.crc16 = true;
            m.crc = read_le16(f + 21);
            return m.size == m.packed;
        }
        // Moves on by at least 25 bytes each time. A method 8 member of 1000 packed bytes at 0
        // puts the next header at 2 + 27 + 1000 = 1029.
        pos += 2 + fixed + static_cast<uint64_t>(packed);
    }
}

// ARJ: main header, then local headers; method 0 is stored.
bool find_arj(ReaderInput& in, member_data& m) {
    uint64_t pos = 0;
    // The first header describes the archive itself: its name is not compared and no data is
    // skipped after it.
    bool main = true;
    for (;;) {
        size_t got = 0;
        const uint8_t* p = in.fetch(pos, 4 + 2600, got);
        if (p == nullptr || got < 4 || p[0] != 0x60 || p[1] != 0xEA) return false;
        const uint16_t basic_size = read_le16(p + 2);
        // A basic header size of 0 ends the archive.
        if (basic_size == 0) return false;
        // The whole basic header, its 4-byte CRC and the 2-byte extended header size must be
        // there. The CRC is stepped over, not checked.
        if (basic_size > 2600 || got < 4u + basic_size + 4 + 2) return false;
        const uint8_t* b = p + 4;
        const uint8_t fixed = b[0];
        if (fixed < 26 || fixed > basic_size) return false;
        uint64_t next = pos + 4 + basic_size + 4;
        uint8_t ext[2];
        if (!in.read(next, ext, 2)) return false;
        next += 2;
        const uint16_t ext_size = read_le16(ext);
        // An extended header brings its own 4-byte CRC. With a basic header of 40 bytes the data
        // starts at pos + 50, or at pos + 64 when a 10-byte extended header follows.
        if (ext_size > 0) next += ext_size + 4u;
        const uint32_t packed = read_le32(b + 12);
        if (!main) {
            const char* path = reinterpret_cast<const char*>(b + fixed);
            const size_t path_length = strnlen(path, basic_size - fixed);
            // A path whose NUL is not found inside the basic header is never taken as a match.
            if (path_length < static_cast<size_t>(basic_size - fixed) && is_description_name(path, path_length)) {
                const uint8_t flags = b[4];
                const uint8_t method = b[5];
                // Garbled, or a piece of a member spread over volumes.
                if ((flags & 0x0D) != 0 || method != 0) return false;
                m.pos = next;
                m.packed = packed;
                m.size = read_le32(b + 16);
                m.check = true;
                m.crc = read_le32(b + 20);
                return m.size == m.packed;
            }
            next += packed;
        }
        main = false;
        pos = next;
    }
}

// ZOO: the chain of directory entries from the archive header; method 0 is
// stored. An entry naming a directory in its variable part is not in the
// root.
bool find_zoo(ReaderInput& in, member_data& m) {
    static constexpr uint8_t kTag[4] = {0xDC, 0xA7, 0xC4, 0xFD};
    uint8_t header[28];
    if (!in.read(0, header, sizeof header) || std::memcmp(header + 20, kTag, 4) != 0) return false;
    uint64_t pos = read_le32(header + 24);
    for (;;) {
        uint8_t e[51];
        // An entry whose data offset is 0 closes the chain.
        if (!in.read(pos, e, sizeof e) || std::memcmp(e, kTag, 4) != 0 || read_le32(e + 10) == 0) return false;
        const char* name = reinterpret_cast<const char*>(e + 38);
        // Byte 30 is ZOO's deletion mark: a deleted description is passed over and the search goes
        // on. The name field may fill its 13 bytes without a NUL.
        if (e[30] == 0 && is_description_name(name, strnlen(name, 13))) {
            uint8_t var[7];
            // Type 2 entries: var length (2), zone, CRC (2), name length, dir length.
            if (e[4] == 2 && in.read(pos + 51, var, sizeof var) && read_le16(var) >= 2 && var[6] != 0) return false;
            if (e[5] != 0) return false;
            m.pos = read_le32(e + 10);
            m.packed = read_le32(e + 24);
            m.size = read_le32(e + 20);
            m.check = true;
            m.crc16 = true;
            m.crc = read_le16(e + 18);
            return m.size == m.packed;
        }
        const uint64_t next = read_le32(e + 6);
        if (next <= pos) return false;  // a chain that does not move on
        pos = next;
    }
}

// Bitwise CRC, high bit first with polynomial 0x1021, started from 0 by find_lbr. The ASCII digits
// "123456789" give 0x31C3.
uint16_t xmodem_crc16(uint16_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// LBR: every member is stored; the directory's entries give its name,
// sectors and pad count. Squeezed or crunched members carry other names
// (FILE_ID.DQZ, .DZZ, .DYZ) and so are never taken. The check value is
// optional in the format (0: none), and tools differ on whether it covers
// the pad bytes, so either reading is accepted.
bool find_lbr(ReaderInput& in, std::string& text) {
    uint8_t e[32];
    // Entry 0 describes the directory itself: active, blank or special name, starting at sector 0
    // and with a length above 0.
    if (!in.read(0, e, sizeof e) || e[0] != 0 || read_le16(e + 12) != 0 || read_le16(e + 14) == 0) return false;
    const bool text_dates = std::memcmp(e + 1, "********DIR", 11) == 0;
    if (!text_dates && std::memcmp(e + 1, "           ", 11) != 0) return false;
    // A 128-byte sector holds four 32-byte entries, so a directory of 2 sectors has 8, the first
    // being the directory's own.
    const uint32_t count = read_le16(e + 14) * 4u;
    for (uint32_t i = 1; i < count; ++i) {
        if (!in.read(static_cast<uint64_t>(i) * sizeof e, e, sizeof e)) return false;
        // 0xFF marks an entry never used, taken as the end of the list; other non-zero states are
        // skipped singly.
        if (e[0] == 0xFF) return false;
        if (e[0] != 0) continue;
        char name[13];
        size_t n = 0;
        // Joins the blank-padded 8 + 3 fields with a dot: "FILE_ID " and "DIZ" become
        // "FILE_ID.DIZ". At most 12 characters are written and no NUL, so the length goes along.
        for (size_t k = 1; k < 9 && e[k] != ' '; ++k) name[n++] = static_cast<char>(e[k]);
        name[n++] = '.';
        for (size_t k = 9; k < 12 && e[k] != ' '; ++k) name[n++] = static_cast<char>(e[k]);
        if (!is_description_name(name, n)) continue;
        const uint64_t bytes = read_le16(e + 14) * 128u;
        const uint64_t pos = read_le16(e + 12) * 128u;
        if (pos > in.length() || bytes > in.length() - pos) return false;
        // Three sectors with a pad count of 100 give 384 - 100 = 284 bytes; a pad count as large
        // as the member gives 0.
        const uint64_t size = bytes > e[26] ? bytes - e[26] : 0;
        // The check value covers the whole member: it is read in chunks,
        // within the file, and only its head is kept.
        const uint16_t crc = text_dates ? 0 : read_le16(e + 16);
        uint16_t crc_data = 0;
        uint16_t crc_all = 0;
        text.clear();
        for (uint64_t at = 0; at < bytes;) {
            size_t got = 0;
            const uint8_t* p = in.fetch(pos + at, static_cast<size_t>(std::min<uint64_t>(kChunk, bytes - at)), got);
            if (p == nullptr || got == 0) return false;
            if (at < size)
                crc_data = xmodem_crc16(crc_data, p, static_cast<size_t>(std::min<uint64_t>(got, size - at)));
            crc_all = xmodem_crc16(crc_all, p, got);
            if (text.size() < kMaxCommentRead && at < size) {
                const uint64_t keep = std::min<uint64_t>({got, size - at, kMaxCommentRead - text.size()});
                text.append(reinterpret_cast<const char*>(p), static_cast<size_t>(keep));
            }
            at += got;
            // Without a check value there is no reason to read past the bytes that are kept.
            if (crc == 0 && text.size() >= std::min<uint64_t>(size, kMaxCommentRead)) break;
        }
        if (crc != 0 && crc != crc_data && crc != crc_all) return false;
        // CP/M text ends at ^Z; what follows it fills the last sector.
        const size_t eof = text.find('\x1A');
        if (eof != std::string::npos) text.resize(eof);
        return true;
    }
    return false;
}

// LZH through libarchive, reading through the reader's input.
struct lzh_source {
    ReaderInput* in;
    uint64_t pos;
};

// libarchive uses the returned block until it asks for the next one, which fits the lifetime of a
// fetch() pointer as long as nothing else touches the input meanwhile. A failed fetch answers 0,
// which libarchive takes as the end of the file.
la_ssize_t lzh_read(struct archive*, void* data, const void** buffer) {
    auto* src = static_cast<lzh_source*>(data);
    size_t got = 0;
    const uint8_t* p = src->in->fetch(src->pos, kChunk, got);
    if (p == nullptr) got = 0;
    *buffer = p;
    src->pos += got;
    return static_cast<la_ssize_t>(got);
}

// May answer less than was asked: with 100 bytes left, a request for 300 moves 100. The position
// thus never passes the file's end.
la_int64_t lzh_skip(struct archive*, void* data, la_int64_t request) {
    auto* src = static_cast<lzh_source*>(data);
    const uint64_t left = src->in->length() > src->pos ? src->in->length() - src->pos : 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(request < 0 ? 0 : request), left);
    src->pos += n;
    return static_cast<la_int64_t>(n);
}

bool find_lzh(ReaderInput& in, std::string& text) {
    struct archive* a = archive_read_new();
    if (a == nullptr) return false;
    archive_read_support_format_lha(a);
    // libarchive keeps a pointer to this local until archive_read_free, so it must outlive the
    // handle.
    lzh_source src{&in, 0};
    bool found = false;
    bool ok = false;
    archive_read_set_read_callback(a, lzh_read);
    archive_read_set_skip_callback(a, lzh_skip);
    archive_read_set_callback_data(a, &src);
    if (archive_read_open1(a) == ARCHIVE_OK) {
        struct archive_entry* entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            const char* path = archive_entry_pathname(entry);
            if (path == nullptr || !is_description_name(path, std::strlen(path))) continue;
            found = true;
            text.resize(kMaxCommentRead);
            size_t have = 0;
            ok = true;
            // archive_read_data may return fewer bytes than asked for, so it is repeated until the
            // text is full, the member ends or an error comes.
            while (have < kMaxCommentRead) {
                const la_ssize_t n = archive_read_data(a, text.data() + have, kMaxCommentRead - have);
                if (n < 0) {
                    ok = false;
                    break;
                }
                if (n == 0) break;
                have += static_cast<size_t>(n);
            }
            // The whole member read: libarchive has checked its CRC.
            text.resize(have);
            break;
        }
    }
    archive_read_free(a);
    return found && ok;
}

// Bare row numbers of the catalogue, valid only while those rows keep their places.
std::unordered_set<uint32_t> g_described;

}  // namespace

// Compares the whole stored name, so "DOCS/FILE_ID.DIZ" does not match and only root members
// qualify. When an archive holds both names, the walkers settle on whichever comes first.
bool is_description_name(const char* stored, size_t length) {
    return same_ascii(stored, length, "FILE_ID.DIZ") || same_ascii(stored, length, "DESC.SDI");
}

// Use text only after true: a failed decode or check can leave bytes in it. Running out of memory
// counts as no description, as does a kind without a walker.
bool find_description(ReaderInput& in, archive_kind kind, std::string& text) {
    text.clear();
    try {
        if (kind == ARCHIVE_LZH) return find_lzh(in, text);
        if (kind == ARCHIVE_LBR) return find_lbr(in, text);
        member_data m;
        bool found = false;
        switch (kind) {
        case ARCHIVE_ZIP: found = find_zip(in, m); break;
        case ARCHIVE_ARC: found = find_arc(in, m); break;
        case ARCHIVE_ARJ: found = find_arj(in, m); break;
        case ARCHIVE_ZOO: found = find_zoo(in, m); break;
        default: break;
        }
        if (!found) return false;
        return m.deflated ? read_deflated(in, m, text) : read_stored(in, m, text);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void take_file_id(ReaderCall& call, archive_kind kind) {
    if (!settings.comments_from_diz || stop_flag) return;
    file_entry& archive = call.archive_entry();
    // A comment the archive already has takes precedence.
    if (archive.comment) return;
    std::string text;
    if (!find_description(call.in(), kind, text) || text.empty()) return;
    const uint32_t row = call.archive_index();
    if (call.comment(archive, reinterpret_cast<const uint8_t*>(text.data()), text.size()) != COMMENT_OK) return;
    // The text may tidy away to nothing, so the row is noted only when a comment is there. If it
    // cannot be noted, the comment is dropped again, so that no comment from a description stays
    // without its mark.
    if (archive.comment && !note_described(row)) archive.comment = std::nullopt;
}

// Answers false only when memory runs out; noting a row twice is harmless and still answers true.
bool note_described(uint32_t row) {
    try {
        g_described.insert(row);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool was_described(uint32_t row) { return !g_described.empty() && g_described.count(row) != 0; }

// A number left behind would mark whichever archive later receives that row.
void forget_described() { g_described.clear(); }

}  // namespace tal
