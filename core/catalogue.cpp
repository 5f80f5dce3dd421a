#include "core/catalogue.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "app/filenames.h"
#include "config/settings.h"
#include "console/screen.h"
#include "core/subset_store.h"
#include "platform/platform.h"

namespace tal {

Catalogue catalogue;
bool stop_flag = false;

namespace {

// Index and subdirectory arrays were 16-bit-addressed blocks: each must stay
// within 65535 bytes, which also keeps bit 15 of a subset entry free.
constexpr uint32_t kMaxBlock = 65535;
constexpr uint32_t kSubsetEntryBytes = 2;
constexpr uint32_t kSubdirNameBytes = 4;
// The disk word keeps bit 15 for the member flag.
constexpr uint32_t kMaxDisks = DISK_MASK + 1u;

int limit_reached(const char* format, uint16_t capacity) {
    char msg[64];
    std::snprintf(msg, sizeof msg, format, static_cast<int>(capacity));
    show_msg(msg, 0);
    stop_flag = true;
    return 1;
}

int refuse(const char* text) {
    show_msg(text, MSG_NO_WAIT);
    return 1;
}

}  // namespace

int commit_file() {
    Catalogue& c = catalogue;
    ++c.file_total;
    if (c.file_total < c.cap_files) return 0;
    --c.file_total;
    return limit_reached("Reached limit of %d files", c.cap_files);
}

int commit_subdir() {
    Catalogue& c = catalogue;
    ++c.subdir_total;
    if (c.subdir_total < c.cap_subdirs) return 0;
    --c.subdir_total;
    return limit_reached("Reached limit of %d subdirectories", c.cap_subdirs);
}

int disk_room() {
    if (catalogue.disk_total < catalogue.cap_disks) return 0;
    return limit_reached("Reached limit of %d disks", catalogue.cap_disks);
}

void free_catalogue() {
    Catalogue& c = catalogue;
    bool report = c.disk_total != 0;
    if (report) scr_puts("Freeing previously used space...", true);
    for (uint16_t i = 0; i < c.subdir_total && i < c.subdir_names.size(); ++i) c.subdir_names[i].reset();
    // The work slot too: a build stopped by a limit may have left strings there.
    for (size_t i = 0; i <= c.file_total && i < c.file_table.size(); ++i) {
        c.file_table[i].comment.reset();
        c.file_table[i].category.reset();
    }
    c.file_total = c.disk_total = c.subdir_total = 0;
    if (report) scr_newline(true);
}

void make_root() {
    Catalogue& c = catalogue;
    if (c.cap_subdirs == 0) return;
    c.subdir_names[0] = "Root";
    c.subdir_disks[0] = 0;
    c.subdir_total = 1;
}

int remove_disk(const char* name, const char* word, int first) {
    Catalogue& c = catalogue;
    if (first < 0) first = 0;
    uint16_t k = static_cast<uint16_t>(first);
    while (k < c.disk_total && std::strncmp(c.disk_table[k].name, name, 11) != 0) ++k;
    if (k >= c.disk_total) return 1;

    scr_puts("Volume ", true);
    scr_puts(name, true);
    scr_puts(" ", true);
    scr_puts(word, true);

    for (uint16_t i = k; i + 1 < c.disk_total; ++i) c.disk_table[i] = c.disk_table[i + 1];
    --c.disk_total;
    c.disk_table[c.disk_total] = disk_entry{};

    // Old file index -> new index, so a member follows its archive entry.
    std::vector<uint16_t> file_map(c.file_total);
    uint16_t removed = 0;
    for (uint16_t i = 0; i < c.file_total; ++i) {
        file_entry& e = c.file_table[i];
        file_map[i] = static_cast<uint16_t>(i - removed);
        if (e.disk_index() == k) {
            ++removed;
            continue;
        }
        if (e.disk_index() > k) {
            e.disk = static_cast<uint16_t>((e.disk & MEMBER_FLAG) | (e.disk_index() - 1));
            if (e.is_member() && e.parent < i) e.parent = file_map[e.parent];
        }
        if (removed) c.file_table[i - removed] = std::move(e);
    }
    for (uint16_t i = static_cast<uint16_t>(c.file_total - removed); i < c.file_total; ++i)
        c.file_table[i] = file_entry{};
    c.file_total = static_cast<uint16_t>(c.file_total - removed);

    // Old subdirectory index -> new index; a dropped one maps to the root.
    std::vector<uint16_t> subdir_map(c.subdir_total, 0);
    uint16_t dropped = 0;
    for (uint16_t j = 1; j < c.subdir_total; ++j) {
        if (c.subdir_disks[j] == k) {
            ++dropped;
            c.subdir_names[j].reset();
            continue;
        }
        uint16_t to = static_cast<uint16_t>(j - dropped);
        subdir_map[j] = to;
        uint16_t disk = c.subdir_disks[j];
        c.subdir_disks[to] = disk > k ? static_cast<uint16_t>(disk - 1) : disk;
        if (to != j) c.subdir_names[to] = std::move(c.subdir_names[j]);
    }
    for (uint16_t j = static_cast<uint16_t>(c.subdir_total - dropped); j < c.subdir_total; ++j) {
        c.subdir_names[j].reset();
        c.subdir_disks[j] = 0;
    }
    c.subdir_total = static_cast<uint16_t>(c.subdir_total - dropped);
    if (dropped) {
        for (uint16_t i = 0; i < c.file_total; ++i) {
            file_entry& e = c.file_table[i];
            if (!e.is_member() && e.parent < subdir_map.size()) e.parent = subdir_map[e.parent];
        }
    }

    c.unsaved_changes = true;
    return 0;
}

bool allocate_catalogue() {
    settings.exception_list = compact_list(settings.exception_list);
    select_specs = compact_list(select_specs);
    reject_specs = compact_list(reject_specs);

    release_tables();
    const uint32_t files = settings.max_files, subdirs = settings.max_subdirs, disks = settings.max_disks;
    // One file slot is the work slot; the subdirectories need Root and a work slot.
    bool fits = files >= 1 && subdirs >= 2 && disks <= kMaxDisks && files * kSubsetEntryBytes <= kMaxBlock &&
                subdirs * kSubdirNameBytes <= kMaxBlock;
    Catalogue& c = catalogue;
    if (fits) {
        try {
            c.file_table.resize(files);
            subset_index.resize(files);
            c.subdir_names.resize(subdirs);
            c.subdir_disks.resize(subdirs);
            c.disk_table.resize(disks);
        } catch (const std::bad_alloc&) {
            fits = false;
        }
    }
    if (!fits) {
        release_tables();
        return false;
    }
    c.cap_files = static_cast<uint16_t>(files);
    c.cap_subdirs = static_cast<uint16_t>(subdirs);
    c.cap_disks = static_cast<uint16_t>(disks);
    return true;
}

void release_tables() {
    Catalogue& c = catalogue;
    std::vector<disk_entry>().swap(c.disk_table);
    std::vector<uint16_t>().swap(c.subdir_disks);
    std::vector<std::optional<std::string>>().swap(c.subdir_names);
    std::vector<file_entry>().swap(c.file_table);
    std::vector<uint16_t>().swap(subset_index);
    c.cap_disks = c.cap_subdirs = c.cap_files = 0;
    // Without tables nothing can be counted.
    c.disk_total = c.subdir_total = c.file_total = 0;
}

int require_disks() { return catalogue.disk_total > 0 ? 0 : refuse("No disks in database"); }

int require_files() { return catalogue.file_total > 0 ? 0 : refuse("No files in database"); }

void show_statistics() {
    const Catalogue& c = catalogue;
    uint32_t free_block = platform::dos().largest_free_block();
    if (free_block > 0x7FFFFFFFu) free_block = 0x7FFFFFFFu;
    char text[400];
    std::snprintf(text, sizeof text,
                  "%10d  files          (%d max)\n%10d  subdirectories (%d max)\n%10d  disks          (%d max)\n"
                  "%10ld  bytes of (contiguous) memory remaining.\n\nCurrent database name: %.60s",
                  c.file_total, c.cap_files, c.subdir_total, c.cap_subdirs, c.disk_total, c.cap_disks,
                  static_cast<long>(free_block), db_name.c_str());
    scr_next_line();
    scr_puts(text, true);
    screen.next_line = static_cast<uint16_t>(screen.next_line + 7);
    screen.below_menu = true;
}

void reset_catalogue() {
    catalogue = Catalogue{};
    stop_flag = false;
    reset_subset_store();
}

}  // namespace tal
