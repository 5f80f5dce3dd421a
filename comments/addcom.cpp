/*
 * Walks the subset one entry at a time and lets the user write, copy or delete the comment and
 * category of each. addcom fixes the subset, shows the current entry, lets edit_line fill one of
 * two buffers, and passes the key that ended the edit to act, whose result tells the loop to stay,
 * step on, redraw or leave. Typed text stays in the editor object until F5 stores it through
 * save_texts, while the delete keys change the catalogue at once. When the position runs off
 * either end, next_subset finds a new subset or ends the loop.
 */
#include "comments/addcom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/macro_screen.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "platform/platform.h"
#include "reports/viewer.h"
#include "selection/select_files.h"
#include "selection/sort_keys.h"

namespace tal {

int addcom_help_mode = 0;

namespace {

// The field buffers are one byte longer than this, so a full 64 characters still end in a NUL.
constexpr int kTextMax = 64;
// First column after "Current file:", which fills columns 0 to 12.
constexpr int kValueCol = 13;
constexpr int kHelpRow = 14;
constexpr uint16_t KEY_SHIFT_F1 = 0x5400, KEY_ALT_F1 = 0x6800;

// The newlines here set the rows: names on 2 and 3, copy buffer on 5 and 6, stored texts on 8 and
// 9, new texts on 11 and 12. The same numbers are written out in show_file, act and addcom, so a
// line added here must be followed there.
constexpr const char* kLabels =
    "Add comments menu\n\nDisk id:             File name:\nSubdirectory:\n\nCopy buffer:\n\n\nCurrent file:\n\n\n"
    "New comment:\n   category:";

// The ten function-key texts in the order of the IBM layout's numbers.
constexpr const char* kKeyTexts[10] = {
    " - copy comment",        " - delete comment", " - copy category",
    " - delete category",     " - copy both",      " - change search direction",
    " - skip to next",        " - view file",      " - add comment and advance",
    " - return to main menu",
};

struct editor {
    int mode = ADDCOM_MENU;
    uint32_t count = 0;
    // Signed, so that stepping back from the first entry gives -1, which the main loop sees as
    // past the start.
    int64_t pos = 0;
    int direction = 1;
    bool on_category = false;  // the field being edited
    // The copy texts last from entry to entry and change only after a successful store; the new
    // texts are emptied for each entry.
    char copy_comment[kTextMax + 1] = {};
    char copy_category[kTextMax + 1] = {};
    char new_comment[kTextMax + 1] = {};
    char new_category[kTextMax + 1] = {};
};

// A text into a field buffer, cut at the field's 64 characters.
void set_field(char* field, std::string_view text) {
    const size_t n = std::min<size_t>(text.size(), kTextMax);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// A value at col, row in the highlight class, cut to the row, the rest of
// the row cleared.
void put_value(int col, int row, std::string_view text) {
    scr_goto(col, row, true);
    const colour_index saved = screen.attr_class;
    set_attr(COLOUR_HIGHLIGHT);
    // Zero when col lies off the screen, so the cast never sees a negative number.
    const size_t room = col < screen.cols ? static_cast<size_t>(screen.cols - col) : 0;
    for (size_t i = 0; i < std::min(room, text.size()); ++i) scr_putc(text[i], true);
    set_attr(saved);
    int r = 0, c = 0;
    // A text that fills the row may leave the cursor on another one; clearing from there would
    // wipe the wrong row.
    scr_where(r, c);
    if (r == row) scr_clear_eol(true);
}

// Both texts are 20 characters long, hence the double blank before "forward", so either one covers
// the other completely.
void show_direction(const editor& ed) {
    const colour_index saved = screen.attr_class;
    scr_goto(std::max(0, screen.cols - 36), screen.rows - 1, true);
    set_attr(COLOUR_STATUS);
    scr_puts(ed.direction > 0 ? " Searching  forward " : " Searching backward ", true);
    set_attr(saved);
}

// Clears down to the last row, where the search direction stands, so each caller draws the
// direction and the insert state again afterwards.
void show_help() {
    scr_clear_lines(kHelpRow, screen.rows - 1);
    if (addcom_help_mode == 1) {
        macros(2);
        return;
    }
    // Off: F1..F5 on the left beside F6..F10, pairing each key with the
    // one five higher; on: the IBM order, two to a line.
    char line[96];
    for (int i = 0; i < 5; ++i) {
        const int left = 2 * i, right = 2 * i + 1;
        // For i = 1 the texts are copy and delete category: F3 and F4 in the IBM order, F2 and F7
        // otherwise. The case labels in act follow the second numbering.
        const int left_key = settings.ibm_fkeys ? left + 1 : i + 1;
        const int right_key = settings.ibm_fkeys ? right + 1 : i + 6;
        std::snprintf(line, sizeof line, "F%d%s", left_key, kKeyTexts[left]);
        const size_t used = std::strlen(line);
        // Pads the left half to 40 characters so the right half starts at column 40. The longest
        // left half is 28 characters, so the width stays positive.
        std::snprintf(line + used, sizeof line - used, "%*sF%d%s", static_cast<int>(40 - used), "", right_key,
                      kKeyTexts[right]);
        scr_goto(0, kHelpRow + i, true);
        scr_puts(line, true);
    }
    scr_goto(0, kHelpRow + 5, true);
    scr_puts("ENTER  - comment/category toggle        INSERT  - insert/overtype toggle", true);
    scr_goto(0, kHelpRow + 6, true);
    scr_puts("Alt-F1 - toggle help                    Ctrl-END - delete to end", true);
}

// Draws no entry values; a show_file has to follow, as it does after each use.
void draw_screen(const editor& ed) {
    set_attr(COLOUR_NORMAL);
    scr_clear(true);
    scr_goto(31, 0, true);
    scr_puts(kLabels, true);
    show_help();
    show_insert(insert_mode, 0, 0);
    show_direction(ed);
}

// The entry a member lies in; the entry itself otherwise.
uint32_t home_of(uint32_t i) {
    // The index must fall with each step, so the climb ends even if a parent link points to itself
    // or forward. A member within a member takes several steps.
    const std::vector<file_entry>& t = catalogue.file_table;
    while (t[i].is_member() && t[i].parent < i) i = t[i].parent;
    return i;
}

void show_file(const editor& ed, uint32_t index) {
    const file_entry& e = catalogue.file_table[index];
    const uint32_t home = home_of(index);
    uint32_t left = platform::dos().largest_free_block();
    if (left < 4096) {
        char text[64];
        std::snprintf(text, sizeof text, "Warning, only %u bytes of memory left", static_cast<unsigned>(left));
        put_value(20, 1, text);
    }
    const uint32_t d = e.disk_index();
    scr_goto(9, 2, true);
    const colour_index saved = screen.attr_class;
    set_attr(COLOUR_HIGHLIGHT);
    scr_field(11, d < catalogue.disk_total ? catalogue.disk_table[d].name : "", true);
    set_attr(saved);
    std::string name = std::string(e.name) + "." + e.ext;
    if (home != index) {
        const file_entry& a = catalogue.file_table[home];
        name += std::string("  [") + a.name + "." + a.ext + "]";
    }
    put_value(34, 2, name);
    // For a member, parent is the index of the entry holding it; only the outermost entry's parent
    // is a subdirectory number. That is why home is used here and not index.
    const uint32_t s = catalogue.file_table[home].parent;
    const auto& names = catalogue.subdir_names;
    put_value(15, 3, s < catalogue.subdir_total && names[s] ? std::string_view(*names[s]) : std::string_view());
    put_value(kValueCol, 5, ed.copy_comment);
    put_value(kValueCol, 6, ed.copy_category);
    put_value(kValueCol, 8, e.comment.view());
    put_value(kValueCol, 9, e.category.view());
    // Blanks what was typed for the previous entry; addcom empties the buffers themselves.
    put_value(kValueCol, 11, "");
    put_value(kValueCol, 12, "");
}

// The field shown again after the editor changed it.
void show_field(int row, const char* text) { put_value(kValueCol, row, text); }

void show_deleted(int row) {
    scr_goto(kValueCol, row, true);
    // Begun in normal, which the tab returns to; the form feed ends in the
    // values' highlight.
    set_attr(COLOUR_NORMAL);
    scr_puts("\t(deleted)\f", true);
    set_attr(COLOUR_NORMAL);
    scr_clear_eol(true);
}

// F5: the typed texts stored, each before the old one is released, and
// kept as the copy buffer. False when memory ran out.
bool save_texts(editor& ed, uint32_t index) {
    file_entry& e = catalogue.file_table[index];
    try {
        trim_blanks(ed.new_comment);
        // An empty field leaves the stored text as it is, so F5 cannot erase one, and with both
        // fields empty it merely steps on.
        if (ed.new_comment[0]) {
            e.comment = std::string_view(ed.new_comment);
            catalogue.unsaved_changes = true;
            // Copied only after the assignment, which may throw, so the copy buffer never holds a
            // text that was not stored.
            std::memcpy(ed.copy_comment, ed.new_comment, sizeof ed.copy_comment);
        }
        trim_blanks(ed.new_category);
        if (ed.new_category[0]) {
            e.category = std::string_view(ed.new_category);
            catalogue.unsaved_changes = true;
            std::memcpy(ed.copy_category, ed.new_category, sizeof ed.copy_category);
        }
    } catch (const std::bad_alloc&) {
        // If the category was the one to fail, the new comment is already stored and stays. act
        // turns the false into leaving the editor.
        show_msg("Out of memory in addcom", MSG_STATUS);
        return false;
    }
    return true;
}

// Alt+letter: the macro text appended to the category, after ", " when
// there is room for more than the separator.
void append_macro(editor& ed, int letter) {
    char* cat = ed.new_category;
    size_t len = std::strlen(cat);
    // With len at most 62, the two characters and their NUL end at index 64, the last byte of the
    // buffer.
    if (len > 0 && len < 63) {
        std::strcat(cat, ", ");
        len += 2;
    }
    const char* macro = macro_text(letter);
    for (; *macro && len < static_cast<size_t>(kTextMax); ++macro) cat[len++] = *macro;
    cat[len] = 0;
}

// What the main loop does after a key: stay keeps the typed texts, redraw drops them along with
// the old screen, next moves one entry in the search direction, and leave ends the editor.
enum class after { stay, next, leave, redraw };

after act(editor& ed, uint32_t index, uint16_t key) {
    file_entry& e = catalogue.file_table[index];
    switch (key) {
    case KEY_ENTER: ed.on_category = !ed.on_category; return after::stay;
    case KEY_CTRL_R: return after::redraw;
    case KEY_F1:
        // The entry's own comment comes first, so the key brings it up for editing; the copy
        // buffer serves only entries without one. Nothing is stored until F5.
        set_field(ed.new_comment, e.comment.has_value() ? e.comment.view() : std::string_view(ed.copy_comment));
        show_field(11, ed.new_comment);
        ed.on_category = false;
        return after::stay;
    case KEY_F2:
        set_field(ed.new_category, e.category.has_value() ? e.category.view() : std::string_view(ed.copy_category));
        show_field(12, ed.new_category);
        ed.on_category = true;
        return after::stay;
    case KEY_F3:
        set_field(ed.new_comment, e.comment.has_value() ? e.comment.view() : std::string_view(ed.copy_comment));
        set_field(ed.new_category, e.category.has_value() ? e.category.view() : std::string_view(ed.copy_category));
        show_field(11, ed.new_comment);
        show_field(12, ed.new_category);
        ed.on_category = false;
        return after::stay;
    case KEY_F4: return after::next;
    case KEY_F5: return save_texts(ed, index) ? after::next : after::leave;
    case KEY_F6:
        // Tested first so that deleting nothing does not mark the catalogue as changed. Text being
        // typed is not touched.
        if (e.comment.has_value()) {
            e.comment.reset();
            show_deleted(8);
            catalogue.unsaved_changes = true;
        }
        return after::stay;
    case KEY_F7:
        if (e.category.has_value()) {
            e.category.reset();
            show_deleted(9);
            catalogue.unsaved_changes = true;
        }
        return after::stay;
    case KEY_F8:
        ed.direction = -ed.direction;
        show_direction(ed);
        return after::stay;
    case KEY_F9:
        view_file(index);
        show_help();
        show_direction(ed);
        show_insert(insert_mode, 0, 0);
        return after::stay;
    case KEY_F10: return after::leave;
    case KEY_ALT_F1:
    case KEY_SHIFT_F1:
        addcom_help_mode = 1 - addcom_help_mode;
        show_help();
        show_direction(ed);
        show_insert(insert_mode, 0, 0);
        return after::stay;
    default: break;
    }
    // Reached only by keys without a case above; those that are no macro letter either just beep.
    const int letter = macro_index(key);
    if (letter >= 0) {
        append_macro(ed, letter);
        show_field(12, ed.new_category);
        ed.on_category = true;
        return after::stay;
    }
    beep();
    return after::stay;
}

// Past either end of the subset: with a selection by file names alone
// (from the menu), new names are asked for; otherwise the editor ends.
bool next_subset(editor& ed) {
    const Selection& s = selection;
    if (ed.mode == ADDCOM_MENU && s.option_count == 1 && s.select_options[0] == 1) {
        scr_clear_lines(kHelpRow, screen.rows - 1);
        scr_strings(true, 3, "No more matching files, enter new filespec or ", "ESC", "\n");
        if (select_files(1) != 0 || sort_subset(SORT_AS_SET) != 0) return false;
        ed.count = std::min<uint32_t>(subset_count, static_cast<uint32_t>(subset_index.size()));
        // Starts at the front going forward, whichever end was passed. The copy buffer is kept, so
        // texts can be carried into the new subset.
        ed.pos = 0;
        ed.direction = 1;
        draw_screen(ed);
        // New names that match nothing end the editor; there is no second question.
        return ed.count > 0;
    }
    show_msg("No more files match specification", MSG_STATUS | MSG_NO_BEEP);
    return false;
}

}  // namespace

int addcom(int mode, uint32_t count) {
    if (require_disks()) return 1;
    selection.exclude_id_entries = false;
    selection.backup_check_mode = false;
    if (mode == ADDCOM_MENU) {
        if (select_files(0) != 0 || sort_subset(SORT_ASK) != 0) return 1;
        count = subset_count;
    } else {
        subset_count = count;
    }
    insert_mode = false;
    editor ed;
    ed.mode = mode;
    // Limited to the size of subset_index, so a position below count is always a valid index into
    // it.
    ed.count = std::min<uint32_t>(count, static_cast<uint32_t>(subset_index.size()));
    draw_screen(ed);

    bool running = true;
    while (running) {
        // Also true at once for an empty subset, so next_subset deals with that case too.
        if (ed.pos < 0 || ed.pos >= static_cast<int64_t>(ed.count)) {
            if (!next_subset(ed)) break;
        }
        const uint32_t index = subset_index[static_cast<size_t>(ed.pos)];
        // A subset number beyond the table is stepped over in the current direction without being
        // shown.
        if (index >= catalogue.file_total) {
            ed.pos += ed.direction;
            continue;
        }
        show_file(ed, index);
        ed.new_comment[0] = ed.new_category[0] = 0;
        ed.on_category = false;
        for (;;) {
            // Chosen afresh after each key, since act may have switched fields through Enter, a
            // copy key or a macro.
            char* field = ed.on_category ? ed.new_category : ed.new_comment;
            const uint16_t key = edit_line(kTextMax, kValueCol, ed.on_category ? 12 : 11, field,
                                           EDIT_RETURN_EXTENDED | EDIT_CURSOR_AT_END);
            const after next = act(ed, index, key);
            if (next == after::stay) continue;
            if (next == after::redraw) {
                draw_screen(ed);
                show_file(ed, index);
                ed.new_comment[0] = ed.new_category[0] = 0;
                ed.on_category = false;
                continue;
            }
            if (next == after::leave) running = false;
            if (next == after::next) ed.pos += ed.direction;
            break;
        }
    }
    // The flag is shared, so an Esc given to a prompt in here must not be taken by the caller as
    // its own.
    escape_flag = false;
    set_attr(COLOUR_NORMAL);
    return 0;
}

void reset_addcom() { addcom_help_mode = 0; }

}  // namespace tal
