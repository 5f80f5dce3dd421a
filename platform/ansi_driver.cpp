/*
 * Interprets a byte stream with ANSI escape sequences and applies it to a grid of character cells
 * with PC attributes. put takes one byte at a time and keeps its place in a three-state machine
 * (text, escape, csi), so a sequence may be split over any number of calls. Parameters gather in
 * params_ until a final byte hands them to sequence, which moves the cursor, clears cells or lets
 * sgr change the colours that attr packs for later cells. The grid belongs to the caller, while
 * colours, saved cursor and parser state live in the driver.
 */
#include "platform/ansi_driver.h"

#include <algorithm>

namespace tal::platform {

namespace {

// ANSI colour numbers (red = 1) to PC colour numbers (blue = 1).
constexpr uint8_t ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Applied after each digit, so the value before capping stays at or below 9999 * 10 + 9 and cannot
// overflow an int.
constexpr int max_number = 9999;
constexpr size_t max_sequence = 64;

}  // namespace

void VideoGrid::resize(int new_rows, int new_cols) {
    // At least one row and one column must remain, since the cursor limits here and in the driver
    // are rows - 1 and cols - 1. The old contents are dropped, not rearranged.
    rows = std::clamp(new_rows, 1, 255);
    cols = std::clamp(new_cols, 1, 255);
    cells.assign(static_cast<size_t>(rows) * cols, Cell{});
    cur_row = std::min(cur_row, rows - 1);
    cur_col = std::min(cur_col, cols - 1);
}

void VideoGrid::blank(uint8_t attr) { std::fill(cells.begin(), cells.end(), Cell{' ', attr}); }

void AnsiDriver::reset() { *this = AnsiDriver{}; }

// Packs foreground in bits 0-2, bold in bit 3, background in bits 4-6 and blink in bit 7. Bold
// yellow on blue (1;33;44) is 6 | 0x08 | 0x10 = 0x1E. Reverse swaps the colours only, so bold
// stays with whichever becomes the foreground.
uint8_t AnsiDriver::attr() const {
    uint8_t f = reverse_ ? bg_ : fg_;
    uint8_t b = reverse_ ? fg_ : bg_;
    if (concealed_) f = b;
    return static_cast<uint8_t>(f | (bold_ ? 0x08 : 0) | (b << 4) | (blink_ ? 0x80 : 0));
}

// A parameter left empty is stored as -1 and gets the fallback just like one that was not sent; an
// explicit 0 is returned as 0.
int AnsiDriver::param(size_t index, int fallback) const {
    if (index < param_count_ && params_[index] >= 0) return params_[index];
    return fallback;
}

void AnsiDriver::clear_cells(VideoGrid& grid, size_t from, size_t to) {
    to = std::min(to, grid.cells.size());
    for (size_t i = from; i < to; ++i) grid.cells[i] = Cell{' ', attr()};
}

void AnsiDriver::scroll(VideoGrid& grid) {
    size_t cols = static_cast<size_t>(grid.cols);
    // Moving forward is correct for these overlapping ranges because the destination starts before
    // the source. The freed bottom row is then filled with blanks in the current attribute.
    std::move(grid.cells.begin() + static_cast<std::ptrdiff_t>(cols), grid.cells.end(), grid.cells.begin());
    clear_cells(grid, grid.cells.size() - cols, grid.cells.size());
}

// A line feed also returns to column 0, and on the last row the contents scroll while the cursor
// stays there.
void AnsiDriver::newline(VideoGrid& grid) {
    grid.cur_col = 0;
    if (++grid.cur_row >= grid.rows) {
        grid.cur_row = grid.rows - 1;
        scroll(grid);
    }
}

void AnsiDriver::sgr() {
    // Runs at least once, so a sequence without parameters acts as 0 and resets everything.
    // Parameters apply from left to right: 0;31 ends in red, 31;0 in the default colours.
    size_t count = std::max<size_t>(param_count_, 1);
    for (size_t i = 0; i < count; ++i) {
        int p = param(i, 0);
        if (p == 0) {
            fg_ = 7, bg_ = 0;
            bold_ = blink_ = reverse_ = concealed_ = false;
        } else if (p == 1) {
            bold_ = true;
        } else if (p == 5) {
            blink_ = true;
        } else if (p == 7) {
            reverse_ = true;
        } else if (p == 8) {
            concealed_ = true;
        } else if (p >= 30 && p <= 37) {
            fg_ = ansi_to_pc[p - 30];
        } else if (p >= 40 && p <= 47) {
            bg_ = ansi_to_pc[p - 40];
        }
        // Anything else (the 5x border number among them) has no effect.
    }
}

void AnsiDriver::sequence(VideoGrid& grid, uint8_t final_byte) {
    // A count of 0 moves by one, as a missing count does.
    auto count = [&] { return std::max(1, param(0, 1)); };
    size_t cursor = static_cast<size_t>(grid.cur_row) * grid.cols + grid.cur_col;
    size_t row_start = static_cast<size_t>(grid.cur_row) * grid.cols;
    // Private sequences only record the mode number and whether it was set or reset; the grid is
    // left alone.
    if (private_ != 0) {
        if (final_byte == 'h' || final_byte == 'l') {
            mode_ = param(0, 0);
            mode_set_ = final_byte == 'h';
        }
        return;
    }
    switch (final_byte) {
    case 'H':
    case 'f':
        grid.cur_row = std::clamp(param(0, 1), 1, grid.rows) - 1;
        grid.cur_col = std::clamp(param(1, 1), 1, grid.cols) - 1;
        break;
    case 'A': grid.cur_row = std::max(0, grid.cur_row - count()); break;
    case 'B': grid.cur_row = std::min(grid.rows - 1, grid.cur_row + count()); break;
    case 'C': grid.cur_col = std::min(grid.cols - 1, grid.cur_col + count()); break;
    case 'D': grid.cur_col = std::max(0, grid.cur_col - count()); break;
    case 'J':
        switch (param(0, 0)) {
        case 0: clear_cells(grid, cursor, grid.cells.size()); break;
        // Clearing up to the cursor includes its own cell; clear_cells excludes its end index,
        // hence the + 1.
        case 1: clear_cells(grid, 0, cursor + 1); break;
        case 2:
            clear_cells(grid, 0, grid.cells.size());
            grid.cur_row = grid.cur_col = 0;
            break;
        default: break;
        }
        break;
    case 'K':
        switch (param(0, 0)) {
        case 0: clear_cells(grid, cursor, row_start + grid.cols); break;
        case 1: clear_cells(grid, row_start, cursor + 1); break;
        case 2: clear_cells(grid, row_start, row_start + grid.cols); break;
        default: break;
        }
        break;
    case 'm': sgr(); break;
    case 's':
        saved_row_ = grid.cur_row;
        saved_col_ = grid.cur_col;
        break;
    case 'u':
        // The grid may have shrunk since the position was saved.
        grid.cur_row = std::min(saved_row_, grid.rows - 1);
        grid.cur_col = std::min(saved_col_, grid.cols - 1);
        break;
    default: break;
    }
}

bool AnsiDriver::put(VideoGrid& grid, uint8_t byte) {
    // The grid may have been resized or the cursor set from outside.
    grid.cur_row = std::clamp(grid.cur_row, 0, grid.rows - 1);
    grid.cur_col = std::clamp(grid.cur_col, 0, grid.cols - 1);

    if (state_ == State::escape) {
        if (byte == '[') {
            state_ = State::csi;
            param_count_ = 0;
            param_digits_ = false;
            private_ = 0;
            seq_length_ = 0;
            return false;
        }
        state_ = State::text;
        if (byte == 0x1b) {
            state_ = State::escape;
            return false;
        }
        // A lone ESC is dropped; the byte after it is ordinary text.
    } else if (state_ == State::csi) {
        ++seq_length_;
        // An overlong sequence is still read to its final byte, so its remainder does not appear
        // as text, but it is not carried out.
        bool overlong = seq_length_ > max_sequence;
        if (overlong && byte >= 0x20 && byte <= 0x3f) return false;  // swallowed up to the final byte
        if (byte >= '0' && byte <= '9') {
            if (param_count_ == 0) param_count_ = 1;
            int& p = params_[param_count_ - 1];
            // The first digit replaces the -1 of an empty parameter; without this, "5" would come
            // out as -1 * 10 + 5.
            if (!param_digits_) p = 0;
            p = std::min(p * 10 + (byte - '0'), max_number);
            param_digits_ = true;
            return false;
        }
        if (byte == ';') {
            // A leading semicolon stands for an empty first parameter: ";5H" stores -1 and 5,
            // which puts the cursor in row 1, column 5.
            if (param_count_ == 0) {
                param_count_ = 1;
                params_[0] = -1;  // empty: the default applies
            }
            if (param_count_ < max_params) {
                params_[param_count_++] = -1;
            }
            param_digits_ = false;
            return false;
        }
        // Counts as a private marker only directly after the bracket; later in the sequence it is
        // skipped below.
        if ((byte == '=' || byte == '?') && seq_length_ == 1) {
            private_ = static_cast<char>(byte);
            return false;
        }
        if (byte >= 0x20 && byte <= 0x3f) return false;  // intermediates and other parameter bytes
        if (byte >= 0x40 && byte <= 0x7e) {
            state_ = State::text;
            if (!overlong) sequence(grid, byte);
            return false;
        }
        // Cut short by a control or a high byte: drop it and take the byte as it comes.
        state_ = State::text;
        if (byte == 0x1b) {
            state_ = State::escape;
            return false;
        }
    }

    switch (byte) {
    case 0x1b: state_ = State::escape; return false;
    case 0x07: return true;
    case 0x08:
        if (grid.cur_col > 0) --grid.cur_col;
        return false;
    case 0x0d: grid.cur_col = 0; return false;
    case 0x0a: newline(grid); return false;
    // Goes to the next multiple of 8, from column 3 to 8 and from 8 to 16, but stops at the last
    // column instead of wrapping.
    case 0x09: grid.cur_col = std::min(grid.cols - 1, (grid.cur_col / 8 + 1) * 8); return false;
    default: break;
    }
    grid.at(grid.cur_row, grid.cur_col) = Cell{byte, attr()};
    // Wraps as soon as the last column is written, so a character in the bottom right cell scrolls
    // the grid at once.
    if (++grid.cur_col >= grid.cols) newline(grid);
    return false;
}

}  // namespace tal::platform
