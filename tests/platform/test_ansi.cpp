// The console driver: byte streams onto a small grid, read back as text,
// attributes and cursor.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/ansi_driver.h"

namespace tal::platform {
namespace {

// A grid and the driver that writes to it, kept together so that a test can feed bytes in several
// steps and look at the state between them. The driver's attribute, saved cursor and half-read
// sequences carry over from one feed to the next.
struct Term {
    VideoGrid grid;
    AnsiDriver ansi;
    int bells = 0;

    Term(int rows, int cols) { grid.resize(rows, cols); }
    void feed(const std::string& bytes) {
        // put() returns true when the byte rang the bell. The cast keeps bytes from 0x80 up from
        // turning negative.
        for (char c : bytes) bells += ansi.put(grid, static_cast<uint8_t>(c)) ? 1 : 0;
    }
    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < grid.cols; ++c) s += static_cast<char>(grid.at(r, c).ch);
        return s;
    }
    // The bar after each row makes trailing spaces and row ends visible in a failed comparison.
    std::string text() const {
        std::string s;
        for (int r = 0; r < grid.rows; ++r) s += row(r) + "|";
        return s;
    }
};

struct TextCase {
    const char* name;
    std::string input;
    std::string screen;  // 4 rows of 6 columns, each followed by '|'
    int row, col;
};

// Screen contents and cursor after a stream, on a 4 x 6 grid.
TEST(AnsiDriver, TextAndCursorTable) {
    // Sequences count rows and columns from 1, the expected cursor from 0: after "\x1b[2;3Hx" the
    // x is in row 1, column 2 and the cursor in column 3. Inputs holding a zero byte need the
    // explicit length, or the string would end there.
    const TextCase cases[] = {
        {"plain", "abc", "abc   |      |      |      |", 0, 3},
        {"cursor position", "\x1b[2;3Hx", "      |  x   |      |      |", 1, 3},
        {"position f", "\x1b[3;1fy", "      |      |y     |      |", 2, 1},
        {"home default", "abc\x1b[Hz", "zbc   |      |      |      |", 0, 1},
        {"empty first number", "\x1b[;4Hq", "   q  |      |      |      |", 0, 4},
        {"clamped position", "\x1b[99;99H", "      |      |      |      |", 3, 5},
        {"zero is one", "\x1b[0;0Hv", "v     |      |      |      |", 0, 1},
        {"huge numbers", "\x1b[123456789012;5Hk", "      |      |      |    k |", 3, 5},
        {"clear screen homes", "abc\ndef\x1b[2Jx", "x     |      |      |      |", 0, 1},
        {"clear to end of line", "abcdef\x1b[1;3H\x1b[K", "ab    |      |      |      |", 0, 2},
        {"clear start of line", "abcdef\x1b[1;3H\x1b[1K", "   def|      |      |      |", 0, 2},
        {"up down right left", "\x1b[3;3H\x1b[A\x1b[2C\x1b[Bx\x1b[2Dy", "      |      |   yx |      |", 2, 4},
        // The last cell scrolls the grid, as writing there does in DOS.
        {"moves clamped", "\x1b[9A\x1b[9Dx\x1b[99B\x1b[99Cy", "      |      |     y|      |", 3, 0},
        {"save restore", "ab\x1b[s\x1b[4;4Hz\x1b[uc", "abc   |      |      |   z  |", 0, 3},
        {"backspace", "abc\b\bX\b\b\b\bY", "YXc   |      |      |      |", 0, 1},
        {"carriage return", "abc\rX", "Xbc   |      |      |      |", 0, 1},
        {"newline starts line", "ab\ncd\r\nef", "ab    |cd    |ef    |      |", 2, 2},
        {"tab stops at last column", "a\tb", "a    b|      |      |      |", 1, 0},
        {"wrap", "abcdefgh", "abcdef|gh    |      |      |", 1, 2},
        {"scroll at bottom", "1\n2\n3\n4\n5", "2     |3     |4     |5     |", 3, 1},
        {"last cell scrolls", "\x1b[4;6HZ", "      |      |     Z|      |", 3, 0},
        {"controls are glyphs", std::string("\x01\x00\x7f\xff", 4),
         std::string("\x01\x00\x7f\xff  |", 7) + "      |      |      |", 0, 4},
        {"lone escape dropped", "\x1bxy", "xy    |      |      |      |", 0, 2},
        {"unknown sequence dropped", "\x1b[5ZA\x1b[1;2;3qB", "AB    |      |      |      |", 0, 2},
        {"sequence cut by newline", "\x1b[12\nA", "      |A     |      |      |", 1, 1},
        {"escape restarts", "\x1b[1\x1b[2;2Hx", "      | x    |      |      |", 1, 2},
        {"overlong sequence", "\x1b[" + std::string(100, '1') + "Hx", "x     |      |      |      |", 0, 1},
        {"many parameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19mQ", "Q     |      |      |      |", 0,
         1},
        {"mode not shown", "\x1b[=3hA\x1b[?7lB", "AB    |      |      |      |", 0, 2},
        {"bel not shown", "a\ab", "ab    |      |      |      |", 0, 2},
    };
    // A new Term for each case, so that no attribute, saved cursor or unfinished sequence reaches
    // the next one.
    for (const auto& tc : cases) {
        Term t(4, 6);
        t.feed(tc.input);
        EXPECT_EQ(t.text(), tc.screen) << tc.name;
        EXPECT_EQ(t.grid.cur_row, tc.row) << tc.name;
        EXPECT_EQ(t.grid.cur_col, tc.col) << tc.name;
    }
}

