// Harness shared by the LZH, ZOO, LBR and GIF fuzz targets: the input is
// written as one file on drive F: (a temporary folder) and handed to the
// reader with the archive's own entry committed, as the scanner does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/program_state.h"
#include "config/settings.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/names.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "readers/readers.h"

namespace tal::fuzz {

// extract_comments is on unless with_comments says otherwise.
inline int run_reader(reader_routine reader, const char* name, int setting, const uint8_t* data, size_t size,
                      bool with_comments = true) {
    static platform::FakeBackend* fake = nullptr;
    static std::filesystem::path dir;
    if (fake == nullptr) {
        fake = new platform::FakeBackend;
        platform::set_backend(fake);
        reset_program_state();
        settings.max_files = 400;
        settings.max_subdirs = 4;
        settings.max_disks = 2;
        settings.extract_comments = 1;
        if (!allocate_catalogue()) return 0;
        make_root();
        int16_t method = METHOD_VGA;
        display_setup(&method);
        dir = std::filesystem::temp_directory_path() / ("tal_fuzz_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        platform::drives::map_drive('F', dir.string());
    }
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    settings.extract_comments = with_comments ? 1 : 0;
    free_catalogue();
    make_root();
    stop_flag = false;
    while (fake->keys_pending() < 8) fake->push_keys(" ");
    file_entry& e = catalogue.file_table[catalogue.file_total];
    e = file_entry{};
    split_name(name, e.name, e.ext);
    commit_file();
    reader("F:\\*.*", name, setting);
    // Members stay behind their archive, within the table.
    for (uint16_t i = 1; i < catalogue.file_total; ++i) {
        const file_entry& m = catalogue.file_table[i];
        if (!m.is_member() || m.parent != 0 || (m.comment && m.comment->size() > 64)) __builtin_trap();
    }
    return 0;
}

}  // namespace tal::fuzz
