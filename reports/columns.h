// Multi-column listings and disk covers: file entries packed into narrow
// columns, each column filled from top to bottom before the next, a page
// printed when its columns are full. Covers are the same pages boxed, one
// disk to a cover, with the disk's name, space, date, counts and comment at
// the top.
//
// The entries are chosen by mode: covers by disk, the listing by the file
// selection and the sort dialogue, the duplicate, unique and unbacked modes
// by their analyses. A page is built in memory, one run of lines per column,
// and written when it is full, so nothing on it can run past the page.
#pragma once

namespace tal {

enum : int {
    COLUMNS_COVERS = 2,
    COLUMNS_LISTING = 3,
    COLUMNS_UNBACKED = 4,
    COLUMNS_DUPLICATES = 5,
    COLUMNS_UNIQUE = 6,
};

// The number of columns asked last (the next default).
extern int column_count;

// The handler of "Multi-column printing", "Disk Covers" and the
// duplicate, unique and unbacked multi-column listings: 0 when the report
// ran, 1 when it ended before it.
int list_columns(int mode);

void reset_columns();  // initial state (tests)

}  // namespace tal