struct AttrCase {
    const char* sgr;
    uint8_t attr;
};

TEST(AnsiDriver, SgrTable) {
    // The attribute byte has the foreground in bits 0 to 2, bright in bit 3, the background in
    // bits 4 to 6 and blink in bit 7. ANSI and the PC swap the red and blue bits, so 1;5;33;44
    // gives 0x80 + 0x10 + 0x08 + 0x06 = 0x9e. Reverse (7) swaps the colours but leaves bright
    // alone, and 8 makes the foreground equal to the background.
    const AttrCase cases[] = {
        {"\x1b[m", 0x07},
        {"\x1b[0m", 0x07},
        {"\x1b[1m", 0x0f},
        {"\x1b[5m", 0x87},
        {"\x1b[31m", 0x04},     // ANSI red is PC colour 4
        {"\x1b[34;43m", 0x61},  // blue on yellow (PC brown)
        {"\x1b[36;45m", 0x53},  // cyan on magenta
        {"\x1b[7m", 0x70},
        {"\x1b[1;7m", 0x78},
        {"\x1b[8m", 0x00},
        {"\x1b[44;8m", 0x11},
        {"\x1b[1;5;37;41m\x1b[0m", 0x07},
        // The screen writer's class sequence: style, colours, border number.
        {"\x1b[0;1;1;37;40;50m", 0x0f},
        {"\x1b[0;0;0;30;47;50m", 0x70},
        {"\x1b[0;1;5;33;44;57m", 0x9e},
        {"\x1b[99;38;255m", 0x07},
    };
    for (const auto& tc : cases) {
        Term t(2, 4);
        t.feed(tc.sgr);
        t.feed("x");
        // The + 1 skips the escape character, so that a failure message does not send a live
        // sequence to the terminal.
        EXPECT_EQ(t.grid.at(0, 0).attr, tc.attr) << tc.sgr + 1;
        EXPECT_EQ(t.ansi.attr(), tc.attr) << tc.sgr + 1;
    }
}

