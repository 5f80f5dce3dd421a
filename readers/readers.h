// Archive and image readers, chosen by file extension while a directory is
// scanned. A reader is called after the archive's own file_entry has been
// committed (it is the last entry, index file_total - 1) and appends the
// members directly behind it.
//
// Reader call: search_spec is the directory's pattern path ending in "*.*",
// name the file's name as found, setting 1 (members and comments) or
// 2 (only comments). Result: 1 when the file could not be opened, else 0.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "core/catalogue.h"

namespace tal {

using reader_routine = int (*)(const char* search_spec, const char* name, int setting);

struct reader_entry {
    char pattern[4];
    reader_routine reader;
    uint16_t* setting;  // points into settings.reader_flags
};

// The reader table in search order: ARC ARK LBR LZH LZS PAK PKA ZIP ZOO A?? GIF.
extern reader_entry reader_table[READER_COUNT];

// The first active row whose pattern matches the extension, or nullptr.
const reader_entry* find_reader(const char* ext);

int zipadd(const char* search_spec, const char* name, int setting);
int arcadd(const char* search_spec, const char* name, int setting);
int arjadd(const char* search_spec, const char* name, int setting);
int zooadd(const char* search_spec, const char* name, int setting);
int lzhadd(const char* search_spec, const char* name, int setting);  // setting unused
int lbradd(const char* search_spec, const char* name, int setting);  // setting unused
int gifadd(const char* search_spec, const char* name, int setting);  // setting unused

void tidy_text(char* text);
// Returns 0, or 1 when memory for the copy ran out.
int store_comment(char* buf, file_entry& entry, int length);

}  // namespace tal
