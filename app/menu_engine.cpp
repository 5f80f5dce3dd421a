/*
 * Runs a menu as a loop over a static item table: draw, wait for a key, then move the bar or act
 * on an item. menu_do keeps the current index and calls act, whose ACT_ result decides whether to
 * leave, redraw the whole menu, beep or go on. Values are read and changed in place through the
 * item's data and extra pointers. The flags menu_shown and below_menu in screen tell the next step
 * what has to be repainted or cleared; a submenu runs in a nested menu_do and shares them.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/menu.h"
#include "app/startup.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/list_editor.h"
#include "console/prompts.h"
#include "console/screen.h"

namespace tal {

namespace {

int col_of(int relative) { return screen.centre_col + relative; }

// Gives an index, not a count: 23 for the 24 items of main_menu. A table without a `last` mark
// would be read past its end.
int last_index(const menu_item* table) {
    int i = 0;
    while (!table[i].last) ++i;
    return i;
}

const char* const* choices_of(const menu_item& item) { return static_cast<const char* const*>(item.data); }

// An empty string ends a choice list, so {" NO", "YES", "Only comments", ""} counts as 3.
int choice_count(const menu_item& item) {
    int n = 0;
    while (choices_of(item)[n][0]) ++n;
    return n;
}

// Returns a reference, so drawing and editing use the same word. The item's type must match its
// data, as nothing checks the cast.
uint16_t& word_of(const menu_item& item) { return *static_cast<uint16_t*>(item.data); }
// ITEM_NUMBER_4 edits a 32-bit count (the size limits).
uint32_t& count_of(const menu_item& item) { return *static_cast<uint32_t*>(item.data); }

drive_setting& drive_of(const menu_item& item) { return *static_cast<drive_setting*>(item.data); }

void draw_value(const menu_item& item) {
    scr_goto(col_of(item.value_col), item.row, true);
    switch (item.type) {
    case ITEM_DRIVE:
    case ITEM_DRIVE_HL: {
        char letter[2] = {drive_of(item).root[0], 0};
        if (item.type == ITEM_DRIVE_HL)
            scr_puts_hl(letter);
        else
            scr_putc(letter[0], true);
        if (item.value_width > 1) scr_putc(' ', true);
        break;
    }
    case ITEM_NUMBER:
    case ITEM_NUMBER_3:
        // Shown unsigned: the words hold counts up to 65535.
        scr_long(word_of(item), item.value_width, true);
        break;
    case ITEM_NUMBER_4:
        // Capped first, because a count above INT32_MAX would turn negative in the cast.
        scr_long(static_cast<int32_t>(std::min<uint32_t>(count_of(item), INT32_MAX)), item.value_width, true);
        break;
    case ITEM_STRING: {
        const char* s = static_cast<const char*>(item.data);
        scr_field(item.value_width, s[0] ? s : "(none)", true);
        break;
    }
    case ITEM_LIST:
        // Shown in the value width, which the exception list's item leaves at 0.
        if (!*static_cast<list_node**>(item.data)) scr_field(item.value_width, "(none)", true);
        break;
    // The blank in " NO" makes both texts three columns wide, so either one fully covers the
    // other.
    case ITEM_YES_NO: scr_puts(word_of(item) ? "YES" : " NO", true); break;
    case ITEM_INVERTED: scr_puts(word_of(item) ? " NO" : "YES", true); break;
    case ITEM_CHOICE: {
        uint16_t& index = *static_cast<uint16_t*>(item.extra);
        // An index outside the list is corrected in the setting itself, so drawing an item can
        // change the setting.
        if (index >= choice_count(item)) index = 0;
        scr_field(item.value_width, choices_of(item)[index], true);
        break;
    }
    default: break;
    }
}

void draw_item(const menu_item& item) {
    size_t len = std::strlen(item.label);
    int width = item.label_width;
    // The label is drawn in three parts: before, in and after the highlight. "Push to DOS" is 11
    // wide with its highlight at 10 for 1, so 10 characters come plain, the S highlighted, and
    // nothing is left over.
    int start = std::min<int>(item.hl_start, width);
    int hl = std::min<int>(item.hl_len, width - start);
    scr_goto(col_of(item.label_col), item.row, true);
    scr_field(start, item.label, true);
    if (hl > 0) scr_field_hl(hl, static_cast<size_t>(start) < len ? item.label + start : "");
    int rest = width - start - hl;
    if (rest > 0) scr_field(rest, static_cast<size_t>(start + hl) < len ? item.label + start + hl : "", true);
    // For these types data is null, a submenu table or an action code, so there is no value to
    // draw.
    if (item.type == ITEM_LABEL || item.type == ITEM_SUBMENU || item.type == ITEM_RETURN || item.type == ITEM_COMMAND)
        return;
    draw_value(item);
}

void draw_box(const menu_item& title) {
    // The title item reuses its neighbour fields for the frame: up is the left column, left the
    // right column, down the top row and right the bottom row.
    int left = col_of(title.up), right = col_of(title.left);
    int top = title.down, bottom = title.right;
    // Set before the early return, because commands need to know where the free area starts even
    // when no frame is drawn. A bottom row of 16 gives 17.
    screen.menu_bottom = screen.next_line = static_cast<uint16_t>(bottom + 1);
    if (screen.method == METHOD_DOS || right <= left) return;
    std::string line(static_cast<size_t>(right - left + 1), static_cast<char>(205));
    line.front() = static_cast<char>(201);
    line.back() = static_cast<char>(187);
    scr_goto(left, top, true);
    scr_puts(line.c_str(), true);
    for (int row = top + 1; row < bottom; ++row) {
        scr_goto(left, row, true);
        scr_putc(static_cast<char>(186), true);
        scr_goto(right, row, true);
        scr_putc(static_cast<char>(186), true);
    }
    // The same string serves the bottom edge; just its two ends change.
    line.front() = static_cast<char>(200);
    line.back() = static_cast<char>(188);
    scr_goto(left, bottom, true);
    scr_puts(line.c_str(), true);
}

void draw_menu(const menu_item* table) {
    scr_clear(true);
    int last = last_index(table);
    for (int i = 0; i <= last; ++i) draw_item(table[i]);
    draw_box(table[0]);
    // Read after draw_box, which has just set menu_bottom for this table.
    screen.scroll_top = screen.menu_bottom;
    screen.below_menu = false;
    screen.menu_shown = true;
}

void paint_bar(const menu_item& item) {
    scr_goto(col_of(item.label_col + item.current), item.row, true);
    scr_bar(item.label_width);
}

// The area below the box, cleared for the next command's dialogue.
void prepare_below_menu() {
    // Without a menu on the screen the whole screen is cleared. With one, just the rows below it
    // are, and that only if an earlier command has left output there.
    if (!screen.menu_shown) {
        scr_clear(true);
        screen.next_line = 0;
    } else if (screen.below_menu) {
        scr_clear_lines(screen.menu_bottom, screen.rows - 1);
        screen.next_line = screen.menu_bottom;
    }
    screen.below_menu = false;
}

int act(menu_item* table, menu_item& item) {
    switch (item.type) {
    case ITEM_DRIVE:
    case ITEM_DRIVE_HL: {
        drive_setting& drive = drive_of(item);
        uint8_t letter = get_letter(static_cast<uint8_t>(drive.root[0]));
        if (letter < 'A' || letter > 'Z') return ACT_REFUSED;
        // Root and pattern name the same drive, so both letters change together.
        drive.root[0] = drive.pattern[0] = static_cast<char>(letter);
        return ACT_DONE;
    }
    case ITEM_NUMBER:
    case ITEM_NUMBER_3: {
        uint16_t& word = word_of(item);
        int32_t value = get_number(word, item.value_width);
        // Tested before the store, so that a refused entry leaves the old value in place.
        if (bad_number) return ACT_REFUSED;
        word = static_cast<uint16_t>(value & 0xFFFF);
        return ACT_DONE;
    }
    case ITEM_NUMBER_4: {
        uint32_t& count = count_of(item);
        int32_t value = get_number(static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX)), item.value_width);
        if (bad_number || value < 0) return ACT_REFUSED;
        count = static_cast<uint32_t>(value);
        return ACT_DONE;
    }
    case ITEM_STRING: {
        char* s = static_cast<char*>(item.data);
        // An empty string is shown as "(none)" at this moment, and that is the case in which
        // EDIT_BLANK_FIRST is added.
        int flags = EDIT_MACROS | EDIT_IGNORE_UNUSED | (s[0] ? 0 : EDIT_BLANK_FIRST);
        edit_line(item.value_width, col_of(item.value_col), item.row, s, flags);
        return ACT_DONE;
    }
    case ITEM_LIST: {
        list_node** head = static_cast<list_node**>(item.data);
        int full_screen = 1;
        *head = GET_LIST(head, &full_screen);
        return ACT_REDRAW;
    }
    case ITEM_YES_NO:
    case ITEM_INVERTED: {
        uint16_t& word = word_of(item);
        word = word ? 0 : 1;
        return ACT_DONE;
    }
    case ITEM_CHOICE: {
        uint16_t& index = *static_cast<uint16_t*>(item.extra);
        ++index;
        if (index >= choice_count(item)) index = 0;
        return ACT_DONE;
    }
    // The submenu has drawn over this menu, hence the full redraw. It runs with check 0, so
    // menu_check is not called inside it.
    case ITEM_SUBMENU: menu_do(static_cast<menu_item*>(item.data), 0); return ACT_REDRAW;
    case ITEM_RETURN:
        if (!item.data) return ACT_LEAVE;
        // The command runs before the menu closes and can hold it open by returning 1.
        return do_action(*static_cast<const uint16_t*>(item.data), item.extra) == 1 ? ACT_DONE : ACT_LEAVE;
    case ITEM_COMMAND:
        prepare_below_menu();
        scr_goto(0, screen.menu_bottom, true);
        do_action(*static_cast<const uint16_t*>(item.data), item.extra);
        // Set after the command, since prepare_below_menu clears the flag; the next command then
        // knows that there is output to remove.
        screen.below_menu = true;
        return ACT_DONE;
    case ITEM_LABEL: return ACT_DONE;
    default:
        scr_puts("Undefined case in menu_do", true);
        (void)table;
        return ACT_LEAVE;
    }
}

// Covers the types that change a value on their own row. ITEM_LIST is left out because it asks for
// a full redraw.
bool redrawn_after_edit(uint8_t type) { return type <= ITEM_STRING || (type >= ITEM_YES_NO && type <= ITEM_CHOICE); }

}  // namespace

void menu_do(menu_item* table, int check) {
    const int last = last_index(table);
    int current = table[0].current;
    // Item 0 is the title and cannot be current, so 0 or an index past the end falls back to 1.
    if (current < 1 || current > last) current = 1;
    int shown = -1;             // item that carries the bar on the screen
    screen.menu_shown = false;  // a menu is drawn whole on entry

    auto show_current = [&]() {
        // Drawing the old item again removes the bar from it before the new one is painted.
        if (shown >= 0 && shown != current && shown <= last) draw_item(table[shown]);
        draw_item(table[current]);
        paint_bar(table[current]);
        shown = current;
    };
    auto move_to = [&](int target) {
        // A link to a heading (right is 0) or past the last item is ignored, and the bar stays.
        // The title's right is its box bottom row, so a link to 0 would be accepted.
        if (target < 0 || target > last || table[target].right == 0) return;
        current = target;
        table[0].current = static_cast<uint8_t>(current);
    };
    // Acts on item `index` and applies `move` (the down item, or none) on result 0.
    auto act_on = [&](int index, bool move_down) -> bool {
        // A hot key can act on an item other than the current one; the bar is taken off the old
        // item first.
        if (index != current && shown >= 0) draw_item(table[current]);
        current = index;
        table[0].current = static_cast<uint8_t>(current);
        menu_item& item = table[index];
        draw_item(item);
        paint_bar(item);
        shown = current;
        scr_goto(col_of(item.value_col), item.row, true);
        int result = act(table, item);
        switch (result) {
        case ACT_LEAVE: return false;
        case ACT_REDRAW: screen.menu_shown = false; break;
        case ACT_REFUSED: beep(); break;
        default:
            // Drawing the item with its new value wipes the bar. Setting shown to -1 makes the
            // loop paint it again, even if the current item stays the same.
            if (screen.menu_shown && redrawn_after_edit(item.type)) {
                draw_item(item);
                shown = -1;
            }
            if (move_down) move_to(item.down);
            break;
        }
        return true;
    };

    for (;;) {
        if (!screen.menu_shown) {
            draw_menu(table);
            shown = -1;
        }
        if (check) menu_check();
        if (shown != current) show_current();
        uint16_t key = get_key();
        menu_item& item = table[current];
        if (key == KEY_ENTER) {
            if (!act_on(current, true)) return;
        } else if (key == ' ') {
            if (!act_on(current, item.type == ITEM_YES_NO || item.type == ITEM_INVERTED)) return;
        } else if (key == KEY_ESC) {
            int target = -1;
            // Esc acts as the first return item of the table, including its command. A table
            // without one, such as main_menu, is simply left.
            for (int i = 0; i <= last; ++i)
                if (table[i].type == ITEM_RETURN) {
                    target = i;
                    break;
                }
            if (target < 0) return;
            if (!act_on(target, false)) return;
        } else if (key == KEY_HOME) {
            for (int i = 1; i <= last; ++i)
                if (table[i].right != 0) {
                    move_to(i);
                    break;
                }
        } else if (key == KEY_END) {
            move_to(last);
        } else if (key == KEY_UP) {
            move_to(item.up);
        } else if (key == KEY_DOWN) {
            move_to(item.down);
        } else if (key == KEY_LEFT) {
            move_to(item.left);
        } else if (key == KEY_RIGHT) {
            move_to(item.right);
        } else if ((key & 0xFF) == 0) {
            // other keys without a character are ignored
        } else {
            uint8_t ch = static_cast<uint8_t>(key & 0xFF);
            // Letters match in either case. Control codes such as 6 for ^F are below 'a' and are
            // compared unchanged.
            if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
            int match = -1;
            for (int i = 1; i <= last; ++i)
                if (table[i].hot_key && table[i].hot_key == ch) {
                    match = i;
                    break;
                }
            if (match >= 0) {
                uint8_t type = table[match].type;
                // After these types the bar moves on to the next field; drives, choices, lists and
                // commands keep it where it is.
                bool down = type == ITEM_NUMBER || type == ITEM_NUMBER_3 || type == ITEM_NUMBER_4 ||
                            type == ITEM_STRING || type == ITEM_YES_NO || type == ITEM_INVERTED;
                if (!act_on(match, down)) return;
            } else if (item.type < ITEM_YES_NO) {
                // A field that takes typed input starts with this character.
                push_key(static_cast<uint8_t>(key & 0xFF));
                if (!act_on(current, true)) return;
            } else {
                beep();
            }
        }
    }
}

}  // namespace tal
