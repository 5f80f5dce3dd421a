// The comment editor on the fake backend: what the keys do to the entries'
// comments and categories, and what the screen shows.
#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "tests/comments/comments_fixture.h"

namespace tal::test {
namespace {

constexpr uint16_t ALT_G = 0x2200, ALT_F1 = 0x6800;

class AddcomTest : public CommentsTest {
protected:
    uint32_t work = 0, games = 0, docs = 0;
    uint32_t id_disk = 0, readme = 0, plan = 0, notes = 0, zip = 0, member = 0;
    void SetUp() override {
        CommentsTest::SetUp();
        work = add_disk("WORK");
        games = add_disk("GAMES");
        docs = add_subdir("\\DOCS", work);
        id_disk = add_id(work, 0);
        readme = add_file("README", "TXT", 300, work, 0);
        plan = add_file("PLAN", "DOC", 20, work, docs, false, "the plan", "WORK");
        notes = add_file("NOTES", "TXT", 100, work, docs);
        zip = add_file("PACK", "ZIP", 900, games, 0);
        member = add_file("CHESS", "EXE", 5000, games, zip, true);
    }
};

TEST_F(AddcomTest, TypedTextsAreSavedTrimmedAndBecomeTheCopyBuffer) {
    // README: a comment with trailing blanks, Enter, a category; F5 saves.
    type("hello world   \rMISC");
    keys({KEY_F5});
    // PLAN: the screen shows the copy buffer and the file's own texts.
    keys({KEY_F10});
    EXPECT_EQ(edit({readme, plan}), 0);
    EXPECT_EQ(comment(readme), "hello world");
    EXPECT_EQ(category(readme), "MISC");
    EXPECT_TRUE(catalogue.unsaved_changes);
    const std::string& last = fake.snaps.back();
    EXPECT_NE(last.find("Disk id: WORK"), std::string::npos) << last;
    EXPECT_NE(last.find("File name:   PLAN.DOC"), std::string::npos) << last;
    EXPECT_NE(last.find("Subdirectory:  \\DOCS"), std::string::npos) << last;
    EXPECT_EQ(fake.row_trim(5), "Copy buffer: hello world");
    EXPECT_EQ(fake.row_trim(6), "             MISC");
    EXPECT_EQ(fake.row_trim(8), "Current file:the plan");
    EXPECT_EQ(fake.row_trim(9), "             WORK");
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(AddcomTest, CopyKeysTakeTheFilesTextOrTheCopyBuffer) {
    // Nothing saved yet and README has no comment: F1 gives an empty field,
    // and F5 with both fields empty only advances.
    keys({KEY_F1, KEY_F5});
    // PLAN has its own: F3 copies both, the typed tail is added.
    keys({KEY_F3});
    type("!");
    keys({KEY_F5});
    // NOTES has none: F1 and F2 bring the copy buffer.
    keys({KEY_F1, KEY_F2, KEY_F5});
    type(" ");  // the key for the message at the end
    EXPECT_EQ(edit({readme, plan, notes}), 0);
    EXPECT_EQ(comment(readme), "<none>");
    EXPECT_EQ(comment(plan), "the plan!");
    EXPECT_EQ(category(plan), "WORK");
    EXPECT_EQ(comment(notes), "the plan!");
    EXPECT_EQ(category(notes), "WORK");
    EXPECT_NE(fake.screen_text().find("No more files match specification"), std::string::npos);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(AddcomTest, EmptySaveChangesNothing) {
    keys({KEY_F5, KEY_F5});
    type(" ");  // the key for "No more files match specification"
    EXPECT_EQ(edit({readme, plan}), 0);
    EXPECT_FALSE(catalogue.unsaved_changes);
    EXPECT_EQ(comment(plan), "the plan");
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(AddcomTest, CopiedTextsLongerThanTheFieldAreCut) {
    // A database may hold longer texts than a field: the copy stops at 64.
    const std::string long_text(254, 'x');
    catalogue.file_table[readme].comment = long_text;
    catalogue.file_table[readme].category = long_text;
    keys({KEY_F3, KEY_F5, KEY_F10});
    EXPECT_EQ(edit({readme, plan}), 0);
    EXPECT_EQ(comment(readme), std::string(64, 'x'));
    EXPECT_EQ(category(readme), std::string(64, 'x'));
    EXPECT_EQ(fake.row_trim(5), "Copy buffer: " + std::string(64, 'x'));
}

TEST_F(AddcomTest, DeleteKeysRemoveTheTextsAndSayDeleted) {
    keys({KEY_F6, KEY_F7});
    fake.push_key_code(KEY_F10);
    EXPECT_EQ(edit({plan}), 0);
    EXPECT_EQ(comment(plan), "<none>");
    EXPECT_EQ(category(plan), "<none>");
    EXPECT_TRUE(catalogue.unsaved_changes);
    EXPECT_EQ(fake.row_trim(8), "Current file:(deleted)");
    EXPECT_EQ(fake.row_trim(9), "             (deleted)");
    // "(deleted)" in the normal colour, the values highlighted.
    EXPECT_EQ(fake.cell(8, 13).attr, attr_of_class(COLOUR_NORMAL));

    // Nothing to delete: nothing marked.
    catalogue.unsaved_changes = false;
    keys({KEY_F6, KEY_F7, KEY_F10});
    EXPECT_EQ(edit({readme}), 0);
    EXPECT_FALSE(catalogue.unsaved_changes);
}

TEST_F(AddcomTest, MacrosAppendToTheCategory) {
    std::snprintf(settings.macros['G' - 'A'], sizeof settings.macros[0], "%s", "GAMES");
    // Empty category: the macro alone; then ", " and the macro again.
    keys({ALT_G, ALT_G, KEY_F5});
    // A category of 61 characters: ", " still fits, the macro is cut at 64.
    type("\r" + std::string(61, 'c'));
    keys({ALT_G, KEY_F5});
    type(" ");
    EXPECT_EQ(edit({readme, notes}), 0);
    EXPECT_EQ(category(readme), "GAMES, GAMES");
    EXPECT_EQ(category(notes), std::string(61, 'c') + ", G");
}

TEST_F(AddcomTest, GoingBackwardsPastTheFirstEntryEnds) {
    keys({KEY_F8, KEY_F4});
    type(" ");
    EXPECT_EQ(edit({readme, plan}), 0);
    EXPECT_EQ(fake.row_trim(24).find("No more files match specification"), 0u) << fake.row_trim(24);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(AddcomTest, DirectionAndHelpAreShown) {
    keys({KEY_F8});
    fake.push_key_code(ALT_F1);
    keys({ALT_F1, KEY_F10});
    EXPECT_EQ(edit({readme}), 0);
    // The three screens the keys were waited for on: the start, after F8,
    // after Alt-F1 (the macro list), after the second (the keys again).
    ASSERT_GE(fake.snaps.size(), 4u);
    EXPECT_NE(fake.snaps[0].find("F1 - copy comment                       F6 - delete comment"), std::string::npos)
        << fake.snaps[0];
    EXPECT_NE(fake.snaps[0].find(" Searching  forward "), std::string::npos);
    EXPECT_NE(fake.snaps[1].find(" Searching backward "), std::string::npos);
    EXPECT_EQ(fake.snaps[2].find("F1 - copy comment"), std::string::npos) << fake.snaps[2];
    EXPECT_NE(fake.snaps[3].find("F5 - add comment and advance            F10 - return to main menu"),
              std::string::npos)
        << fake.snaps[3];
    EXPECT_NE(fake.snaps[3].find(" Searching backward "), std::string::npos);

    // The IBM layout numbers the same texts in order, two to a line, and
    // its physical F2 deletes the comment.
    settings.ibm_fkeys = 1;
    fake.snaps.clear();
    keys({KEY_F2, KEY_F10});
    EXPECT_EQ(edit({plan}), 0);
    EXPECT_NE(fake.snaps[0].find("F9 - add comment and advance            F10 - return to main menu"),
              std::string::npos)
        << fake.snaps[0];
    EXPECT_EQ(comment(plan), "<none>");
}

TEST_F(AddcomTest, IdEntriesAndMembersShowTheirPlace) {
    type("the work disk");
    keys({KEY_F5, KEY_F10});
    EXPECT_EQ(edit({id_disk, member}), 0);
    EXPECT_EQ(comment(id_disk), "the work disk");
    EXPECT_NE(fake.snaps[0].find("File name:   .ID"), std::string::npos) << fake.snaps[0];
    EXPECT_NE(fake.snaps[0].find("Subdirectory:  Root"), std::string::npos);
    EXPECT_NE(fake.snaps.back().find("CHESS.EXE  [PACK.ZIP]"), std::string::npos) << fake.snaps.back();
    EXPECT_NE(fake.snaps.back().find("Disk id: GAMES"), std::string::npos);
}

TEST_F(AddcomTest, OutOfMemoryOnStoreKeepsTheOldText) {
    catalogue.texts.limit = catalogue.texts.size;  // no byte more
    type("a new plan");
    keys({KEY_F5});
    type(" ");  // for the message
    EXPECT_EQ(edit({plan, notes}), 0);
    EXPECT_EQ(comment(plan), "the plan");
    EXPECT_EQ(category(plan), "WORK");
    EXPECT_NE(fake.screen_text().find("Out of memory in addcom"), std::string::npos);
    EXPECT_EQ(fake.keys_pending(), 0u);  // the editor ended at the message
}

TEST_F(AddcomTest, RedrawKeepsTheFileAndEmptiesTheFields) {
    type("typed");
    fake.push_key_code(KEY_CTRL_R);
    keys({KEY_F5, KEY_F10});
    EXPECT_EQ(edit({readme, plan}), 0);
    EXPECT_EQ(comment(readme), "<none>");  // emptied, so F5 saved nothing
    EXPECT_FALSE(catalogue.unsaved_changes);
}

TEST_F(AddcomTest, OtherKeysBeep) {
    const int before = fake.bells();
    keys({KEY_PGUP, KEY_ESC, KEY_F10});
    EXPECT_EQ(edit({readme}), 0);
    EXPECT_EQ(fake.bells() - before, 2);
}

TEST_F(AddcomTest, FromTheMenuAsksForFileSpecsAgainAtTheEnd) {
    // Option 1 (file names), *.TXT, no sort; then at the end new names.
    type("1\r*.TXT\r\r\r");
    type("one\r");
    keys({KEY_F5, KEY_F5});
    type("*.DOC\r\r");
    type("two");
    keys({KEY_F5});
    fake.push_key_code(KEY_ESC);  // no more names
    EXPECT_EQ(addcom(ADDCOM_MENU), 0) << fake.screen_text();
    EXPECT_EQ(comment(readme), "one");
    EXPECT_EQ(category(readme), "<none>");
    EXPECT_EQ(comment(notes), "<none>");  // F5 with empty fields
    EXPECT_EQ(comment(plan), "two");
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(AddcomTest, NoDisksNoEditor) {
    reset_catalogue();
    settings.max_files = 20;
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    EXPECT_EQ(addcom(ADDCOM_MENU), 1);
    EXPECT_NE(fake.screen_text().find("No disks in database"), std::string::npos);
}

}  // namespace
}  // namespace tal::test
