/*
 * Splits a stored member name in two steps: a single scan marks where the text ends, where its
 * final part starts and where that part's first dot is, then the copy takes at most 8 and 3 bytes
 * from those marks.
 */
#include "readers/member_split.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/names.h"

namespace tal::member_split {

marks mark_bytes(const char* text, size_t length, char sep) noexcept {
    constexpr size_t kNone = SIZE_MAX;
    marks m{length, 0, kNone, false};
    for (size_t i = 0; i < m.length; ++i) {
        const char c = text[i];
        // Tested before sep, so a sep of 0 can never match.
        if (c == 0) {
            m.length = i;
        } else if (c == sep) {
            m.from = i + 1;
            // A dot or star ahead of a separator belongs to a part that is dropped: "a.b/c" with
            // '/' ends with from 4 and dot 5, the length.
            m.dot = kNone;
            m.star = false;
        } else if (c == '.') {
            if (m.dot == kNone) m.dot = i;
        } else if (c == '*') {
            m.star = true;
        }
    }
    if (m.dot == kNone) m.dot = m.length;
    return m;
}

void put_bytes(const char* text, const marks& m, bool upper, char* name, char* ext) noexcept {
    std::memset(name, 0, 9);
    std::memset(ext, 0, 4);
    auto copy = [upper](char* out, const char* in, size_t k) {
        for (size_t i = 0; i < k; ++i) out[i] = upper ? ascii_upper(in[i]) : in[i];
    };
    copy(name, text + m.from, std::min<size_t>(m.dot - m.from, 8));
    if (m.dot < m.length) {
        copy(ext, text + m.dot + 1, std::min<size_t>(m.length - m.dot - 1, 3));
    } else if (m.star) {
        ext[0] = '*';
    }
}

void split_plain(const char* text, size_t length, char sep, bool upper, char* name, char* ext) noexcept {
    put_bytes(text, mark_bytes(text, length, sep), upper, name, ext);
}

}  // namespace tal::member_split
