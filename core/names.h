// The 8.3 split of a name into its name and extension fields, and the
// wildcard test, used by the scanner, the reader table, the bootable test,
// the list editor and the file and disk selections. Elsewhere: the aliases
// of long host names are made in platform/short_names.h, the archive
// readers' one-pass split of stored member names must give what split_name
// gives (its tests compare the two), and path_split in core/filenames.h
// splits whole DOS paths.
//
// Contract:
// - split_name writes at most 8 characters plus NUL into name (9 bytes) and
//   at most 3 plus NUL into ext (4 bytes). A name part longer than 8 is cut
//   at 8; the extension is what follows the first "." after that, cut at 3.
//   A "*" with no "." anywhere and an empty extension makes the extension
//   "*", so the pattern * stands for *.*. The bytes of name and ext after
//   their terminators are set to NUL too.
// - The form with a length splits the first `length` bytes of text, which
//   need no NUL after them and must hold none; it gives what the NUL-ended
//   form gives for the same bytes; with upper, a..z come out as ascii_upper
//   makes them. Archive readers split names in place in their buffers with
//   it.
// - name_match upper-cases only the text, never the pattern: give patterns
//   in upper case. A null pattern or text never matches. A pattern "*X..."
//   matches when X... occurs anywhere in the text ("?" and "*" literal
//   there); otherwise "*" matches the rest, "?" any one character or the
//   end of the text, and the match must reach both ends together.
// - ascii_upper upper-cases a..z only; every other byte, UTF-8 included, is
//   kept.
#pragma once

#include <cstddef>

namespace tal {

void split_name(const char* text, char* name, char* ext);
void split_name(const char* text, size_t length, char* name, char* ext, bool upper = false);
bool name_match(const char* pattern, const char* text);

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace tal
