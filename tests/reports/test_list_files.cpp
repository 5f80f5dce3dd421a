// The file listing command as the menu runs it: selection, sorting and the
// listing together.
#include <gtest/gtest.h>

#include "core/subset_store.h"
#include "reports/list_files.h"
#include "tests/reports/report_fixture.h"

namespace tal::test {
namespace {

class ListFilesTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        const uint32_t work = add_disk("WORK"), games = add_disk("GAMES");
        const uint32_t docs = add_subdir("\\DOCS", work);
        add_file("README", "TXT", 300, work, 0);
        add_file("PLAN", "DOC", 20, work, docs, false, "the memo about the plan");
        add_file("NOTES", "TXT", 100, work, docs);
        add_file("CHESS", "EXE", 5000, games, 0);
    }
    // The rows of the screen that list files.
    std::vector<std::string> listed() {
        std::vector<std::string> rows;
        for (int r = 0; r < 25; ++r) {
            std::string row = fake.row_trim(r);
            for (const char* name : {"README", "PLAN", "NOTES", "CHESS"})
                if (row.rfind(name, 0) == 0) rows.push_back(row.substr(0, 12));
        }
        return rows;
    }
};

TEST_F(ListFilesTest, QuickFindAndZippyListMatchesInCatalogueOrder) {
    struct Case {
        int mode;
        const char* keys;
        std::vector<std::string> rows;
    } cases[] = {
        // The file names at once, then Enter ends the list; a key after the listing.
        {LIST_QUICK_FIND, "*.TXT\r\r ", {"README   TXT", "NOTES    TXT"}},
        // A search string found in a comment.
        {LIST_ZIPPY, "memo\r\r ", {"PLAN     DOC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        scr_clear(true);
        fake.push_keys(c.keys);
        EXPECT_EQ(list_files(c.mode), 0);
        EXPECT_EQ(listed(), c.rows) << fake.screen_text();
        EXPECT_EQ(fake.keys_pending(), 0u);
    }
}

TEST_F(ListFilesTest, SelectSortPrintWritesTheSortedListToADiskFile) {
    // All files, sorted by size decreasing, to a disk file with headers and
    // no blank lines between groups.
    fake.push_keys("\r-6\rdA:\\OUT.TXT\ry0\r");
    EXPECT_EQ(list_files(LIST_SELECT_SORT), 0) << fake.screen_text();
    const std::string text = from_dos(host_file("OUT.TXT"));
    const size_t chess = text.find("CHESS"), readme = text.find("README"), notes = text.find("NOTES"),
                 plan = text.find("PLAN");
    ASSERT_NE(chess, std::string::npos) << text;
    EXPECT_LT(chess, readme);
    EXPECT_LT(readme, notes);
    EXPECT_LT(notes, plan);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(ListFilesTest, NothingToListEndsTheCommand) {
    fake.push_keys("*.ZIP\r\r ");  // a key for the message that nothing matched
    EXPECT_EQ(list_files(LIST_QUICK_FIND), 1);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(fake.keys_pending(), 0u);
    reset_catalogue();
    settings.max_files = 20;
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    EXPECT_EQ(list_files(LIST_FIND), 1);
    EXPECT_NE(fake.find_row("No files in database"), -1);
}

}  // namespace
}  // namespace tal::test
