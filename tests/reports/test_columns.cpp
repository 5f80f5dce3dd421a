// Multi-column listings and disk covers: the exact pages written to a disk
// file, the column question's limits, and long entries.
#include <algorithm>
#include <string>

#include "printer_def_text.h"
#include "report_fixture.h"
#include "reports/columns.h"
#include "selection/duplicates.h"

namespace tal::test {
namespace {

class ColumnsTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        printer_def d;
        def_result r = parse_text(def_text(), d);
        ASSERT_EQ(r.rc, 0) << r.message;
        printer = d;
        printer_loaded = true;
        settings.paper_length = 20;  // 9 lines a page: 3 of headers, 6 of entries
        settings.blank_between_headers = 0;
        settings.blank_after_headers = 1;
        settings.show_date = 0;
        settings.show_volume = 0;
        settings.show_subdir = 0;
    }
    void files(int n) {
        uint32_t disk = add_disk("WORK");
        for (int i = 1; i <= n; ++i) {
            char name[9];
            std::snprintf(name, sizeof name, "F%02d", i);
            add_file(name, "TXT", 100u * i, disk, 0);
        }
    }
    // `keys` up to the output question; then all files sorted by name to
    // A:\COL.TXT with headers, no blank lines.
    std::string listing(const std::string& columns) {
        fake.push_keys(columns + "\rDA:\\COL.TXT\rY\r1\r\r");
        list_columns(COLUMNS_LISTING);
        EXPECT_EQ(fake.keys_pending(), 0u) << fake.screen_text();
        return from_dos(host_file("COL.TXT"));
    }
};

// 25 columns each on 80: the page line 79 wide, "page" ending there.
TEST_F(ColumnsTest, ThreeColumnsAndALastPageOfOneAndAHalf) {
    files(27);
    const std::string expected =
        "\x1b@"  // "printer 1,2,... init"
        "\n\n\n"
        "TALLYVOL.DIR File Listing  6/15/94                                     page   1\n"
        "  File name     Size         File name     Size         File name     Size\n"
        "\n"
        "F01      TXT     100       F07      TXT     700       F13      TXT    1300\n"
        "F02      TXT     200       F08      TXT     800       F14      TXT    1400\n"
        "F03      TXT     300       F09      TXT     900       F15      TXT    1500\n"
        "F04      TXT     400       F10      TXT    1000       F16      TXT    1600\n"
        "F05      TXT     500       F11      TXT    1100       F17      TXT    1700\n"
        "F06      TXT     600       F12      TXT    1200       F18      TXT    1800\n"
        "\f\n\n\n"
        "TALLYVOL.DIR File Listing  6/15/94                                     page   2\n"
        "  File name     Size         File name     Size         File name     Size\n"
        "\n"
        "F19      TXT    1900       F25      TXT    2500\n"
        "F20      TXT    2000       F26      TXT    2600\n"
        "F21      TXT    2100       F27      TXT    2700\n"
        "F22      TXT    2200\n"
        "F23      TXT    2300\n"
        "F24      TXT    2400\n"
        "\x1b@";  // "printer deinit"
    EXPECT_EQ(listing("3"), expected);
}

// 18 columns each: the page line 78 wide; entries and headings cut.
TEST_F(ColumnsTest, FourColumnsCutEachEntryToItsColumn) {
    files(5);
    settings.show_date = 1;
    settings.paper_length = 17;  // 3 lines of entries
    const std::string expected =
        "\x1b@\n\n\n"
        "TALLYVOL.DIR File Listing  6/15/94                                    page   1\n"
        "  File name     Si    File name     Si    File name     Si    File name     Si\n"
        "\n"
        "F01      TXT     1  F04      TXT     4\n"
        "F02      TXT     2  F05      TXT     5\n"
        "F03      TXT     3\n"
        "\x1b@";
    EXPECT_EQ(listing("4"), expected);
}

TEST_F(ColumnsTest, ALongCommentWrapsAndIsCutInsideItsColumn) {
    uint32_t disk = add_disk("WORK");
    add_file("A", "TXT", 1, disk, 0, false, "a comment far longer than one column can hold at all");
    add_file("B", "TXT", 2, disk, 0);
    settings.show_size = 0;
    std::string out = listing("3");
    const std::string body =
        "A        TXT\n"
        "      a comment far longe\n"
        "B        TXT\n";
    EXPECT_NE(out.find(body), std::string::npos) << out;
}

