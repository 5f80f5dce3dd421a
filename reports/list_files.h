// The file listing command (menu action 7): chooses the entries by the
// listing mode, orders them and lists them through list_subset.
#pragma once

namespace tal {

enum : int {
    LIST_FIND = 0,         // "Find a file": the option list asked
    LIST_QUICK_FIND = 1,   // "^F quick find": file specs asked at once
    LIST_ZIPPY = 2,        // "Zippy text search": search strings asked at once
    LIST_SELECT_SORT = 3,  // "Select/sort/Print": options, sort keys, destination
    LIST_UNBACKED = 4,
    LIST_DUPLICATES = 5,
    LIST_UNIQUE = 6,
};

// Modes 0 .. 6. 0 when a listing ran, 1 when the catalogue has no files, the
// user cancelled, or nothing matched or was left by the analysis.
int list_files(int listing_mode);

}  // namespace tal
