// The menu engine: runs a menu from a static table of menu_item records.
//
// Item 0 is the title item: its box fields give the frame (left column and
// right column relative to the centre, top and bottom rows) and `current`
// keeps the current item between calls, so a menu reopens where it was left.
// The last item has `last` set. An item edits a setting in place, opens a
// submenu, or runs a command through do_action; commands never repaint the
// menu, the engine does.
#pragma once

#include <cstdint>

namespace tal {

enum menu_item_type : uint8_t {
    ITEM_DRIVE = 0,
    ITEM_DRIVE_HL = 1,
    ITEM_NUMBER = 2,
    ITEM_NUMBER_3 = 3,
    ITEM_NUMBER_4 = 4 /* 32-bit count */,
    ITEM_STRING = 5,
    ITEM_LIST = 6,
    ITEM_YES_NO = 7,
    ITEM_INVERTED = 8,
    ITEM_CHOICE = 9,
    ITEM_SUBMENU = 10,
    ITEM_RETURN = 11,
    ITEM_COMMAND = 12,
    ITEM_LABEL = 13,
};

// The action codes of the command items: do_action runs the command of the
// code with the item's parameter word.
enum action_code : uint16_t {
    ACTION_NONE = 0,
    ACTION_ADDCOM = 1,
    ACTION_SET_LIMITS = 2,
    ACTION_DISKADD = 3,
    ACTION_DISPLAY_SETUP = 4,
    ACTION_PUSH_TO_DOS = 5,
    ACTION_RETURN_TO_DOS = 6,
    ACTION_LIST_FILES = 7,
    ACTION_GETCONF = 8,
    ACTION_GETTAL = 9,
    ACTION_LABEL_DISK = 10,
    ACTION_DISK_LABELS = 11,
    ACTION_LIST_DIRECTORY = 12,
    ACTION_MACROS = 13,
    ACTION_PRINTER_DEFINITIONS = 14,
    ACTION_PURGE_DUPS = 15,
    ACTION_SAVE_CONFIG = 16,
    ACTION_SAVE_DATABASE = 17,
    ACTION_CLEAR_DATABASE = 18,
    ACTION_REMOVE_DISKS = 19,
    ACTION_RENAME_DISK = 20,
    ACTION_STATISTICS = 21,
    ACTION_CHOOSE_DUB = 22,
    ACTION_MULTI_COLUMN = 23,
    ACTION_VOLLIST = 24,
    ACTION_QUICK_VOLUMES = 25,
    ACTION_TALIMPORT = 26,
    ACTION_SET_COLORS = 27,
    ACTION_COUNT = 28,
};

// Results of acting on an item.
enum : int { ACT_DONE = 0, ACT_LEAVE = 1, ACT_REDRAW = 2, ACT_REFUSED = 3 };

struct menu_item {
    const char* label;
    uint8_t last;
    uint8_t hot_key;
    int8_t label_col;  // relative to the centre column
    int8_t value_col;  // relative to the centre column
    uint8_t row;
    uint8_t label_width;
    uint8_t current;  // title item: current item; others: bar offset
    int8_t up;        // title item: box left column
    uint8_t down;     // title item: box top row
    int8_t left;      // title item: box right column
    uint8_t right;    // 0 = not selectable; title item: box bottom row
    uint8_t hl_start;
    uint8_t hl_len;
    uint8_t value_width;
    uint8_t type;
    void* data;
    void* extra;
};

void menu_do(menu_item* table, int check);

// Runs the command of the action code with the parameter word (a uint16_t,
// or null for 0). Returns the command's result for ACTION_SET_LIMITS,
// ACTION_GETCONF and ACTION_PRINTER_DEFINITIONS, else 0; 1 for a code
// without a command.
uint16_t do_action(uint16_t code, const void* parameter);

// The menu tables.
extern menu_item main_menu[];
extern menu_item listing_menu[];
extern menu_item indexing_menu[];
extern menu_item primary_config_menu[];
extern menu_item printer_menu[];
extern menu_item size_limits_menu[];
extern menu_item indexing_config_menu[];
extern menu_item screen_menu[];
extern menu_item video_menu[];
extern menu_item sort_select_menu[];
extern menu_item output_fields_menu[];
extern menu_item output_format_menu[];

// Back to the start items (tests).
void reset_menus();

}  // namespace tal