TEST_F(ColumnsTest, AnEntryTallerThanAColumnIsCut) {
    uint32_t disk = add_disk("WORK");
    settings.comment_same_line = 0;  // comment and category each start a line
    add_file("A", "TXT", 1, disk, 0, false, "comment", "category");
    add_file("B", "TXT", 2, disk, 0);
    settings.paper_length = 16;  // 2 lines of entries, the entry needs 3
    std::string out = listing("2");
    // Columns of 39: the second starts 41 columns in.
    EXPECT_NE(out.find("A        TXT       1" + std::string(21, ' ') +
                       "B        TXT       2\n"
                       "      category\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("comment"), std::string::npos);
}

TEST_F(ColumnsTest, ColumnsThatLeaveNoRoomAreAskedAgain) {
    files(2);
    // 80 columns hold 27 columns of one character at most; 0 and 30 are refused.
    fake.push_keys("0\r30\r\x1b");
    list_columns(COLUMNS_LISTING);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_NE(fake.screen_text().find("Number of columns must be 1 to 27"), std::string::npos);
    EXPECT_EQ(column_count, 3);
}

TEST_F(ColumnsTest, OnTheScreenPagesScrollWithoutPausesAndEndWithTheReturnPrompt) {
    files(27);
    fake.hold_keys = true;
    // No blank-line question on the screen; a key for the return prompt.
    fake.push_keys("3\rS\r1\r ");
    list_columns(COLUMNS_LISTING);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_EQ(report_capture(), "");
    ASSERT_FALSE(fake.snaps.empty());
    const std::string last = fake.snaps.back();
    EXPECT_NE(last.find("Hit any key to return to menu..."), std::string::npos) << last;
    EXPECT_NE(last.find("page   2"), std::string::npos) << last;
    // Two lines of headers on the screen, seven of entries.
    EXPECT_NE(last.find("F07      TXT     700       F14      TXT    1400       F21      TXT    2100\nTALLYVOL.DIR"),
              std::string::npos)
        << last;
}

// Modes 4, 5, 6 through their analyses, reached by the D/U/B question.
TEST_F(ColumnsTest, DuplicateUniqueAndUnbackedColumnsUnderTheirTitles) {
    uint32_t work = add_disk("WORK"), backup = add_disk("BACKUP");
    add_file("A", "TXT", 10, work, 0);
    add_file("B", "TXT", 20, work, 0);
    add_file("C", "TXT", 30, work, 0);
    add_file("A", "TXT", 10, backup, 0);
    add_file("C", "TXT", 30, backup, 0, false, nullptr, nullptr, 1990);  // older: no backup of C
    struct Case {
        const char* keys;  // after the columns, the output and the selection
        const char* title;
        const char* body;
    } cases[] = {
        {"DYY\r", "TALLYVOL.DIR Duplicate Files",
         "A        TXT      10\n"
         "A        TXT      10\n"},
        {"UYY\r", "TALLYVOL.DIR Unique Files",
         "B        TXT      20       C        TXT      30\n"
         "C        TXT      30\n"},
        {"BWORK\r", "TALLYVOL.DIR Files on WORK        without current backups",
         "B        TXT      20\n"
         "C        TXT      30\n"},
    };
    settings.paper_length = 16;  // 2 lines of entries
    fake.hold_keys = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string keys(c.keys);
        // The letter, then the columns and the output, then the analysis.
        const std::string file = std::string("DUB") + keys[0] + ".TXT";
        fake.push_keys(keys.substr(0, 1) + "3\rDA:\\" + file + "\rY" +
                       (keys[0] == 'B' ? keys.substr(1) + "\r" : "\r" + keys.substr(1)));
        EXPECT_EQ(choose_dub(list_columns), 0);
        EXPECT_EQ(fake.keys_pending(), 0u) << fake.screen_text();
        std::string out = from_dos(host_file(file));
        EXPECT_NE(out.find(c.title), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("\n\n") + c.body), std::string::npos) << out;
    }
}