TEST(AnsiDriver, ClearAndScrollUseCurrentAttribute) {
    Term t(3, 4);
    t.feed("\x1b[44m\x1b[2J");
    for (const auto& c : t.grid.cells) EXPECT_EQ(c.attr, 0x17);
    // A newline on the last row scrolls. The row that comes in takes the current attribute 0x07,
    // while the old rows move up with their blue 0x17.
    t.feed("\x1b[0m\x1b[3;1H\n");
    EXPECT_EQ(t.grid.at(2, 0).attr, 0x07);
    EXPECT_EQ(t.grid.at(1, 0).attr, 0x17);
    // Clearing to the end of the line colours the cleared cells only; the row below keeps its
    // attribute.
    t.feed("\x1b[1;1H\x1b[42m\x1b[K");
    EXPECT_EQ(t.grid.at(0, 3).attr, 0x27);
    EXPECT_EQ(t.grid.at(1, 3).attr, 0x17);
}

TEST(AnsiDriver, TabStopsEveryEightColumns) {
    Term t(1, 20);
    t.feed("a\tb\tc\t");
    // The stops are columns 8 and 16. The next would be 24, beyond the 20 columns, so the third
    // tab ends in the last column, 19, and does not wrap.
    EXPECT_EQ(t.row(0), "a       b       c   ");
    EXPECT_EQ(t.grid.cur_col, 19);
}

TEST(AnsiDriver, ModeAndBellAreReported) {
    Term t(2, 4);
    EXPECT_EQ(t.ansi.mode(), -1);
    t.feed("\x1b[=3h");
    EXPECT_EQ(t.ansi.mode(), 3);
    EXPECT_TRUE(t.ansi.mode_set());
    // The l form also stores its number as the mode, and only mode_set() tells it from the h form.
    t.feed("\x1b[=2l");
    EXPECT_EQ(t.ansi.mode(), 2);
    EXPECT_FALSE(t.ansi.mode_set());
    // \a and \x07 are the same byte, so three bells are counted, and the x between them is not
    // one.
    t.feed("\a\x07x\a");
    EXPECT_EQ(t.bells, 3);
}

TEST(AnsiDriver, CursorOffGridFromOutsideIsClamped) {
    Term t(3, 4);
    // The grid's cursor is a plain field that code outside the driver can set. The next write
    // pulls row 40 back to 2 and column -3 to 0.
    t.grid.cur_row = 40;
    t.grid.cur_col = -3;
    t.feed("x");
    EXPECT_EQ(t.grid.at(2, 0).ch, 'x');
    t.feed("\x1b[s");
    // The saved position is row 2, which no longer exists after the resize, so the restore has to
    // clamp as well.
    t.grid.resize(2, 2);
    t.feed("\x1b[u");
    EXPECT_LT(t.grid.cur_row, 2);
    EXPECT_LT(t.grid.cur_col, 2);
}

// No stream of bytes moves the cursor off the grid or writes outside it.
TEST(AnsiDriver, RandomStreamsStayOnGrid) {
    // A fixed seed, so that a failing stream comes up again on the next run.
    std::mt19937 rng(12345);
    const std::string alphabet = "\x1b[;=?0123456789HfABCDJKmsuhl\r\n\b\t\aXY";
    for (int round = 0; round < 200; ++round) {
        // From 1 x 1 to 5 x 9 cells; on the smallest grids nearly every character wraps or
        // scrolls.
        Term t(1 + static_cast<int>(rng() % 5), 1 + static_cast<int>(rng() % 9));
        for (int i = 0; i < 400; ++i) {
            // One byte in four is arbitrary. The others come from the characters that sequences
            // are made of, as purely random bytes would seldom form a complete one.
            uint8_t b = (rng() % 4 == 0) ? static_cast<uint8_t>(rng()) : alphabet[rng() % alphabet.size()];
            t.ansi.put(t.grid, b);
            ASSERT_GE(t.grid.cur_row, 0);
            ASSERT_LT(t.grid.cur_row, t.grid.rows);
            ASSERT_GE(t.grid.cur_col, 0);
            ASSERT_LT(t.grid.cur_col, t.grid.cols);
        }
        // The grid must also keep its size: a write may change cells but not add any.
        ASSERT_EQ(t.grid.cells.size(), static_cast<size_t>(t.grid.rows * t.grid.cols));
    }
}

}  // namespace
}  // namespace tal::platform
