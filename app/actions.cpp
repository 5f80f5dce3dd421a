// The action table: action codes of the menus to commands.
#include <array>
#include <cstdint>

#include "app/exit.h"
#include "app/maintenance.h"
#include "app/menu.h"
#include "comments/addcom.h"
#include "comments/talimport.h"
#include "config/settings.h"
#include "console/colour_screen.h"
#include "console/macro_screen.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "files/config_file.h"
#include "files/database_commands.h"
#include "files/limits.h"
#include "indexing/diskadd.h"
#include "indexing/labels.h"
#include "reports/columns.h"
#include "reports/labels.h"
#include "reports/list_files.h"
#include "reports/printer_def.h"
#include "reports/volumes.h"
#include "selection/duplicates.h"
#include "selection/sort_keys.h"

namespace tal {

namespace {

using command = uint16_t (*)(const void* parameter);

// A null pointer counts as 0, so a menu item without a parameter word runs its command with 0.
int word(const void* parameter) { return parameter ? *static_cast<const uint16_t*>(parameter) : 0; }

uint16_t run_set_limits(const void* parameter) {
    // The word is widened into a local int first: the menu's own pointer, passed on as an int
    // pointer, would be read beyond the two bytes it points at.
    int p = word(parameter);
    // The result is cut to 16 bits; a negative one would arrive as a large number, -1 as 65535.
    return static_cast<uint16_t>(set_limits(&p));
}
uint16_t run_display_setup(const void* parameter) {
    // The parameter is the setting itself, so the chosen method is stored back.
    int16_t method = static_cast<int16_t>(word(parameter));
    display_setup(&method);
    return 0;
}
// The parameter stays unnamed where it is not used, but the signature must still match, because
// the commands sit in one table of plain function pointers.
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

uint16_t run_addcom(const void*) {
    addcom(ADDCOM_MENU);
    return 0;
}
uint16_t run_talimport(const void*) {
    talimport();
    return 0;
}

// The word picks the kind of listing. The menus pass 0 to find a file, 1 for the quick find, 2 for
// the text search, 3 for select/sort/print, 4 for files not backed up, 5 for duplicates and 6 for
// unique files.
uint16_t run_list_files(const void* parameter) {
    list_files(word(parameter));
    return 0;
}

uint16_t run_rename_disk(const void* parameter) {
    // A nonzero word means names in upper case: N in the main menu passes 1, ^N passes 0.
    rename_disk(word(parameter) != 0);
    return 0;
}
uint16_t run_remove_disks(const void*) {
    remove_disks();
    return 0;
}
uint16_t run_clear_database(const void*) {
    clear_database();
    return 0;
}
uint16_t run_purge_dups(const void*) {
    purge_dups();
    return 0;
}
uint16_t run_vollist(const void*) {
    list_volumes(VOLUMES_FULL);
    return 0;
}
uint16_t run_quick_volumes(const void*) {
    // The shared disk_order is set before the listing starts, and this function does not put the
    // earlier value back.
    disk_order = 0;
    list_volumes(VOLUMES_QUICK);
    return 0;
}

uint16_t run_print_labels(const void*) {
    print_labels();
    return 0;
}
uint16_t run_read_printer_def(const void* parameter) {
    return static_cast<uint16_t>(read_printer_def(word(parameter)));
}
uint16_t run_list_columns(const void* parameter) {
    list_columns(word(parameter));
    return 0;
}
uint16_t run_choose_dub(const void*) {
    // list_columns is handed over as a callback, the same function run_list_columns calls
    // directly.
    choose_dub(list_columns);
    return 0;
}

struct action_row {
    action_code code;
    command run;
};

// The order of the rows does not matter, since each command is filed under its code.
constexpr action_row kActions[] = {
    {ACTION_ADDCOM, run_addcom},
    {ACTION_SET_LIMITS, run_set_limits},
    {ACTION_DISKADD, run_diskadd},
    {ACTION_DISPLAY_SETUP, run_display_setup},
    {ACTION_PUSH_TO_DOS, run_push_to_dos},
    {ACTION_RETURN_TO_DOS, run_return_to_dos},
    {ACTION_LIST_FILES, run_list_files},
    {ACTION_GETCONF, run_getconf},
    {ACTION_GETTAL, run_gettal},
    {ACTION_LABEL_DISK, run_label_disk},
    {ACTION_DISK_LABELS, run_print_labels},
    {ACTION_LIST_DIRECTORY, run_list_directory},
    {ACTION_MACROS, run_macros},
    {ACTION_PRINTER_DEFINITIONS, run_read_printer_def},
    {ACTION_PURGE_DUPS, run_purge_dups},
    {ACTION_SAVE_CONFIG, run_save_config},
    {ACTION_SAVE_DATABASE, run_save_database},
    {ACTION_CLEAR_DATABASE, run_clear_database},
    {ACTION_REMOVE_DISKS, run_remove_disks},
    {ACTION_RENAME_DISK, run_rename_disk},
    {ACTION_STATISTICS, run_statistics},
    {ACTION_CHOOSE_DUB, run_choose_dub},
    {ACTION_MULTI_COLUMN, run_list_columns},
    {ACTION_VOLLIST, run_vollist},
    {ACTION_QUICK_VOLUMES, run_quick_volumes},
    {ACTION_TALIMPORT, run_talimport},
    {ACTION_SET_COLORS, run_set_colors},
};

// The commands by code; a code listed twice or left out does not compile.
constexpr auto make_action_table() {
    // Value-initialised, so every slot starts null; the checks below take null to mean not filled
    // yet.
    std::array<command, ACTION_COUNT> table{};
    for (const action_row& row : kActions) {
        // The range test has to come before table[row.code] is read. Reaching a throw during
        // constant evaluation is a compile error.
        if (row.code == ACTION_NONE || row.code >= ACTION_COUNT || table[row.code] != nullptr) throw "bad action row";
        table[row.code] = row.run;
    }
    // Slot 0 belongs to ACTION_NONE and stays null, so the count starts at 1: with ACTION_COUNT at
    // 28, the codes 1 to 27 each need a row.
    for (uint16_t code = 1; code < ACTION_COUNT; ++code)
        if (table[code] == nullptr) throw "action without a command";
    return table;
}
// Being constexpr forces the table to be built in the compiler, which is what turns the throws
// above into build errors.
constexpr std::array<command, ACTION_COUNT> action_table = make_action_table();

}  // namespace

uint16_t do_action(uint16_t code, const void* parameter) {
    // Refused before the table is touched: slot 0 holds a null pointer, and 28 upwards lies
    // outside the array.
    if (code == ACTION_NONE || code >= ACTION_COUNT) return 1;
    uint16_t result = action_table[code](parameter);
    // A new command whose result matters must be added here too, or its callers see 0.
    return (code == ACTION_SET_LIMITS || code == ACTION_GETCONF || code == ACTION_PRINTER_DEFINITIONS) ? result : 0;
}

}  // namespace tal
