/*
 * Draws the table of Alt+letter texts and runs the loop that changes them. Both the table and the
 * edits work directly on settings.macros, so a new text counts as soon as it is entered. Saving to
 * disk is a separate last step through save_config_hook.
 */
#include "console/macro_screen.h"

#include <optional>
#include <string>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"

namespace tal {

int (*save_config_hook)() = nullptr;

namespace {

// Four characters of label plus the 22-character field.
constexpr int kEntryWidth = 26;
constexpr int kFieldWidth = 22;

void write_entry(int n) {
    char head[5] = {' ', static_cast<char>('A' + n), ':', ' ', 0};
    scr_puts(head, true);
    scr_field_hl(kFieldWidth, settings.macros[n]);
}

// Eight lines of A+i, J+i, S+i, then a ninth with I and R.
void write_table() {
    // The table starts at the cursor's row, so callers place the cursor first; the column is
    // ignored.
    int row, col;
    scr_where(row, col);
    for (int i = 0; i < 8; ++i) {
        scr_goto(0, row + i, true);
        write_entry(i);
        write_entry(9 + i);
        write_entry(18 + i);
    }
    scr_goto(0, row + 8, true);
    write_entry(8);
    write_entry(17);
    scr_clear_eol(true);
    scr_newline(true);
    scr_clear_eol(true);
}

void hl_text(const char* a, const char* b, const char* c) {
    scr_puts(a, true);
    scr_puts_hl(b);
    scr_puts(c, true);
}

void editing_screen() {
    scr_clear(true);
    scr_goto(22, 0, true);
    scr_puts_hl("Keyboard macros (with ");
    scr_puts_hl("Alt");
    scr_puts_hl(" key)");
    scr_goto(0, 2, true);
    write_table();
    scr_goto(1, 12, true);
    hl_text("Hit ", "Alt", "+key to be changed, or any other to continue: ");
    bool changed = false;
    int n;
    while ((n = macro_index(get_key())) >= 0) {
        scr_goto(1, 14, true);
        char letter[2] = {static_cast<char>('A' + n), 0};
        hl_text("Enter string for ", "Alt", "-");
        scr_puts(letter, true);
        scr_puts(": ", true);
        scr_clear_eol(true);
        std::optional<std::string> text = getname(kFieldWidth, false, settings.macros[n]);
        // getname returns nothing for both Esc and an empty answer; only escape_flag tells them
        // apart. Esc keeps the old text, an empty answer clears it.
        if (escape_flag) {
            scr_goto(54, 12, true);
            continue;
        }
        std::string value = text.value_or("");
        // copy() writes no terminator, so the next line adds it, at index 22 for a full text.
        value.copy(settings.macros[n], kFieldWidth);
        settings.macros[n][std::min<size_t>(value.size(), kFieldWidth)] = 0;
        // Must match write_table's layout from row 2: K (n = 10) has its text at column 30, row 3.
        scr_goto((n / 9) * kEntryWidth + 4, n % 9 + 2, true);
        scr_field_hl(kFieldWidth, settings.macros[n]);
        scr_clear_lines(13, screen.rows - 1);
        scr_goto(54, 12, true);
        scr_clear_eol(true);
        changed = true;
    }
    if (!changed) return;
    scr_clear_lines(14, 14);
    scr_puts("Save configuration file (Y/N)? ", true);
    // N skips only the file; the changed texts stay in settings.
    if (ask_yes_no(2) && save_config_hook) save_config_hook();
}

}  // namespace

void macros(int mode) {
    switch (mode) {
    case 0: macros_init(0); break;
    case 1: editing_screen(); break;
    case 2:
        scr_goto(0, 14, true);
        write_table();
        break;
    default: break;
    }
}

}  // namespace tal
