// 8.3 names: their 11-byte directory form, DOS wildcard matching, and the
// deterministic VFAT-style aliases that host names get on host-directory
// drives. The one place where these rules live.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tal::platform::short_names {

// ASCII upper case; bytes 0x80 and above are left alone.
std::string upper(std::string_view text);

// True when `host_name`, once upper-cased, is a valid 8.3 name: 1..8
// characters, optionally "." and 1..3 more, all from the DOS short-name set
// (letters, digits, $ % ' - _ @ ~ ` ! ( ) { } ^ # &). "." and ".." are not.
bool is_valid_83(std::string_view host_name);

// The 11-byte blank-padded directory form of an 8.3 name ("README.TXT" ->
// "README  TXT"; "." and ".." keep their dots in the name field).
std::string to_fcb(std::string_view name83);

// The 11-byte form of a find-first pattern as DOS builds it: upper-cased,
// "*" fills the rest of its field with "?", characters after a "*" in the
// same field are ignored, a name part longer than 8 is cut to 8, and the
// extension is blank when there is no ".". So "*" matches only names without
// extension, "*.*" matches everything, "A?C.*" matches "ABC.X" but not "AC",
// and "A??" matches "A" and "AB" ("?" also matches the padding).
std::string pattern_to_fcb(std::string_view pattern);

// Position by position: "?" matches any byte, blanks included.
bool fcb_match(std::string_view pattern_fcb, std::string_view name_fcb);

// find-first matching of an 8.3 name against a DOS pattern.
bool matches(std::string_view pattern, std::string_view name83);

// The 8.3 name of each host name of one directory, in the same order.
// `host_names` must be sorted (byte order) so the result is the same on every
// run. Names valid as 8.3 keep their upper-cased form, first come first; the
// rest (and later case-twins) get BASIS~N.EXT with N the lowest number not yet
// used in the directory.
std::vector<std::string> assign(const std::vector<std::string>& host_names);

// The alias basis and extension of a host name by the VFAT rules: characters
// outside the short-name set dropped (blanks and inner dots too), leading dots
// removed, upper-cased, basis cut to 6 and extension (after the last dot) to
// 3. An empty basis becomes "_".
void alias_parts(std::string_view host_name, std::string& basis, std::string& ext);

// "BASIS~N.EXT" with the basis shortened so the name part stays 8 long.
std::string alias_name(const std::string& basis, const std::string& ext, unsigned n);

// How DOS shows a label entry's 11 bytes in a find-first result: trailing
// blanks removed, a dot after the eighth character when it is longer.
std::string label_to_name(std::string_view label11);

}  // namespace tal::platform::short_names
