// The file listing: one line (and its continuation lines) per entry of the
// subset, with the columns of "Which fields to print" in the layout of
// "Output Format", to the screen, the printer, a disk file or an export file.
//
// The command (menu action 7) chooses and orders the entries with the
// selection and sorting services and then calls list_subset, which lists
// subset_index[0 .. count) in that order. The blank lines between groups of
// the first sort key are asked of the caller through key_changed (the
// selection's first_key_changed, with the key count at 1), so this layer
// needs nothing above it.
#pragma once

#include <cstdint>
#include <vector>

namespace tal {

// Whether the first sort key differs between two file-entry indices
// (previous -1 for none).
using first_key_test = bool (*)(int64_t previous, uint32_t current);

// The title of a listing mode: " File Listing" for 0 .. 3, " Duplicate File
// Listing" for 5, " Unique File Listing" for 6; mode 4 names its disk and
// makes its own; "" for others.
const char* listing_title(int listing_mode);
// "NAME     EXT" (style 0, always 12 characters) or "NAME.EXT" (style 1; a
// name without extension keeps the dot), in a shared buffer.
const char* format_name(const char* name, const char* ext, int style);
// The listing of subset_index[0 .. count): asks where it goes (the screen
// only for modes 0 .. 2), pages it and closes the output. first_key is the
// first sort key (0 unsorted); key_changed may be null (no groups). Returns
// 0 when the listing ran (to its end, or left by the user), 1 when it was
// cancelled before any output or there was nothing to list.
int list_subset(int listing_mode, const char* title, uint32_t count, int first_key, first_key_test key_changed);

// Page-start marks of the last screen listing, one per subset position.
extern std::vector<bool> page_marks;

void reset_listing();  // initial state (tests)

}  // namespace tal
