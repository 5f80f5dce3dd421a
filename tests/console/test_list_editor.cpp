/*
 * Scripted keys drive the filespec list editor GET_LIST, and the tests check both the list it
 * leaves and the screens it showed on the way. A test builds a list with make_list; run() queues
 * the script, calls the editor and keeps the outcome in result. Afterwards before() finds the
 * snapshot that WatchedBackend took when a given key was read, and row_of() cuts one row out of
 * it. The fixture owns the list in result and frees it in TearDown. Snapshots are not cleared
 * between runs, so a test calls run() once.
 */
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/list_editor.h"
#include "console_fixture.h"
#include "core/names.h"

namespace tal::test {
namespace {

// A fake backend that keeps a copy of the screen and the cursor each time a
// key byte is read, so a test can look at the display in the middle of an
// edit (the editor clears the screen when it ends).
class WatchedBackend : public platform::FakeBackend {
public:
    struct Snap {
        size_t pending;  // key bytes still queued, the one being read included
        std::string text;
        int row, col;
    };
    std::vector<Snap> snaps;

    // The snapshot comes before the base class takes the byte, so pending still counts the byte
    // about to be read. A key of two bytes gives one snapshot for each byte, and the first has the
    // higher count.
    uint8_t con_in_wait() override {
        snaps.push_back({keys_pending(), screen_text(), cursor_row(), cursor_col()});
        return FakeBackend::con_in_wait();
    }
};

// One step of a key script: a key code or a run of typed characters.
struct K {
    std::vector<uint16_t> codes;
    // Neither constructor is explicit, so one brace list can mix both kinds: {"ab", KEY_TAB} makes
    // two steps with three key codes in all.
    K(uint16_t code) : codes{code} {}
    K(const char* text) {
        // The cast keeps a character above 0x7f below 0x100 where char is signed. before() takes
        // any code from 0x100 up as a key of two bytes.
        for (; *text; ++text) codes.push_back(static_cast<uint8_t>(*text));
    }
};
using Script = std::vector<K>;

Script times(int n, uint16_t code) { return Script(static_cast<size_t>(n), K(code)); }
// The left script is taken by value and extended, so a shared constant such as kToColumn2 can
// stand on the left in many cases without changing.
Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

list_node* make_list(const std::vector<std::string>& specs) {
    list_node* list = nullptr;
    for (const std::string& s : specs) {
        // Room for eight characters of name and three of extension, each with its terminator.
        char name[9], ext[4];
        split_name(s.c_str(), name, ext);
        list_append(list, name, ext);
    }
    return list;
}

std::vector<std::string> specs_of(const list_node* list) {
    std::vector<std::string> out;
    // The full stop is written even when the extension is empty, so a list made from "DEF" reads
    // back as "DEF.". The expected lists are spelled that way.
    for (; list; list = list->next) out.push_back(std::string(list->name) + "." + list->ext);
    return out;
}

std::vector<std::string> numbered(const char* prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        char buf[16];
        // Two digits are the minimum width: 5 gives "N05.X", while 129 gives "E129.X".
        std::snprintf(buf, sizeof buf, "%s%02d.X", prefix, i);
        out.push_back(buf);
    }
    return out;
}

class ListEditorTest : public ConsoleTest {
protected:
    WatchedBackend watched;
    std::vector<uint16_t> script_codes;
    list_node* result = nullptr;

    void SetUp() override {
        ConsoleTest::SetUp();
        // The watched backend replaces the one of the base fixture before the display is set up
        // and cleared, so that the snapshots show what the editor draws.
        platform::set_backend(&watched);
        int16_t method = METHOD_VGA;
        display_setup(&method);
        scr_clear(true);
    }
    void TearDown() override {
        // After run() this is the same pointer as the test's own variable, so the list is freed
        // once, here, and a test must not free it itself. It is null when the edit ends with an
        // empty list.
        list_free(result);
        ConsoleTest::TearDown();
    }

