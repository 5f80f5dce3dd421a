/*
 * Splits 8.3 names into their two parts and matches text against wildcard patterns. The functions
 * keep no state and allocate nothing; split_name writes into buffers its caller owns.
 */
#include "indexing/names.h"

#include <cstring>

namespace tal {

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void split_name(const char* text, char* name, char* ext) {
    ext[0] = 0;
    bool star = false;
    int n = 0;
    const char* p = text;
    while (*p && *p != '.' && n < 8) {
        if (*p == '*') star = true;
        name[n++] = *p++;
    }
    name[n] = 0;
    // Skips the rest of a long name, still noting a star: LONGFILENAME.TXT gives LONGFILE and TXT.
    while (*p && *p != '.') {
        if (*p == '*') star = true;
        ++p;
    }
    bool dot = *p == '.';
    if (dot) {
        ++p;
        int e = 0;
        while (*p && e < 3) ext[e++] = *p++;
        ext[e] = 0;
    }
    if (star && !dot && ext[0] == 0) {
        ext[0] = '*';
        ext[1] = 0;
    }
}

bool name_match(const char* pattern, const char* text) {
    if (pattern == nullptr || text == nullptr) return false;
    // The substring search needs something after the star; a lone "*" goes to the loop below and
    // matches even an empty text.
    if (pattern[0] == '*' && pattern[1] != 0) {
        const char* rest = pattern + 1;
        size_t len = std::strlen(rest);
        for (const char* t = text; *t; ++t) {
            size_t i = 0;
            while (i < len && t[i] && upper(t[i]) == rest[i]) ++i;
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
        if (*p != upper(*t)) return false;
        ++p;
        ++t;
    }
}

}  // namespace tal
