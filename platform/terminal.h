// The Linux terminal behind the host backend: draws the video grid with
// ncursesw and turns terminal keys and xterm mouse reports into the DOS key
// byte stream. The only user of curses in the code base; this header shows
// no curses type, so the mapping tables can be tested without a terminal.
//
// Life cycle: nothing happens until start() (the host backend calls it on
// the first screen or key use). suspend()/resume() hand the terminal to a
// child and take it back; restore() puts it back as it was found (termios,
// cursor, attributes, mouse reporting, alternate screen), also from a fatal
// signal, where only the precomputed reset string and tcsetattr are used.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ansi_driver.h"

namespace tal::platform {

// Code page 437 glyph of every byte as Unicode; none is a control
// character (0x00 is shown as a blank, as on a PC screen).
char32_t cp437_to_unicode(uint8_t byte);
// The byte whose glyph is `ch`, or -1 when code page 437 has none.
int unicode_to_cp437(char32_t ch);

// For a locale that is not UTF-8. The VT100 line-drawing letter of a code
// page 437 line, corner, cross, shade, block or arrow ('q' a horizontal line,
// 'l' an upper left corner ...), which terminfo's alternate character set
// maps to the terminal's own glyph; 0 for the others. Double lines become
// single ones.
char cp437_acs_letter(uint8_t byte);
// The plain ASCII character shown for every byte where no alternate glyph is
// used: itself for printable ASCII, a base letter for an accented one, "+",
// "-", "|" and "#" for lines and shades; never a control character.
char cp437_to_ascii(uint8_t byte);

// A key as the terminal reports it, before it becomes DOS bytes.
enum class NamedKey : uint8_t {
    none,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    up,
    down,
    left,
    right,
    home,
    end,
    pgup,
    pgdn,
    ins,
    del,
    backtab,
    enter,
    backspace,
};

struct TermKey {
    NamedKey key = NamedKey::none;  // none: a character
    char32_t ch = 0;
    bool shift = false, ctrl = false, alt = false;
};

// The DOS key bytes of a key: a character byte, or 0 and the PC scan code
// (F1 0x3b, Shift-F1 0x54, Ctrl-F1 0x5e, Alt-F1 0x68, Alt-A 0x1e ...).
// Characters beyond ASCII become their code page 437 byte; empty when the
// key has no DOS counterpart.
std::string dos_key_bytes(const TermKey& key);

// Escape sequences of xterm-like terminals (xterm, tmux, VTE, rxvt ...) that
// terminfo often lacks: modified cursor and function keys. The terminal
// teaches them to curses with define_key where terminfo does not know them.
struct KeySequence {
    std::string_view sequence;
    TermKey key;
};
const std::vector<KeySequence>& xterm_key_sequences();

// Mouse motion in character cells to mickeys: 8 per column, 16 per row.
constexpr int mickeys_per_col = 8, mickeys_per_row = 16;

class Terminal {
public:
    // Starts curses on the controlling terminal. When standard input or
    // output is not a terminal, or the terminal type is unknown or cannot
    // move the cursor, says so on standard error and ends the program with
    // status 1. In a locale whose character set is not UTF-8 the screen is
    // drawn with the terminal's alternate character set for lines and plain
    // ASCII for the rest (cp437_acs_letter, cp437_to_ascii).
    void start();
    bool active() const { return active_; }

    // Shows the grid: only cells that changed since the last draw are sent.
    // A terminal smaller than the grid shows only one centred line with the
    // size needed, until it is large enough again.
    // Throttled: without `force`, nothing happens within 30 ms of the last
    // draw (the grid is drawn at the next chance).
    void draw(const VideoGrid& grid, bool force);
    // Waits up to timeout_ms (negative: until something arrives) for one
    // key or mouse report; key bytes are appended to `bytes`. Answers
    // false on time-out.
    bool read_input(int timeout_ms, std::deque<uint8_t>& bytes);
    // The terminal went away (its input hung up).
    bool hung_up() const { return hung_up_; }

    // Turns mouse reports on; false (and off) when the terminal has none.
    bool mouse_start();
    void mouse_enable(bool on);
    int take_presses(int button);
    void take_motion(int& dx, int& dy);

    void bell();
    void suspend();
    void resume();
    void restore();

private:
    void full_redraw_next() { shadow_valid_ = false; }
    bool active_ = false;
    bool suspended_ = false;
    bool hung_up_ = false;
    bool mouse_on_ = false;
    bool shadow_valid_ = false;
    int64_t last_draw_ns_ = 0;
    std::vector<Cell> shadow_;
    int shadow_rows_ = 0, shadow_cols_ = 0;
    bool too_small_ = false;             // showing the size the screen needs
    int small_rows_ = 0, small_cols_ = 0;  // the terminal's size then
    int presses_[2] = {};
    int motion_x_ = 0, motion_y_ = 0;
    int last_mouse_x_ = -1, last_mouse_y_ = -1;
};

// Flags set by the signal handlers: the handlers do nothing else (the
// Ctrl-Break handler they call only sets the abort flag).
void install_signal_handlers(BreakHandler on_break);
// The SIGHUP/SIGTERM that arrived (0 when none).
int pending_terminate_signal();

}  // namespace tal::platform
