// Screen writer: the only way text reaches the screen. Keeps its own cursor
// and current attribute and writes through the chosen method: the direct
// methods (MDA, CGA, EGA, VGA) store cells in video memory; the DOS method
// sends characters and ANSI sequences through the console.
//
// Every output routine with a `to_screen` parameter writes to the report
// stream instead when it is false, and then leaves the screen state alone.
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

enum screen_methods : int16_t { METHOD_DOS, METHOD_MDA, METHOD_CGA, METHOD_EGA, METHOD_VGA };

struct Screen {
    int16_t method = METHOD_DOS;
    uint16_t rows = 25, cols = 80;
    uint16_t centre_col = 40;
    uint16_t video_seg = 0;
    uint16_t cursor = 0;
    uint8_t attr = 0x07;
    colour_index attr_class = COLOUR_NORMAL;
    uint8_t class_attr[COLOUR_BORDER] = {0x07, 0x0f, 0x70, 0x50};
    uint16_t fill_cell = 0x0720;
    bool snow = false;
    uint8_t cga_on = 0x2D, cga_off = 0x01;
    uint16_t scroll_top = 0;
    bool menu_shown = false;
    uint16_t menu_bottom = 0;
    uint16_t next_line = 0;
    bool below_menu = false;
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
void report_write(const char* text, size_t length);
std::string& report_capture();

void display_setup(int16_t* method_ref);
void apply_colours(int with_mode);
uint8_t attr_of_class(int entry);
void set_attr(colour_index cls);
void console_mode(int mode);

void scr_clear(bool to_screen);
void scr_clear_eol(bool to_screen);
void scr_clear_lines(int first, int last);
void scr_blank(int n, bool to_screen);
void scr_goto(int col, int row, bool to_screen);
void scr_where(int& row, int& col);
void scr_newline(bool to_screen);
void scr_cr();
void scr_next_line();
void scr_room(int n);
void scr_cursor(int flag);

void scr_putc(char ch, bool to_screen);
void scr_puts(const char* s, bool to_screen);
// "\n" starts a new line; "\f" and "\t" are not written (all is highlighted).
void scr_puts_hl(const char* s);
void scr_line(const char* s, bool to_screen);
// `count` const char* arguments follow.
void scr_strings(bool to_screen, int count, ...);
void scr_field(int width, const char* s, bool to_screen);
void scr_field_hl(int width, const char* s);
void scr_skip(int n, bool to_screen);
void scr_bar(int n);
int scr_long(int32_t value, int width, bool to_screen);
int scr_int(int16_t value, int width, bool to_screen);
void beep();

// Message flags.
enum : int { MSG_STATUS = 1, MSG_NO_BEEP = 2, MSG_NO_WAIT = 4, MSG_AT_CURSOR = 8 };
// Returns the key pressed with MSG_STATUS (and a wait), else 0.
int show_msg(const char* text, int flags);

int trim_blanks(char* s);
// `count` counts dest too: count - 1 source strings (const char*) follow.
char* cat_strings(int count, size_t max_len, char* dest, ...);

void reset_screen();  // initial state (tests): also the default report sink, emptied

}  // namespace tal
