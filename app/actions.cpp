// The action table: action codes of the menus to commands.
#include <cstdint>

#include "app/exit.h"
#include "app/menu.h"
#include "files/config_file.h"
#include "files/database_commands.h"
#include "files/limits.h"
#include "indexing/diskadd.h"
#include "indexing/labels.h"
#include "config/settings.h"
#include "console/colour_screen.h"
#include "console/macro_screen.h"
#include "console/screen.h"
#include "core/catalogue.h"

namespace tal {

namespace {

using command = uint16_t (*)(const void* parameter);

int word(const void* parameter) { return parameter ? *static_cast<const uint16_t*>(parameter) : 0; }

uint16_t run_set_limits(const void* parameter) {
    int p = word(parameter);
    return static_cast<uint16_t>(set_limits(&p));
}
uint16_t run_display_setup(const void* parameter) {
    // The parameter is the setting itself, so the chosen method is stored back.
    int16_t method = static_cast<int16_t>(word(parameter));
    display_setup(&method);
    return 0;
}
uint16_t run_push_to_dos(const void*) {
    push_to_dos();
    return 0;
}
uint16_t run_return_to_dos(const void* parameter) {
    int p = word(parameter);
    return_to_dos(&p);
    return 0;
}
uint16_t run_statistics(const void*) {
    show_statistics();
    return 0;
}

uint16_t run_macros(const void* parameter) {
    macros(word(parameter));
    return 0;
}
uint16_t run_set_colors(const void*) {
    set_colors();
    return 0;
}

uint16_t run_getconf(const void* parameter) {
    int p = word(parameter);
    return static_cast<uint16_t>(getconf(&p));
}
uint16_t run_gettal(const void* parameter) {
    int p = word(parameter);
    gettal(&p);
    return 0;
}
uint16_t run_save_config(const void*) {
    save_config();
    return 0;
}
uint16_t run_save_database(const void*) {
    save_database();
    return 0;
}

uint16_t run_diskadd(const void* parameter) {
    diskadd(word(parameter));
    return 0;
}
uint16_t run_label_disk(const void*) {
    label_disk();
    return 0;
}
uint16_t run_list_directory(const void*) {
    list_directory();
    return 0;
}

// Commands that come with later parts of the program.
uint16_t not_yet(const void*) {
    show_msg("This command is not available in this version yet", 0);
    return 0;
}

command action_table[28] = {
    nullptr,
    not_yet,            // 1 comment editor
    run_set_limits,     // 2
    run_diskadd,        // 3
    run_display_setup,  // 4
    run_push_to_dos,    // 5
    run_return_to_dos,  // 6
    not_yet,            // 7 file listing
    run_getconf,        // 8
    run_gettal,         // 9
    run_label_disk,     // 10
    not_yet,            // 11 disk labels
    run_list_directory, // 12
    run_macros,         // 13
    not_yet,            // 14 printer definition file
    not_yet,            // 15 purge_dups
    run_save_config,    // 16
    run_save_database,  // 17
    not_yet,            // 18 clear_database
    not_yet,            // 19 remove_disks
    not_yet,            // 20 rename_disk
    run_statistics,     // 21
    not_yet,            // 22 multi-column dup/unique/no backup
    not_yet,            // 23 multi-column printing
    not_yet,            // 24 vollist
    not_yet,            // 25 quick volume list
    not_yet,            // 26 talimport
    run_set_colors,     // 27
};

}  // namespace

uint16_t do_action(uint16_t code, const void* parameter) {
    if (code == 0 || code >= 28 || !action_table[code]) return 1;
    uint16_t result = action_table[code](parameter);
    return (code == 2 || code == 8 || code == 14) ? result : 0;
}

}  // namespace tal
