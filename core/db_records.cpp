/*
 * Turns the database's records into bytes and back, in both layouts. The put functions append at
 * the stream's current position and the get functions consume from it, so a caller must take the
 * sections in file order: header, disks, subdirectories, then each file's fixed part followed by
 * its text fields. Records carry no mark of their width, so the layout get_header finds has to be
 * passed to the later reads. Writing the standard layout narrows numbers by plain casts; the
 * caller must choose the large layout when they do not fit.
 */
#include <algorithm>
#include <cstring>

#include "core/database.h"
#include "core/db_decode.h"
#include "platform/le_fields.h"

namespace tal {

namespace {

using namespace db_detail;

constexpr char kMagic[] = "TALLYVOL";
constexpr char kMagicLarge[] = "TALLYBIG";
constexpr size_t kMagicLen = 8;
constexpr size_t kVersionMax = 6;

// A NUL-terminated field of `width` bytes: the text, then zeros.
void put_fixed_text(uint8_t* p, const char* text, size_t width) {
    // Stopping at width - 1 leaves room for at least one zero: "README" in 9 bytes gives six
    // letters and three zeros.
    size_t n = strnlen(text, width - 1);
    std::memcpy(p, text, n);
    std::memset(p + n, 0, width - n);
}

}  // namespace

// --- Records -------------------------------------------------------------------

void put_header(out_stream& out, db_layout layout, const char* version, uint32_t disks, uint32_t subdirs,
                uint32_t files) {
    write_line(layout == db_layout::large ? kMagicLarge : kMagic, out);
    write_line(version, out);
    // get_header reads the counts in this same order. In the standard layout a count of 65536
    // would be stored as 0.
    for (uint32_t count : {disks, subdirs, files}) {
        if (layout == db_layout::large)
            out.put_u32(count);
        else
            out.put_u16(static_cast<uint16_t>(count));
    }
}

void put_disk(out_stream& out, db_layout layout, const db_disk& d) {
    uint8_t b[28];
    uint8_t* p = b;
    // Copies all 11 bytes without looking for a terminator, so the name must already be padded to
    // full width.
    for (int i = 0; i < 11; ++i) *p++ = static_cast<uint8_t>(d.name[i]);
    write_le32(p, d.total_bytes), p += 4;
    write_le32(p, d.free_bytes), p += 4;
    // Only this field differs in width; advancing p makes the length come out as 26 or 28.
    if (layout == db_layout::large)
        write_le32(p, d.file_count), p += 4;
    else
        write_le16(p, static_cast<uint16_t>(d.file_count)), p += 2;
    write_le16(p, d.subdir_count), p += 2;
    write_le16(p, d.date_indexed), p += 2;
    *p++ = static_cast<uint8_t>(d.bootable);
    out.put(b, static_cast<size_t>(p - b));
}

void put_subdir(out_stream& out, db_layout layout, uint32_t disk, const std::string& path) {
    if (layout == db_layout::large)
        out.put_u32(disk);
    else
        out.put_u16(static_cast<uint16_t>(disk));
    out.put(path.data(), std::min(path.size(), DB_LINE_MAX));
    out.put_char('\n');
}

void put_file_fixed(out_stream& out, db_layout layout, const db_file_fixed& f) {
    uint8_t b[29];
    put_fixed_text(b, f.name, 9);
    put_fixed_text(b + 9, f.ext, 4);
    write_le16(b + 13, f.date);
    write_le16(b + 15, f.time);
    write_le32(b + 17, f.size);
    if (layout == db_layout::large) {
        write_le32(b + 21, f.disk);
        write_le32(b + 25, f.parent);
        out.put(b, 29);
    } else {
        // The member flag moves from bit 31 to bit 15, which a plain cast would lose: 0x80000003
        // becomes 0x8003.
        uint16_t disk = static_cast<uint16_t>((f.disk & DB_STANDARD_DISK_MASK) |
                                              ((f.disk & DB_LARGE_MEMBER) ? DB_STANDARD_MEMBER : 0));
        write_le16(b + 21, disk);
        write_le16(b + 23, static_cast<uint16_t>(f.parent));
        out.put(b, 25);
    }
}

namespace {

void put_text(out_stream& out, bool present, std::string_view s) {
    if (!present) {
        out.put_char(' ');
        return;
    }
    // The mark keeps an empty text apart from none: empty is "C" and LF, none is a single blank
    // without LF.
    out.put_char('C');
    size_t n = std::min(s.size(), DB_LINE_MAX);
    // An LF inside would end the field early and shift every later record.
    if (std::memchr(s.data(), '\n', n) == nullptr) {
        out.put(s.data(), n);
    } else {
        for (size_t i = 0; i < n; ++i) out.put_char(s[i] == '\n' ? ' ' : s[i]);
    }
    out.put_char('\n');
}

}  // namespace

void put_text_field(out_stream& out, const std::optional<std::string>& text) {
    put_text(out, text.has_value(), text ? std::string_view(*text) : std::string_view());
}

void put_text_field(out_stream& out, const text_ref& text) { put_text(out, text.has_value(), text.view()); }

int get_header(in_stream& in, db_header& h) {
    std::string line;
    // Until the magic matches, a failed read means "not a database"; after it, a read error.
    if (!in.line(line, kMagicLen)) return HEADER_NOT_DATABASE;
    if (line == kMagic)
        h.layout = db_layout::standard;
    else if (line == kMagicLarge)
        h.layout = db_layout::large;
    else
        return HEADER_NOT_DATABASE;
    if (!in.line(h.version, kVersionMax)) return HEADER_READ_ERROR;
    // "1.0" selects release 1, "5.12" does not, and an empty version counts as not release 1.
    h.release1 = !h.version.empty() && h.version[0] == '1';
    uint32_t* counts[3] = {&h.disks, &h.subdirs, &h.files};
    for (uint32_t* count : counts) {
        if (h.layout == db_layout::large) {
            if (!in.u32(*count)) return HEADER_READ_ERROR;
        } else {
            uint16_t v = 0;
            if (!in.u16(v)) return HEADER_READ_ERROR;
            *count = v;
        }
    }
    return HEADER_OK;
}

bool get_disk(in_stream& in, db_layout layout, db_disk& d) {
    uint8_t b[28];
    size_t width = layout == db_layout::large ? 28 : 26;
    // A record cut after the name returns false with d.name already set and the other fields
    // untouched.
    if (in.read(b, 11) != 11) return false;
    std::memcpy(d.name, b, 11);
    d.name[11] = 0;
    if (in.read(b + 11, width - 11) != width - 11) return false;
    const uint8_t* p = b + 11;
    d.total_bytes = read_le32(p), p += 4;
    d.free_bytes = read_le32(p), p += 4;
    if (layout == db_layout::large)
        d.file_count = read_le32(p), p += 4;
    else
        d.file_count = read_le16(p), p += 2;
    d.subdir_count = read_le16(p), p += 2;
    d.date_indexed = read_le16(p), p += 2;
    d.bootable = static_cast<char>(*p);
    return true;
}

bool get_subdir(in_stream& in, db_layout layout, uint32_t& disk, std::string& path) {
    if (layout == db_layout::large) {
        if (!in.u32(disk)) return false;
    } else {
        uint16_t v = 0;
        if (!in.u16(v)) return false;
        disk = v;
    }
    return in.line(path, DB_LINE_MAX);
}
bool get_file_fixed(in_stream& in, db_layout layout, db_file_fixed& f) {
    StreamSource src{in};
    return file_fixed_from(src, layout, f);
}

// If the stream ends before the first byte, text keeps its old value; if the text itself fails to
// read, it is left engaged. Do not call this for a release 1 category, as it would consume the
// start of the next record.
bool get_text_field(in_stream& in, std::optional<std::string>& text) {
    StreamSource src{in};
    return text_field_from(src, text);
}
}  // namespace tal
