/*
 * The line editor, the prompts built on it and the line reader are tested here against a fake
 * display, queued keys and files on a drive mapped to a temporary directory. A test queues its
 * keys first, since the calls read them at once, then checks the result, the text on the screen,
 * the bells and often that no key is left. edit_line has a table of cases for its keys and flags;
 * a few tests of its screen output follow. PromptTest adds the mapped drive A: for the routines
 * that look at disks and files. Positions are given to the console routines as column and row,
 * while the fake display is asked by row.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console_fixture.h"

namespace tal::test {
namespace {

namespace fs = std::filesystem;
using platform::dos;

constexpr uint16_t ALT_A = 0x1e00, ALT_B = 0x3000, ALT_C = 0x2e00;

class PromptTest : public ConsoleTest {
protected:
    fs::path dir;

    void SetUp() override {
        ConsoleTest::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place.
        char templ[] = "/tmp/tal_prompts_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // map_drive gives back an empty string when the mapping worked.
        ASSERT_EQ(platform::drives::map_drive('A', dir.string()), "");
    }
    void TearDown() override {
        ConsoleTest::TearDown();
        // After the base class has finished, so the directory is still there while the fixture is
        // taken down.
        fs::remove_all(dir);
    }
    void write_file(const std::string& name, const std::string& bytes) {
        // Binary mode keeps line ends and high bytes exactly as the test wrote them.
        std::ofstream out(dir / name, std::ios::binary);
        out << bytes;
    }
};

// --- edit_line: keys and flags --------------------------------------------------

struct EditCase {
    const char* name;
    const char* text;
    int max_len;
    int flags;
    // The state of insert_mode when the edit starts; false means that typing replaces.
    bool insert;
    std::vector<uint16_t> keys;
    // The key code that edit_line must return, which is the key that ended the edit. KEY_LF comes
    // back as KEY_ENTER.
    uint16_t result;
    const char* final_text;
    int bells;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// 22 characters, more than the eight-character fields it is typed into, so the cut at the end of
// the field shows.
const char* const kMacro22 = "0123456789012345678901";

// An X typed after a move shows where the cursor stopped. Ctrl-Left from the end of "abc def"
// stops at index 3, on the blank, giving "abcXdef"; Ctrl-Right from the start stops at 4, behind
// it, giving "abc Xef". In "ab.,cd" Ctrl-Left lands on the last delimiter of the run, index 3. A
// macro takes only the free space: "abc" in a field of 8 leaves 5, so "01234" is added.
const EditCase kEditCases[] = {
    {"ctrl_left_stops_on_the_blank",
     "abc def",
     20,
     EDIT_CURSOR_AT_END,
     false,
     {KEY_CTRL_LEFT, 'X', KEY_ENTER},
     KEY_ENTER,
     "abcXdef",
     0},
    {"ctrl_left_twice_reaches_the_start",
     "abc def",
     20,
     EDIT_CURSOR_AT_END,
     false,
     {KEY_CTRL_LEFT, KEY_CTRL_LEFT, 'X', KEY_ENTER},
     KEY_ENTER,
     "Xbc def",
     0},
    {"ctrl_right_goes_behind_the_delimiter",
     "abc def",
     20,
     0,
     false,
     {KEY_CTRL_RIGHT, 'X', KEY_ENTER},
     KEY_ENTER,
     "abc Xef",
     0},
    {"ctrl_right_twice_reaches_the_end",
     "abc def",
     20,
     0,
     false,
     {KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, 'X', KEY_ENTER},
     KEY_ENTER,
     "abc defX",
     0},
    {"ctrl_left_skips_delimiter_runs",
     "ab.,cd",
     20,
     EDIT_CURSOR_AT_END,
     false,
     {KEY_CTRL_LEFT, 'X', KEY_ENTER},
     KEY_ENTER,
     "ab.Xcd",
     0},
    {"ctrl_left_from_behind_delimiters",
     "xy abc, ",
     20,
     EDIT_CURSOR_AT_END,
     false,
     {KEY_CTRL_LEFT, 'X', KEY_ENTER},
     KEY_ENTER,
     "xyXabc, ",
     0},
    {"ctrl_right_skips_a_delimiter_run",
     "ab ,.cd",
     20,
     0,
     false,
     {KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, 'X', KEY_ENTER},
     KEY_ENTER,
     "ab ,.cdX",
     0},
    {"form_cursor_keys_move_inside_first",
     "ab",
     20,
     EDIT_FORM | EDIT_CURSOR_AT_END,
     false,
     {KEY_LEFT, KEY_LEFT, KEY_LEFT},
     KEY_LEFT,
     "ab",
     0},
    {"form_right_at_the_end", "ab", 20, EDIT_FORM, false, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, KEY_RIGHT, "ab", 0},
    {"form_end_then_end", "ab", 20, EDIT_FORM, false, {KEY_END, KEY_END}, KEY_END, "ab", 0},
    {"up_and_down_ignored_outside_form", "ab", 20, 0, false, {KEY_UP, KEY_DOWN, KEY_ENTER}, KEY_ENTER, "ab", 0},
    {"home_and_end", "abc", 20, 0, false, {KEY_END, 'X', KEY_HOME, 'Y', KEY_ENTER}, KEY_ENTER, "YbcX", 0},
    {"overtype_replaces", "abc", 10, 0, false, {'X', 'Y', KEY_ENTER}, KEY_ENTER, "XYc", 0},
    {"overtype_appends_at_the_end", "ab", 10, EDIT_CURSOR_AT_END, false, {'c', KEY_ENTER}, KEY_ENTER, "abc", 0},
    {"insert_into_full_field_drops_the_last",
     "ABCDEFGH",
     8,
     0,
     true,
     {KEY_RIGHT, KEY_RIGHT, 'x', KEY_ENTER},
     KEY_ENTER,
     "ABxCDEFG",
     0},
    {"insert_in_the_middle", "abc", 8, 0, true, {KEY_RIGHT, 'x', 'y', KEY_ENTER}, KEY_ENTER, "axybc", 0},
    {"typing_past_a_full_field_beeps",
     "ABCDEFGH",
     8,
     EDIT_CURSOR_AT_END,
     true,
     {'x', KEY_ENTER},
     KEY_ENTER,
     "ABCDEFGH",
     1},
    {"backspace_at_the_start_does_nothing", "ab", 10, 0, false, {KEY_BACKSPACE, KEY_ENTER}, KEY_ENTER, "ab", 0},
    {"backspace_removes_before_the_cursor",
     "abc",
     10,
     EDIT_CURSOR_AT_END,
     false,
     {KEY_BACKSPACE, KEY_BACKSPACE, KEY_ENTER},
     KEY_ENTER,
     "a",
     0},
    {"del_removes_at_the_cursor",
     "abc",
     10,
     0,
     false,
     {KEY_RIGHT, KEY_DEL, KEY_DEL, KEY_DEL, KEY_ENTER},
     KEY_ENTER,
     "a",
     0},
    {"ctrl_end_cuts", "abcdef", 10, 0, false, {KEY_RIGHT, KEY_RIGHT, KEY_CTRL_END, KEY_ENTER}, KEY_ENTER, "ab", 0},
    {"esc_keeps_the_text_typed", "abc", 10, 0, false, {'X', KEY_ESC}, KEY_ESC, "Xbc", 0},
    {"ctrl_r_returns", "abc", 10, 0, false, {KEY_CTRL_R}, KEY_CTRL_R, "abc", 0},
    {"line_feed_is_enter", "", 10, 0, false, {KEY_LF}, KEY_ENTER, "", 0},
    {"control_character_returned", "", 10, 0, false, {KEY_TAB}, KEY_TAB, "", 0},
    {"control_character_ignored_with_0x10",
     "",
     10,
     EDIT_IGNORE_UNUSED,
     false,
     {KEY_TAB, 'a', KEY_ENTER},
     KEY_ENTER,
     "a",
     1},
    {"extended_key_returned", "a", 10, 0, false, {KEY_F1}, KEY_F1, "a", 0},
    {"extended_key_ignored_with_0x10", "a", 10, EDIT_IGNORE_UNUSED, false, {KEY_PGUP, KEY_ENTER}, KEY_ENTER, "a", 1},
    {"upper_case", "", 10, EDIT_UPPER, false, {'a', 'b', '1', KEY_ENTER}, KEY_ENTER, "AB1", 0},
    {"macro_fills_only_the_free_space",
     "abc",
     8,
     EDIT_MACROS | EDIT_CURSOR_AT_END,
     false,
     {ALT_A, KEY_ENTER},
     KEY_ENTER,
     "abc01234",
     0},
    {"macro_appends_at_the_end_whatever_the_cursor",
     "ab",
     8,
     EDIT_MACROS,
     false,
     {ALT_B, 'Z', KEY_ENTER},
     KEY_ENTER,
     "abxyzZ",
     0},
    {"macro_upper_cased", "", 8, EDIT_MACROS | EDIT_UPPER, false, {ALT_B, KEY_ENTER}, KEY_ENTER, "XYZ", 0},
    {"macro_needs_its_flag", "", 8, 0, false, {ALT_A}, ALT_A, "", 0},
    {"empty_macro_beeps_with_0x10",
     "",
     8,
     EDIT_MACROS | EDIT_IGNORE_UNUSED,
     false,
     {ALT_C, KEY_ENTER},
     KEY_ENTER,
     "",
     1},
    {"empty_macro_returned_without_0x10", "", 8, EDIT_MACROS, false, {ALT_C}, ALT_C, "", 0},
    {"extended_keys_end_before_macros_with_0x20",
     "",
     8,
     EDIT_MACROS | EDIT_RETURN_EXTENDED,
     false,
     {ALT_A},
     ALT_A,
     "",
     0},
    {"text_longer_than_the_field_is_cut", "abcdef", 3, 0, false, {KEY_ENTER}, KEY_ENTER, "abc", 0},
};

class EditLineCase : public ConsoleTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineCase, Runs) {
    const EditCase& c = GetParam();
    // Alt-A and Alt-B get a text. Alt-C is left without one for the cases of an empty macro.
    std::strcpy(settings.macros[0], kMacro22);
    std::strcpy(settings.macros[1], "xyz");
    insert_mode = c.insert;
    for (uint16_t k : c.keys) fake.push_key_code(k);
    // Set beforehand, so that the check below also proves that edit_line clears the flag when the
    // edit ends with a key other than Esc.
    escape_flag = true;
    char text[64];
    std::strcpy(text, c.text);
    // Maximum length, then column 5 and row 3.
    uint16_t result = edit_line(c.max_len, 5, 3, text, c.flags);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(text, c.final_text);
    EXPECT_EQ(fake.bells(), c.bells);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_EQ(escape_flag, c.result == KEY_ESC);
    // What is shown is the text (the field is not cleared behind it).
    EXPECT_EQ(fake.row_text(3).substr(5, std::strlen(c.final_text)), c.final_text);
}

INSTANTIATE_TEST_SUITE_P(Keys, EditLineCase, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, FormModeWithAnEmptyTextReturnsEveryMovingKeyAtOnce) {
    // With no text the cursor is at the start and at the end at once, so none of these keys can
    // move inside the field and each one leaves it.
    for (uint16_t k : {KEY_LEFT, KEY_HOME, KEY_RIGHT, KEY_END, KEY_CTRL_LEFT, KEY_CTRL_RIGHT, KEY_UP, KEY_DOWN}) {
        char text[8] = "";
        fake.push_key_code(k);
        EXPECT_EQ(edit_line(6, 0, 0, text, EDIT_FORM), k) << std::hex << k;
    }
    // Outside form mode the same keys at the start do nothing.
    char text[8] = "";
    key_codes({KEY_LEFT, KEY_HOME, KEY_CTRL_LEFT, KEY_ENTER});
    EXPECT_EQ(edit_line(6, 0, 0, text, 0), KEY_ENTER);
}

TEST_F(ConsoleTest, BlankFirstFlagBlanksTheFieldOnTheFirstTypedKey) {
    scr_goto(5, 3, true);
    // Twelve characters, as long as the field, so the whole field must be blanked and not only the
    // cells of the mark.
    scr_puts("(deleted)...", true);
    char text[16] = "";
    // Left and Right come first to show that they do not use up the blanking, which waits for the
    // a.
    key_codes({KEY_LEFT, KEY_RIGHT, 'a', KEY_ENTER});
    edit_line(12, 5, 3, text, EDIT_BLANK_FIRST);
    EXPECT_EQ(fake.row_trim(3), "     a");

    // Cursor keys alone leave it.
    scr_goto(5, 4, true);
    scr_puts("(deleted)", true);
    char other[16] = "";
    key_codes({KEY_LEFT, KEY_HOME, KEY_ESC});
    edit_line(12, 5, 4, other, EDIT_BLANK_FIRST);
    EXPECT_EQ(fake.row_trim(4), "     (deleted)");

    // A text that is not empty counts as touched: nothing is blanked.
    scr_goto(5, 5, true);
    scr_puts("ab......", true);
    char kept[16] = "ab";
    key_codes({'X', KEY_ENTER});
    edit_line(12, 5, 5, kept, EDIT_BLANK_FIRST);
    // Only the X was written; the dots behind the text are still there.
    EXPECT_EQ(fake.row_trim(5), "     Xb......");
}

TEST_F(ConsoleTest, EditLineRewritesTheScreenAsTheTextChanges) {
    std::strcpy(settings.macros[0], kMacro22);
    char text[16] = "abcd";
    // Step by step: Del leaves "bcd", End and Backspace leave "bc", and the macro fills the six
    // free places with "012345".
    key_codes({KEY_DEL, KEY_END, KEY_BACKSPACE, ALT_A, KEY_ENTER});
    edit_line(8, 2, 6, text, EDIT_MACROS);
    EXPECT_STREQ(text, "bc012345");
    EXPECT_EQ(fake.row_trim(6), "  bc012345");
    EXPECT_EQ(cursor_row(), 7);  // Enter started a new line

    char cut[16] = "abcdef";
    key_codes({KEY_RIGHT, KEY_CTRL_END, KEY_ESC});
    edit_line(8, 0, 8, cut, 0);
    // Ctrl-End must also blank the cells of the letters it cuts, or "bcdef" would stay on the
    // screen.
    EXPECT_EQ(fake.row_trim(8), "a");
}

TEST_F(ConsoleTest, EditLineAtTheCursorAndTheInsertIndicator) {
    scr_goto(7, 2, true);
    char text[16] = "";
    key_codes({KEY_INS, 'x', KEY_INS, KEY_ENTER});
    // Column -1 means the current cursor position, and the row argument is not used then: the x
    // appears in column 7 of row 2, where scr_goto left the cursor.
    edit_line(5, -1, 0, text, 0);
    EXPECT_EQ(fake.row_trim(2), "       x");
    EXPECT_FALSE(insert_mode);
    // The indicator fills columns 67 to 78 of the bottom row. Ins is pressed twice, so OFF was
    // written over ON and both must be equally long.
    EXPECT_EQ(fake.row_text(24).substr(67, 12), " INSERT OFF ");
    EXPECT_EQ(attr_classes(24, 67, 79), std::string(12, 's'));
    // The indicator has its own attribute, which must not stay in force for later output.
    EXPECT_EQ(screen.attr_class, 0);

    // The two numbers are the column and row where the cursor goes after the indicator is drawn.
    show_insert(true, 3, 1);
    EXPECT_EQ(fake.row_text(24).substr(67, 12), " INSERT  ON ");
    EXPECT_EQ(cursor_row(), 1);
    EXPECT_EQ(cursor_col(), 3);
}

TEST_F(ConsoleTest, InsertCharKeepsTheFieldLength) {
    char a[16] = "ABCDEFGH";
    // Position 2, maximum 8: the text is full, so the H falls off the end.
    insert_char(a, 'x', 2, 8);
    EXPECT_STREQ(a, "ABxCDEFG");
    char b[16] = "AB";
    insert_char(b, 'x', 2, 8);
    EXPECT_STREQ(b, "ABx");
    char c[16] = "ABCD";
    // The position equals the maximum, so there is no place for the character and the text must
    // not grow.
    insert_char(c, 'x', 4, 4);  // no room at the end
    EXPECT_STREQ(c, "ABCD");
}

// --- The prompts ----------------------------------------------------------------------

TEST_F(ConsoleTest, GetnameReturnsTheTypedName) {
    keys("ab\r");
    auto name = getname(8, true, nullptr);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "AB");
    EXPECT_TRUE(screen.below_menu);

    // The default is edited; Enter on it keeps it, cut to max_len.
    keys("\r");
    name = getname(4, false, "default");
    ASSERT_TRUE(name);
    // The default has seven letters and the limit is four.
    EXPECT_EQ(*name, "defa");

    // Empty: nothing.
    keys("\r");
    EXPECT_FALSE(getname(8, false, nullptr));

    // Keys without use beep instead of ending the edit.
    fake.push_key_code(KEY_F1);
    keys("q\r");
    name = getname(8, false, nullptr);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "q");
    // The count covers the whole test, so it also shows that the earlier prompts did not beep.
    EXPECT_EQ(fake.bells(), 1);
}

TEST_F(ConsoleTest, GetnameEscAborts) {
    scr_goto(0, 3, true);
    scr_puts("Name: ", true);
    keys("abc\x1b");
    EXPECT_FALSE(getname(20, false, "x"));
    EXPECT_TRUE(escape_flag);
    // The message follows the field on its row.
    EXPECT_EQ(fake.row_trim(3), "Name: abc*** Command aborted ***");
    EXPECT_EQ(cursor_row(), 4);

    // With fewer than 24 columns left on the row, the message starts a new
    // line first.
    scr_goto(0, 10, true);
    // 60 dots leave 20 columns on the row, too few for the message, which goes to row 11.
    scr_puts(std::string(60, '.').c_str(), true);
    keys("\x1b");
    EXPECT_FALSE(getname(10, false, nullptr));
    EXPECT_EQ(fake.row_trim(11), "*** Command aborted ***");
}

TEST_F(ConsoleTest, GetNumber) {
    struct Case {
        const char* typed;
        int32_t result;
        // Expected in bad_number. An empty answer gives the default without being an error, while
        // an answer with no digits or one out of range gives the default, sets the flag and beeps.
        bool bad;
    };
    // Reading stops at the first character that is no digit, so "  -7x" is -7. The two ends of the
    // 32-bit range are accepted, and 2147483648, one more, is refused.
    const Case cases[] = {
        {"42", 42, false},
        {"  -7x", -7, false},
        {"+12", 12, false},
        {"", 99, false},
        {"abc", 99, true},
        {"-", 99, true},
        {"2147483647", 2147483647, false},
        {"-2147483648", INT32_MIN, false},
        {"2147483648", 99, true},
        {"99999999999", 99, true},
    };
    for (const Case& c : cases) {
        start(METHOD_VGA);
        // The bells are compared as a difference, so earlier cases cannot disturb the count.
        int bells = fake.bells();
        keys(std::string(c.typed) + "\r");
        EXPECT_EQ(get_number(99, 12), c.result) << c.typed;
        EXPECT_EQ(bad_number, c.bad) << c.typed;
        EXPECT_EQ(fake.bells() - bells, c.bad ? 1 : 0) << c.typed;
    }
    // Esc reads what was typed all the same.
    keys("5\x1b");
    EXPECT_EQ(get_number(0, 5), 5);
}

TEST_F(ConsoleTest, GetLetter) {
    struct Case {
        uint8_t default_letter;
        std::vector<uint16_t> keys;
        uint8_t answer;
        // What the prompt echoes, which can differ from the answer: y is shown as typed but
        // returned as Y, and a control character is shown with a caret.
        const char* shown;
    };
    // Enter takes the default and Esc returns 0x1b, though the default stays on the screen. Up and
    // Left are passed over, while F1 ends the prompt with 0. With 0xFF as default nothing is
    // shown, and Enter gives 0xFF back.
    const Case cases[] = {
        {'N', {KEY_ENTER}, 'N', "N"},  {'N', {KEY_ESC}, 0x1b, "N"},
        {'N', {KEY_CTRL_A}, 1, "^A"},  {'N', {KEY_UP, KEY_LEFT, 'y'}, 'Y', "y"},
        {0xFF, {KEY_ENTER}, 0xFF, ""}, {0xFF, {KEY_F1}, 0, "^@"},
        {' ', {'q'}, 'Q', "q"},
    };
    for (const Case& c : cases) {
        start(METHOD_VGA);
        scr_puts("Answer? ", true);
        key_codes(c.keys);
        EXPECT_EQ(get_letter(c.default_letter), c.answer) << c.shown;
        std::string expected = std::string("Answer? ") + c.shown;
        while (expected.back() == ' ') expected.pop_back();
        // The loop above takes off trailing blanks because row_trim does the same; with nothing
        // shown, "Answer? " must become "Answer?".
        EXPECT_EQ(fake.row_trim(0), expected);
        EXPECT_EQ(cursor_row(), 1);
        EXPECT_EQ(fake.keys_pending(), 0u);
    }
}

TEST_F(ConsoleTest, AskYesNo) {
    keys("\r");
    EXPECT_EQ(ask_yes_no(1), 1);
    keys("\r");
    EXPECT_EQ(ask_yes_no(0), 0);
    keys("y");
    EXPECT_EQ(ask_yes_no(0), 1);

    scr_clear(true);
    scr_puts("Sure? ", true);
    // Enter and Esc are both refused when the default is 2, so the reminder appears twice, on rows
    // 2 and 4, and the n answers the second. The hex escape ends before the n, which is no hex
    // digit.
    keys("\r\x1bn");
    EXPECT_EQ(ask_yes_no(2), 0);
    EXPECT_EQ(fake.row_trim(0), "Sure?");
    EXPECT_EQ(fake.row_trim(2), "Y or N answer required:");
    EXPECT_EQ(fake.row_trim(4), "Y or N answer required: n");
}

TEST_F(PromptTest, CheckDriveThatAnswers) {
    // The file does not exist, so the result 0 speaks for the drive alone.
    EXPECT_EQ(check_drive("A:\\SOME\\FILE.TXT"), 0);
    EXPECT_EQ(check_drive("a:"), 0);
    EXPECT_EQ(fake.bells(), 0);
    EXPECT_EQ(fake.screen_text().find_first_not_of('\n'), std::string::npos);
}

TEST_F(PromptTest, CheckDriveRetriesAfterADiskFault) {
    // A handler of the test's own, to see that check_drive puts back the one it found and not a
    // default.
    platform::CritHandler previous = [](int) { return 0; };
    dos().set_crit_handler(previous);
    // Two faults in a row, so two y answers are needed; the third attempt succeeds. Each question
    // beeps once.
    fake.inject_crit(platform::fake_call::disk_free, 2, 2);
    keys("yy");
    EXPECT_EQ(check_drive("A:\\X"), 0);
    EXPECT_EQ(dos().get_crit_handler(), previous);
    int row = fake.find_row("Error reading drive A:, is disk properly inserted?");
    ASSERT_GE(row, 0);
    EXPECT_EQ(fake.row_trim(row + 1), "Hit Y to retry, N to cancel operation: y");
    EXPECT_EQ(fake.bells(), 2);

    fake.inject_crit(platform::fake_call::disk_free, 0x0B);
    keys("n");
    EXPECT_EQ(check_drive("A:"), 1);
    // Cancelling is a second way out and must restore the handler too.
    EXPECT_EQ(dos().get_crit_handler(), previous);
}

TEST_F(PromptTest, CheckDriveRefusesAnInvalidDrive) {
    // Q is a letter with no drive behind it; @ comes just before A in ASCII and tests the lower
    // end of the range.
    for (const char* path : {"Q:\\X.TXT", "@:X"}) {
        start(METHOD_VGA);
        keys(" ");
        EXPECT_EQ(check_drive(path), 1) << path;
        std::string message = std::string("Invalid drive mode letter ") + path[0] + ": - hit any key";
        EXPECT_GE(fake.find_row(message), 0) << path;
        EXPECT_EQ(fake.keys_pending(), 0u);
    }
}

TEST_F(PromptTest, CheckDriveWithoutLetterAsksTheCurrentDrive) {
    // The current drive is C:; a fault there makes the question name it.
    ASSERT_EQ(dos().current_drive(), 2);
    fake.inject_crit(platform::fake_call::disk_free, 2);
    keys("n");
    EXPECT_EQ(check_drive("NAME.TXT"), 1);
    EXPECT_GE(fake.find_row("Error reading drive C:, is disk properly inserted?"), 0);
}

TEST_F(PromptTest, BlankInName) {
    // An array and not a literal, because blank_in_name cuts trailing blanks in place, as the
    // second name shows.
    char inside[] = "MY FILE.TXT";
    keys("x");
    EXPECT_EQ(blank_in_name(inside), 1);
    EXPECT_GE(fake.find_row("You don't really want a blank in the middle"), 0);
    EXPECT_GE(fake.find_row("of the file name do you? - hit any key"), 0);
    EXPECT_EQ(fake.bells(), 0);

    char trailing[] = "FILE.TXT   ";
    // No key is queued for this call: blanks at the end are removed without a message.
    EXPECT_EQ(blank_in_name(trailing), 0);
    EXPECT_STREQ(trailing, "FILE.TXT");
}

TEST_F(PromptTest, ConfirmOverwrite) {
    write_file("OLD.TXT", "x");
    char old_name[] = "A:\\OLD.TXT";
    keys("n");
    // 1 means do not write, 0 means go ahead.
    EXPECT_EQ(confirm_overwrite(old_name), 1);
    EXPECT_GE(fake.find_row("File A:\\OLD.TXT already exists, OK to overwrite it (Y/N)? n"), 0);
    keys("y");
    EXPECT_EQ(confirm_overwrite(old_name), 0);

    char new_name[] = "A:\\NEW.TXT  ";
    // No such file, so no question is asked and no key is needed. The trailing blanks are gone
    // afterwards.
    EXPECT_EQ(confirm_overwrite(new_name), 0);
    EXPECT_STREQ(new_name, "A:\\NEW.TXT");

    // Refused before any disk access: Q: would be an invalid drive and wait
    // for a second key.
    char blank_name[] = "Q:\\MY FILE";
    keys("x");
    EXPECT_EQ(confirm_overwrite(blank_name), 1);
    // Must be checked before the next call, which puts that very message on the screen.
    EXPECT_EQ(fake.find_row("Invalid drive"), -1);
    char bad_drive[] = "Q:\\FILE";
    keys("x");
    EXPECT_EQ(confirm_overwrite(bad_drive), 1);
    EXPECT_GE(fake.find_row("Invalid drive mode letter Q:"), 0);
}

// --- read_line ----------------------------------------------------------------------------

TEST_F(PromptTest, ReadLineSplitsAtLineFeeds) {
    write_file("LINES.TXT", "first\r\n\nthird line\nlast without end");
    int h = dos().file_open("A:\\LINES.TXT", platform::OpenMode::read);
    ASSERT_GE(h, 0);
    char buf[40];
    ASSERT_NE(read_line(buf, sizeof buf, h, false), nullptr);
    EXPECT_STREQ(buf, "first\r");  // carriage returns are kept
    ASSERT_EQ(read_line(buf, sizeof buf, h, false), buf);
    EXPECT_STREQ(buf, "");
    ASSERT_NE(read_line(buf, sizeof buf, h, false), nullptr);
    EXPECT_STREQ(buf, "third line");
    // The last line has no line feed. Null is returned for it although its text is in the buffer,
    // so a loop that ends on null does not see that line.
    EXPECT_EQ(read_line(buf, sizeof buf, h, false), nullptr);
    EXPECT_STREQ(buf, "last without end");  // stored, but not delivered
    EXPECT_EQ(read_line(buf, sizeof buf, h, false), nullptr);
    EXPECT_STREQ(buf, "");
    dos().file_close(h);
}

TEST_F(PromptTest, ReadLineCutsLongLinesAndStripsHighBits) {
    write_file("LONG.TXT", "abcdefgh\nxyz\n\xe1\xe2\n");
    int h = dos().file_open("A:\\LONG.TXT", platform::OpenMode::read);
    ASSERT_GE(h, 0);
    char buf[8];
    // The size passed is 5, not that of the array: four characters and the terminator are stored,
    // the e is read and dropped, and the next call goes on with "fgh".
    ASSERT_NE(read_line(buf, 5, h, false), nullptr);
    EXPECT_STREQ(buf, "abcd");  // at most size - 1 characters; the fifth is lost
    ASSERT_NE(read_line(buf, 5, h, false), nullptr);
    EXPECT_STREQ(buf, "fgh");
    ASSERT_NE(read_line(buf, 5, h, false), nullptr);
    EXPECT_STREQ(buf, "xyz");
    // With the last argument true the top bit is cleared: 0xe1 becomes 0x61, an a, and 0xe2
    // becomes a b.
    ASSERT_NE(read_line(buf, 5, h, true), nullptr);
    EXPECT_STREQ(buf, "ab");
    dos().file_close(h);
}

TEST_F(PromptTest, ReadLineLeavesTheHandleJustAfterTheLine) {
    std::string big;
    for (int i = 0; i < 200; ++i) big += "line " + std::to_string(i) + "\n";
    write_file("MIXED.TXT", big);
    int h = dos().file_open("A:\\MIXED.TXT", platform::OpenMode::read);
    ASSERT_GE(h, 0);
    char buf[80];
    ASSERT_NE(read_line(buf, sizeof buf, h, false), nullptr);
    EXPECT_STREQ(buf, "line 0");
    EXPECT_EQ(dos().file_seek(h, 0, platform::Whence::cur), 7);
    // Zeroed and one byte longer than the read, so the five bytes form a string.
    char raw[6] = {};
    ASSERT_EQ(dos().file_read(h, raw, 5), 5);
    EXPECT_STREQ(raw, "line ");
    ASSERT_NE(read_line(buf, sizeof buf, h, false), nullptr);
    EXPECT_STREQ(buf, "1");
    dos().file_seek(h, static_cast<int64_t>(big.find("line 150")), platform::Whence::set);
    ASSERT_NE(read_line(buf, sizeof buf, h, false), nullptr);
    EXPECT_STREQ(buf, "line 150");
    int lines = 1;
    while (read_line(buf, sizeof buf, h, false)) ++lines;
    EXPECT_EQ(lines, 50);
    dos().file_close(h);
}

// --- The pauses ------------------------------------------------------------------------------

TEST_F(ConsoleTest, ReadyPrinterWaitsOnTheBottomLineAndClearsIt) {
    keys("k");
    ready_printer();
    EXPECT_EQ(fake.keys_pending(), 0u);
    // The prompt must be wiped from the bottom row after the key, with the cursor left at its
    // start.
    EXPECT_EQ(fake.row_trim(24), "");
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(cursor_col(), 0);
    EXPECT_EQ(fake.bells(), 0);
}

TEST_F(ConsoleTest, MorePromptClearsTheScreenAfterTheKey) {
    scr_puts("listing", true);
    keys("k");
    more_prompt();
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_EQ(fake.screen_text().find_first_not_of('\n'), std::string::npos);
    EXPECT_EQ(fake.bells(), 0);
}

TEST_F(ConsoleTest, ReturnPromptReturnsTheKey) {
    fake.push_key_code(KEY_F10);
    // The full code of the key comes back, also for a function key, so the caller can act on it.
    // Unlike the other two pauses, the message stays on the screen.
    EXPECT_EQ(return_prompt(), KEY_F10);
    EXPECT_EQ(fake.row_trim(24), "Hit any key to return to menu...");
    EXPECT_EQ(fake.bells(), 0);
}

}  // namespace
}  // namespace tal::test
