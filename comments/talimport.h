// Comment import: copies comments and categories from a text file in fixed
// columns (a FILES.BBS list, a directory listing with notes typed beside the
// names) into every file entry of the same name and extension, on all disks.
//
// Contract:
// - talimport is the command: the file and its columns are asked for in
//   each pass; the lookup (every file entry sorted by name and extension,
//   bytes compared unsigned) is built in the first pass and serves the
//   others. Afterwards subset_index holds every entry in that order,
//   prev_subset_valid is clear and the sort keys are name, extension.
// - import_pass and the pieces below it work without the screen: the
//   dialogue fills an import_layout, finish_layout derives the field limits.
// - A text is stored before the old one is released: a store that runs out
//   of memory keeps the old text, and ends the pass with the texts stored so
//   far in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reports/line_source.h"

namespace tal {

constexpr int IMPORT_LINE = 255;  // a line holds at most 254 characters
constexpr int IMPORT_TEXT = 64;   // a comment or category at most 64

// The columns of one pass, 0-based.
struct import_layout {
    bool dotted = true;  // NAME.EXT in one column
    int name_col = 0, ext_col = 9;
    int comment_col = 13, category_col = -1;
    bool has_comment = true, has_category = false;
    std::optional<std::string> common_category;
    bool replace = false;
    // Derived by finish_layout.
    int min_length = 999;
    int comment_end = 9999, category_end = 9999;
};

void finish_layout(import_layout& layout);

struct import_counts {
    uint64_t lines = 0, with_text = 0, comments = 0, categories = 0;
};

// Every file entry by name and extension: the 8 name bytes and 3 extension
// bytes packed big-endian, so comparing the numbers compares the bytes
// unsigned. `names` repeats the rows' name keys densely and `samples` every
// LOOKUP_STRIDE-th of them, so a binary search runs mostly in the cache.
struct import_row {
    uint64_t name;
    uint32_t ext;
    uint32_t index;
};
constexpr uint32_t LOOKUP_STRIDE = 16;
struct import_lookup {
    bool built = false;
    std::vector<import_row> rows;
    std::vector<uint64_t> names, samples;
};

// false when memory ran out.
bool build_lookup(import_lookup& lookup);

// One field of a line: from `start` (blanks there skipped while below
// `end`) up to and including `end`, at most 64 characters, trailing blanks
// and control characters removed. Returns its length.
int column_field(const char* line, int length, int start, int end, char* dest);

// The name and extension a line gives (each upper case, cut at a blank).
void line_name(const char* line, int length, const import_layout& layout, char name[9], char ext[4]);

// Reads lines to the end and applies them; 0, or 1 when memory ran out
// ("Out of memory in talimport" is then for the caller to show).
int import_pass(line_source& src, bool strip_high, const import_layout& layout, const import_lookup& lookup,
                import_counts& counts);

// The command (menu action 26).
int talimport();

}  // namespace tal
