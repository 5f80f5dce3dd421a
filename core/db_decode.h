// The file-record decoders that the stream readers (get_file_fixed,
// get_text_field) and the loader's record window share. Internal to core/.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <optional>
#include <string>

#include "core/database.h"
#include "platform/le_fields.h"

namespace tal::db_detail {

// The file record decoders, for the stream and for the loader's window.
constexpr size_t kStandardFixed = 25;

// The first LF in [p, end), or nullptr. The texts are short: searching
// inline costs less than the call.
inline const uint8_t* find_lf(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        if (hits != 0) return p + __builtin_ctz(hits);
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n') return p;
    return nullptr;
}

inline void decode_fixed(const uint8_t* b, db_layout layout, db_file_fixed& f) {
    std::memcpy(f.name, b, 9);
    f.name[8] = 0;
    std::memcpy(f.ext, b + 9, 4);
    f.ext[3] = 0;
    f.date = read_le16(b + 13);
    f.time = read_le16(b + 15);
    f.size = read_le32(b + 17);
    if (layout == db_layout::large) {
        f.disk = read_le32(b + 21);
        f.parent = read_le32(b + 25);
    } else {
        uint16_t disk = read_le16(b + 21);
        f.disk = (disk & DB_STANDARD_DISK_MASK) | ((disk & DB_STANDARD_MEMBER) ? DB_LARGE_MEMBER : 0u);
        f.parent = read_le16(b + 23);
    }
}

// The file record decoders, for the stream and for the loader's window.
template <class Source>
bool file_fixed_from(Source& in, db_layout layout, db_file_fixed& f) {
    uint8_t b[29];
    size_t width = layout == db_layout::large ? 29 : 25;
    size_t got = in.read(b, width);
    bool whole = got == width;
    if (!whole) std::memset(b + got, 0, sizeof b - got);
    // A short record is still decoded so the caller can name what it held.
    decode_fixed(b, layout, f);
    return whole;
}

template <class Source, class Text>
bool text_field_from(Source& in, Text& text) {
    uint8_t first = 0;
    if (!in.byte(first)) return false;
    if (first == ' ') {
        text.reset();
        return true;
    }
    return in.text_line(text, DB_LINE_MAX);
}

// in_stream with the text read into the optional in place.
struct StreamSource {
    in_stream& in;
    size_t read(void* dest, size_t n) { return in.read(dest, n); }
    bool byte(uint8_t& b) { return in.byte(b); }
    bool text_line(std::optional<std::string>& text, size_t max) {
        text.emplace();
        return in.line(*text, max);
    }
};

// The file records, the bulk of a database, cut out of a large window that
// is filled from the stream: reading a field there is a pointer step, and a
// text is built at its size in one allocation. A record that runs past the

}  // namespace tal::db_detail