    // Runs GET_LIST on `list` with the keys of the script; every key must be
    // used up by the edit.
    list_node* run(list_node*& list, int full_screen, const Script& script) {
        script_codes.clear();
        for (const K& k : script) script_codes.insert(script_codes.end(), k.codes.begin(), k.codes.end());
        for (uint16_t c : script_codes) watched.push_key_code(c);
        int flag = full_screen;
        result = GET_LIST(&list, &flag);
        EXPECT_EQ(watched.keys_pending(), 0u) << "keys left unread";
        EXPECT_EQ(list, result) << "the caller's variable holds the edited list";
        return result;
    }

    // The screen and cursor when the key code at `i` was read (negative i
    // counts from the end of the script).
    const WatchedBackend::Snap& before(int i) {
        size_t at = i < 0 ? script_codes.size() + i : static_cast<size_t>(i);
        size_t pending = 0;
        for (size_t j = at; j < script_codes.size(); ++j) pending += script_codes[j] < 0x100 ? 1 : 2;
        for (const auto& s : watched.snaps) {
            if (s.pending == pending) return s;
        }
        ADD_FAILURE() << "no key read with " << pending << " bytes queued";
        // Static, because a reference to it is returned after the failure has been recorded.
        static WatchedBackend::Snap none{};
        return none;
    }
    // The screen text holds the rows parted by line feeds, without trailing blanks. Too few rows
    // give an empty string.
    static std::string row_of(const WatchedBackend::Snap& s, int row) {
        size_t start = 0;
        for (int r = 0; r < row; ++r) {
            start = s.text.find('\n', start);
            if (start == std::string::npos) return "";
            ++start;
        }
        // The last row has no line feed after it. find then returns npos, and the huge count that
        // is left makes substr run to the end of the text, which is how row 24 with the footer is
        // read.
        return s.text.substr(start, s.text.find('\n', start) - start);
    }
};

const char* const kFooter = "^R - Redraw,  ^A - delete All, ^E - delete Entry, F10 - done";

// --- Line mode -------------------------------------------------------------------

struct LineCase {
    const char* name;
    // The list handed to GET_LIST before the edit; empty means a null head.
    std::vector<std::string> callers;
    Script keys;
    std::vector<std::string> expected;
    // The value expected in escape_flag after the edit, not an input.
    bool escape;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineModeTest : public ListEditorTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineModeTest, GivesTheExpectedList) {
    const LineCase& c = GetParam();
    list_node* list = make_list(c.callers);
    run(list, 0, c.keys);
    EXPECT_EQ(specs_of(result), c.expected);
    EXPECT_EQ(escape_flag, c.escape);
}

// The first committed line starts a new list, so OLD.X is gone from the result. Tab pressed before
// any commit keeps the caller's list instead and puts the typed "ab" behind it. Esc drops only the
// text still in the field: "a" was committed by its Enter, "b" was not.
const LineCase kLineCases[] = {
    {"two_specs_and_an_empty_line", {"OLD.X"}, {"a.txt\r", "b*\r", "\r"}, {"A.TXT", "B*.*"}, false},
    {"empty_line_at_once_gives_an_empty_list", {"OLD.X"}, {"\r"}, {}, false},
    {"esc_after_a_commit_keeps_it", {"OLD.X"}, {"a\r", "b", KEY_ESC}, {"A."}, true},
    {"text_typed_before_tab_goes_to_the_end", {"P.Q", "R.S"}, {"ab", KEY_TAB, KEY_F10}, {"P.Q", "R.S", "AB."}, false},
    {"a_key_of_no_use_keeps_the_field", {}, {"ab", KEY_F1, "\r", "\r"}, {"AB."}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineModeTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListEditorTest, LineModePromptsOneSpecPerLine) {
    list_node* list = nullptr;
    run(list, 0, {"a.txt\r", "b*", KEY_F1, "\r", "\r"});
    // The moment of the last Enter, when the fourth line is still empty.
    const auto& s = before(-1);
    EXPECT_EQ(row_of(s, 0), "Hit TAB to edit filespec's in full-screen display");
    EXPECT_EQ(row_of(s, 1), "Filespec: A.TXT");
    EXPECT_EQ(row_of(s, 2), "Filespec: B*");
    EXPECT_EQ(row_of(s, 3), "Filespec:");
    EXPECT_EQ(s.row, 3);
    // "Filespec: " is ten characters long, so typing starts in column 10. The row above compares
    // without the blank because trailing blanks are cut.
    EXPECT_EQ(s.col, 10);
    EXPECT_EQ(watched.bells(), 1);  // F1 beeps
    // An empty screen of 25 rows is 24 line feeds.
    EXPECT_EQ(watched.screen_text(), std::string(24, '\n')) << "the screen is cleared at the end";
}

TEST_F(ListEditorTest, LineModeEscBeforeAnyCommitReturnsTheCallersListUnchanged) {
    list_node* list = make_list({"OLD.X", "P.Q"});
    list_node* callers = list;
    run(list, 0, {"ab", KEY_ESC});
    // The pointer itself is compared: without a commit the caller gets the same list back, not an
    // equal copy.
    EXPECT_EQ(result, callers);
    EXPECT_EQ(specs_of(result), (std::vector<std::string>{"OLD.X", "P.Q"}));
    EXPECT_TRUE(escape_flag);
}

TEST_F(ListEditorTest, TabAtTheFirstFieldShowsTheCallersListWithTheCursorOnItsFirstEntry) {
    list_node* list = make_list({"ABC.TXT", "DEF"});
    run(list, 0, {KEY_TAB, "z", KEY_F10});
    // Taken when the z is read, before it replaces the A of ABC.TXT.
    const auto& s = before(-2);
    EXPECT_EQ(row_of(s, 0), "ABC.TXT");
    EXPECT_EQ(row_of(s, 1), "DEF.");
    EXPECT_EQ(row_of(s, 24), kFooter);
    EXPECT_EQ(s.row, 0);
    EXPECT_EQ(s.col, 0);
    EXPECT_EQ(specs_of(result), (std::vector<std::string>{"ZBC.TXT", "DEF."}));
}

TEST_F(ListEditorTest, TabAfterTwoTypedEntriesShowsThemWithTheCursorOnTheNewEntrySlot) {
    list_node* list = make_list({"OLD.X"});
    run(list, 0, {"one\r", "two\r", KEY_TAB, "z", KEY_F10});
    const auto& s = before(-2);
    EXPECT_EQ(row_of(s, 0), "ONE.");
    EXPECT_EQ(row_of(s, 1), "TWO.");
    EXPECT_EQ(row_of(s, 2), "");
    // Two entries fill slots 0 and 1, so the free slot for a new one is row 2.
    EXPECT_EQ(s.row, 2);
    EXPECT_EQ(s.col, 0);
    EXPECT_EQ(specs_of(result), (std::vector<std::string>{"ONE.", "TWO.", "Z."}));
}

TEST_F(ListEditorTest, LineModeSwitchesToTheFullScreenDisplayAtOneHundredEntries) {
    list_node* list = nullptr;
    Script keys;
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        std::string spec = "F" + std::to_string(i);
        // K copies the characters, so the temporary string may die at the end of the statement.
        keys.push_back(K((spec + "\r").c_str()));
        expected.push_back(spec + ".");
    }
    // The script holds no Tab. The footer in the snapshot below shows that the hundredth Enter
    // alone caused the switch.
    keys.push_back(KEY_F10);
    run(list, 0, keys);
    const auto& s = before(-1);
    EXPECT_EQ(row_of(s, 0).substr(0, 3), "F0.");
    // Slot 99 is row 99 % 20 = 19 in column 99 / 20 = 4, which starts at 4 * 15 = 60.
    EXPECT_EQ(row_of(s, 19).substr(60), "F99.");
    EXPECT_EQ(row_of(s, 24), kFooter);
    EXPECT_EQ(specs_of(result), expected);
}

// --- Full-screen moves over 45 entries: 20 rows in columns 0..2 -----------------

struct MoveCase {
    const char* name;
    Script moves;
    int index;  // slot reached (45 = the new-entry slot)
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class MoveTest : public ListEditorTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTest, ReachesTheSlot) {
    const MoveCase& c = GetParam();
    list_node* list = make_list(numbered("N", 45));
    // The q is typed where the moves end. Its snapshot gives the cursor, and the edited list
    // proves which entry that position belongs to.
    run(list, 1, c.moves + Script{"q", KEY_F10});
    const auto& s = before(-2);
    // Slots run down the columns, 20 rows each and 15 cells wide: slot 43 is column 2, cell 30,
    // row 3.
    EXPECT_EQ(s.col, c.index / 20 * 15);
    EXPECT_EQ(s.row, c.index % 20);

    // The typed letter lands in that slot and nowhere else.
    std::vector<std::string> expected = numbered("N", 45);
    if (c.index == 45) {
        expected.push_back("Q.");
    } else {
        // Only the first letter changes, since the cursor enters an entry at its start and typing
        // replaces.
        expected[static_cast<size_t>(c.index)][0] = 'Q';
    }
    EXPECT_EQ(specs_of(result), expected);
}

// Inside an entry's text Right first moves the cursor: five steps over "Nnn.X"
// and a sixth to the next column.
const Script kToColumn2 = Script{KEY_HOME} + times(12, KEY_RIGHT);

// Column 2 holds slots 40 to 45 only, rows 0 to 5. Left from row 3 of column 0 therefore reaches
// 43, but from row 10 it has to stop in column 1, at slot 30. Down from 44 gives 45, and one more
// returns to 40. Right from 45 finds no column 3 and goes to slot 5, the same row in column 0.
const MoveCase kMoveCases[] = {
    {"starts_on_the_new_entry_slot", {}, 45},
    {"left_from_column0_row3_to_column2", Script{KEY_HOME} + times(3, KEY_DOWN) + Script{KEY_LEFT}, 43},
    {"left_from_column0_row10_to_column1", Script{KEY_HOME} + times(10, KEY_DOWN) + Script{KEY_LEFT}, 30},
    {"down_from_44_to_the_new_entry_slot", kToColumn2 + times(5, KEY_DOWN), 45},
    {"down_again_falls_back_to_row0", kToColumn2 + times(6, KEY_DOWN), 40},
    {"up_from_row0_falls_back_to_the_last_row_used", kToColumn2 + Script{KEY_UP}, 45},
    {"up_from_the_top_wraps_to_row19", {KEY_HOME, KEY_UP}, 19},
    {"right_past_the_entries_falls_back_to_column0", {KEY_RIGHT}, 5},
    // Ctrl-Right and End first move over the text: "Nnn." and "X", then the end.
    {"ctrl_right_to_the_last_column_of_the_row", Script{KEY_HOME} + times(3, KEY_DOWN) + times(3, KEY_CTRL_RIGHT), 43},
    {"ctrl_left_to_column0", {KEY_CTRL_LEFT}, 5},
    {"end_goes_to_the_new_entry_slot", {KEY_HOME, KEY_END, KEY_END}, 45},
};

INSTANTIATE_TEST_SUITE_P(Cases, MoveTest, ::testing::ValuesIn(kMoveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Full-screen commands --------------------------------------------------------

TEST_F(ListEditorTest, CtrlEThenCtrlRRemovesTheEntryAndMovesTheLaterOnesUp) {
    list_node* list = make_list({"A", "B.C", "D"});
    run(list, 1, {KEY_HOME, KEY_DOWN, KEY_CTRL_E, KEY_CTRL_R, "z", KEY_F10});
    // Ctrl-E leaves its mark on the screen and the later entries where they are; Ctrl-R closes the
    // gap.
    const auto& deleted = before(3);  // Ctrl-R read
    EXPECT_EQ(row_of(deleted, 1), "(deleted)");
    const auto& redrawn = before(-2);
    EXPECT_EQ(row_of(redrawn, 0), "A.");
    EXPECT_EQ(row_of(redrawn, 1), "D.");
    EXPECT_EQ(row_of(redrawn, 2), "");
    // Two entries remain, so the new-entry slot has moved from 3 to 2.
    EXPECT_EQ(redrawn.row, 2) << "the cursor goes to the new-entry slot";
    EXPECT_EQ(specs_of(result), (std::vector<std::string>{"A.", "D.", "Z."}));
}

TEST_F(ListEditorTest, F10AfterCtrlEDropsTheEntry) {
    list_node* list = make_list({"A", "B.C", "D"});
    // No Ctrl-R here: leaving with F10 has to drop the marked entry by itself.
    run(list, 1, {KEY_HOME, KEY_DOWN, KEY_CTRL_E, KEY_F10});
    EXPECT_EQ(specs_of(result), (std::vector<std::string>{"A.", "D."}));
}

TEST_F(ListEditorTest, TypingOnADeletedSlotBlanksTheMarkFirst) {
    list_node* list = make_list({"A", "B.C", "D"});
    run(list, 1, {KEY_HOME, KEY_DOWN, KEY_CTRL_E, "x\r", KEY_F10});
    // Without the blanking the row would read "Xdeleted)". The full stop is absent because the
    // field shows the text as typed until a redraw.
    EXPECT_EQ(row_of(before(-1), 1), "X");
    EXPECT_EQ(specs_of(result), (std::vector<std::string>{"A.", "X.", "D."}));
}

TEST_F(ListEditorTest, CtrlEOnTheNewEntrySlotDropsTheTypedText) {
    list_node* list = make_list({"A"});
    run(list, 1, {"zz", KEY_CTRL_E, KEY_F10});
    // The mark appears although "zz" never became an entry, and nothing of it reaches the list.
    EXPECT_EQ(row_of(before(-1), 1), "(deleted)");
    EXPECT_EQ(specs_of(result), (std::vector<std::string>{"A."}));
}

TEST_F(ListEditorTest, DeletingEveryEntryThenAddingOneGivesANewList) {
    list_node* list = make_list({"A"});
    // Once the only entry is gone the list has no head, so "b" must start a new one. run() also
    // checks that the caller's variable follows.
    run(list, 1, {KEY_HOME, KEY_CTRL_E, KEY_CTRL_R, "b", KEY_F10});
    EXPECT_EQ(specs_of(result), (std::vector<std::string>{"B."}));
}

TEST_F(ListEditorTest, TabToTheCallersListThenDeletingItAllThenTyping) {
    list_node* list = make_list({"A", "B"});
    // No Home is needed, because Tab at the first field puts the cursor on the first entry.
    run(list, 0, {KEY_TAB, KEY_CTRL_E, KEY_DOWN, KEY_CTRL_E, KEY_CTRL_R, "c", KEY_F10});
    EXPECT_EQ(specs_of(result), (std::vector<std::string>{"C."}));
}

TEST_F(ListEditorTest, CtrlAEmptiesTheList) {
    list_node* list = make_list({"A", "B", "C"});
    run(list, 1, {KEY_CTRL_A, "q", KEY_F10});
    const auto& s = before(-2);
    EXPECT_EQ(row_of(s, 0), "");
    EXPECT_EQ(row_of(s, 1), "");
    EXPECT_EQ(row_of(s, 24), kFooter);
    EXPECT_EQ(s.row, 0);
    EXPECT_EQ(specs_of(result), (std::vector<std::string>{"Q."}));
}

TEST_F(ListEditorTest, CtrlAThenF10GivesAnEmptyList) {
    list_node* list = make_list({"A", "B", "C"});
    run(list, 1, {KEY_CTRL_A, KEY_F10});
    // TearDown then hands null to list_free, which has to accept it.
    EXPECT_EQ(result, nullptr);
}

TEST_F(ListEditorTest, EscInFullScreenKeepsCommittedChanges) {
    list_node* list = make_list({"A", "B"});
    // Down leaves the first slot and commits the x. The y is still being edited when Esc comes, so
    // B stays.
    run(list, 1, {KEY_HOME, "x", KEY_DOWN, "y", KEY_ESC});
    EXPECT_EQ(specs_of(result), (std::vector<std::string>{"X.", "B."}));
    EXPECT_TRUE(escape_flag);
}

// --- Typed text becomes name and extension ------------------------------------

struct NameCase {
    const char* typed;
    const char* name;
    const char* ext;
    const char* shown;
};

class NameTest : public ListEditorTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, IsSplitUpperCasedAndShownWithAFullStop) {
    const NameCase& c = GetParam();
    list_node* list = nullptr;
    // Enter commits the text and Ctrl-R redraws it from the list, so the row shows the split name
    // and not the letters as typed.
    run(list, 1, {c.typed, "\r", KEY_CTRL_R, KEY_F10});
    EXPECT_EQ(row_of(before(-1), 0), c.shown);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->name, c.name);
    EXPECT_STREQ(result->ext, c.ext);
    EXPECT_EQ(result->next, nullptr);
}

// Names are cut to eight characters and extensions to three: "abcdefghij.t" loses its i and j. A
// name that ends in * with no extension typed gets * as its extension.
const NameCase kNameCases[] = {
    {"abcdef", "ABCDEF", "", "ABCDEF."}, {"*", "*", "*", "*.*"},
    {"abc*", "ABC*", "*", "ABC*.*"},     {"abcdefghij.t", "ABCDEFGH", "T", "ABCDEFGH.T"},
    {"ab.cdefg", "AB", "CDE", "AB.CDE"},
};

// No name generator here, as the typed texts hold characters that a test name may not contain; the
// cases are numbered instead.
INSTANTIATE_TEST_SUITE_P(Cases, NameTest, ::testing::ValuesIn(kNameCases));

// --- Lists longer than the display ---------------------------------------------

TEST_F(ListEditorTest, ALongListShowsOnlyTheFirstHundredAndStaysOnThem) {
    std::vector<std::string> specs = numbered("E", 130);
    list_node* list = make_list(specs);
    // Home, End and Ctrl-Left/Right first move inside the text of an entry.
    run(list, 1,
        {/*0*/ "b", KEY_HOME, KEY_HOME, /*3*/ KEY_LEFT, /*4*/ "c", KEY_CTRL_LEFT, KEY_CTRL_LEFT,
         /*7*/ KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, /*10*/ KEY_DOWN, /*11*/ "d", KEY_END, KEY_END,
         /*14*/ KEY_DOWN, /*15*/ KEY_F10});
    // 100 slots are shown, five columns of 20, so entries 100 to 129 never appear.
    const auto& first = before(0);
    EXPECT_EQ(row_of(first, 0), "E00.X          E20.X          E40.X          E60.X          E80.X");
    EXPECT_EQ(row_of(first, 19), "E19.X          E39.X          E59.X          E79.X          E99.X");
    EXPECT_EQ(first.text.find("E100"), std::string::npos);
    EXPECT_EQ(row_of(first, 24), kFooter);
    // Each step of this script is a single key code, so the numbers in its comments serve directly
    // as indexes.
    auto at = [&](int i) { return std::pair{before(i).row, before(i).col}; };
    EXPECT_EQ(at(0), (std::pair{19, 60})) << "the last slot shown stands for the new-entry slot";
    EXPECT_EQ(at(4), (std::pair{0, 60})) << "Left from column 0 goes to the last column shown";
    EXPECT_EQ(at(10), (std::pair{0, 60})) << "Ctrl-Right goes to the last column shown";
    EXPECT_EQ(at(14), (std::pair{19, 60})) << "End goes to the last slot shown";
    EXPECT_EQ(at(15), (std::pair{0, 60})) << "Down from there wraps to row 0";

    // The b went to slot 99, the c to slot 80 after Left from slot 0, and the d to slot 81 after
    // Down. The 30 entries that were not shown must come back untouched.
    specs[99][0] = 'B';
    specs[80][0] = 'C';
    specs[81][0] = 'D';
    EXPECT_EQ(specs_of(result), specs);
}

// --- find_list ------------------------------------------------------------------

TEST_F(ListEditorTest, FindListCountsFromZeroAndRefusesANegativeIndex) {
    list_node* list = make_list({"A", "B"});
    // run() is not used here, so the list is handed to TearDown by hand.
    result = list;
    EXPECT_EQ(find_list(0, list), list);
    EXPECT_EQ(find_list(1, list), list->next);
    EXPECT_EQ(find_list(2, list), nullptr);
    // A negative index shows a message and waits for a key before the head is returned, so one
    // must be queued beforehand.
    watched.push_keys(" ");
    EXPECT_EQ(find_list(-1, list), list);
    EXPECT_NE(watched.find_row("find_list called with n < 0 - hit any key"), -1);
    EXPECT_EQ(watched.keys_pending(), 0u);
}

}  // namespace
}  // namespace tal::test
