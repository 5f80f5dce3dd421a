// Screen writer: the only way text reaches the screen. Keeps its own cursor
// and current attribute and writes through the chosen method: the direct
// methods (MDA, CGA, EGA, VGA) store cells in video memory; the DOS method
// sends characters and ANSI sequences through the console.
//
// Every output routine with a `to_screen` parameter writes its text to the
// report stream instead when it is false (clearing, blanking and cursor moves
// do nothing there), and then leaves the screen state alone.
//
// Contract:
// - The writer's grid is screen.rows x screen.cols, taken from the settings
//   by display_setup, which also resizes the platform's video memory to it.
//   No write ever stores a cell outside that grid: a write that still runs
//   past the last cell after its one scroll scrolls once more per row, and a
//   cursor set beyond the last cell (scr_goto with a large column on the
//   last row) is held at the end of the screen.
// - The DOS method tracks the cursor the same way as the direct methods, so
//   scr_where answers the same in every method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.h"

namespace tal {

// How text reaches the screen; the configuration file stores the number.
enum screen_methods : int16_t { METHOD_DOS, METHOD_MDA, METHOD_CGA, METHOD_EGA, METHOD_VGA };

// The standard screen. Set as the screen size, it grows to the terminal.
constexpr int kStandardRows = 25, kStandardCols = 80;

// The writer's state. Menus and messages read and set the last group.
struct Screen {
    int16_t method = METHOD_DOS;
    uint16_t rows = 25, cols = 80;
    uint16_t centre_col = 40;                 // cols / 2: menus are placed from it
    bool follows_terminal = false;            // the standard size, grown to the terminal's
    uint16_t video_seg = 0;                   // video memory of the method: 0xB000 MDA, 0xB800 colour, 0 DOS
    uint16_t cursor = 0;                      // cell index row * cols + col; at most rows * cols
    uint8_t attr = 0x07;                      // attribute the direct methods write characters with
    colour_index attr_class = COLOUR_NORMAL;  // the role set last
    // Attribute byte of each role but the border (which has none), from
    // the colour settings.
    uint8_t class_attr[COLOUR_BORDER] = {0x07, 0x0f, 0x70, 0x50};
    uint16_t fill_cell = 0x0720;            // the cell clearing and scrolling leave (a blank)
    bool snow = false;                      // CGA: the display is switched off around block writes
    uint8_t cga_on = 0x2D, cga_off = 0x01;  // CGA mode register with the display on and off
    uint16_t scroll_top = 0;                // first row that scrolls; the menu sits above it
    bool menu_shown = false;                // the menu is on the screen as drawn (scrolling it away clears this)
    uint16_t menu_bottom = 0;               // first row below the menu box
    uint16_t next_line = 0;                 // row of the next message (show_msg, scr_next_line)
    bool below_menu = false;                // a command wrote below the menu: clear that area before the next
    // The method TALDISP chose at start-up and its video memory: the
    // display is put back to them when the program hands the screen to DOS.
    int16_t startup_method = METHOD_DOS;
    uint16_t startup_seg = 0;
};

extern Screen screen;
extern bool abort_flag;   // Ctrl-C during output or at a message, Ctrl-Break
extern bool escape_flag;  // Esc ended a line edit or list edit
// The shared 512-byte work buffer. It points at a static buffer from the
// start, so the toolkit works before (and without) the program allocating
// its own; start-up may point it elsewhere.
extern char* scratch;

// Where to_screen = false output goes. Until the program installs its sink
// (set_report_sink), text is appended to report_capture(), which tests read;
// set_report_sink(nullptr) returns to that default.
using report_sink = void (*)(const char* text, size_t length);
void set_report_sink(report_sink sink);
// The sink installed now (the default one when none was set), so a report
// that installs its own can put it back.
report_sink current_report_sink();
// Hands text to the sink; nothing for length 0.
void report_write(const char* text, size_t length);
std::string& report_capture();

// Sets the writer up for method *method_ref. -1 asks TALDISP (first letter
// C, E, M or V; anything else is the DOS method), remembers the answer as the
// start-up method and stores it in *method_ref. The grid is taken from the
// settings (1..255 each way; video memory is resized to it), the method is
// stored in settings.screen_method, the BIOS mode is set when
// settings.size_via_bios asks for it, the colours are applied with the
// screen mode and normal becomes the current role. The cursor stays unless it
// would be off the grid.
void display_setup(int16_t* method_ref);
// Takes the role attributes from the colour settings and sets the border
// (CGA colour register, EGA/VGA overscan); the attribute and the fill cell
// become normal, but the current role is not sent: callers follow with
// set_attr. with_mode 1 also sends the DOS method's screen-mode sequence
// (colour or mono).
void apply_colours(int with_mode);
// PC attribute byte of colour entry `entry` (bold adds 0x08, blink 0x80);
// 0x07 for an entry that does not exist.
uint8_t attr_of_class(int entry);
// Makes `cls` the current role: the direct methods write characters with its
// attribute from now on (the border leaves the attribute as it is); the DOS
// method sends its ANSI sequence, with the border colour.
void set_attr(colour_index cls);
// With settings.raw_mode: 0 cooked, 1 raw, 2 back to what the first call
// found (nothing before a first call). Failures are told with show_msg.
void console_mode(int mode);

// Clears the screen to the current attribute (which the fill cell takes),
// puts the cursor home and forgets the menu and the message line.
void scr_clear(bool to_screen);
// Clears from the cursor to the end of its row; the cursor stays.
void scr_clear_eol(bool to_screen);
// Clears rows first..last (the part on the screen) and puts the cursor at
// the start of row first.
void scr_clear_lines(int first, int last);
// Blanks n cells from the cursor, never past the last one; the cursor stays.
// The DOS method clears to the end of a row instead of writing its last
// cell, so the console never scrolls.
void scr_blank(int n, bool to_screen);
// Moves the cursor. A row off the screen is taken as the nearest row, a
// negative column as 0; a column past the row's end runs on into the next
// rows, and is held at the end of the screen.
void scr_goto(int col, int row, bool to_screen);
// The cursor's row and column.
void scr_where(int& row, int& col);
// Cursor to the start of the next row, scrolling on the last one; lets the
// platform show long output as it grows.
void scr_newline(bool to_screen);
// Cursor to the start of its row.
void scr_cr();
// Goes to the start of the next message line, next_line. When the cursor
// is on or below it, next_line moves to the cursor's row (the row after,
// unless the cursor is at its start). Scrolls first when a whole row would
// not fit after the cursor.
void scr_next_line();
// Scrolls one row when n more cells from the cursor would reach the end of
// the screen, then places the hardware cursor.
void scr_room(int n);
// Puts the hardware cursor at the writer's cursor (direct methods; flag 0
// does nothing).
void scr_cursor(int flag);

// Writes one character at the cursor with the current attribute and moves
// the cursor on; a control character is written like any other.
void scr_putc(char ch, bool to_screen);
// Writes text at the cursor: "\n" starts a new line, "\f" switches to the
// highlight and "\t" back (to the attribute the text began with; the DOS
// method to normal). Room for the whole text, control characters included,
// is made first. The report stream gets the text as it is.
void scr_puts(const char* s, bool to_screen);
// "\n" starts a new line; "\f" and "\t" are not written (all is highlighted).
void scr_puts_hl(const char* s);
// scr_puts, then a new line.
void scr_line(const char* s, bool to_screen);
// scr_puts of each of the `count` const char* arguments that follow.
void scr_strings(bool to_screen, int count, ...);
// Writes s in exactly `width` cells, cut or padded with blanks; nothing for
// a width of 0 or less.
void scr_field(int width, const char* s, bool to_screen);
// As scr_field with the text highlighted; the padding has the fill attribute.
void scr_field_hl(int width, const char* s);
// n > 0 writes n blanks; n < 0 moves the cursor back -n cells (not before the
// first cell), writing nothing. On the report stream only blanks are written.
void scr_skip(int n, bool to_screen);
// Paints the selector bar's attribute on n cells (at least 1) from the
// cursor, leaving their characters and the cursor; nothing in the DOS method.
void scr_bar(int n);
// Writes value right-aligned in `width` cells (no padding for width <= 0);
// returns the count of its characters.
int scr_long(int32_t value, int width, bool to_screen);
// As scr_long, and a negative width left-aligns in -width cells.
int scr_int(int16_t value, int width, bool to_screen);
// Rings the bell unless settings.alarm_off.
void beep();

// Message flags: on the bottom row instead of the next message line; no
// bell; no " - hit any key" wait; at the cursor instead of the next message
// line.
enum : int { MSG_STATUS = 1, MSG_NO_BEEP = 2, MSG_NO_WAIT = 4, MSG_AT_CURSOR = 8 };
// Shows a highlighted message and clears the rest of its row; then, unless
// MSG_NO_WAIT, waits for a key (Ctrl-C sets abort_flag) and, without
// MSG_STATUS, starts a new line. Sets below_menu. Returns the key pressed
// with MSG_STATUS (and a wait), else 0.
int show_msg(const char* text, int flags);

// Drops trailing blanks; returns the new length.
int trim_blanks(char* s);
// Appends the sources to dest while dest has fewer than max_len characters;
// returns a pointer to dest's terminator. `count` counts dest too: count - 1
// source strings (const char*) follow.
char* cat_strings(int count, size_t max_len, char* dest, ...);

void reset_screen();  // initial state (tests): also the default report sink, emptied

}  // namespace tal
