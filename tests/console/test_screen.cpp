/*
 * Drives the screen-writing routines through the console fixture and reads the results back from a
 * fake platform: its cell grid, console bytes, port writes, BIOS calls, bell count and key queue.
 * One suite runs for all five display methods, DOS, MDA, CGA, EGA and VGA, and expects the same
 * grid from them; the other tests settle a method with start() or display_setup() where it
 * matters. The trailing bool of most writers picks the destination: true for the screen, false for
 * the report stream. The routines share the global screen and settings records, so tests set
 * fields there first and then write. Keys have to be queued before a call that waits for one.
 */
#include <cstring>
#include <string>

#include "console_fixture.h"

namespace tal::test {
namespace {

using platform::Cell;

// Gives the tests that run once a suite name of their own; it adds nothing to the fixture.
class ScreenTest : public ConsoleTest {};

// --- Every method puts the same text and attributes on the grid ----------

std::string method_name(const ::testing::TestParamInfo<int16_t>& info) {
    // The parameter is used directly as the index, so this order must follow the METHOD_ values,
    // and a new method needs an entry here before it joins the instantiation below.
    static const char* const names[] = {"DOS", "MDA", "CGA", "EGA", "VGA"};
    return names[info.param];
}

class ScreenMethodTest : public ConsoleTest, public ::testing::WithParamInterface<int16_t> {
protected:
    // Selects the method under test before each body runs, so the bodies can write at once from
    // the top left corner.
    void SetUp() override { start(GetParam()); }
};

TEST_P(ScreenMethodTest, WritesLandInTheSameCellsWithTheSameAttributes) {
    // \f switches to highlight and \t back to normal, and neither takes a cell. The eleven visible
    // characters therefore read as five normal, one highlighted (column 5, the R) and five normal.
    scr_puts("^R - \fR\tedraw", true);
    scr_newline(true);
    // A field is cut or padded to exactly its width: "abcde" in 3 becomes "abc", "xy" in 5 becomes
    // "xy" and three blanks. The bars make the padding visible, since row_trim drops trailing
    // blanks.
    scr_field(3, "abcde", true);
    scr_putc('|', true);
    scr_field(5, "xy", true);
    scr_putc('|', true);
    scr_newline(true);
    scr_int(42, -5, true);
    scr_putc('|', true);
    scr_int(42, 5, true);
    scr_putc('|', true);
    // A number wider than its field is written in full, so 123456 in width 3 still takes and
    // returns 6.
    EXPECT_EQ(scr_long(123456, 3, true), 6);
    scr_goto(10, 3, true);
    scr_puts_hl("HL");
    // Only the text of a highlighted field is highlighted, not its padding. From column 10 that
    // gives HL and ab as four h, then four blanks and the bar as five n.
    scr_field_hl(6, "ab");
    scr_putc('|', true);
    scr_goto(0, 4, true);
    scr_puts("0123456789", true);
    scr_goto(3, 4, true);
    // Blanking clears columns 3 to 6 but leaves the cursor at 3, which is why the X lands there
    // and the row ends as "012X   789".
    scr_blank(4, true);
    EXPECT_EQ(cursor_col(), 3);
    scr_puts("X", true);
    scr_goto(5, 5, true);
    scr_puts("abcdefgh", true);
    scr_goto(7, 5, true);
    scr_clear_eol(true);
    scr_goto(0, 6, true);
    scr_puts("abc", true);
    // Skipping moves the cursor without erasing. After "abc" it goes from 3 to 5, the d leaves it
    // at 6, and -3 brings it back to 3 for the Z: "abcZ d".
    scr_skip(2, true);
    scr_puts("d", true);
    scr_skip(-3, true);
    scr_puts("Z", true);
    // The cursor stands in the middle of row 6, so the message takes row 7. With no wait it adds
    // no key prompt and leaves the cursor right after its text, at column 4.
    show_msg("note", MSG_NO_WAIT);

    EXPECT_EQ(fake.row_trim(0), "^R - Redraw");
    EXPECT_EQ(attr_classes(0, 0, 11), "nnnnnhnnnnn");
    EXPECT_EQ(fake.row_trim(1), "abc|xy   |");
    EXPECT_EQ(fake.row_trim(2), "42   |   42|123456");
    EXPECT_EQ(fake.row_trim(3), "          HLab    |");
    EXPECT_EQ(attr_classes(3, 10, 19), "hhhhnnnnn");
    EXPECT_EQ(fake.row_trim(4), "012X   789");
    EXPECT_EQ(fake.row_trim(5), "     ab");
    EXPECT_EQ(fake.row_trim(6), "abcZ d");
    EXPECT_EQ(fake.row_trim(7), "note");
    EXPECT_EQ(attr_classes(7, 0, 5), "hhhhn");
    EXPECT_EQ(cursor_row(), 7);
    EXPECT_EQ(cursor_col(), 4);
    EXPECT_EQ(fake.bells(), 1);
    // The current class is back to normal after every highlighted write.
    EXPECT_EQ(screen.attr_class, 0);
    if (GetParam() == METHOD_DOS) {
        // The terminal behind the DOS method keeps its own attribute, so it has to be back to
        // normal as well as the class held in screen.
        EXPECT_EQ(fake.ansi().attr(), 0x07);
    }
}

TEST_P(ScreenMethodTest, OverlongWriteScrollsPerRowAndStaysOnTheGrid) {
    std::string text;
    // The characters run from '!' to 'z', with no blank or control code among them, so trimming a
    // row cannot hide a lost character.
    for (int i = 0; i < 300; ++i) text += static_cast<char>('!' + i % 90);
    scr_goto(0, 24, true);
    scr_puts(text.c_str(), true);
    // 300 characters from the start of the last row fill three rows of 80 and leave 60. After
    // three scrolls, characters 160 to 239 are on row 23 and 240 to 299 on row 24, with the cursor
    // at column 60.
    EXPECT_EQ(fake.row_text(23), text.substr(160, 80));
    EXPECT_EQ(fake.row_trim(24), text.substr(240));
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(cursor_col(), 60);
}

TEST_P(ScreenMethodTest, NewlineOnTheLastRowScrollsOnce) {
    for (int r = 0; r < 25; ++r) {
        scr_goto(0, r, true);
        scr_puts(("row " + std::to_string(r)).c_str(), true);
    }
    // A single scroll moves each label up one row: "row 1" reaches the top and "row 24" goes to
    // row 23, leaving the last row free.
    scr_newline(true);
    scr_puts("next", true);
    EXPECT_EQ(fake.row_trim(0), "row 1");
    EXPECT_EQ(fake.row_trim(23), "row 24");
    EXPECT_EQ(fake.row_trim(24), "next");
}

TEST_P(ScreenMethodTest, FieldAfterAPromptLineOnTheLastRowGoesBelowIt) {
    scr_goto(0, 24, true);
    // The line's own newline already scrolls once and puts the prompt on row 23. It is expected on
    // row 22 in the end, with the name below it, so one more scroll happens during getname.
    scr_line("Enter name:", true);
    keys("abc\r");
    auto name = getname(8, false, nullptr);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "abc");
    EXPECT_EQ(fake.row_trim(22), "Enter name:");
    EXPECT_EQ(fake.row_trim(23), "abc");
    EXPECT_EQ(fake.row_trim(24), "");
}

TEST_P(ScreenMethodTest, GotoBeyondTheLastRowTakesTheLastRow) {
    // Only the row is limited; the column is kept as given.
    scr_goto(3, 99, true);
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(cursor_col(), 3);
    scr_puts("x", true);
    EXPECT_EQ(fake.cell(24, 3).ch, 'x');
    if (GetParam() == METHOD_DOS) {
        // ANSI positions count from 1, so row 24, column 3 is sent as 25;4.
        EXPECT_NE(fake.con_output().find("\033[25;4H"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ScreenMethodTest,
                         ::testing::Values(METHOD_DOS, METHOD_MDA, METHOD_CGA, METHOD_EGA, METHOD_VGA), method_name);

// --- Scrolling ---------------------------------------------------------------

void fill_rows() {
    // Gives each row its own label, so that a later scroll shows as a shift of known size. The
    // labels are short enough not to scroll, and the cursor ends on the last row.
    for (int r = 0; r < 25; ++r) {
        scr_goto(0, r, true);
        scr_puts(("row " + std::to_string(r)).c_str(), true);
    }
}

TEST_F(ScreenTest, ScrollKeepsRowsAboveScrollTopAndTheMenu) {
    fill_rows();
    screen.scroll_top = 5;
    screen.menu_shown = true;
    scr_goto(78, 24, true);
    // From column 78 the x and y fill the row and the z needs a new one, which forces one scroll.
    // Rows 0 to 4 lie above scroll_top and stay; "row 5" is dropped and "row 6" takes its place.
    // The menu is not moved, so menu_shown stays set.
    scr_puts("xyz", true);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(fake.row_trim(r), "row " + std::to_string(r));
    EXPECT_EQ(fake.row_trim(5), "row 6");
    EXPECT_EQ(fake.row_text(23).substr(0, 6), "row 24");
    EXPECT_EQ(fake.row_text(23).substr(78), "xy");
    EXPECT_EQ(fake.row_trim(24), "z");
    EXPECT_TRUE(screen.menu_shown);
}

TEST_F(ScreenTest, WholeScreenScrollClearsMenuShown) {
    fill_rows();
    screen.menu_shown = true;
    scr_goto(78, 24, true);
    // The same overflow without a raised scroll_top moves row 0 too, so a menu there is no longer
    // intact and the flag must drop.
    scr_puts("xyz", true);
    EXPECT_EQ(fake.row_trim(0), "row 1");
    EXPECT_FALSE(screen.menu_shown);
}

TEST_F(ScreenTest, DosMethodScrollAlwaysClearsMenuShown) {
    start(METHOD_DOS);
    fill_rows();
    // The same scroll_top that protects the menu in the direct-method test above does not keep the
    // flag here.
    screen.scroll_top = 5;
    screen.menu_shown = true;
    scr_goto(78, 24, true);
    scr_puts("xyz", true);
    EXPECT_FALSE(screen.menu_shown);
    EXPECT_EQ(fake.row_trim(24), "z");
}

TEST_F(ScreenTest, ControlCharactersCountTowardsTheScroll) {
    struct Case {
        const char* text;
        int text_row;  // where "abcdefgh" ends up
    };
    // The scroll decision counts characters of the string, not cells. From column 70 the ten
    // characters with \f\t reach 80 and scroll the text to row 23, although only eight are
    // visible; the plain eight end at 78 and stay on row 24.
    for (const Case& c : {Case{"abcdefgh\f\t", 23}, Case{"abcdefgh", 24}}) {
        start(METHOD_VGA);
        scr_goto(70, 24, true);
        scr_puts(c.text, true);
        EXPECT_EQ(fake.row_text(c.text_row).substr(70, 8), "abcdefgh") << c.text;
    }
}

TEST_F(ScreenTest, CursorBeyondTheWidthOnTheLastRowNeverWritesOffTheGrid) {
    // Column 200 on the last row is position 24 * 80 + 200 = 2120, past the 2000 cells of the
    // grid. The text is still expected at the start of the last row.
    scr_goto(200, 24, true);
    scr_puts("AB", true);
    EXPECT_EQ(fake.row_trim(24), "AB");
    scr_goto(5000, 24, true);
    scr_field(300, "long", true);
    scr_field_hl(90, "x");
    scr_skip(100, true);
    scr_bar(500);
    scr_blank(9999, true);
    scr_clear_eol(true);
    // 2000, one past the last cell, is the highest position the cursor may hold after all these
    // calls.
    EXPECT_LE(screen.cursor, 25 * 80);
}

TEST_F(ScreenTest, VideoMemoryOfAnotherSizeIsOnlyWrittenInside) {
    // The grid shrank behind the writer's back (settings not yet applied).
    fake.video_resize(10, 40);
    fill_rows();
    scr_goto(78, 24, true);
    // The writer still works with 25 rows of 80. The scroll must move the ten rows that exist,
    // "row 1" to the top and "row 9" to row 8, while the rest falls outside.
    scr_puts("xyz", true);  // scrolls
    scr_clear_eol(true);
    scr_bar(100);
    EXPECT_EQ(fake.row_trim(0), "row 1");
    EXPECT_EQ(fake.row_trim(8), "row 9");
    scr_clear(true);
    // Finding nothing but line breaks in the grid's text means that all rows are empty.
    EXPECT_EQ(fake.screen_text().find_first_not_of('\n'), std::string::npos);
}

// --- Report stream -------------------------------------------------------------

TEST_F(ScreenTest, ReportStreamGetsPlainTextAndTheCursorStays) {
    // Puts the screen cursor at a known place, so the checks at the end can tell that report
    // output did not move it.
    scr_goto(7, 3, true);
    scr_puts("a\fb\tc", false);
    scr_field(5, "ab", false);
    scr_field(2, "abcd", false);
    scr_int(42, -5, false);
    scr_long(-7, 4, false);
    scr_skip(3, false);
    scr_skip(-2, false);
    scr_putc('!', false);
    scr_newline(false);
    scr_clear(false);
    scr_goto(0, 0, false);
    // The codes \f and \t pass through unchanged, fields and numbers are padded as on the screen,
    // and a skip of 3 becomes three blanks. A backward skip, a clear and a goto add nothing.
    EXPECT_EQ(report_capture(), "a\fb\tcab   ab42     -7   !\n");
    EXPECT_EQ(cursor_row(), 3);
    EXPECT_EQ(cursor_col(), 7);
    EXPECT_EQ(fake.screen_text().find_first_not_of('\n'), std::string::npos);
}

TEST_F(ScreenTest, InstalledSinkReplacesTheCapture) {
    // Static, so the lambda can reach it without a capture. It outlives the test body and is
    // cleared first for that reason.
    static std::string seen;
    seen.clear();
    set_report_sink([](const char* text, size_t length) { seen.append(text, length); });
    scr_line("x", false);
    EXPECT_EQ(seen, "x\n");
    EXPECT_EQ(report_capture(), "");
    // A null sink brings the built-in capture back; it holds only "y" because "x" went to the sink
    // alone.
    set_report_sink(nullptr);
    scr_puts("y", false);
    EXPECT_EQ(report_capture(), "y");
}

// --- Numbers and fields ---------------------------------------------------------

TEST_F(ScreenTest, NumberWidths) {
    // One table serves both number routines: value is wide enough for either, and is_long picks
    // the call. A negative width aligns left, a positive one right. The return value counts the
    // number's own characters without padding, so -5 in width 4 returns 2.
    struct Case {
        long value;
        int width;
        bool is_long;
        const char* shown;
        int returned;
    };
    const Case cases[] = {
        {42, -5, false, "42   |", 2},
        {42, 5, false, "   42|", 2},
        {-42, 2, false, "-42|", 3},
        {-32768, 0, false, "-32768|", 6},
        {123456, 3, true, "123456|", 6},
        {-5, 4, true, "  -5|", 2},
        {2147483647, 12, true, "  2147483647|", 10},
    };
    for (const Case& c : cases) {
        scr_clear(true);
        int n = c.is_long ? scr_long(static_cast<int32_t>(c.value), c.width, true)
                          : scr_int(static_cast<int16_t>(c.value), c.width, true);
        scr_putc('|', true);
        EXPECT_EQ(fake.row_trim(0), c.shown) << c.value << " " << c.width;
        EXPECT_EQ(n, c.returned) << c.value;
    }
}

TEST_F(ScreenTest, FieldLeavesTheCursorAfterItsWidth) {
    for (int16_t method : {METHOD_DOS, METHOD_VGA}) {
        start(method);
        scr_field(3, "abcde", true);
        EXPECT_EQ(cursor_col(), 3);
        // Widths of zero and below write nothing and leave the cursor at 3, so the next field of 5
        // ends at 8.
        scr_field(0, "zz", true);
        scr_field(-2, "zz", true);
        EXPECT_EQ(cursor_col(), 3);
        scr_field(5, "xy", true);
        EXPECT_EQ(cursor_col(), 8);
        EXPECT_EQ(fake.row_trim(0), "abcxy");
    }
}

// --- Attributes, modes and the adapter -------------------------------------------

TEST_F(ScreenTest, AttributeOfClassFromColourSettings) {
    // The triple is flags, foreground, background, with colours in ANSI order, where red is 1 and
    // blue 4; the attribute byte swaps those two. Here blink gives 0x80, blue 0x10, bold 0x08 and
    // yellow 6, together 0x9E.
    settings.colours[COLOUR_NORMAL] = {3, 3, 4};  // bold+blink yellow on blue
    settings.colours[COLOUR_HIGHLIGHT] = {2, 1, 0};
    settings.colours[COLOUR_STATUS] = {0, 6, 7};
    settings.colours[COLOUR_BAR] = {0, 12, 9};  // out of range colour numbers stay in the table
    EXPECT_EQ(attr_of_class(0), 0x9E);
    EXPECT_EQ(attr_of_class(1), 0x84);
    EXPECT_EQ(attr_of_class(2), 0x73);
    // 12 and 9 give the same bits as 4 and 1: foreground 1 and background 4, hence 0x41.
    EXPECT_EQ(attr_of_class(3), 0x41);
    apply_colours(0);
    EXPECT_EQ(screen.attr, 0x9E);
    // A fill cell is the attribute in the high byte and a blank, 0x20, in the low one.
    EXPECT_EQ(screen.fill_cell, 0x9E20);
}

TEST_F(ScreenTest, DosMethodSendsTheClassSequence) {
    start(METHOD_DOS);
    // Remembering the output length isolates the bytes sent by the next call.
    size_t before = fake.con_output().size();
    set_attr(COLOUR_HIGHLIGHT);
    EXPECT_EQ(fake.con_output().substr(before), "\033[0;1;1;37;40;50m");
    EXPECT_EQ(fake.ansi().attr(), 0x0f);
    settings.colours[COLOUR_STATUS] = {3, 2, 6};
    settings.colours[COLOUR_BORDER] = {0, 4, 0};
    before = fake.con_output().size();
    set_attr(COLOUR_STATUS);
    // Foreground 2 is sent as 32, background 6 as 46, and the border's own colour 4 as 54, so a
    // change of COLOUR_BORDER shows up in the sequences of other classes.
    EXPECT_EQ(fake.con_output().substr(before), "\033[0;1;5;32;46;54m");
}

TEST_F(ScreenTest, DisplaySetupTakesTheMethodFromTheEnvironment) {
    struct Case {
        const char* taldisp;  // nullptr: unset
        int16_t method;
        uint16_t seg;
    };
    const Case cases[] = {{nullptr, METHOD_DOS, 0},     {"cga", METHOD_CGA, 0xB800}, {"E", METHOD_EGA, 0xB800},
                          {"mono", METHOD_MDA, 0xB000}, {"v", METHOD_VGA, 0xB800},   {"x", METHOD_DOS, 0},
                          {"", METHOD_DOS, 0}};
    for (const Case& c : cases) {
        reset_screen();
        if (c.taldisp)
            fake.set_env("TALDISP", c.taldisp);
        else
            fake.unset_env("TALDISP");
        // -1 leaves the choice to display_setup, which writes the chosen method back through the
        // pointer. An unset, empty or unknown TALDISP gives the DOS method with segment 0, as it
        // writes to no video memory.
        int16_t method = -1;
        display_setup(&method);
        EXPECT_EQ(method, c.method) << (c.taldisp ? c.taldisp : "unset");
        EXPECT_EQ(screen.method, c.method);
        EXPECT_EQ(screen.startup_method, c.method);
        EXPECT_EQ(screen.startup_seg, c.seg);
        EXPECT_EQ(screen.video_seg, c.seg);
        EXPECT_EQ(settings.screen_method, static_cast<uint16_t>(c.method));
    }
}

TEST_F(ScreenTest, DisplaySetupResizesTheGridAndProgramsTheAdapter) {
    settings.screen_height = 43;
    settings.screen_width = 132;
    settings.size_via_bios = 1;
    settings.size_video_ax = 0x1112;
    int16_t method = METHOD_VGA;
    display_setup(&method);
    EXPECT_EQ(fake.grid().rows, 43);
    EXPECT_EQ(fake.grid().cols, 132);
    EXPECT_EQ(screen.rows, 43);
    EXPECT_EQ(screen.centre_col, 66);
    ASSERT_EQ(fake.bios_calls().size(), 2u);
    EXPECT_EQ(fake.bios_calls()[0].first, 2);
    // The mode call comes first and the size call second, with the AX value taken from the
    // settings.
    EXPECT_EQ(fake.bios_calls()[1].first, 0x1112);
    // Writes the last two cells of row 41, columns 130 and 131, and then row 42, to show that the
    // new size is used for both addressing and limits.
    scr_goto(130, 41, true);
    scr_puts("ab", true);
    EXPECT_EQ(fake.cell(41, 131).ch, 'b');
    scr_goto(0, 42, true);
    scr_puts("cd", true);
    EXPECT_EQ(fake.row_trim(42), "cd");

    // DOS: the screen mode sequence; colour gives mode 3.
    settings.use_color = 1;
    settings.size_via_bios = 0;
    method = METHOD_DOS;
    display_setup(&method);
    EXPECT_EQ(fake.ansi().mode(), 3);
    EXPECT_TRUE(fake.ansi().mode_set());
}

TEST_F(ScreenTest, CgaAndEgaBorderPorts) {
    settings.use_color = 1;
    settings.colours[COLOUR_BORDER] = {0, 1, 2};  // red on green
    int16_t method = METHOD_CGA;
    display_setup(&method);
    EXPECT_EQ(screen.cga_on, 0x29);
    auto writes = fake.port_writes();
    ASSERT_GE(writes.size(), 2u);
    // Setup makes other port writes too, so only the last two are compared: the colour port first,
    // then the mode port with the value kept in screen.cga_on.
    EXPECT_EQ(writes[writes.size() - 2], (std::pair<uint16_t, uint8_t>{0x3D9, 0x24 + 0x30}));
    EXPECT_EQ(writes.back(), (std::pair<uint16_t, uint8_t>{0x3D8, 0x29}));

    method = METHOD_EGA;
    display_setup(&method);
    writes = fake.port_writes();
    // Port 0x3C0 takes a register index and then its value at the same address, so the order of
    // the pair matters. Red becomes 4 in adapter order and green stays 2, giving 4 + 8 * 2.
    EXPECT_EQ(writes[writes.size() - 2], (std::pair<uint16_t, uint8_t>{0x3C0, 0x31}));
    EXPECT_EQ(writes.back(), (std::pair<uint16_t, uint8_t>{0x3C0, 4 + 8 * 2}));
}

TEST_F(ScreenTest, SnowSuppressionSwitchesTheDisplayAroundBlockWrites) {
    settings.cga_snow = 1;
    int16_t method = METHOD_CGA;
    display_setup(&method);
    size_t before = fake.port_writes().size();
    scr_clear(true);
    auto writes = fake.port_writes();
    // Exactly two writes belong to the whole clear: display off before the block, on again after
    // it, not a pair for each row.
    ASSERT_EQ(writes.size(), before + 2);
    EXPECT_EQ(writes[before], (std::pair<uint16_t, uint8_t>{0x3D8, 0x01}));
    EXPECT_EQ(writes[before + 1], (std::pair<uint16_t, uint8_t>{0x3D8, 0x2D}));
    scr_puts("ok", true);
    EXPECT_EQ(fake.row_trim(0), "ok");
}

TEST_F(ScreenTest, HardwareCursorFollowsInDirectMethodsOnly) {
    scr_goto(5, 3, true);
    scr_cursor(1);
    ASSERT_FALSE(fake.cursor_sets().empty());
    // The recorded pair is row then column, the reverse of scr_goto's arguments.
    EXPECT_EQ(fake.cursor_sets().back(), (std::pair<int, int>{3, 5}));
    size_t count = fake.cursor_sets().size();
    scr_cursor(0);
    EXPECT_EQ(fake.cursor_sets().size(), count);

    start(METHOD_DOS);
    count = fake.cursor_sets().size();
    scr_goto(5, 3, true);
    scr_cursor(1);
    scr_puts("x", true);
    // Under the DOS method the terminal moves its own cursor, so no hardware positioning may be
    // recorded, even with the cursor switched on.
    EXPECT_EQ(fake.cursor_sets().size(), count);
}

TEST_F(ScreenTest, ConsoleModeSetsTheRawBit) {
    console_mode(1);
    EXPECT_TRUE(fake.dev_info_sets().empty());  // raw mode setting off

    settings.raw_mode = 1;
    console_mode(2);  // nothing saved yet
    EXPECT_TRUE(fake.dev_info_sets().empty());
    console_mode(1);
    console_mode(0);
    console_mode(2);
    ASSERT_EQ(fake.dev_info_sets().size(), 3u);
    // Mode 1 sets bit 0x20 on the device word, 0xD3 to 0xF3; mode 0 clears it; mode 2 puts back
    // the word as it was before raw mode went on.
    EXPECT_EQ(fake.dev_info_sets()[0], 0xF3);
    EXPECT_EQ(fake.dev_info_sets()[1] & 0x20, 0);
    EXPECT_EQ(fake.dev_info_sets()[2], 0xD3);
}

TEST_F(ScreenTest, ConsoleModeFailuresAreTold) {
    settings.raw_mode = 1;
    fake.fail_dev_info_get(5);
    // Both failure messages wait for a key, so one is queued before each call. A failed read must
    // also stop before anything is written to the device.
    keys("x");
    console_mode(1);
    EXPECT_GE(fake.find_row("Error getting raw/cooked mode - hit any key"), 0);
    EXPECT_TRUE(fake.dev_info_sets().empty());

    // The read has to work again, or the call would not get as far as the failing write.
    fake.fail_dev_info_get(0);
    fake.fail_dev_info_set(5);
    keys("x");
    console_mode(1);
    EXPECT_GE(fake.find_row("Error setting raw/cooked mode - hit any key"), 0);
}

// --- Clearing, blanking, the bar -------------------------------------------------

TEST_F(ScreenTest, ClearResetsTheMessageAndMenuState) {
    scr_puts("junk", true);
    // These fields are made nonzero first, so the zeros below can only come from the clear.
    screen.next_line = 9;
    screen.menu_bottom = 4;
    screen.scroll_top = 4;
    screen.below_menu = screen.menu_shown = true;
    scr_clear(true);
    EXPECT_EQ(fake.row_trim(0), "");
    EXPECT_EQ(screen.cursor, 0);
    EXPECT_EQ(screen.next_line + screen.menu_bottom + screen.scroll_top, 0);
    EXPECT_FALSE(screen.below_menu || screen.menu_shown);
}

TEST_F(ScreenTest, ClearLinesStopsAtTheLastRow) {
    for (int16_t method : {METHOD_VGA, METHOD_DOS}) {
        start(method);
        fill_rows();
        // 30 runs past the grid. Clearing has to end at row 24 without a scroll, which would have
        // moved "row 1" off its place, and the cursor goes to the start of the first cleared row.
        scr_clear_lines(2, 30);
        EXPECT_EQ(fake.row_trim(1), "row 1");
        for (int r = 2; r < 25; ++r) EXPECT_EQ(fake.row_trim(r), "") << r;
        EXPECT_EQ(cursor_row(), 2);
        EXPECT_EQ(cursor_col(), 0);
    }
}

TEST_F(ScreenTest, BlankAcrossRowEndsInTheDosMethodDoesNotScroll) {
    start(METHOD_DOS);
    fill_rows();
    scr_goto(2, 24, true);
    // Only 78 cells remain from column 2 to the end of the grid. The excess is dropped, row 0
    // stays, and the cursor returns to column 2, so the X follows the remaining "ro".
    scr_blank(200, true);
    EXPECT_EQ(fake.row_trim(0), "row 0");
    EXPECT_EQ(fake.row_trim(24), "ro");
    EXPECT_EQ(cursor_col(), 2);
    scr_puts("X", true);
    EXPECT_EQ(fake.row_trim(24), "roX");
}

TEST_F(ScreenTest, BarPaintsTheSelectorAttributeOnly) {
    scr_goto(0, 2, true);
    scr_puts("hello", true);
    scr_goto(1, 2, true);
    // Recolours columns 1 to 3 under the text and leaves the cursor where it was; a length of 0
    // still paints one cell.
    scr_bar(3);
    EXPECT_EQ(fake.row_trim(2), "hello");
    EXPECT_EQ(attr_classes(2, 0, 5), "nbbbn");
    EXPECT_EQ(cursor_col(), 1);
    scr_goto(0, 3, true);
    scr_bar(0);
    EXPECT_EQ(attr_classes(3, 0, 2), "bn");

    start(METHOD_DOS);
    scr_puts("hello", true);
    scr_goto(1, 0, true);
    scr_bar(3);
    // The DOS method paints no bar, so the attributes stay normal.
    EXPECT_EQ(attr_classes(0, 0, 5), "nnnnn");
}

TEST_F(ScreenTest, SkipBackInTheDosMethodWritesBackspaces) {
    start(METHOD_DOS);
    scr_puts("abcd", true);
    size_t before = fake.con_output().size();
    scr_skip(-2, true);
    EXPECT_EQ(fake.con_output().substr(before), "\b\b");
    EXPECT_EQ(cursor_col(), 2);
    // The position the program keeps and the terminal's own cursor have to agree, or the next
    // write would land elsewhere.
    EXPECT_EQ(fake.cursor_col(), 2);
}

// --- Messages ----------------------------------------------------------------------

TEST_F(ScreenTest, ShowMsgFlags) {
    // 5: bottom row, beep, no wait.
    keys("k");
    // The queued k must survive this call, since it is what the waiting message after it returns.
    EXPECT_EQ(show_msg("status text", MSG_STATUS | MSG_NO_WAIT), 0);
    EXPECT_EQ(fake.row_trim(24), "status text");
    EXPECT_EQ(attr_classes(24, 0, 11), std::string(11, 'h'));
    EXPECT_EQ(fake.bells(), 1);
    EXPECT_EQ(fake.keys_pending(), 1u);
    EXPECT_TRUE(screen.below_menu);

    // 1: waits and returns the key.
    EXPECT_EQ(show_msg("ask", MSG_STATUS), 'k');
    EXPECT_EQ(fake.row_trim(24), "ask - hit any key");
    EXPECT_EQ(fake.bells(), 2);

    // 2: no beep, waits, then a new line.
    scr_clear(true);
    keys("z");
    // This call waits and uses up the z, yet returns 0; in contrast to the status message above,
    // the key is not handed back.
    EXPECT_EQ(show_msg("quiet", MSG_NO_BEEP), 0);
    EXPECT_EQ(fake.row_trim(0), "quiet - hit any key");
    EXPECT_EQ(fake.bells(), 2);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_EQ(cursor_row(), 1);
    EXPECT_FALSE(abort_flag);

    // 8: at the cursor.
    scr_goto(10, 5, true);
    show_msg("here", MSG_AT_CURSOR | MSG_NO_WAIT | MSG_NO_BEEP);
    EXPECT_EQ(fake.row_trim(5), "          here");

    // Ctrl-C answered to a message sets the abort flag.
    keys("\x03");
    show_msg("stop?", MSG_NO_BEEP);
    EXPECT_TRUE(abort_flag);
}

TEST_F(ScreenTest, MessagesGoOnTheNextFreeLines) {
    scr_puts("prompt: ", true);
    show_msg("one", MSG_NO_WAIT);
    show_msg("two", MSG_NO_WAIT);
    scr_goto(0, 0, true);
    // Messages follow their own next free line, not the cursor: even after the goto to row 0,
    // "three" lands below "two".
    show_msg("three", MSG_NO_WAIT);
    EXPECT_EQ(fake.row_trim(0), "prompt:");
    EXPECT_EQ(fake.row_trim(1), "one");
    EXPECT_EQ(fake.row_trim(2), "two");
    EXPECT_EQ(fake.row_trim(3), "three");
    settings.alarm_off = 1;
    show_msg("silent", MSG_NO_WAIT);
    // Three messages rang the bell; the fourth was silenced by alarm_off.
    EXPECT_EQ(fake.bells(), 3);
}

TEST_F(ScreenTest, MessageClearsTheRestOfItsLine) {
    scr_goto(0, 24, true);
    scr_puts("old status line text", true);
    // "new" is shorter than the old text, so any leftover would show if the rest of the row were
    // not cleared.
    show_msg("new", MSG_STATUS | MSG_NO_WAIT);
    EXPECT_EQ(fake.row_trim(24), "new");
}

// --- Text utilities ------------------------------------------------------------------

TEST_F(ScreenTest, TrimBlanks) {
    // Trailing blanks are cut off in place and the new length is returned: 0 for an all-blank
    // string, while a blank between letters stays.
    char a[] = "name   ";
    EXPECT_EQ(trim_blanks(a), 4);
    EXPECT_STREQ(a, "name");
    char b[] = "   ";
    EXPECT_EQ(trim_blanks(b), 0);
    char c[] = "a b";
    EXPECT_EQ(trim_blanks(c), 3);
}

TEST_F(ScreenTest, CatStringsStopsAtTheLimit) {
    char dest[16] = "ab";
    // The count of 3 includes dest itself, and 6 limits the total length: "ab" and "cd" leave room
    // for only "ef". The result points at the terminating zero, ready for further appending.
    char* end = cat_strings(3, 6, dest, "cd", "efgh");
    EXPECT_STREQ(dest, "abcdef");
    EXPECT_EQ(end, dest + 6);
    char full[16] = "abcdefgh";
    // Text already longer than the limit is neither cut nor extended.
    end = cat_strings(2, 4, full, "xy");
    EXPECT_STREQ(full, "abcdefgh");
    EXPECT_EQ(*end, 0);
    char one[8] = "q";
    EXPECT_EQ(cat_strings(1, 7, one), one + 1);
}

}  // namespace
}  // namespace tal::test
