/*
 * Drives the colour screen with queued keys and checks the colour table in the settings as well as
 * the cells on the fake screen. set_colors reads its keys from that queue, so a test pushes them
 * all first, ending with Enter, and looks at the results after the call returns. One parameterised
 * group covers which rows each writing method shows, another covers how keys move the bar and
 * change a single value. The remaining tests cover the first display and the repainting after a
 * change.
 */
#include <string>
#include <vector>

#include "console/colour_screen.h"
#include "console_fixture.h"

namespace tal::test {
namespace {

// Gives two views of settings.colours: a flat copy for comparing the whole table and a reference
// for presetting one word. They agree on the numbering, so value(3, 2) is word 3 * 3 + 2 = 11 of
// the copy.
class ColourScreenTest : public ConsoleTest {
protected:
    // The 15 words of the colour table, entry by entry.
    static std::vector<uint16_t> table() {
        // Being a copy, a table taken before set_colors stays as it was and can serve as the
        // expected result.
        std::vector<uint16_t> v;
        for (const colour_entry& e : settings.colours) v.insert(v.end(), {e.style, e.fg, e.bg});
        return v;
    }
    // Returns a reference into the global settings, so assigning to it changes the setting itself.
    // The columns count as on the screen: 0 attribute, 1 foreground, 2 background.
    static uint16_t& value(int entry, int column) {
        colour_entry& e = settings.colours[entry];
        return column == 0 ? e.style : column == 1 ? e.fg : e.bg;
    }
};

TEST_F(ColourScreenTest, ShowsEveryEntryWithItsNamesAndMarksTheCurrentValue) {
    // The x has no function here and may only beep. The carriage return is Enter and ends the
    // screen.
    keys("x\r");
    set_colors();
    EXPECT_EQ(fake.row_trim(0), "Use + and - keys to cycle forward and backward through colors,");
    EXPECT_EQ(fake.row_trim(1), "cursor arrow keys to select which item is to be changed, and ENTER");
    EXPECT_EQ(fake.row_trim(2), "when done.  On a monochrome system, blue on black will give underline.");
    // The value columns start at 19 and are 12 wide, which puts the foreground at column 31 and
    // the background at 43. The tests below compute their positions from this.
    EXPECT_EQ(fake.row_trim(5), std::string(19, ' ') + "Attribute   Foreground  Background");
    EXPECT_EQ(fake.row_trim(7), "  Normal text      none        white       black");
    EXPECT_EQ(fake.row_trim(8), "  Highlights       bold        white       black");
    EXPECT_EQ(fake.row_trim(9), "  Status info      none        black       white");
    EXPECT_EQ(fake.row_trim(10), "  Selector bar     none        black       magenta");
    // The border has no background value to choose, so its row ends after the foreground.
    EXPECT_EQ(fake.row_trim(11), "  Border color     none        black");
    EXPECT_EQ(fake.row_trim(12), "");

    // Each label in its own class (the border's in the normal one), the
    // values in the normal class, the current value under the bar.
    EXPECT_EQ(attr_classes(7, 0, 15), std::string(15, 'n'));
    EXPECT_EQ(attr_classes(8, 0, 15), std::string(15, 'h'));
    EXPECT_EQ(attr_classes(9, 0, 15), std::string(15, 's'));
    EXPECT_EQ(attr_classes(10, 0, 15), std::string(15, 'b'));
    EXPECT_EQ(attr_classes(11, 0, 15), std::string(15, 'n'));
    // The bar starts on the first value of the first row and covers ten cells, columns 19 to 28.
    // The four before it and the 24 after it stay normal.
    EXPECT_EQ(attr_classes(7, 15, 53), std::string(4, 'n') + std::string(10, 'b') + std::string(24, 'n'));
    EXPECT_EQ(attr_classes(8, 15, 53), std::string(38, 'n'));

    EXPECT_EQ(fake.bells(), 1) << "a key of no use beeps";
    // The cursor is left at the start of the row below the list, so that later output does not
    // overwrite it.
    EXPECT_EQ(cursor_row(), 12);
    EXPECT_EQ(cursor_col(), 0);
    EXPECT_EQ(table(), (std::vector<uint16_t>{0, 7, 0, 1, 7, 0, 0, 0, 7, 0, 0, 5, 0, 0, 0}));
}

// --- The rows shown depend on the writing method ------------------------------

struct MethodCase {
    const char* name;
    int16_t method;
    std::vector<std::string> labels;  // rows 7..11
    // An index into the colour table, not a row number. With the DOS method the border is drawn on
    // row 10, the fourth row, yet it is still entry 4 of the table.
    int last_entry;                   // what "+" changes after Down from every row
};

// GoogleTest finds this overload by argument type and prints the case name in messages instead of
// the raw bytes of the struct.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

class ColourMethodTest : public ColourScreenTest, public ::testing::WithParamInterface<MethodCase> {};

// Six Down keys are more than the longest list needs, since four moves reach the last of five
// rows. The '+' thus shows that the bar stopped on the last row and did not wrap.
TEST_P(ColourMethodTest, ShowsItsRowsAndStopsOnTheLast) {
    const MethodCase& c = GetParam();
    settings.screen_method = static_cast<uint16_t>(c.method);  // the screen opens with the setting
    key_codes({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, '+', KEY_ENTER});
    set_colors();
    // SetUp left the screen on METHOD_VGA, so for the other two methods this holds only if
    // set_colors applied the setting.
    EXPECT_EQ(screen.method, c.method);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fake.row_text(7 + i).substr(0, 15), c.labels[i]) << "row " << 7 + i;
    std::vector<uint16_t> expected{0, 7, 0, 1, 7, 0, 0, 0, 7, 0, 0, 5, 0, 0, 0};
    // Three words per entry, style first. The last entry starts with style 0, which one '+' raises
    // to 1; for the border that is word 12.
    expected[static_cast<size_t>(c.last_entry) * 3] = 1;
    EXPECT_EQ(table(), expected);
}

// Fifteen blanks, as long as the piece cut from the row. An empty string would not match it.
const char* const kNone = "               ";

// The generator turns the case name into part of the test name, where GoogleTest accepts only
// letters, digits and underscores and wants each name once.
INSTANTIATE_TEST_SUITE_P(
    Methods, ColourMethodTest,
    ::testing::Values(MethodCase{"MDA_has_no_border",
                                 METHOD_MDA,
                                 {"  Normal text  ", "  Highlights   ", "  Status info  ", "  Selector bar ", kNone},
                                 COLOUR_BAR},
                      MethodCase{"DOS_has_no_selector_bar",
                                 METHOD_DOS,
                                 {"  Normal text  ", "  Highlights   ", "  Status info  ", "  Border color ", kNone},
                                 COLOUR_BORDER},
                      MethodCase{"VGA_shows_all_five",
                                 METHOD_VGA,
                                 {"  Normal text  ", "  Highlights   ", "  Status info  ", "  Selector bar ",
                                  "  Border color "},
                                 COLOUR_BORDER}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Moving and changing values -----------------------------------------------

struct ValueCase {
    const char* name;
    int entry, column;  // the value the keys change
    uint16_t initial;
    // Must first bring the bar from entry 0, column 0 to the value: entry 2, column 1 takes two
    // Down and one Right before its '-'.
    std::vector<uint16_t> keys;  // Enter follows
    uint16_t expected;
    // Must stand at the very start of the value column. The blank in "bold " tells it from
    // "bold+blink", which begins with the same letters.
    const char* shown;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ColourValueTest : public ColourScreenTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ColourValueTest, ChangesOnlyThatValue) {
    const ValueCase& c = GetParam();
    value(c.entry, c.column) = c.initial;
    // Taken after the preset and before the keys, so the other 14 words are expected to come back
    // unchanged.
    std::vector<uint16_t> expected = table();
    expected[static_cast<size_t>(c.entry * 3 + c.column)] = c.expected;
    key_codes(c.keys);
    key_codes({KEY_ENTER});
    set_colors();
    EXPECT_EQ(table(), expected);
    int col = 19 + 12 * c.column;
    EXPECT_EQ(fake.row_text(7 + c.entry).substr(static_cast<size_t>(col), 12).find(c.shown), 0u)
        << fake.row_text(7 + c.entry);
    for (int i = col; i < col + 10; ++i) {
        // The bar's attribute is read from the screen because one case changes the bar's own
        // background, after which a fixed 0x50 would be wrong.
        EXPECT_EQ(attr_at(7 + c.entry, i), screen.class_attr[COLOUR_BAR]) << "the bar stays on it, column " << i;
    }
}

// Values wrap and the bar does not. Colours run from 0 to 7 and styles from 0 to 3, so '+' on 3
// gives 0. The border has only styles 0 and 1: two '+' return to 0, and a preset 3 becomes 1
// without a changing key. Arrow keys past an edge, or onto the missing border background, leave
// the bar where it is.
const ValueCase kValueCases[] = {
    {"plus_on_bold_blink_gives_none", 0, 0, 3, {'+'}, 0, "none "},
    {"space_steps_forward_too", 0, 1, 7, {KEY_RIGHT, ' '}, 0, "black"},
    {"minus_on_black_gives_white", 2, 1, 0, {KEY_DOWN, KEY_DOWN, KEY_RIGHT, '-'}, 7, "white"},
    {"minus_on_none_gives_bold_blink", 1, 0, 0, {KEY_DOWN, '-'}, 3, "bold+blink"},
    {"background_steps", 3, 2, 5, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, '+'}, 6, "cyan"},
    {"border_style_plus_gives_bold", 4, 0, 0, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, '+'}, 1, "bold "},
    {"border_style_plus_twice_gives_none", 4, 0, 0, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, '+', '+'}, 0, "none"},
    {"border_style_three_times_gives_bold",
     4,
     0,
     0,
     {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, '+', '+', '+'},
     1,
     "bold "},
    {"border_style_minus_from_none_gives_bold", 4, 0, 0, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, '-'}, 1, "bold "},
    {"border_bold_blink_from_a_file_is_bold", 4, 0, 3, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 1, "bold "},
    {"right_stops_before_the_border_background",
     4,
     1,
     0,
     {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, '+'},
     1,
     "red"},
    {"down_onto_the_border_background_is_not_made",
     3,
     2,
     5,
     {KEY_RIGHT, KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, '+'},
     6,
     "cyan"},
    {"right_stops_at_the_background", 0, 2, 0, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, '+'}, 1, "red"},
    {"up_and_left_stop_at_the_first", 0, 0, 0, {KEY_UP, KEY_LEFT, '+'}, 1, "bold"},
    {"home_goes_to_the_first", 0, 0, 0, {KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_HOME, '+'}, 1, "bold"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ColourValueTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The colours take effect on the screen at once --------------------------------

TEST_F(ColourScreenTest, ChangedColoursAreAppliedToTheScreen) {
    // Highlights foreground white -> yellow, normal background black -> blue.
    key_codes({KEY_DOWN, KEY_RIGHT, '-', '-', '-', '-', KEY_UP, KEY_RIGHT, '+', '+', '+', '+', KEY_ENTER});
    // Four '-' take the highlight foreground from 7 to 3. Up and Right then lead to the normal
    // background, which four '+' take from 0 to 4.
    set_colors();
    EXPECT_EQ(settings.colours[COLOUR_HIGHLIGHT].fg, 3);
    EXPECT_EQ(settings.colours[COLOUR_NORMAL].bg, 4);
    // The settings count blue as 4 and yellow as 3, while a PC text attribute has blue as 1 and
    // yellow as 6, with 8 added for bold. Blue behind white is therefore 0x17, and bold yellow on
    // black is 0x0e.
    EXPECT_EQ(screen.class_attr[0], 0x17);
    EXPECT_EQ(screen.class_attr[1], 0x0e);
    // The attribute 0x17 in the high byte and a blank, 0x20, in the low one. Cleared cells take
    // the new background from here.
    EXPECT_EQ(screen.fill_cell, 0x1720);
    EXPECT_EQ(attr_at(7, 0), 0x17);   // normal label
    EXPECT_EQ(attr_at(7, 19), 0x17);  // its values
    EXPECT_EQ(attr_at(7, 43), 0x50);  // the bar on the background
    EXPECT_EQ(attr_at(7, 79), 0x17);  // the rest of the line, cleared with the new fill
    EXPECT_EQ(attr_at(8, 0), 0x0e);   // bold yellow highlight label
    EXPECT_EQ(attr_at(8, 19), 0x17);
    EXPECT_EQ(fake.row_trim(8), "  Highlights       bold        yellow      black");
    EXPECT_EQ(attr_at(9, 0), 0x70);
    // Output after the screen uses the new normal class.
    scr_puts("after", true);
    EXPECT_EQ(attr_at(12, 0), 0x17);
}

TEST_F(ColourScreenTest, DosMethodShowsTheColoursThroughTheConsoleDriver) {
    // Puts the whole program back to its initial state, so it has to come before the keys and any
    // change of settings.
    start(METHOD_DOS);
    key_codes({KEY_RIGHT, KEY_RIGHT, '+', '+', '+', '+', KEY_ENTER});
    set_colors();
    EXPECT_EQ(settings.colours[COLOUR_NORMAL].bg, 4);
    EXPECT_EQ(attr_at(7, 0), 0x17);
    EXPECT_EQ(attr_at(8, 0), 0x0f);
    EXPECT_EQ(attr_at(9, 0), 0x70);
    EXPECT_EQ(fake.row_trim(2), "when done.  On a monochrome system, blue on black will give underline.");
    EXPECT_EQ(fake.row_trim(5), std::string(19, ' ') + "Attribute   Foreground  Background");
    EXPECT_EQ(fake.row_trim(7), "  Normal text      none        white       blue");
    // Without a selector bar row the border moves up to row 10, and row 11 stays empty.
    EXPECT_EQ(fake.row_trim(10), "  Border color     none        black");
    EXPECT_EQ(fake.row_trim(11), "");
}

}  // namespace
}  // namespace tal::test
