/*
 * Lets the user edit settings.colours in place and see each change at once. Each pass of the loop
 * applies the colours, redraws the lines, waits for one key and then either changes a value or
 * moves the selection. There is no cancel: every change is already in settings when Enter returns.
 */
#include "console/colour_screen.h"

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace tal {

namespace {

const char* const styles[] = {"none", "bold", "blink", "bold+blink"};
const char* const colours[] = {"black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"};
const char* const labels[] = {"  Normal text  ", "  Highlights   ", "  Status info  ", "  Selector bar ",
                              "  Border color "};
// Highest value of each column: style, foreground, background.
constexpr int kMax[3] = {3, 7, 7};
constexpr int kFirstLine = 7;

// Returns a reference, so the + and - keys write straight into settings.
uint16_t& value_at(int entry, int column) {
    colour_entry& e = settings.colours[entry];
    return column == 0 ? e.style : column == 1 ? e.fg : e.bg;
}

}  // namespace

void set_colors() {
    // display_setup gets the address of a copy, so it cannot alter settings.screen_method through
    // it.
    int16_t method = static_cast<int16_t>(settings.screen_method);
    display_setup(&method);
    set_attr(COLOUR_NORMAL);
    scr_clear(true);
    scr_line(
        "Use + and - keys to cycle forward and backward through colors,\n"
        "cursor arrow keys to select which item is to be changed, and ENTER\n"
        "when done.  On a monochrome system, blue on black will give underline.",
        true);
    scr_goto(19, 5, true);
    scr_line("Attribute   Foreground  Background", true);

    // The lines shown: no selector bar in the DOS method, no border on MDA.
    colour_index entries[COLOUR_BORDER + 1];
    // Rows index entries, not the colour table: without the selector bar, row 3 is COLOUR_BORDER,
    // whose table index is 4.
    int shown = 0;
    for (int i = COLOUR_NORMAL; i <= COLOUR_BORDER; ++i) {
        colour_index e = static_cast<colour_index>(i);
        if (e == COLOUR_BAR && screen.method == METHOD_DOS) continue;
        if (e == COLOUR_BORDER && screen.method == METHOD_MDA) continue;
        entries[shown++] = e;
    }
    int column = 0, row = 0;
    for (;;) {
        apply_colours(0);
        for (int line = 0; line < shown; ++line) {
            colour_index e = entries[line];
            colour_entry& c = settings.colours[e];
            if (e == COLOUR_BORDER) {
                // Drops blink from the border but keeps bold. On that line + therefore goes from 1
                // to 2, shown as 0, and - goes from 0 to 3, shown as 1.
                if (c.style == 3) c.style = 1;
                if (c.style == 2) c.style = 0;
            }
            scr_goto(0, kFirstLine + line, true);
            set_attr(e == COLOUR_BORDER ? COLOUR_NORMAL : e);
            scr_puts(labels[e], true);
            set_attr(COLOUR_NORMAL);
            scr_puts("    ", true);
            // The masks keep the lookups inside the name tables even for stray values: a
            // foreground of 9 shows as red.
            scr_field(12, styles[c.style & 3], true);
            scr_field(12, colours[c.fg & 7], true);
            if (e != COLOUR_BORDER) scr_field(10, colours[c.bg & 7], true);
            scr_clear_eol(true);
        }
        // Labels of 15 characters and 4 blanks put the first column at 19; with fields 12 wide,
        // the background starts at 43.
        scr_goto(19 + 12 * column, kFirstLine + row, true);
        scr_bar(10);
        uint16_t key = get_key();
        int entry = entries[row];
        int next_column = column, next_row = row;
        switch (key) {
        case KEY_ENTER: scr_goto(0, 12, true); return;
        case ' ':
        case '+': {
            uint16_t& v = value_at(entry, column);
            // Testing with >= also brings a value above the maximum back to 0.
            v = v >= kMax[column] ? 0 : static_cast<uint16_t>(v + 1);
            break;
        }
        case '-': {
            uint16_t& v = value_at(entry, column);
            // Both 0 and a value above the maximum go to the maximum, so - wraps and repairs in
            // one step.
            v = (v == 0 || v > kMax[column]) ? static_cast<uint16_t>(kMax[column]) : static_cast<uint16_t>(v - 1);
            break;
        }
        case KEY_HOME:
            next_column = 0;
            next_row = 0;
            break;
        case KEY_UP:
            if (row > 0) next_row = row - 1;
            break;
        case KEY_DOWN:
            if (row < shown - 1) next_row = row + 1;
            break;
        case KEY_LEFT:
            if (column > 0) next_column = column - 1;
            break;
        case KEY_RIGHT:
            if (column < 2) next_column = column + 1;
            break;
        default: beep(); break;
        }
        // The border has no background column.
        if (!(entries[next_row] == COLOUR_BORDER && next_column == 2)) {
            // Row and column change together or not at all: Down in the background column just
            // above the border does nothing, nor does Right from the border's foreground.
            column = next_column;
            row = next_row;
        }
    }
}

}  // namespace tal
