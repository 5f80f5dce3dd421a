// The console driver behind DOS console output: interprets a byte stream of
// text and ANSI escape sequences onto the video grid, the way ANSI.SYS does,
// so output written through DOS and output stored directly in video memory
// end up in the same cells and are shown (and tested) the same way.
//
// Understood:
//   ESC[r;cH, ESC[r;cf  cursor to row r, column c (1-based, default 1, clamped)
//   ESC[nA/B/C/D       cursor up/down/right/left by n (default 1, no scroll)
//   ESC[2J             clear the grid in the current attribute, cursor home
//                      (0J/1J: clear to the end / from the start of the grid)
//   ESC[K              clear to the end of the line (1K/2K: to its start, all)
//   ESC[...m           SGR: 0 reset, 1 intensity, 5 blink, 7 reverse,
//                      8 concealed, 30-37 foreground, 40-47 background
//                      (ANSI colour numbers, mapped to PC colours)
//   ESC[=Nh, ESC[=Nl   screen mode; only recorded (also with '?')
//   ESC[s, ESC[u       save and restore the cursor
//   BS                 cursor one column left (not destructive, not past 0)
//   CR                 column 0
//   LF                 newline: column 0 of the next row, scrolling the grid
//                      up at the bottom (like a text-mode stream, so "\n" and
//                      "\r\n" both start a new line)
//   BEL                reported to the caller (the bell), nothing stored
//   TAB                cursor to the next multiple of 8 (not past the last
//                      column)
// Every other byte, 0x00-0x1F and 0x7F-0xFF included, is stored as a code
// page 437 glyph at the cursor, which advances and wraps; writing the last
// cell of the grid scrolls it (as the DOS console does).
// Unknown sequences are dropped; so is one longer than 64 bytes (up to its
// final byte); one cut short by a control or high byte is dropped and that
// byte handled normally. Numbers are clamped, so no input can move the
// cursor off the grid.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace tal::platform {

// Video memory with its cursor, shared by the direct methods (through
// video()), the BIOS calls and the console driver.
struct VideoGrid {
    int rows = 25, cols = 80;
    std::vector<Cell> cells = std::vector<Cell>(25 * 80);
    int cur_row = 0, cur_col = 0;

    // New size (clamped to 1..255 rows, 1..255 columns), all cells blank.
    void resize(int new_rows, int new_cols);
    void blank(uint8_t attr = 0x07);
    Cell& at(int row, int col) { return cells[static_cast<size_t>(row) * cols + col]; }
    const Cell& at(int row, int col) const { return cells[static_cast<size_t>(row) * cols + col]; }
};

class AnsiDriver {
public:
    // Interprets one byte; answers true when it was BEL.
    bool put(VideoGrid& grid, uint8_t byte);
    // Initial state: attribute 0x07, no sequence pending, no mode recorded.
    void reset();

    uint8_t attr() const;
    // Last screen mode sequence seen: its number (-1 none) and whether it
    // was a set (h) or a reset (l).
    int mode() const { return mode_; }
    bool mode_set() const { return mode_set_; }

private:
    enum class State { text, escape, csi };
    void sequence(VideoGrid& grid, uint8_t final_byte);
    void sgr();
    void newline(VideoGrid& grid);
    void scroll(VideoGrid& grid);
    void clear_cells(VideoGrid& grid, size_t from, size_t to);
    int param(size_t index, int fallback) const;

    State state_ = State::text;
    static constexpr size_t max_params = 16;
    int params_[max_params] = {};
    size_t param_count_ = 0;
    bool param_digits_ = false;
    char private_ = 0;  // '=' or '?' after ESC[
    size_t seq_length_ = 0;

    uint8_t fg_ = 7, bg_ = 0;  // PC colour numbers
    bool bold_ = false, blink_ = false, reverse_ = false, concealed_ = false;
    int saved_row_ = 0, saved_col_ = 0;
    int mode_ = -1;
    bool mode_set_ = false;
};

}  // namespace tal::platform
