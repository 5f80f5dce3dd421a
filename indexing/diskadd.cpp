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
#include "core/names.h"
#include "core/subset_store.h"
#include "indexing/crit_error.h"
#include "indexing/descriptions.h"
#include "indexing/labels.h"
#include "indexing/scanner.h"
#include "platform/platform.h"
#include "readers/file_id.h"

namespace tal {

int (*addcom_hook)(int mode, uint32_t count) = nullptr;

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
    for (uint32_t k = 0; k < catalogue.disk_total; ++k)
        if (std::strncmp(catalogue.disk_table[k].name, name, 11) == 0) return k;
    return -1;
}

// The subdirectory an entry lies in; a member lies in its archive's.
const std::string* subdir_of(uint32_t index) {
    const Catalogue& c = catalogue;
    const file_entry* e = &c.file_table[index];
    if (e->is_member() && e->parent < index) e = &c.file_table[e->parent];
    if (e->is_member() || e->parent >= c.subdir_total || !c.subdir_names[e->parent]) return nullptr;
    return &*c.subdir_names[e->parent];
}

bool corresponds(uint32_t old_index, uint32_t new_index) {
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

// Drops the root .ID entry made for a disk that is abandoned.
void withdraw_root_id(bool made) {
    if (!made) return;
    --catalogue.file_total;
    catalogue.file_table[catalogue.file_total] = file_entry{};
}

uint32_t files_without_id(uint32_t first) {
    uint32_t count = 0;
    for (uint32_t i = first; i < catalogue.file_total; ++i)
        if (!catalogue.file_table[i].is_id_entry()) ++count;
    return count;
}

char bootable_mark(uint32_t first) {
    for (uint32_t i = first; i < catalogue.file_total; ++i) {
        const file_entry& e = catalogue.file_table[i];
        if (!e.is_member() && name_match("COMMAND", e.name) && name_match("COM", e.ext)) return 'Y';
    }
    return 'N';
}

void auto_comment(uint32_t added) {
    if (!settings.auto_comment || addcom_hook == nullptr) return;
    if (added == 0) {
        scr_line("No files for auto-commenting", true);
        return;
    }
    if (subset_index.size() < added) return;
    uint32_t first = catalogue.file_total - added;
    for (uint32_t i = 0; i < added; ++i) subset_index[i] = first + i;
    addcom_hook(1, added);
    scr_clear(true);
}

enum class step { next_disk, same_drive, done, failed };

// One disk's run so far: the drive, what was read of it, where its rows begin.
struct disk_run {
    bool dummy = false;     // "Dummy entry index": the disk without its files
    bool list_all = false;  // "^D - list directory": nothing is recorded
    const drive_setting* drive = nullptr;
    char letter = 'A';
    int drive_no = 0;
    std::string start_path;  // "A:\START\" or "A:\"
    platform::DiskFree space;
    std::optional<std::string> name;  // the volume name, 11 characters
    bool typed_name = false;          // "E": used without writing it
    uint32_t first_file = 0, first_subdir = 0;
    int older = -1;  // the disk of the same name already in the catalogue
    bool root_id = false;
};

// Each step gives nothing to go on with, or how the disk's run ends.
using outcome = std::optional<step>;

outcome fail_with_disk_error() {
    report_disk_error(false, nullptr);
    return step::failed;
}

// The space bar reads the next disk, any other key ends the run.
outcome wait_for_disk(const disk_run& run) {
    if (tables_full()) return step::failed;
    if (run.list_all) return std::nullopt;
    scr_puts("\nHit space bar to read next disk from drive ", true);
    scr_putc(run.letter, true);
    scr_puts(", any other key if done: ", true);
    if (get_letter(0xFF) != ' ') return step::done;
    return std::nullopt;
}

// The drive answers and tells its space, with the disk-error handler in place.
outcome read_space(disk_run& run) {
    if (check_drive(run.drive->root) != 0) return step::failed;
    crit_error = 0;
    stop_flag = false;
    install_crit_handler();
    run.space = dos().disk_free(run.drive_no);
    if (crit_error != 0) return fail_with_disk_error();
    if (run.space.sectors_per_cluster == 0xFFFF) {
        char msg[48];
        std::snprintf(msg, sizeof msg, "Invalid indexing drive mode letter %c:", run.letter);
        show_msg(msg, 0);
        return step::failed;
    }
    return std::nullopt;
}

// A disk without a label: write one (L), use a typed name (E), list the
// disk (D) or skip it (Enter).
outcome ask_for_name(disk_run& run) {
    uint8_t key;
    do {  // a disk that cannot take a label leaves E, D and Enter
        scr_puts("No volume name found, enter\n    \fL\t - to write a label on the disk in drive ", true);
        scr_putc(run.letter, true);
        scr_puts(
            "\n    \fE\t - to enter a name to use without writing on disk\n"
            "    \fD\t - to list directory\n    \fENTER\t - to skip\nEnter option L,E,D,ENTER: ",
            true);
        key = get_letter(0xFF);
    } while (key == 'L' && label_refused(run.drive_no));
    if (key == 'D' || key == 0x04) {
        abort_flag = false;
        talifl(run.drive->root, true, false);
        if (crit_error != 0) return fail_with_disk_error();
        return step::same_drive;
    }
    if (key == 'E') {
        scr_puts("Enter name for this disk: ", true);
        std::optional<std::string> typed = getname(11, true, "");
        if (escape_flag) return step::failed;
        if (!typed) return step::same_drive;
        run.name = pad_volume_name(*typed);
        run.typed_name = true;
        return std::nullopt;
    }
    if (key == 'L') {
        run.name = write_label(run.drive->root);
        if (!run.name) return step::failed;
        return std::nullopt;
    }
    return step::done;
}

// The volume label, or the name the user gives instead.
outcome find_volume_name(disk_run& run) {
    scr_newline(true);
    list_lines = 1;
    run.name = FILEDIRX(run.drive->pattern, LABEL_MODE, run.list_all);
    if (crit_error != 0) return fail_with_disk_error();
    if (!run.list_all && !run.name) return ask_for_name(run);
    return std::nullopt;
}

// The new disk entry in the work slot of the disk table, after asking
// whether an older disk of the same name may be replaced; the root's .ID
// entry when .ID entries are on.
outcome open_disk_entry(disk_run& run, disk_entry& disk) {
    const Catalogue& c = catalogue;
    run.first_file = c.file_total;
    run.first_subdir = c.subdir_total;
    if (run.list_all) return std::nullopt;
    scr_puts("Volume name: ", true);
    scr_puts(run.name->c_str(), true);
    scr_puts("\n", true);
    run.older = find_disk(run.name->c_str());
    if (run.older >= 0 && settings.ask_replace) {
        scr_puts("This volume is already in the database, replace it? ", true);
        if (!ask_yes_no(1)) return step::failed;
    }
    disk = disk_entry{};
    std::memcpy(disk.name, run.name->c_str(), 11);
    disk.name[11] = 0;
    disk.date_indexed = packed_date(today[0] + 1900, today[1], today[2]);
    disk.total_bytes = run.space.total_bytes;
    disk.free_bytes = run.space.free_bytes;
    current_subdir = 0;
    if (settings.make_id_entries) {
        make_id_entry();
        if (commit_file() != 0) return step::failed;
        run.root_id = true;
    }
    return std::nullopt;
}

// A dummy entry: one file counted, bootable unknown, the directory tree
// only when dummy_tree is on.
outcome index_dummy(const disk_run& run, disk_entry& disk) {
    const Catalogue& c = catalogue;
    disk.file_count = 1;
    disk.subdir_count = 0;
    disk.bootable = '?';
    if (settings.dummy_tree) {
        talifl(run.drive->root, false, true);
        disk.subdir_count = c.subdir_total - run.first_subdir;
        if (crit_error != 0) {
            report_disk_error(true, &disk);
            return step::failed;
        }
    }
    remove_crit_handler();
    return std::nullopt;
}

// The counts of the rows recorded since the disk began. Counted, not
// derived: a starting subdirectory has no .ID entry and a limit can leave a
// subdirectory without one.
void count_rows(const disk_run& run, disk_entry& disk) {
    disk.file_count = files_without_id(run.first_file);
    disk.subdir_count = catalogue.subdir_total - run.first_subdir;
    disk.bootable = bootable_mark(run.first_file);
}

// A disk fault in the middle of the scan: the disk is kept as a Sick Disk
// with the rows recorded so far.
step scan_fault(const disk_run& run, disk_entry& disk) {
    if (!run.list_all) count_rows(run, disk);
    report_disk_error(!run.list_all, &disk);
    return step::failed;
}

// The starting subdirectory of start_dir: it must exist, and it becomes the
// disk's first subdirectory entry.
outcome enter_start_dir(const disk_run& run, disk_entry& disk) {
    Catalogue& c = catalogue;
    std::string dir = run.start_path.substr(0, run.start_path.size() - 1);
    std::optional<std::string> found = FILEDIRX(dir.c_str(), SUBDIR_PASS, false);
    if (!found) {
        // No disk_entry follows: leave no row pointing at it.
        withdraw_root_id(run.root_id);
        show_msg(kGarbaged, 0);
        return step::failed;
    }
    if (crit_error != 0) return scan_fault(run, disk);
    if ((*found)[0] == 0) {
        withdraw_root_id(run.root_id);
        show_msg("Starting subdirectory not found", 0);
        remove_crit_handler();
        return step::failed;
    }
    if (run.list_all) return std::nullopt;
    try {
        c.subdir_names[c.subdir_total] = std::string(start_text());
    } catch (const std::bad_alloc&) {
        withdraw_root_id(run.root_id);
        show_msg(kGarbaged, 0);
        return step::failed;
    }
    c.subdir_disks[c.subdir_total] = c.disk_total;
    current_subdir = c.subdir_total;
    if (commit_subdir() != 0) {
        withdraw_root_id(run.root_id);
        remove_crit_handler();
        return step::failed;
    }
    return std::nullopt;
}

// Every directory and file from the starting directory down.
outcome index_files(const disk_run& run, disk_entry& disk) {
    scr_puts("Indexing...", true);
    if (start_text()[0] != 0) {
        if (outcome o = enter_start_dir(run, disk)) return o;
    }
    talifl(run.start_path.c_str(), run.list_all, false);
    if (crit_error != 0) return scan_fault(run, disk);
    if (!run.list_all) apply_descriptions(run.first_file, run.letter);
    remove_crit_handler();
    if (run.list_all) return step::done;
    count_rows(run, disk);
    return std::nullopt;
}

// The disk entry counted; the older disk of the same name gives its
// comments to the new rows and goes; the next disk of a changer goes in.
step commit_disk(const disk_run& run) {
    Catalogue& c = catalogue;
    ++c.disk_total;
    const uint32_t added = c.file_total - run.first_file;
    if (run.older >= 0) {
        if (!carry_over(run.older, run.first_file)) {
            show_msg(kGarbaged, 0);
            return step::failed;
        }
        char old_name[12];
        std::memcpy(old_name, c.disk_table[run.older].name, sizeof old_name);  // the table moves
        if (remove_disk(old_name, "replaced ", run.older) != 0)
            show_msg("Internal error, unable to remove old disk from database", 0);
    }
    c.unsaved_changes = true;
    prev_subset_valid = false;
    if (run.typed_name) scr_line("Name used but not written to disk", true);
    uint32_t left = dos().largest_free_block();
    if (left < kLowMemory) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Warning, only %lu bytes of memory left", static_cast<unsigned long>(left));
        show_msg(msg, MSG_NO_BEEP | MSG_NO_WAIT);
    }
    if (added >= PROGRESS_STRIDE) report_progress("Indexed", added, added);
    auto_comment(added);
    // Only now does a disk changer move on: the editor's viewer reads the
    // disk just indexed.
    dos().next_disk(run.drive_no);
    return step::next_disk;
}

