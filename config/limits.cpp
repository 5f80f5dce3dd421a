/*
 * Brings the catalogue's tables to the sizes asked for in settings, at start-up, after a change of
 * limits or before another database is read. set_limits maps the request code to its steps:
 * defaults, configuration, apply_limits, then the database. The configuration is read ahead of the
 * allocation because it holds the limits the tables are built with. Reading files and leaving the
 * program go through hooks that may be null.
 */
#include <string>

#include "app/filenames.h"
#include "config/settings.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "platform/platform.h"

namespace tal {

int (*getconf_hook)(int parameter) = nullptr;
int (*load_database_hook)(int parameter) = nullptr;
void (*program_exit_hook)(int status) = nullptr;

namespace {

bool limits_differ() {
    const Catalogue& c = catalogue;
    return settings.max_files != c.cap_files || settings.max_disks != c.cap_disks ||
           settings.max_subdirs != c.cap_subdirs;
}

void read_configuration() {
    // An unset hook counts like one that failed: either way skip_name is cleared.
    if (!getconf_hook || getconf_hook(1) != 0) skip_name = false;
}

void load_database() {
    if (load_database_hook) load_database_hook(0);
}

void give_up() {
    // The hook runs first; exit_process follows if it is null or returns.
    if (program_exit_hook) program_exit_hook(1);
    platform::dos().exit_process(1);
}

// 0 applied or refused by the user, 1 the tables could not be allocated.
int apply_limits(int parameter) {
    // Start-up builds the tables even when the limits already match.
    bool changed = parameter == LIMITS_STARTUP || limits_differ();
    if (changed && catalogue.disk_total > 0 && parameter != LIMITS_GET_DB_AND_CNF) {
        show_msg("Size limits cannot be changed with a database in memory.\n"
                 "Do you want to erase data in memory? ",
                 MSG_NO_BEEP | MSG_NO_WAIT);
        if (!ask_yes_no(0)) {
            // Puts the limits in force back, so settings and tables agree again: with room for
            // 3000 files and 5000 asked for, No makes max_files 3000.
            settings.max_files = catalogue.cap_files;
            settings.max_disks = catalogue.cap_disks;
            settings.max_subdirs = catalogue.cap_subdirs;
            return 0;
        }
    }
    if (changed) {
        if (catalogue.cap_files > 0) {
            // The old tables go before the new ones are requested, so after a failed allocation
            // there is no earlier catalogue to return to.
            free_catalogue();
            release_tables();
        }
        prev_subset_valid = false;
        if (!allocate_catalogue()) {
            show_msg("Not enough memory.  Do you want to give up and return to DOS? ", MSG_NO_WAIT);
            if (ask_yes_no(0)) give_up();
            return 1;
        }
        make_root();
    }
    if (parameter == LIMITS_SHOW_STATUS) show_statistics();
    return 0;
}

}  // namespace

int set_limits(const int* parameter) {
    int p = parameter ? *parameter : LIMITS_NOTHING;
    if (p == LIMITS_NOTHING) {
        skip_name = false;
        return 0;
    }
    if (p == LIMITS_STARTUP || p == LIMITS_UTILITY) set_start_defaults();
    if (p == LIMITS_STARTUP || p == LIMITS_GET_DB_AND_CNF || p == LIMITS_UTILITY) read_configuration();
    if (apply_limits(p) != 0) return 1;
    if (p == LIMITS_GET_DB_AND_CNF) {
        // Name and flag are set ahead of load_database, so they are in place while its hook runs.
        db_name = default_path(".DIR", cnf_name.c_str(), "");
        skip_name = true;
        catalogue.unsaved_changes = false;
    }
    if (p == LIMITS_STARTUP || p == LIMITS_GET_DB_AND_CNF) load_database();
    skip_name = false;
    return 0;
}

}  // namespace tal
