// The catalogue the listing benchmarks read: `files` entries on 100 disks
// of ten subdirectories each, two in three in a subdirectory, half with a
// comment and a quarter with a category.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program_state.h"
#include "config/settings.h"
#include "core/catalogue.h"

namespace tal {

inline void build_listing_catalogue(uint32_t files) {
    reset_program_state();
    settings.max_files = files + 1;
    settings.max_subdirs = 2000;
    settings.max_disks = 200;
    if (!allocate_catalogue()) std::abort();
    make_root();
    Catalogue& c = catalogue;
    for (int d = 0; d < 100; ++d) {
        disk_entry& e = c.disk_table[c.disk_total++];
        std::snprintf(e.name, sizeof e.name, "VOLUME%03d  ", d);
        for (int s = 0; s < 10; ++s) {
            c.subdir_disks[c.subdir_total] = static_cast<uint32_t>(d);
            c.subdir_names[c.subdir_total++] = "\\PROJECTS\\SOURCES" + std::to_string(s);
        }
    }
    for (uint32_t i = 0; i < files; ++i) {
        file_entry& f = c.file_table[c.file_total++];
        uint32_t d = i / (files / 100);
        std::snprintf(f.name, sizeof f.name, "F%07u", i);
        std::snprintf(f.ext, sizeof f.ext, "TXT");
        f.size = i * 37;
        f.date = packed_date(1991, 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28));
        f.time = packed_time(static_cast<int>(i % 24), static_cast<int>(i % 60), static_cast<int>(i % 60));
        f.disk = d;
        f.parent = i % 3 ? 1 + d * 10 + i % 10 : 0;
        if (i % 2 == 0) f.comment = "Comment number " + std::to_string(i) + ", describing this file";
        if (i % 4 == 0) f.category = "utilities";
    }
}

}  // namespace tal
