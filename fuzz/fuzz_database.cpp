// Database files from outside: the catalogue loader (replacing and merging)
// and the record readers of both layouts. A file that loads must leave
// every reference inside the tables and must save back to bytes that load
// into the same catalogue.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/program_state.h"
#include "config/settings.h"
#include "core/catalogue.h"
#include "core/database.h"

namespace {

using namespace tal;

void fresh_tables() {
    reset_program_state();
    settings.max_files = 64;
    settings.max_subdirs = 16;
    settings.max_disks = 8;
    if (!allocate_catalogue()) std::abort();
    make_root();
}

void check_invariants() {
    const Catalogue& c = catalogue;
    if (c.disk_total > c.cap_disks || c.file_total >= c.cap_files || c.subdir_total >= c.cap_subdirs ||
        c.subdir_total < 1 || !c.subdir_names[0])
        std::abort();
    for (uint16_t j = 1; j < c.subdir_total; ++j)
        if (c.subdir_disks[j] >= c.disk_total || !c.subdir_names[j]) std::abort();
    for (uint16_t i = 0; i < c.file_total; ++i) {
        const file_entry& e = c.file_table[i];
        if (e.disk_index() >= c.disk_total) std::abort();
        if (e.is_member() ? e.parent >= i : e.parent >= c.subdir_total) std::abort();
        if (e.name[8] != 0 || e.ext[3] != 0) std::abort();
    }
}

std::string encode() {
    out_stream out;
    encode_catalogue(out);
    return out.buf;
}

void load(const uint8_t* data, size_t size, bool merge) {
    in_stream in;
    in.attach_memory(data, size);
    load_info info;
    info.merge = merge;
    const std::string before = encode();
    int result = read_catalogue(in, info);
    check_invariants();
    if (result != LOAD_OK) {
        // A failed load leaves the catalogue as it was.
        if (encode() != before) std::abort();
        return;
    }
    const std::string saved = encode();
    fresh_tables();
    in_stream again;
    again.attach_memory(saved.data(), saved.size());
    load_info info2;
    if (read_catalogue(again, info2) != LOAD_OK || encode() != saved) std::abort();
}

// The utilities' view: every record of either layout, read as far as it goes.
void records(const uint8_t* data, size_t size) {
    in_stream in;
    in.attach_memory(data, size);
    db_header h;
    if (get_header(in, h) != HEADER_OK) return;
    db_disk d;
    for (uint32_t i = 0; i < h.disks; ++i)
        if (!get_disk(in, h.layout, d)) return;
    uint32_t disk = 0;
    std::string path;
    for (uint32_t j = 0; j < h.subdirs; ++j)
        if (!get_subdir(in, h.layout, disk, path) || path.size() > DB_LINE_MAX) return;
    db_file_fixed f;
    std::optional<std::string> text;
    for (uint32_t k = 0; k < h.files; ++k) {
        if (!get_file_fixed(in, h.layout, f) || !get_text_field(in, text)) return;
        if (!h.release1 && !get_text_field(in, text)) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fresh_tables();
    load(data, size, false);
    // Merging into a catalogue that already holds a disk.
    fresh_tables();
    catalogue.disk_total = 1;
    std::memcpy(catalogue.disk_table[0].name, "INMEMORY   ", 12);
    catalogue.subdir_names[1] = "\\OLD";
    catalogue.subdir_disks[1] = 0;
    catalogue.subdir_total = 2;
    catalogue.file_table[0].comment = "old";
    catalogue.file_total = 1;
    load(data, size, true);
    records(data, size);
    reset_program_state();
    return 0;
}