// One disk from the drive: wait for it, read its space and name, record
// its rows, commit it.
step one_disk(int mode, const drive_setting& drive) {
    forget_described();
    disk_run run;
    run.dummy = mode == DISKADD_DUMMY;
    run.list_all = mode == DISKADD_LIST;
    run.drive = &drive;
    run.letter = drive.root[0];
    run.drive_no = (static_cast<unsigned char>(run.letter) & 0x1F) - 1;
    run.start_path = std::string(1, run.letter) + ":" + start_text() + "\\";

    if (outcome o = wait_for_disk(run)) return *o;
    if (outcome o = read_space(run)) return *o;
    if (outcome o = find_volume_name(run)) return *o;
    disk_entry& disk = catalogue.disk_table[catalogue.disk_total];
    if (outcome o = open_disk_entry(run, disk)) return *o;
    abort_flag = false;
    if (outcome o = run.dummy ? index_dummy(run, disk) : index_files(run, disk)) return *o;
    return commit_disk(run);
}

}  // namespace

// Copies the comments and categories of the older disk to the new entries
// [first_new, file_total). False when memory ran out.
bool carry_over(int older, uint32_t first_new) {
    Catalogue& c = catalogue;
    try {
        // Entries correspond only with equal names and extensions in the same
        // directory: look the candidates up by those instead of comparing
        // every pair (a name in every directory, FILE_ID.DIZ say, would
        // otherwise compare every old one with every new one).
        std::unordered_map<std::string, std::vector<uint32_t>> by_name;
        auto key = [&](uint32_t index) {
            const file_entry& e = c.file_table[index];
            const std::string* dir = subdir_of(index);
            return (dir ? *dir : std::string()) + '\\' + e.name + '.' + e.ext;
        };
        const row_range old_rows = disk_file_rows(static_cast<uint32_t>(older));
        for (uint32_t i = old_rows.first; i < old_rows.last && i < first_new; ++i) {
            const file_entry& o = c.file_table[i];
            if (o.disk_index() != static_cast<uint32_t>(older) || (!o.comment && !o.category)) continue;
            if (by_name.empty())
                for (uint32_t j = first_new; j < c.file_total; ++j) by_name[key(j)].push_back(j);
            auto found = by_name.find(key(i));
            if (found == by_name.end()) continue;
            for (uint32_t j : found->second) {
                if (!corresponds(i, j)) continue;
                file_entry& n = c.file_table[j];
                // A comment typed for the older disk outweighs a description.
                if (o.comment && (!n.comment || was_described(j))) n.comment = *o.comment;
                if (o.category) n.category = *o.category;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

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
