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
    ITEM_DRIVE = 0, ITEM_DRIVE_HL = 1, ITEM_NUMBER = 2, ITEM_NUMBER_3 = 3, ITEM_NUMBER_4 = 4,
    ITEM_STRING = 5, ITEM_LIST = 6, ITEM_YES_NO = 7, ITEM_INVERTED = 8, ITEM_CHOICE = 9,
    ITEM_SUBMENU = 10, ITEM_RETURN = 11, ITEM_COMMAND = 12, ITEM_LABEL = 13,
};

// Results of acting on an item.
enum : int { ACT_DONE = 0, ACT_LEAVE = 1, ACT_REDRAW = 2, ACT_REFUSED = 3 };

struct menu_item {
    const char* label;
    uint8_t last;
    uint8_t hot_key;
    int8_t label_col;    // relative to the centre column
    int8_t value_col;    // relative to the centre column
    uint8_t row;
    uint8_t label_width;
    uint8_t current;     // title item: current item; others: bar offset
    int8_t up;           // title item: box left column
    uint8_t down;        // title item: box top row
    int8_t left;         // title item: box right column
    uint8_t right;       // 0 = not selectable; title item: box bottom row
    uint8_t hl_start;
    uint8_t hl_len;
    uint8_t value_width;
    uint8_t type;
    void* data;
    void* extra;
};

void menu_do(menu_item* table, int check);

// Action dispatcher: runs the command with the action code.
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
