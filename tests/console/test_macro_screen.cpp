/*
 * The keyboard macro screen is run through macros(mode) with queued keys, and the tests compare
 * the table on the fake display, the texts in settings.macros and the number of configuration
 * saves. Mode 2 draws the table alone, and mode 1 adds a loop in which an Alt+letter opens that
 * macro for editing and another key ends the screen. After a change the loop is followed by a save
 * question, so those scripts need one more answer at their end. The save itself goes through
 * save_config_hook, which the fixture points at a counter.
 */
#include <cstring>
#include <string>

#include "console/macro_screen.h"
#include "console_fixture.h"

namespace tal::test {
namespace {

// Alt+letter key codes (PC scan codes).
constexpr uint16_t ALT_A = 0x1e00, ALT_B = 0x3000, ALT_I = 0x1700, ALT_R = 0x1300, ALT_S = 0x1f00, ALT_Z = 0x2c00;

// At namespace scope because count_save takes no argument through which it could reach a fixture.
// SetUp sets it back to zero for each test.
int saves = 0;
int count_save() {
    ++saves;
    return 0;
}

class MacroScreenTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        saves = 0;
        save_config_hook = count_save;
    }
    void TearDown() override {
        // The hook is global and would otherwise still point at the counter after this fixture is
        // gone.
        save_config_hook = nullptr;
        ConsoleTest::TearDown();
    }
    // The text must fit the macro's array, as strcpy checks no length.
    void set_macro(int n, const char* text) { std::strcpy(settings.macros[n], text); }
    // Every macro's text names its letter, so each entry can be found.
    void name_all() {
        for (int n = 0; n < 26; ++n) {
            std::string text = std::string("text ") + static_cast<char>('a' + n);
            set_macro(n, text.c_str());
        }
    }
    // The 22-cell highlighted field at (row, col).
    std::string field(int row, int col) { return fake.row_text(row).substr(static_cast<size_t>(col), 22); }
    static std::string padded(const char* text) {
        std::string s = text;
        // Fills up with blanks, so that a comparison also finds remains of a longer old text.
        s.resize(22, ' ');
        return s;
    }
    // Letters A-I, J-R and S-Z stand in columns 0, 26 and 52, one row each from
    // the first row of the table; the text field starts four cells after.
    void expect_table(int first_row) {
        for (int n = 0; n < 26; ++n) {
            SCOPED_TRACE(static_cast<char>('A' + n));
            // Nine letters to a column: R is 17, so row first_row + 8 and column 26; S is 18 and
            // starts the next column at 52 in the first row.
            int row = first_row + n % 9, col = n / 9 * 26;
            std::string head = std::string(" ") + static_cast<char>('A' + n) + ": ";
            EXPECT_EQ(fake.row_text(row).substr(static_cast<size_t>(col), 4), head);
            std::string text = std::string("text ") + static_cast<char>('a' + n);
            text.resize(22, ' ');
            EXPECT_EQ(fake.row_text(row).substr(static_cast<size_t>(col) + 4, 22), text);
            EXPECT_EQ(attr_classes(row, col, col + 4), "nnnn");
            // The name_all texts all have the length of "text a", so six highlighted cells can be
            // checked for each letter.
            EXPECT_EQ(attr_classes(row, col + 4, col + 4 + static_cast<int>(std::strlen("text a"))), "hhhhhh");
        }
    }
};

TEST_F(MacroScreenTest, TableForTheCommentEditorStartsAtRow14) {
    name_all();
    scr_goto(0, 23, true);
    // Planted in advance: the table takes rows 14 to 22, and row 23 must come out empty.
    scr_puts("old text on row 23", true);
    macros(2);
    expect_table(14);
    EXPECT_EQ(fake.row_trim(13), "");
    EXPECT_EQ(fake.row_trim(23), "") << "the line after the table is cleared";
}

TEST_F(MacroScreenTest, EditingScreenLayout) {
    name_all();
    // A key that is no Alt+letter, so the screen ends without an edit and without a save question.
    keys("x");
    macros(1);
    EXPECT_EQ(fake.row_trim(0), std::string(22, ' ') + "Keyboard macros (with Alt key)");
    // The title is 30 characters long and starts after 22 blanks.
    EXPECT_EQ(attr_classes(0, 22, 52), std::string(30, 'h'));
    expect_table(2);
    EXPECT_EQ(fake.row_trim(12), " Hit Alt+key to be changed, or any other to continue:");
    // Cells 5 to 7 are the word Alt; the end column is not included.
    EXPECT_EQ(attr_classes(12, 5, 8), "hhh");
    EXPECT_EQ(fake.cursor_row(), 12);
    // The prompt fills columns 0 to 52, and one blank follows it.
    EXPECT_EQ(fake.cursor_col(), 54);
}

// Editing one macro rewrites its field in the table where the table put it.
struct EditCase {
    uint16_t key;
    int n;
    // Where the text field starts, that is four cells after the start of the letter's column in a
    // table that begins at row 2. For Z, 25, this is row 2 + 25 % 9 = 9 and column 25 / 9 * 26 + 4
    // = 56.
    int row, col;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << static_cast<char>('A' + c.n); }

