/*
 * Points the hooks that lower layers call upwards at their functions, and brings the whole program
 * back to its starting state. The reset runs the subsystems' own resets, clears the hooks that
 * belong to none of them and then connects the services again, so a reset program is wired like a
 * freshly started one.
 */
#include "app/program_state.h"

#include "app/emergency.h"
#include "app/exit.h"
#include "app/menu.h"
#include "app/startup.h"
#include "comments/addcom.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/macro_screen.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/filenames.h"
#include "files/database_commands.h"
#include "files/limits.h"
#include "files/services.h"
#include "indexing/crit_error.h"
#include "indexing/diskadd.h"
#include "indexing/scanner.h"
#include "platform/drives.h"
#include "reports/columns.h"
#include "reports/listing.h"
#include "reports/output.h"
#include "reports/printer_def.h"
#include "reports/volumes.h"
#include "selection/select_files.h"

namespace tal {

namespace {

void exit_program(int status) { program_exit(status); }

}  // namespace

void connect_program_services() {
    connect_file_services();
    program_exit_hook = exit_program;
    addcom_hook = addcom;
    duplicate_volumes_hook = check_duplicate_volumes;
}

void reset_program_state() {
    platform::drives::reset();
    reset_catalogue();
    reset_file_names();
    reset_settings();
    reset_screen();
    reset_keyboard();
    reset_prompts();
    reset_crit_error();
    reset_scanner();
    reset_selection();
    reset_menus();
    reset_startup();
    reset_output();
    reset_listing();
    reset_addcom();
    reset_printer_def();
    reset_columns();
    catalogue_ui = catalogue_ui_services{};
    save_config_hook = nullptr;
    duplicate_volumes_hook = nullptr;
    database_saved_hook = nullptr;
    reset_emergency_copy();
    database_seen = database_seen_record{};
    program_exit_hook = nullptr;
    addcom_hook = nullptr;
    // Has to stay last: the lines above null program_exit_hook, addcom_hook and
    // duplicate_volumes_hook, so connecting any earlier would leave those three null after the
    // reset.
    connect_program_services();
}

}  // namespace tal
