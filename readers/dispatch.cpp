/*
 * Picks the reader function for an archive by its extension: each table row ties a pattern to a
 * function and a pointer to its setting, and the first enabled row that matches wins.
 */
#include "core/names.h"
#include "readers/readers.h"

namespace tal {

// Search order matters: ARC and ARK come before A??, which would take them.
reader_entry reader_table[READER_COUNT] = {
    {"ARC", arcadd, &settings.reader_flags[READER_ARC]}, {"ARK", arcadd, &settings.reader_flags[READER_ARK]},
    {"LBR", lbradd, &settings.reader_flags[READER_LBR]}, {"LZH", lzhadd, &settings.reader_flags[READER_LZH]},
    {"LZS", lzhadd, &settings.reader_flags[READER_LZS]}, {"PAK", arcadd, &settings.reader_flags[READER_PAK]},
    {"PKA", arcadd, &settings.reader_flags[READER_PKA]}, {"ZIP", zipadd, &settings.reader_flags[READER_ZIP]},
    {"ZOO", zooadd, &settings.reader_flags[READER_ZOO]}, {"A??", arjadd, &settings.reader_flags[READER_ARJ]},
    {"GIF", gifadd, &settings.reader_flags[READER_GIF]},
};

const reader_entry* find_reader(const char* ext) {
    for (const reader_entry& row : reader_table) {
        if (row.setting == nullptr || *row.setting == 0) continue;
        if (name_match(row.pattern, ext)) return &row;
    }
    return nullptr;
}

}  // namespace tal
