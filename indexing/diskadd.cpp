#include "indexing/diskadd.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "indexing/crit_error.h"
#include "indexing/labels.h"
#include "core/names.h"
#include "indexing/scanner.h"
#include "platform/platform.h"

namespace tal {

int (*addcom_hook)(int mode, uint16_t count) = nullptr;

namespace {

using platform::dos;

constexpr uint32_t kLowMemory = 4096;
constexpr size_t kMaxStartPath = 64;  // drive prefix, backslash and text
constexpr const char* kGarbaged = "Out of memory in diskadd, in-memory data for this disk garbaged";

// The path text of start_dir behind its two-character drive prefix.
char* start_text() { return settings.start_dir + 2; }

void normalize_start_dir() {
    // The path text lies behind a two-character drive prefix.
    char* setting = settings.start_dir;
    setting[sizeof settings.start_dir - 1] = 0;
    if (std::strlen(setting) < 2) std::strcpy(setting, "A:");
    char* text = start_text();
    trim_blanks(text);
    if (text[0] != '\\') {
        size_t len = std::strlen(text);
        size_t room = kMaxStartPath - 3;  // prefix and the new backslash
        if (len > room) len = room;
        std::memmove(text + 1, text, len);
        text[0] = '\\';
        text[len + 1] = 0;
    }
    size_t len = std::strlen(text);
    if (len > 0 && text[len - 1] == '\\') text[--len] = 0;
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

// Checks that a work slot is left in the file table and a disk slot in the
// disk table; the limit messages come from the checks themselves.
bool tables_full() {
    Catalogue& c = catalogue;
    if (c.file_total == 0) {
        if (c.cap_files < 2 && commit_file() != 0) return true;
    } else {
        --c.file_total;
        if (commit_file() != 0) return true;
    }
    return disk_room() != 0;
}

// Index of the first disk with exactly this name, or -1.
int find_disk(const char* name) {
    for (uint16_t k = 0; k < catalogue.disk_total; ++k)
        if (std::strncmp(catalogue.disk_table[k].name, name, 11) == 0) return k;
    return -1;
}

// The subdirectory an entry lies in; a member lies in its archive's.
const std::string* subdir_of(uint16_t index) {
    const Catalogue& c = catalogue;
    const file_entry* e = &c.file_table[index];
    if (e->is_member() && e->parent < index) e = &c.file_table[e->parent];
    if (e->is_member() || e->parent >= c.subdir_total || !c.subdir_names[e->parent]) return nullptr;
    return &*c.subdir_names[e->parent];
}

bool corresponds(uint16_t old_index, uint16_t new_index) {
    const Catalogue& c = catalogue;
    const file_entry& o = c.file_table[old_index];
    const file_entry& n = c.file_table[new_index];
    if (std::strcmp(o.name, n.name) != 0 || std::strcmp(o.ext, n.ext) != 0) return false;
    const std::string* os = subdir_of(old_index);
    const std::string* ns = subdir_of(new_index);
    if (os == nullptr || ns == nullptr || *os != *ns) return false;
    if (o.is_member() && n.is_member()) {
        const file_entry& oa = c.file_table[o.parent];
        const file_entry& na = c.file_table[n.parent];
        return std::strcmp(oa.name, na.name) == 0 && std::strcmp(oa.ext, na.ext) == 0;
    }
    if (o.is_member() != n.is_member()) return o.size == n.size && o.date == n.date;
    return true;
}

// Copies the comments and categories of the older disk to the new entries
// [first_new, file_total). False when memory ran out.
bool carry_over(int older, uint16_t first_new) {
    Catalogue& c = catalogue;
    try {
        // Entries correspond only with equal names and extensions: look the
        // candidates up by those instead of comparing every pair.
        std::unordered_map<std::string, std::vector<uint16_t>> by_name;
        auto key = [&](const file_entry& e) { return std::string(e.name) + '.' + e.ext; };
        for (uint16_t i = 0; i < first_new; ++i) {
            const file_entry& o = c.file_table[i];
            if (o.disk_index() != older || (!o.comment && !o.category)) continue;
            if (by_name.empty())
                for (uint16_t j = first_new; j < c.file_total; ++j) by_name[key(c.file_table[j])].push_back(j);
            auto found = by_name.find(key(o));
            if (found == by_name.end()) continue;
            for (uint16_t j : found->second) {
                if (!corresponds(i, j)) continue;
                file_entry& n = c.file_table[j];
                if (!n.comment && o.comment) n.comment = *o.comment;
                if (o.category) n.category = *o.category;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Drops the root .ID entry made for a disk that is abandoned.
void withdraw_root_id(bool made) {
    if (!made) return;
    --catalogue.file_total;
    catalogue.file_table[catalogue.file_total] = file_entry{};
}

uint16_t files_without_id(uint16_t first) {
    uint16_t count = 0;
    for (uint16_t i = first; i < catalogue.file_total; ++i)
        if (!catalogue.file_table[i].is_id_entry()) ++count;
    return count;
}

char bootable_mark(uint16_t first) {
    for (uint16_t i = first; i < catalogue.file_total; ++i) {
        const file_entry& e = catalogue.file_table[i];
        if (!e.is_member() && name_match("COMMAND", e.name) && name_match("COM", e.ext)) return 'Y';
    }
    return 'N';
}

void auto_comment(uint16_t added) {
    if (!settings.auto_comment || addcom_hook == nullptr) return;
    if (added == 0) {
        scr_line("No files for auto-commenting", true);
        return;
    }
    if (subset_index.size() < added) return;
    uint16_t first = static_cast<uint16_t>(catalogue.file_total - added);
    for (uint16_t i = 0; i < added; ++i) subset_index[i] = static_cast<uint16_t>(first + i);
    addcom_hook(1, added);
    scr_clear(true);
}

enum class step { next_disk, same_drive, done, failed };

// One disk from the current drive, steps 4 to 19 of a run.
step one_disk(int mode, const drive_setting& drive) {
    Catalogue& c = catalogue;
    const bool dummy = mode == DISKADD_DUMMY;
    const bool list_all = mode == DISKADD_LIST;
    const char letter = drive.root[0];
    const int drive_no = (static_cast<unsigned char>(letter) & 0x1F) - 1;
    std::string start_path = std::string(1, letter) + ":" + start_text() + "\\";

    if (tables_full()) return step::failed;
    if (!list_all) {
        scr_puts("\nHit space bar to read next disk from drive ", true);
        scr_putc(letter, true);
        scr_puts(", any other key if done: ", true);
        if (get_letter(0xFF) != ' ') return step::done;
    }
    if (check_drive(drive.root) != 0) return step::failed;

    crit_error = 0;
    stop_flag = false;
    install_crit_handler();
    platform::DiskFree space = dos().disk_free(drive_no);
    if (crit_error != 0) {
        report_disk_error(false, nullptr);
        return step::failed;
    }
    if (space.sectors_per_cluster == 0xFFFF) {
        char msg[48];
        std::snprintf(msg, sizeof msg, "Invalid indexing drive mode letter %c:", letter);
        show_msg(msg, 0);
        return step::failed;
    }

    scr_newline(true);
    list_lines = 1;
    std::optional<std::string> name = FILEDIRX(drive.pattern, LABEL_MODE, list_all);
    if (crit_error != 0) {
        report_disk_error(false, nullptr);
        return step::failed;
    }
    bool typed_name = false;
    if (!list_all && !name) {
        scr_puts("No volume name found, enter\n    \fL\t - to write a label on the disk in drive ", true);
        scr_putc(letter, true);
        scr_puts("\n    \fE\t - to enter a name to use without writing on disk\n"
                 "    \fD\t - to list directory\n    \fENTER\t - to skip\nEnter option L,E,D,ENTER: ",
                 true);
        uint8_t key = get_letter(0xFF);
        if (key == 'D' || key == 0x04) {
            abort_flag = false;
            talifl(drive.root, true, false);
            if (crit_error != 0) {
                report_disk_error(false, nullptr);
                return step::failed;
            }
            return step::same_drive;
        }
        if (key == 'E') {
            scr_puts("Enter name for this disk: ", true);
            std::optional<std::string> typed = getname(11, true, "");
            if (escape_flag) return step::failed;
            if (!typed) return step::same_drive;
            name = pad_volume_name(*typed);
            typed_name = true;
        } else if (key == 'L') {
            name = write_label(drive.root);
            if (!name) return step::failed;
        } else {
            return step::done;
        }
    }

    const uint16_t first_file = c.file_total;
    const uint16_t first_subdir = c.subdir_total;
    int older = -1;
    bool root_id = false;
    disk_entry& disk = c.disk_table[c.disk_total];
    if (!list_all) {
        scr_puts("Volume name: ", true);
        scr_puts(name->c_str(), true);
        scr_puts("\n", true);
        older = find_disk(name->c_str());
        if (older >= 0 && settings.ask_replace) {
            scr_puts("This volume is already in the database, replace it? ", true);
            if (!ask_yes_no(1)) return step::failed;
        }
        disk = disk_entry{};
        std::memcpy(disk.name, name->c_str(), 11);
        disk.name[11] = 0;
        disk.date_indexed = packed_date(today[0] + 1900, today[1], today[2]);
        disk.total_bytes = space.total_bytes;
        disk.free_bytes = space.free_bytes;
        current_subdir = 0;
        if (settings.make_id_entries) {
            make_id_entry();
            if (commit_file() != 0) return step::failed;
            root_id = true;
        }
    }

    abort_flag = false;
    if (dummy) {
        disk.file_count = 1;
        disk.subdir_count = 0;
        disk.bootable = '?';
        if (settings.dummy_tree) {
            talifl(drive.root, false, true);
            disk.subdir_count = static_cast<uint16_t>(c.subdir_total - first_subdir);
            if (crit_error != 0) {
                report_disk_error(true, &disk);
                return step::failed;
            }
        }
        remove_crit_handler();
    } else {
        scr_puts("Indexing...", true);
        auto scan_fault = [&] {
            if (!list_all) {
                disk.file_count = files_without_id(first_file);
                disk.subdir_count = static_cast<uint16_t>(c.subdir_total - first_subdir);
                disk.bootable = bootable_mark(first_file);
            }
            report_disk_error(!list_all, &disk);
            return step::failed;
        };
        if (start_text()[0] != 0) {
            std::string dir = start_path.substr(0, start_path.size() - 1);
            std::optional<std::string> found = FILEDIRX(dir.c_str(), SUBDIR_PASS, false);
            if (!found) {
                // No disk_entry follows: leave no row pointing at it.
                withdraw_root_id(root_id);
                show_msg(kGarbaged, 0);
                return step::failed;
            }
            if (crit_error != 0) return scan_fault();
            if ((*found)[0] == 0) {
                withdraw_root_id(root_id);
                show_msg("Starting subdirectory not found", 0);
                remove_crit_handler();
                return step::failed;
            }
            if (!list_all) {
                try {
                    c.subdir_names[c.subdir_total] = std::string(start_text());
                } catch (const std::bad_alloc&) {
                    withdraw_root_id(root_id);
                    show_msg(kGarbaged, 0);
                    return step::failed;
                }
                c.subdir_disks[c.subdir_total] = c.disk_total;
                current_subdir = c.subdir_total;
                if (commit_subdir() != 0) {
                    withdraw_root_id(root_id);
                    remove_crit_handler();
                    return step::failed;
                }
            }
        }
        talifl(start_path.c_str(), list_all, false);
        if (crit_error != 0) return scan_fault();
        remove_crit_handler();
        if (list_all) return step::done;
        // Counted, not derived: a starting subdirectory has no .ID entry and
        // a limit can leave a subdirectory without one.
        disk.file_count = files_without_id(first_file);
        disk.subdir_count = static_cast<uint16_t>(c.subdir_total - first_subdir);
        disk.bootable = bootable_mark(first_file);
    }

    ++c.disk_total;
    const uint16_t added = static_cast<uint16_t>(c.file_total - first_file);
    if (older >= 0) {
        if (!carry_over(older, first_file)) {
            show_msg(kGarbaged, 0);
            return step::failed;
        }
        char old_name[12];
        std::memcpy(old_name, c.disk_table[older].name, sizeof old_name);  // the table moves
        if (remove_disk(old_name, "replaced ", older) != 0)
            show_msg("Internal error, unable to remove old disk from database", 0);
    }
    c.unsaved_changes = true;
    prev_subset_valid = false;
    dos().next_disk(drive_no);
    if (typed_name) scr_line("Name used but not written to disk", true);
    uint32_t left = dos().largest_free_block();
    if (left < kLowMemory) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Warning, only %lu bytes of memory left", static_cast<unsigned long>(left));
        show_msg(msg, MSG_NO_BEEP | MSG_NO_WAIT);
    }
    auto_comment(added);
    return step::next_disk;
}

}  // namespace

int diskadd(int mode) {
    if (mode == DISKADD_DUMMY) {
        if (!settings.make_id_entries) {
            show_msg("Must enable .ID entries to make dummy entries", MSG_NO_BEEP | MSG_NO_WAIT);
            return 1;
        }
        show_msg("Making dummy entries into database (file names not entered)", MSG_NO_BEEP | MSG_NO_WAIT);
    }
    normalize_start_dir();
    int current = 0;
    step result = step::same_drive;
    do {
        const drive_setting& drive = current == 0 ? settings.index_drive_1 : settings.index_drive_2;
        result = one_disk(mode, drive);
        if (result == step::next_disk) current ^= 1;
    } while (result == step::next_disk || result == step::same_drive);
    remove_crit_handler();
    return result == step::done ? 0 : 1;
}

void list_directory() {
    scr_puts("Hit return for all files on disk ", true);
    scr_putc(settings.index_drive_1.root[0], true);
    scr_line(", or enter path and file spec", true);
    std::optional<std::string> spec = getname(60, true, "");
    if (!spec && escape_flag) return;
    if (!spec) {
        diskadd(DISKADD_LIST);
        return_prompt();
        return;
    }
    list_lines = 0;
    if (check_drive(spec->c_str()) == 0) {
        // A fault in this one directory is told like any other disk fault.
        abort_flag = false;
        install_crit_handler();
        FILEDIRX(spec->c_str(), FILE_PASS, true);
        if (crit_error != 0) report_disk_error(false, nullptr);
        remove_crit_handler();
    }
    return_prompt();
}

}  // namespace tal
