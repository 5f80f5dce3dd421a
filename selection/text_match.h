// The wildcard test of core/names.h on a text that is not NUL-ended (the
// comments and categories of the text pool), with the same rules: only the
// text is upper-cased, "*X..." finds X... anywhere, otherwise "*" matches the
// rest and "?" one character or the end.
//
// compiled_pattern is the same test with the pattern taken apart once: a
// selection tests every entry of the catalogue against the same few
// patterns, and nearly all of them are a plain text, a prefix, "*" or
// "*TEXT", which need no walk through the pattern per entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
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

// ascii_upper as a table: one load instead of two compares per byte.
struct upper_table {
    char map[256];
    constexpr upper_table() : map() {
        for (int i = 0; i < 256; ++i) map[i] = ascii_upper(static_cast<char>(i));
    }
    char operator()(char c) const { return map[static_cast<uint8_t>(c)]; }
};
inline constexpr upper_table to_upper{};

class compiled_pattern {
public:
    compiled_pattern() = default;  // matches nothing, like an absent pattern
    explicit compiled_pattern(const char* pattern) {
        if (pattern == nullptr) return;
        raw_ = pattern;
        const char* literal = pattern;
        size_t length = 0;
        if (pattern[0] == '*' && pattern[1] != 0) {
            kind_ = contains;
            literal = pattern + 1;
            length = std::strlen(literal);
        } else {
            length = std::strcspn(pattern, "*?");
            if (pattern[length] == 0)
                kind_ = exact;
            else if (pattern[length] == '*')
                kind_ = length == 0 ? any : prefix;
            else
                kind_ = general;
        }
        if (kind_ != general && length > sizeof literal_) kind_ = general;
        if (kind_ != general) {
            std::memcpy(literal_, literal, length);
            length_ = length;
        }
    }

    bool present() const { return kind_ != none; }

    [[gnu::always_inline]] bool match(std::string_view text) const {
        switch (kind_) {
        case none: return false;
        case any: return true;
        case exact: return text.size() == length_ && same_upper(text.data());
        case prefix: return text.size() >= length_ && same_upper(text.data());
        case contains: return find_upper(text.data(), text.size());
        default: return text_match(raw_.c_str(), text);
        }
    }
    // A name or extension field: NUL-ended within `size` bytes. The plain
    // kinds read the field up to its end without measuring it first.
    [[gnu::always_inline]] bool match_field(const char* field, size_t size) const {
        switch (kind_) {
        case none: return false;
        case any: return true;
        case exact: return length_ < size && same_upper(field) && field[length_] == 0;
        case prefix: return length_ < size && same_upper(field);
        default: {
            size_t n = 0;
            while (n < size && field[n] != 0) ++n;
            return kind_ == contains ? find_upper(field, n) : text_match(raw_.c_str(), std::string_view(field, n));
        }
        }
    }

private:
    enum kind : uint8_t { none, any, exact, prefix, contains, general };

    // The first length_ bytes of text (at least that many, a NUL among them
    // stops the compare: no literal holds one) equal the literal upper-cased.
    bool same_upper(const char* text) const {
        for (size_t i = 0; i < length_; ++i) {
            if (to_upper(text[i]) != literal_[i]) return false;
        }
        return true;
    }
    bool find_upper(const char* text, size_t size) const {
        if (length_ > size) return false;
        const char first = literal_[0];
        const size_t last = size - length_;
        for (size_t at = 0; at <= last; ++at) {
            if (to_upper(text[at]) == first && same_upper(text + at)) return true;
        }
        return false;
    }

    kind kind_ = none;
    uint8_t length_ = 0;
    char literal_[96] = {};
    std::string raw_;  // the pattern, for the general kind
};

}  // namespace tal