class MacroEditTest : public MacroScreenTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(MacroEditTest, RewritesTheFieldOfTheMacro) {
    const EditCase& c = GetParam();
    set_macro(c.n, "old");
    key_codes({c.key});
    keys("new\r");        // overtype: "new" replaces "old"
    key_codes({0x3b00});  // F1 is no macro key: the screen ends
    // Answers the save question, which comes because the text changed. Without it the screen would
    // ask for a key that is not there.
    keys("n");
    macros(1);
    EXPECT_STREQ(settings.macros[c.n], "new");
    EXPECT_EQ(field(c.row, c.col), padded("new"));
    EXPECT_EQ(attr_classes(c.row, c.col, c.col + 3), "hhh");
    EXPECT_EQ(fake.row_trim(13), "");
    EXPECT_EQ(fake.row_trim(14), "Save configuration file (Y/N)? n");
    EXPECT_EQ(saves, 0);
}

INSTANTIATE_TEST_SUITE_P(Letters, MacroEditTest,
                         ::testing::Values(EditCase{ALT_I, 8, 10, 4}, EditCase{ALT_R, 17, 10, 30},
                                           EditCase{ALT_S, 18, 2, 56}, EditCase{ALT_Z, 25, 9, 56}),
                         [](const auto& info) { return std::string(1, static_cast<char>('A' + info.param.n)); });

TEST_F(MacroScreenTest, PromptNamesTheMacroAndOffersItsText) {
    set_macro(0, "abc");
    key_codes({ALT_A});
    // The old text is offered with the cursor on its first letter, so one X turns "abc" into
    // "Xbc".
    keys("X");  // read while the prompt is on the screen: overtypes the first letter
    keys("\r");
    keys("x");
    keys("n");
    macros(1);
    EXPECT_STREQ(settings.macros[0], "Xbc");
}

TEST_F(MacroScreenTest, MacrosExpandInsideTheEdit) {
    set_macro(1, "from b");
    // The second code arrives while macro A is being edited, so it types the text of B there
    // instead of choosing B for the next edit.
    key_codes({ALT_A, ALT_B});
    keys("\r");
    keys("x");
    keys("n");
    macros(1);
    EXPECT_STREQ(settings.macros[0], "from b");
}

TEST_F(MacroScreenTest, EscKeepsTheOldTextAndAsksNothingWhenNothingChanged) {
    set_macro(0, "keep me");
    key_codes({ALT_A});
    keys("zz\x1b");
    keys("x");
    keys("y");  // would answer a save question
    macros(1);
    EXPECT_STREQ(settings.macros[0], "keep me");
    EXPECT_EQ(fake.find_row("Save configuration"), -1);
    // The y is still queued, which proves that no question was asked; the x had already ended the
    // screen.
    EXPECT_EQ(fake.keys_pending(), 1u);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(field(2, 4), padded("keep me"));
    EXPECT_EQ(fake.row_trim(14).substr(0, 24), " Enter string for Alt-A:");
    EXPECT_EQ(fake.cursor_row(), 12) << "the next key is read after the Hit prompt";
    EXPECT_EQ(fake.cursor_col(), 54);
}

TEST_F(MacroScreenTest, AnEmptyAnswerEmptiesTheMacro) {
    set_macro(0, "gone soon");
    // Ctrl-End cuts from the cursor, here the start, so Enter is pressed on an empty field. That
    // stores an empty text, unlike Esc, which keeps the old one.
    key_codes({ALT_A, KEY_CTRL_END});
    keys("\r");
    keys("x");
    keys("n");
    macros(1);
    EXPECT_STREQ(settings.macros[0], "");
    EXPECT_EQ(field(2, 4), padded(""));
}

TEST_F(MacroScreenTest, ANewTextIsCutTo22Characters) {
    key_codes({ALT_A});
    // 25 digits are typed and the last three find no room.
    keys("0123456789012345678901234\r");
    keys("x");
    keys("n");
    macros(1);
    EXPECT_STREQ(settings.macros[0], "0123456789012345678901");
}

// After a change the save question calls the configuration save on yes only;
// an Esc between changes does not undo the change.
struct SaveCase {
    const char* name;
    const char* answer;
    // Expected number of calls of the save routine. Inside the test a bare saves is the counter
    // above, and c.saves is this field.
    int saves;
};

class MacroSaveTest : public MacroScreenTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(MacroSaveTest, AsksBeforeSaving) {
    const SaveCase& c = GetParam();
    key_codes({ALT_A});
    keys("one\r");
    key_codes({ALT_B});
    // Esc leaves the edit of B only. The change to A must still lead to the question.
    keys("\x1b");
    keys("x");
    keys(c.answer);
    macros(1);
    EXPECT_STREQ(settings.macros[0], "one");
    EXPECT_EQ(fake.row_trim(14).substr(0, 30), "Save configuration file (Y/N)?");
    EXPECT_EQ(saves, c.saves);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

// In the last case Enter counts as no answer, so the y is read by a second question and still
// saves once.
INSTANTIATE_TEST_SUITE_P(Answers, MacroSaveTest,
                         ::testing::Values(SaveCase{"yes", "y", 1}, SaveCase{"no", "n", 0},
                                           SaveCase{"asks_again_until_y_or_n", "\ry", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MacroScreenTest, YesWithoutASaveRoutineDoesNothing) {
    // Yes is answered with no routine set, so the screen must test the hook before it calls it.
    save_config_hook = nullptr;
    key_codes({ALT_A});
    keys("one\r");
    keys("x");
    keys("y");
    macros(1);
    EXPECT_STREQ(settings.macros[0], "one");
}

TEST_F(MacroScreenTest, OtherModesDoNothing) {
    name_all();
    macros(3);
    macros(-1);
    // Checked before the next call, as mode 0 does have an effect: it empties the macro that
    // name_all had filled.
    EXPECT_EQ(fake.screen_text(), std::string(24, '\n'));
    macros(0);
    EXPECT_STREQ(settings.macros[0], "");
}

}  // namespace
}  // namespace tal::test
