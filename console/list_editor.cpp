#include "console/list_editor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/names.h"

namespace tal {

namespace {

constexpr int kRows = 20;
constexpr int kColumns = 5;
constexpr int kSlotWidth = 15;
constexpr int kFieldWidth = 12;
constexpr int kSlots = kRows * kColumns;

bool deleted(const list_node* node) { return node && !node->name[0] && !node->ext[0]; }

struct list_edit {
    // The list passed in while it is kept apart from the working list (line
    // mode before the first commit); null once it is freed or has become the
    // working list, whose edits and purges may free its nodes.
    list_node* callers = nullptr;
    list_node* work = nullptr;
    int count = 0;
    int column = 0, row = 0;  // the slot being edited
    bool full_screen = false;
    bool typed_any = false;  // line mode: something was committed
    // The field being edited and where it stands on the screen.
    char field[kFieldWidth + 1] = {};
    int field_col = 0, field_row = 0;
    bool reedit = false;  // line mode: edit the same field again
};

// What the editor does after a key.
enum class next { edit, done };

std::string entry_text(const list_node* node) { return std::string(node->name) + "." + node->ext; }

void draw_display(list_edit& e) {
    scr_clear(true);
    int column = 0, row = 0, shown = 0;
    for (list_node* n = e.work; n && shown < kSlots; n = n->next, ++shown) {
        scr_goto(column * kSlotWidth, row, true);
        std::string text = deleted(n) ? "(deleted)" : entry_text(n);
        scr_puts(text.c_str(), true);
        if (++row == kRows) {
            row = 0;
            ++column;
        }
    }
    scr_goto(0, screen.rows - 1, true);
    scr_puts("^R - \fR\tedraw,  ^A - delete \fA\tll, ^E - delete \fE\tntry, F10 - done", true);
}

list_node* last_node(list_node* list) {
    while (list && list->next) list = list->next;
    return list;
}

// Stores the field text at the current index; returns false when memory ran out.
bool commit(list_edit& e, const char* text, int& index) {
    if (!text[0]) return true;
    list_node* node = new (std::nothrow) list_node;
    if (!node) {
        show_msg("Out of memory in GET_LIST", MSG_STATUS);
        escape_flag = true;
        return false;
    }
    split_name(text, node->name, node->ext);
    if (!e.work) {
        e.work = node;
        if (e.callers != node) list_free(e.callers);
        e.callers = nullptr;
        e.count = 1;
    } else if (index < e.count) {
        list_node* target = find_list(index, e.work);
        std::memcpy(target->name, node->name, sizeof node->name);
        std::memcpy(target->ext, node->ext, sizeof node->ext);
        delete node;
    } else {
        if (!node->name[0] && !node->ext[0]) {
            delete node;
            return true;
        }
        last_node(e.work)->next = node;
        ++e.count;
    }
    ++index;
    e.typed_any = true;
    return true;
}

void set_slot(list_edit& e, int index) {
    e.column = index / kRows;
    e.row = index % kRows;
}

void to_full_screen(list_edit& e) {
    e.full_screen = true;
    draw_display(e);
    e.count = list_count(e.work);
}

// The last column whose slot in this row holds an entry. Lists longer than
// the display have more columns than it shows; only its five are reachable.
int last_column(const list_edit& e, int row) {
    int column = static_cast<uint16_t>(e.count - row - 1) / kRows;
    if (e.count > kSlots && column >= kColumns) column = kColumns - 1;
    return column;
}

// Full-screen mode edits the list passed in from the start; line mode keeps
// it apart until the first commit. Either way the slot is the new-entry slot.
void open_editor(list_edit& e, list_node* list, bool full_screen) {
    e.callers = list;
    e.full_screen = full_screen;
    if (e.full_screen) {
        e.work = e.callers;
        e.callers = nullptr;
        e.count = list_count(e.work);
        draw_display(e);
    } else {
        scr_line("Hit TAB to edit filespec's in full-screen display", true);
    }
    set_slot(e, e.count);
}

// Line mode gives way to the display at 100 entries, and only the 100 slots
// of the display are reachable.
void keep_slot_reachable(list_edit& e) {
    if (!e.full_screen && e.count >= kSlots) {
        to_full_screen(e);
        set_slot(e, e.count);
    }
    if (e.column * kRows + e.row >= kSlots) set_slot(e, kSlots - 1);
}

// Sets up the field of slot `index` (in line mode a new "Filespec:" line,
// unless the same field is edited again) and edits it; returns the key that
// ended the edit.
uint16_t edit_field(list_edit& e, int index) {
    bool slot_deleted = false;
    if (e.reedit) {
        e.reedit = false;
    } else if (e.full_screen) {
        e.field[0] = 0;
        e.field_col = e.column * kSlotWidth;
        e.field_row = e.row;
        list_node* node = find_list(index, e.work);
        slot_deleted = index < e.count && deleted(node);
        if (node && !slot_deleted && index < e.count) {
            std::strncpy(e.field, entry_text(node).c_str(), kFieldWidth);
            e.field[kFieldWidth] = 0;
        }
    } else {
        e.field[0] = 0;
        scr_puts("Filespec:", true);
        int r, c;
        scr_where(r, c);
        e.field_col = 10;
        e.field_row = r;
    }
    // A deleted slot shows "(deleted)": the first key typed blanks it.
    int flags = EDIT_MACROS | EDIT_UPPER | (e.full_screen ? EDIT_FORM : 0) | (slot_deleted ? EDIT_BLANK_FIRST : 0);
    return edit_line(kFieldWidth, e.field_col, e.field_row, e.field, flags);
}

// Tab in line mode opens the display on the working list, which is the list
// passed in while nothing was committed.
void tab_to_full_screen(list_edit& e, int& index) {
    if (!e.typed_any) {
        e.work = e.callers;
        e.callers = nullptr;
    }
    to_full_screen(e);
    // The slot stays where it was: the first entry of the list passed in, or
    // the new-entry slot after typed entries. Text typed before Tab is added
    // at the end of the list shown.
    if (e.field[0]) index = e.count;
    set_slot(e, index);
}

// Enter commits the field and goes to the next slot; an empty line ends
// line mode.
next enter(list_edit& e, int& index) {
    if (!e.full_screen && !e.field[0]) {
        if (!e.typed_any) list_free(e.callers);  // the list passed in is not kept
        return next::done;
    }
    if (!commit(e, e.field, index)) return next::done;
    set_slot(e, index);
    return next::edit;
}

next escape(list_edit& e) {
    // Nothing typed yet in line mode: the caller keeps its list.
    if (!e.full_screen && !e.typed_any) e.work = e.callers;
    escape_flag = true;
    return next::done;
}

void delete_all(list_edit& e) {
    list_free(e.work);
    e.callers = nullptr;
    e.count = 0;
    draw_display(e);
    set_slot(e, 0);
}

// Marks the entry deleted; on the new-entry slot only the typed text is
// dropped. Ctrl-R or the end of the edit removes marked entries.
void delete_entry(list_edit& e, int index) {
    if (index < e.count) {
        list_node* node = find_list(index, e.work);
        node->name[0] = node->ext[0] = 0;
    } else if (!e.field[0]) {
        return;
    }
    scr_goto(e.field_col, e.field_row, true);
    scr_field(kFieldWidth, "(deleted)", true);
}

// Removes the deleted entries and draws the display again.
void redraw(list_edit& e) {
    e.work = list_purge(e.work);
    draw_display(e);
    e.count = list_count(e.work);
    set_slot(e, e.count);
}

// A move off the display wraps round (Left from column 0 to the last column
// used in the row); a slot beyond the new-entry slot is not taken, the slot
// goes to the fallback instead.
void wrap_slot(list_edit& e, int fallback_column, int fallback_row) {
    if (e.column < 0) e.column = last_column(e, e.row);
    if (e.row < 0) e.row = kRows - 1;
    if (e.row >= kRows) e.row = 0;
    if (e.column >= kColumns) e.column = 0;
    if (e.column * kRows + e.row > e.count) {
        e.column = fallback_column;
        e.row = fallback_row;
    }
}

// Moves the slot for a cursor key; any other key beeps.
void move_slot(list_edit& e, uint16_t key) {
    const int old_column = e.column, old_row = e.row;
    int fallback_column = old_column, fallback_row = old_row;
    switch (key) {
    case KEY_HOME:
        e.column = 0;
        e.row = 0;
        break;
    case KEY_END: set_slot(e, std::min(e.count, kSlots - 1)); break;
    case KEY_UP:
        e.row = old_row - 1;
        fallback_row = e.count - old_column * kRows;
        break;
    case KEY_DOWN:
        e.row = old_row + 1;
        fallback_row = 0;
        break;
    case KEY_LEFT: e.column = old_column - 1; break;
    case KEY_RIGHT:
        e.column = old_column + 1;
        fallback_column = 0;
        break;
    case KEY_CTRL_LEFT: e.column = 0; break;
    case KEY_CTRL_RIGHT: e.column = last_column(e, old_row); break;
    default: beep(); return;
    }
    wrap_slot(e, fallback_column, fallback_row);
}

// The keys of the full-screen display besides Enter and Esc. Moving keys
// commit the field first.
next full_screen_command(list_edit& e, uint16_t key, int index) {
    switch (key) {
    case KEY_CTRL_A: delete_all(e); return next::edit;
    case KEY_CTRL_E: delete_entry(e, index); return next::edit;
    case KEY_CTRL_R: redraw(e); return next::edit;
    case KEY_F10: commit(e, e.field, index); return next::done;
    default:
        if (!commit(e, e.field, index)) return next::done;
        move_slot(e, key);
        return next::edit;
    }
}

next after_key(list_edit& e, uint16_t key, int index) {
    if (key == KEY_TAB) {
        if (!e.full_screen) tab_to_full_screen(e, index);
        key = KEY_ENTER;
    }
    if (key == KEY_ENTER) return enter(e, index);
    if (key == KEY_ESC) return escape(e);
    if (!e.full_screen) {
        // Line mode has no other keys: the same field is edited again.
        beep();
        e.reedit = true;
        return next::edit;
    }
    return full_screen_command(e, key, index);
}

}  // namespace

list_node* find_list(int n, list_node* list) {
    if (n < 0) {
        show_msg("find_list called with n < 0", 0);
        return list;
    }
    while (list && n-- > 0) list = list->next;
    return list;
}

list_node* GET_LIST(list_node** list, int* full_screen) {
    list_edit e;
    open_editor(e, *list, full_screen && *full_screen);
    escape_flag = false;
    while (!escape_flag) {
        keep_slot_reachable(e);
        int index = e.column * kRows + e.row;
        uint16_t key = edit_field(e, index);
        if (after_key(e, key, index) == next::done) break;
    }
    scr_clear(true);
    *list = list_purge(e.work);
    return *list;
}

}  // namespace tal
