// The wildcard test of core/names.h on a text that is not NUL-ended (the
// comments and categories of the text pool), with the same rules: only the
// text is upper-cased, "*X..." finds X... anywhere, otherwise "*" matches the
// rest and "?" one character or the end.
#pragma once

#include <cstring>
#include <string_view>

#include "core/names.h"

namespace tal {

inline bool text_match(const char* pattern, std::string_view text) {
    if (pattern == nullptr) return false;
    if (pattern[0] == '*' && pattern[1] != 0) {
        const char* rest = pattern + 1;
        const size_t len = std::strlen(rest);
        if (len > text.size()) return false;
        for (size_t at = 0; at + len <= text.size(); ++at) {
            size_t i = 0;
            while (i < len && ascii_upper(text[at + i]) == rest[i]) ++i;
            if (i == len) return true;
        }
        return false;
    }
    size_t t = 0;
    for (const char* p = pattern;; ++p) {
        if (*p == '*') return true;
        if (*p == '?') {
            if (t < text.size()) ++t;
            continue;
        }
        if (*p == 0) return t == text.size();
        if (t == text.size() || *p != ascii_upper(text[t])) return false;
        ++t;
    }
}

}  // namespace tal
