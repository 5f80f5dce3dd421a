/*
 * Keeps two sets of numbers in step: settings.max_* holds the limits that are wanted,
 * catalogue.cap_* those the tables in memory were built with. set_limits first fills the wanted
 * limits from the defaults and the configuration file as its parameter asks, then apply_limits
 * rebuilds the tables if the two sets differ, and only then may a database be loaded into them. A
 * rebuild empties the catalogue, so the user is normally asked first. db_name and skip_name,
 * shared with the loader, decide which database is read and whether its name is asked for.
 */
#include "files/limits.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/filenames.h"
#include "core/subset_store.h"
#include "files/config_file.h"
#include "files/database_commands.h"
#include "platform/platform.h"

namespace tal {

void (*program_exit_hook)(int status) = nullptr;

namespace {

// Machines with more free memory than this get the large size limits.
constexpr uint32_t kLargeLimitsMemory = 119000;

// Emptying the list first leaves one entry however often the defaults are set.
void set_exception_default() {
    list_free(settings.exception_list);
    list_append(settings.exception_list, "COMMAND", "COM");
}

bool limits_differ() {
    const Catalogue& c = catalogue;
    return settings.max_files != c.cap_files || settings.max_disks != c.cap_disks ||
           settings.max_subdirs != c.cap_subdirs;
}

// If getconf fails, skip_name is cleared, so the load at start-up asks for the database name.
void read_configuration() {
    const int use_name = 1;
    if (getconf(&use_name) != 0) skip_name = false;
}

int load_database() {
    const int load = 0;
    return gettal(&load);
}

// The platform call is reached when no hook is installed or when the hook returns.
void give_up() {
    if (program_exit_hook) program_exit_hook(1);
    platform::dos().exit_process(1);
}

// 0 applied or refused by the user, 1 the tables could not be allocated.
int apply_limits(int parameter) {
    // Start-up counts as a change even if the numbers agree, since the tables must be built in any
    // case.
    bool changed = parameter == LIMITS_STARTUP || limits_differ();
    if (changed && catalogue.disk_total > 0 && parameter != LIMITS_GET_DB_AND_CNF) {
        show_msg(
            "Size limits cannot be changed with a database in memory.\n"
            "Do you want to erase data in memory? ",
            MSG_NO_BEEP | MSG_NO_WAIT);
        if (!ask_yes_no(0)) {
            // Keeping the data means dropping the wanted limits: they go back to what the tables
            // have, so the next call sees no difference and does not ask again.
            settings.max_files = catalogue.cap_files;
            settings.max_disks = catalogue.cap_disks;
            settings.max_subdirs = catalogue.cap_subdirs;
            return 0;
        }
    }
    if (changed) {
        // cap_files is 0 while there are no tables, and then there is nothing to free.
        if (catalogue.cap_files > 0) {
            free_catalogue();
            release_tables();
        }
        prev_subset_valid = false;
        if (!allocate_catalogue()) {
            // Which limit it is: the memory the tables need against what can be had.
            char need[160];
            std::snprintf(need, sizeof need, "The tables for these limits need %llu bytes; %lu bytes can be had",
                          static_cast<unsigned long long>(
                              table_bytes(settings.max_files, settings.max_subdirs, settings.max_disks)),
                          static_cast<unsigned long>(platform::dos().largest_free_block()));
            show_msg(need, MSG_NO_BEEP | MSG_NO_WAIT);
            show_msg("Not enough memory.  Do you want to give up and return to DOS? ", MSG_NO_WAIT);
            // The old catalogue is already gone here. Answering no returns 1 without tables, and
            // set_limits stops before loading a database.
            if (ask_yes_no(0)) give_up();
            return 1;
        }
        make_root();
    }
    if (parameter == LIMITS_SHOW_STATUS) show_statistics();
    return 0;
}

}  // namespace

void set_start_defaults() {
    Settings& s = settings;
    // The tables go before the free memory is measured below, as that figure picks the limits.
    release_tables();
    s.raw_mode = 0;

    // The comparison is strict: 119000 bytes free gives 1000 files, 119001 gives 3000.
    if (platform::dos().largest_free_block() > kLargeLimitsMemory) {
        s.max_files = 3000;
        s.max_disks = 300;
        s.max_subdirs = 600;
    } else {
        s.max_files = 1000;
        s.max_disks = 100;
        s.max_subdirs = 200;
    }

    s.paper_width = 80;
    s.paper_length = 66;
    s.left_margin = 0;
    s.pause_pages = 0;
    s.extract_comments = 0;
    for (uint16_t& flag : s.reader_flags) flag = 0;
    s.ibm_fkeys = 1;
    s.make_bak = 1;
    s.dos_prompt = 1;
    s.use_color = 0;
    s.cga_snow = 0;
    s.show_dup_flag = 0;
    s.show_size = s.show_date = s.show_time = s.show_seconds = s.show_volume = 1;
    s.show_subdir = s.show_archive = s.show_comment = s.show_category = 1;
    s.date_style = 0;
    s.comment_same_line = 1;
    s.truncate_lines = 0;
    screen.cursor = 0;
    set_date_order();

    set_exception_default();

    s.index_drive_1 = s.index_drive_2 = s.label_drive = drive_setting{};
    std::memset(s.start_dir, 0, sizeof s.start_dir);
    // Two characters are copied without a terminator; the zeros set just before supply it.
    std::memcpy(s.start_dir, "A:", 2);

    scr_clear(true);
}

void show_statistics() {
    const Catalogue& c = catalogue;
    uint32_t free_block = platform::dos().largest_free_block();
    // The figure is printed as a signed long, which may have 32 bits; capping it at 2147483647
    // keeps it from showing as negative.
    if (free_block > 0x7FFFFFFFu) free_block = 0x7FFFFFFFu;
    char text[400];
    std::snprintf(text, sizeof text,
                  "%10u  files          (%u max)\n%10u  subdirectories (%u max)\n%10u  disks          (%u max)\n"
                  "%10ld  bytes of (contiguous) memory remaining.\n\nCurrent database name: %.60s",
                  c.file_total, c.cap_files, c.subdir_total, c.cap_subdirs, c.disk_total, c.cap_disks,
                  static_cast<long>(free_block), db_name.c_str());
    scr_next_line();
    scr_puts(text, true);
    screen.next_line = static_cast<uint16_t>(screen.next_line + 7);
    screen.below_menu = true;
}

int set_limits(const int* parameter) {
    int p = parameter ? *parameter : LIMITS_NOTHING;
    if (p == LIMITS_NOTHING) {
        skip_name = false;
        return 0;
    }
    if (p == LIMITS_STARTUP || p == LIMITS_UTILITY) set_start_defaults();
    // Read after the defaults, which would otherwise overwrite what the file sets.
    if (p == LIMITS_STARTUP || p == LIMITS_GET_DB_AND_CNF || p == LIMITS_UTILITY) read_configuration();
    if (apply_limits(p) != 0) return 1;
    // Remembered before db_name is replaced, so that a failed load can put it back.
    const std::string previous_name = db_name;
    if (p == LIMITS_GET_DB_AND_CNF) {
        db_name = default_path(".DIR", cnf_name.c_str(), "");
        skip_name = true;
        catalogue.unsaved_changes = false;
    }
    if (p == LIMITS_STARTUP || p == LIMITS_GET_DB_AND_CNF) {
        // A database there that fails to load leaves the name as it was; a
        // missing one sets it.
        if (load_database() != 0 && p == LIMITS_GET_DB_AND_CNF && platform::dos().file_exists(db_name))
            db_name = previous_name;
    }
    // Skipping the name prompt holds for one load only; later loads ask again.
    skip_name = false;
    return 0;
}

}  // namespace tal