TEST_F(ColumnsTest, CoversForTwoDisksBoxedWithTheRootCommentInTheHeader) {
    settings.date_style = 3;
    uint32_t a = add_disk("ALPHA"), b = add_disk("BRAVO");
    catalogue.disk_table[a] = disk_entry{"ALPHA      ", 1457664, 2000000, 3, 1, packed_date(1991, 3, 5), 'N'};
    catalogue.disk_table[b] = disk_entry{"BRAVO      ", 3000000000u, 0, 1, 0, packed_date(1992, 12, 24), 'N'};
    uint32_t sub = add_subdir("\\SUB", a);
    add_id(a, 0, "The first disk");
    add_file("ONE", "TXT", 1, a, 0);
    add_file("TWO", "TXT", 2, a, 0);
    add_id(a, sub);
    add_file("THREE", "TXT", 3, a, sub);
    add_id(b, 0);
    add_file("BIG", "DAT", 3000000000u, b, 0);
    settings.show_subdir = 1;
    printer.cover_length = 12;  // 10 lines a cover
    // Two columns; all disks; the name added behind the preset disk name.
    fake.push_keys("2\rDA:\\COV.TXT\rY\r1\r0\r");
    list_columns(COLUMNS_COVERS);
    EXPECT_EQ(fake.keys_pending(), 0u) << fake.screen_text();
    // Two columns of 37 in a cover 80 wide: the page line 76, the box 80.
    const std::string top = "\xc9" + std::string(78, '\xcd') + "\xbb\n";
    const std::string bottom = "\xc8" + std::string(78, '\xcd') + "\xbc\n\f";
    auto line = [](const std::string& text) { return "\xba " + text + std::string(77 - text.size(), ' ') + "\xba\n"; };
    const std::string expected = top + line("ALPHA        1457K, 2000K free") + line(" 5-Mar-91  3 files,  1 subdirs") +
                                 line("") + line("The first disk") + line("") + line("Subdirectory         \\SUB") +
                                 line("ONE      TXT       1 Root") + line("THREE    TXT       3 \\SUB") +
                                 line("TWO      TXT       2 Root") + line("") + bottom + top +
                                 line("BRAVO        3000000K, 0K free") + line("24-Dec-92  1 files") + line("") +
                                 line("BIG      DAT3000000000 Root") + line("") + line("") + line("") + line("") +
                                 line("") + line("") + bottom + "\x1b@";
    EXPECT_EQ(from_dos(host_file("COV.TXT")), expected);
}

}  // namespace
}  // namespace tal::test

namespace tal::test {
namespace {

// The preset disk name and the subdirectory added: a blank line between the
// directories of a disk, a new cover for the next disk.
TEST_F(ColumnsTest, CoversSortedBySubdirectoryGetABlankLineBetweenDirectories) {
    uint32_t a = add_disk("ALPHA"), b = add_disk("BRAVO");
    uint32_t sub = add_subdir("\\SUB", a);
    add_file("ONE", "TXT", 1, a, 0);
    add_file("TWO", "TXT", 2, a, sub);
    add_file("SIX", "TXT", 6, b, 0);
    settings.show_size = 0;
    settings.show_subdir = 1;
    printer.cover_length = 12;
    fake.push_keys("1\rDA:\\SUB.TXT\rN\r5\r\r");
    list_columns(COLUMNS_COVERS);
    EXPECT_EQ(fake.keys_pending(), 0u) << fake.screen_text();
    std::string out = from_dos(host_file("SUB.TXT"));
    auto line = [](const std::string& text) { return "\xba " + text + std::string(77 - text.size(), ' ') + "\xba\n"; };
    EXPECT_NE(out.find(line("ONE      TXT Root") + line("") + line("TWO      TXT \\SUB") + line("")), std::string::npos)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\f'), 2);
    EXPECT_LT(out.find("TWO"), out.find("SIX"));
    EXPECT_GT(out.find("SIX"), out.find('\f'));
}

}  // namespace
}  // namespace tal::test

namespace tal::test {
namespace {

// Ctrl-C while the page is written: the question on the bottom line, and Y
// ends the listing after that line; the output is still closed.
TEST_F(ColumnsTest, CtrlCAndYesEndTheListingAfterTheCurrentLine) {
    files(27);
    fake.push_keys("3\rDA:\\COL.TXT\rY\r1\r\r\x03Y");
    list_columns(COLUMNS_LISTING);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_NE(fake.screen_text().find("Abort printing (Y/N)? "), std::string::npos) << fake.screen_text();
    std::string out = from_dos(host_file("COL.TXT"));
    EXPECT_NE(out.find("F01      TXT     100       F07"), std::string::npos) << out;
    EXPECT_EQ(out.find("F02"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 2), "\x1b@");  // the deinit string still goes out
}

}  // namespace
}  // namespace tal::test
