// The one 8.3 split and the one wildcard test of the system, used by the
// scanner, the reader table, the bootable test, the list editor and the file
// and disk selections.
//
// Contract:
// - split_name writes at most 8 characters plus NUL into name (9 bytes) and
//   at most 3 plus NUL into ext (4 bytes). A name part longer than 8 is cut
//   at 8; the extension is what follows the first "." after that, cut at 3.
//   A "*" with no "." anywhere and an empty extension makes the extension
//   "*", so the pattern * stands for *.*.
// - name_match upper-cases only the text, never the pattern: give patterns
//   in upper case. A null pattern or text never matches. A pattern "*X..."
//   matches when X... occurs anywhere in the text ("?" and "*" literal
//   there); otherwise "*" matches the rest, "?" any one character or the
//   end of the text, and the match must reach both ends together.
#pragma once

namespace tal {

void split_name(const char* text, char* name, char* ext);
bool name_match(const char* pattern, const char* text);

}  // namespace tal
