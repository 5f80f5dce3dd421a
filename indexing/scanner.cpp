#include "indexing/scanner.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/names.h"
#include "indexing/crit_error.h"
#include "platform/platform.h"
#include "readers/readers.h"

namespace tal {

uint32_t current_subdir = 0;
int list_lines = 0;

namespace {

using platform::dos;

constexpr uint32_t kLowMemory = 4096;
// Asking for the largest free block costs a read of /proc/meminfo on the
// host, ten times the cost of recording a file, while the tables are
// allocated in advance: memory is checked at the first file recorded and
// then at every kMemoryStride-th.
constexpr unsigned kMemoryStride = 256;
unsigned memory_countdown = 0;
constexpr size_t kPathBuffer = 255;

void out_of_memory(const char* message) { show_msg(message, 0); }

void clean_name(const char* found, char out[13]) {
    size_t n = 0;
    for (; n < 12 && found[n] != 0; ++n) {
        char ch = found[n];
        if (ch == '\n' || ch == '\r') break;
        out[n] = static_cast<unsigned char>(ch) == 0xFF ? ' ' : ch;
    }
    out[n] = 0;
}

std::optional<std::string> read_label(const char* spec, bool list) {
    int drive = (static_cast<unsigned char>(spec[0]) & 0x1F) - 1;
    char found[12] = {};
    int rc = dos().label_find(drive, found);
    if (crit_error != 0) return std::nullopt;
    found[11] = 0;
    if (rc != 0) {
        if (list) scr_line("Volume is not labeled", true);
        return std::nullopt;
    }
    if (list) {
        scr_puts("Volume label is ", true);
        scr_line(found, true);
        return std::nullopt;
    }
    try {
        std::string label(found, std::strlen(found));
        size_t cut = label.find_first_of("\n\r");
        if (cut != std::string::npos) label.resize(cut);
        for (char& ch : label)
            if (static_cast<unsigned char>(ch) == 0xFF) ch = ' ';
        label.resize(11, ' ');
        return label;
    } catch (const std::bad_alloc&) {
        out_of_memory("Out of memory in FILEDIRX");
        return std::nullopt;
    }
}

// Records one accepted file in the work slot. Returns 0 to go on, 1 to stop
// reading the directory, -1 when memory ran out.
int record_file(const char* search_spec, const char* name, const platform::FindData& dta) {
    Catalogue& c = catalogue;
    if (c.file_total >= c.file_table.size()) {
        stop_flag = true;
        return 1;
    }
    file_entry& e = c.file_table[c.file_total];
    e = file_entry{};
    split_name(name, e.name, e.ext);
    e.date = dta.date;
    e.time = dta.time;
    e.size = dta.size;
    e.disk = c.disk_total & DISK_MASK;
    e.parent = current_subdir;
    if (settings.auto_category) {
        try {
            e.category = std::string(settings.auto_category_text);
        } catch (const std::bad_alloc&) {
            out_of_memory("Out of memory in FILEDIRX");
            return -1;
        }
    }
    char ext[4];
    std::memcpy(ext, e.ext, sizeof ext);
    if (commit_file() != 0) return 1;

    if (memory_countdown-- == 0) {
        memory_countdown = kMemoryStride - 1;
        if (dos().largest_free_block() < kLowMemory) {
            show_msg("Almost out of memory, directory partially processed", 0);
            return 1;
        }
    }
    const reader_entry* reader = find_reader(ext);
    if (reader == nullptr) return 0;
    if (settings.ask_extract) {
        scr_puts("Extract file/comment info from ", true);
        scr_puts(name, true);
        scr_puts("? ", true);
        if (!ask_yes_no(1)) return 0;
    }
    reader->reader(search_spec, name, reader->setting ? *reader->setting : 1);
    return 0;
}

// What one reading of a directory gathered.
struct dir_result {
    bool file_found = false;
    std::string subdirs;  // names, each ended by a NUL
};

// One reading of a directory for the file pass, the subdirectory pass or
// both at once: both take the same entries in the same order, so the walk
// reads each directory once instead of twice. False when memory ran out.
bool read_dir(const char* search_spec, bool files, bool dirs, bool list, dir_result& out) {
    if (files && list && !abort_flag) {
        count_list_line();
        scr_line(search_spec, true);
    }
    const uint8_t hidden = settings.index_hidden ? 0x06 : 0x00;
    const uint8_t base = static_cast<uint8_t>(0x21 | hidden);
    const uint8_t search = static_cast<uint8_t>((dirs ? SUBDIR_PASS : FILE_PASS) | hidden);

    platform::FindData dta;
    int rc = dos().find_first(search_spec, search, dta);
    for (; rc == 0; rc = dos().find_next(dta)) {
        if (crit_error != 0) return true;
        if (stop_flag || abort_flag) break;
        if (dta.name[0] == '.') continue;
        if (settings.ignore_backed_up && (dta.attr & platform::ATTR_ARCHIVE) == 0) continue;
        const uint8_t seen = static_cast<uint8_t>(dta.attr | base);
        const bool is_file = files && seen == base;
        const bool is_dir = dirs && seen == (SUBDIR_PASS | base);
        if (!is_file && !is_dir) continue;
        char name[13];
        clean_name(dta.name, name);

        if (is_dir) {
            try {
                out.subdirs.append(name, std::strlen(name) + 1);
            } catch (const std::bad_alloc&) {
                out_of_memory("Out of memory in FILEDIRX");
                return false;
            }
            continue;
        }
        out.file_found = true;
        if (list) {
            count_list_line();
            scr_puts("  ", true);
            scr_line(name, true);
            poll_keys();  // lets a pending Ctrl-C or Ctrl-Break through
            continue;
        }
        int step = record_file(search_spec, name, dta);
        if (step < 0) return false;
        if (step > 0) {
            // A full table ends the walk; low memory only ends the files
            // of this directory.
            if (stop_flag || !dirs) return true;
            files = false;
        }
    }
    return true;
}

}  // namespace

void count_list_line() {
    // A page is the rows that scroll below the menu, less the prompt's, so
    // every line listed is on the screen when it pauses.
    const int page = std::max(2, static_cast<int>(screen.rows) - static_cast<int>(screen.scroll_top));
    if (++list_lines >= page) {
        more_prompt();
        list_lines = 1;
    }
}

std::optional<std::string> FILEDIRX(const char* search_spec, int mode, bool list) {
    if (mode == LABEL_MODE) return read_label(search_spec, list);
    dir_result found;
    if (!read_dir(search_spec, mode == FILE_PASS, mode == SUBDIR_PASS, list, found)) return std::nullopt;
    try {
        if (mode == FILE_PASS) {
            std::string marker(2, '\0');
            if (found.file_found) marker[0] = 'F';
            return marker;
        }
        found.subdirs.push_back('\0');
        return std::move(found.subdirs);
    } catch (const std::bad_alloc&) {
        out_of_memory("Out of memory in FILEDIRX");
        return std::nullopt;
    }
}

void make_id_entry() {
    Catalogue& c = catalogue;
    if (c.file_total >= c.file_table.size()) return;
    file_entry& e = c.file_table[c.file_total];
    e = file_entry{};
    e.ext[0] = 'I';
    e.ext[1] = 'D';
    e.disk = c.disk_total & DISK_MASK;
    e.parent = current_subdir;
}

void talifl(const char* path, bool list, bool dirs_only) {
    if (stop_flag) return;
    Catalogue& c = catalogue;
    std::string spec;
    try {
        spec.reserve(kPathBuffer);
        spec.assign(path);
        spec += "*.*";
    } catch (const std::bad_alloc&) {
        out_of_memory("Out of memory in routine talifl");
        stop_flag = true;
        return;
    }

    dir_result found;
    if (!read_dir(spec.c_str(), !dirs_only, true, list, found)) {
        out_of_memory("Out of memory in routine talifl");
        stop_flag = true;
        return;
    }
    // A fault ends the walk here; the caller reports it.
    if (stop_flag || crit_error != 0) return;
    // Read apart, the subdirectory pass would have ended at its first entry.
    if (abort_flag) found.subdirs.clear();
    if (!dirs_only && !found.file_found) {
        count_list_line();
        scr_puts("No files found in ", true);
        scr_line(spec.c_str(), true);
    }

    for (const char* name = found.subdirs.c_str(); *name != 0 && !stop_flag; name += std::strlen(name) + 1) {
        std::string sub;
        try {
            sub.reserve(kPathBuffer);
            sub.assign(path);
            sub += name;
            // The catalogue could not keep its path: said once, and its
            // tree is left out rather than shown as empty.
            if (sub.size() - 2 > kMaxDirPath) {
                count_list_line();
                scr_puts("Directory too deep to record: ", true);
                scr_line(sub.c_str(), true);
                continue;
            }
            if (!list) {
                if (c.subdir_total >= c.subdir_names.size()) {
                    stop_flag = true;
                    break;
                }
                c.subdir_names[c.subdir_total] = sub.substr(2);
                c.subdir_disks[c.subdir_total] = c.disk_total;
            }
            sub += '\\';
        } catch (const std::bad_alloc&) {
            out_of_memory("Out of memory in routine talifl");
            stop_flag = true;
            break;
        }
        if (!list) {
            current_subdir = c.subdir_total;
            if (commit_subdir() != 0) break;
            if (settings.make_id_entries) {
                make_id_entry();
                if (settings.auto_category) {
                    try {
                        c.file_table[c.file_total].category = std::string(settings.auto_category_text);
                    } catch (const std::bad_alloc&) {
                        out_of_memory("Out of memory in routine talifl");
                        stop_flag = true;
                        break;
                    }
                }
                if (commit_file() != 0) break;
            }
        }
        if (list && abort_flag) break;
        talifl(sub.c_str(), list, dirs_only);
        if (crit_error != 0) return;
    }
}

void reset_scanner() {
    current_subdir = 0;
    memory_countdown = 0;
    list_lines = 0;
}

}  // namespace tal
