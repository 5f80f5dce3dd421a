#include "core/names.h"

#include <algorithm>
#include <cstring>

namespace tal {

void split_name(const char* text, char* name, char* ext) { split_name(text, std::strlen(text), name, ext); }

namespace {

// Copies n (fewer than size) characters to out, upper-cased when asked, and
// fills the rest of its size bytes with NULs, so no earlier name shows
// behind the terminator.
template <size_t size>
void put_part(char* out, const char* text, size_t n, bool upper) {
    std::memset(out, 0, size);
    if (upper) {
        for (size_t i = 0; i < n; ++i) out[i] = ascii_upper(text[i]);
    } else {
        std::memcpy(out, text, n);
    }
}

}  // namespace

void split_name(const char* text, size_t length, char* name, char* ext, bool upper) {
    const char* end = text + length;
    const auto* dot = static_cast<const char*>(std::memchr(text, '.', length));
    put_part<9>(name, text, std::min<size_t>((dot != nullptr ? dot : end) - text, 8), upper);
    if (dot != nullptr) {
        put_part<4>(ext, dot + 1, std::min<size_t>(end - (dot + 1), 3), upper);
    } else if (std::memchr(text, '*', length) != nullptr) {
        // No "." at all, so every character was part of the name.
        put_part<4>(ext, "*", 1, false);
    } else {
        put_part<4>(ext, "", 0, false);
    }
}

bool name_match(const char* pattern, const char* text) {
    if (pattern == nullptr || text == nullptr) return false;
    if (pattern[0] == '*' && pattern[1] != 0) {
        const char* rest = pattern + 1;
        size_t len = std::strlen(rest);
        for (const char* t = text; *t; ++t) {
            size_t i = 0;
            while (i < len && t[i] && ascii_upper(t[i]) == rest[i]) ++i;
            if (i == len) return true;
        }
        return false;
    }
    const char* p = pattern;
    const char* t = text;
    for (;;) {
        if (*p == '*') return true;
        if (*p == '?') {
            ++p;
            if (*t) ++t;
            continue;
        }
        if (*p == 0 && *t == 0) return true;
        if (*p != ascii_upper(*t)) return false;
        ++p;
        ++t;
    }
}

}  // namespace tal
