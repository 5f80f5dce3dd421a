// Member names split where they lie in a reader's buffer: name and
// extension as split_name gives them for text[0, length) with the part up
// to the last separator removed and the text ending at a NUL. sep 0 stands
// for no separator.
//
// This is the plain split, byte by byte: the reference that the quick forms
// of readers/member_split_simd.h must equal (tests/readers/
// test_member_names.cpp holds them to it). It reads only text[0, length).
#pragma once

#include <cstddef>

namespace tal {

// Bytes past a stored name that the quick forms read in whole blocks: a
// caller that has them readable lets the name be split where it lies.
constexpr size_t kNameSlack = 32;

namespace member_split {

// Where the parts lie: the text ends at `length`, its final part starts at
// `from`, and `dot` is the first "." of the final part, or `length` when it
// has none; `star` tells whether the final part holds a "*".
struct marks {
    size_t length;
    size_t from;
    size_t dot;
    bool star;
};

marks mark_bytes(const char* text, size_t length, char sep) noexcept;

// Writes the split of m into name (9 bytes) and ext (4), NUL-padded, with
// a..z upper-cased when upper.
void put_bytes(const char* text, const marks& m, bool upper, char* name, char* ext) noexcept;

// mark_bytes, then put_bytes.
void split_plain(const char* text, size_t length, char sep, bool upper, char* name, char* ext) noexcept;

}  // namespace member_split
}  // namespace tal
