// The file listing's records, headings and export records, read back from
// the disk and export files they were written to.
#include <functional>
#include <string>
#include <vector>

#include "report_fixture.h"

namespace tal::test {
namespace {

// Drives the file listing and the export over one small catalogue and compares the text read back.
// SetUp adds the entries; a test changes settings or single entries, puts entry numbers into
// subset_index in the wanted order, and passes their count to list_to_disk or export_to_file, or
// calls list_subset itself. Two tables, kLayouts and kHeadings, run the same steps once for each
// configuration of the columns. Settings and subset_index are shared with the code under test, so
// both must be set before the call.
class ListingTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        add_disk("DISK1");
        add_disk("BACKUP2");
        add_subdir("\\DOCS", 0);
        // The numbers at the right are positions in file_table, and the tests use them as literals
        // in subset_index and in their entry lists. A new entry belongs at the end; one put in
        // between would shift every later number.
        add_id(0, 0, "Disk one");                                                           // 0
        add_file("README", "TXT", 1234, 0, 0, false, "Read me first", "TEXT");              // 1
        add_file("DOCS", "ZIP", 5000, 0, 1);                                                // 2
        // With the flag true, the 2 is the entry number of DOCS.ZIP and not a subdirectory. The
        // listing then takes \DOCS from the archive's own entry and adds DOCS.ZIP as the archive
        // column.
        add_file("NOTE", "TXT", 300, 0, 2, true, nullptr, nullptr, 1990, 12, 1, 9, 7, 30);  // 3
        add_id(0, 1, "Documents");                                                          // 4
        add_file("README", "TXT", 99, 1, 0);                                                // 5
        add_file("NOEXT", "", 5, 1, 0);                                                     // 6
    }
    // The records of the given entries, one listing without headers.
    std::string records(const std::vector<uint32_t>& entries) {
        // The order of the numbers is the order of the records, since nothing sorts them here.
        for (size_t i = 0; i < entries.size(); ++i) subset_index[i] = entries[i];
        return list_to_disk(static_cast<uint32_t>(entries.size()));
    }
};

const std::string B8(8, ' ');

struct LayoutCase {
    const char* name;
    // Runs in the test body, after the fixture's SetUp. The table itself is built before any test
    // starts, so a setting can't be changed there directly.
    std::function<void()> setup;
    std::vector<uint32_t> entries;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failed case, where
// it would otherwise dump the bytes of the structure. It has to stay in the namespace of the type.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// README's default record is exactly 80 characters, the full paper width: 55 up to the
// subdirectory, then "Root", "  TEXT" and "  Read me first" (4 + 6 + 15). One more column, such as
// the duplicate flag, moves the comment to a continuation line of 4 blanks plus the usual 2 before
// a field; with truncate_lines it loses its last letter instead. In the case with widths 8 and 10,
// TEXT would end at column 81, so it moves as well.
const LayoutCase kLayouts[] = {
    {"default_columns",
     [] {},
     {0, 1, 2, 3, 4, 5},
     "Volume label                              DISK1        Root  Disk one\n"
     "README   TXT    1234   4/28/91  13:05:08  DISK1        Root  TEXT  Read me first\n"
     "DOCS     ZIP    5000   4/28/91  13:05:08  DISK1        \\DOCS\n"
     "NOTE     TXT     300  12/ 1/90   9:07:30  DISK1        \\DOCS  DOCS.ZIP\n"
     "Subdirectory                              DISK1        \\DOCS  Documents\n"
     "README   TXT      99   4/28/91  13:05:08  BACKUP2      Root\n"},
    {"size_off",
     [] { settings.show_size = 0; },
     {0, 1},
     "Volume label                      DISK1        Root  Disk one\n"
     "README   TXT   4/28/91  13:05:08  DISK1        Root  TEXT  Read me first\n"},
    {"date_off_takes_time_and_seconds",
     [] { settings.show_date = 0; },
     {0, 1},
     "Volume label          DISK1        Root  Disk one\n"
     "README   TXT    1234  DISK1        Root  TEXT  Read me first\n"},
    {"time_off_takes_seconds",
     [] { settings.show_time = 0; },
     {1},
     "README   TXT    1234   4/28/91  DISK1        Root  TEXT  Read me first\n"},
    {"seconds_off",
     [] { settings.show_seconds = 0; },
     {1},
     "README   TXT    1234   4/28/91  13:05  DISK1        Root  TEXT  Read me first\n"},
    {"volume_off_names_the_disk_after_the_label",
     [] { settings.show_volume = 0; },
     {0, 1},
     "Volume label DISK1                        Root  Disk one\n"
     "README   TXT    1234   4/28/91  13:05:08  Root  TEXT  Read me first\n"},
    {"volume_off_narrow_leading_columns_show_the_disk_name_only",
     [] { settings.show_volume = 0, settings.show_size = 0, settings.show_time = 0; },
     {0},
     "DISK1                   Root  Disk one\n"},
    {"subdirectory_off",
     [] { settings.show_subdir = 0; },
     {3, 4},
     "NOTE     TXT     300  12/ 1/90   9:07:30  DISK1        DOCS.ZIP\n"
     "Subdirectory \\DOCS                        DISK1        Documents\n"},
    {"subdirectory_off_narrow_leading_columns",
     [] { settings.show_subdir = 0, settings.show_size = 0, settings.show_date = 0; },
     {4},
     "\\DOCS         DISK1        Documents\n"},
    {"archive_off",
     [] { settings.show_archive = 0; },
     {3},
     "NOTE     TXT     300  12/ 1/90   9:07:30  DISK1        \\DOCS\n"},
    {"comment_off",
     [] { settings.show_comment = 0; },
     {0, 1},
     "Volume label                              DISK1        Root\n"
     "README   TXT    1234   4/28/91  13:05:08  DISK1        Root  TEXT\n"},
    {"category_off",
     [] { settings.show_category = 0; },
     {1},
     "README   TXT    1234   4/28/91  13:05:08  DISK1        Root  Read me first\n"},
    {"duplicate_flag_marks_the_second_and_wraps_the_comment",
     [] { settings.show_dup_flag = 1; },
     {1, 5, 6},
     "README   TXT     1234   4/28/91  13:05:08  DISK1        Root  TEXT\n"
     "      Read me first\n"
     "README   TXT*      99   4/28/91  13:05:08  BACKUP2      Root\n"
     "NOEXT               5   4/28/91  13:05:08  BACKUP2      Root\n"},
    {"name_style_dot",
     [] { settings.name_style = 1; },
     {1, 6},
     "README.TXT      1234   4/28/91  13:05:08  DISK1        Root  TEXT  Read me first\n"
     "NOEXT.             5   4/28/91  13:05:08  BACKUP2      Root\n"},
    {"date_style_day_first",
     [] { settings.date_style = 1; },
     {3},
     "NOTE     TXT     300   1/12/90   9:07:30  DISK1        \\DOCS  DOCS.ZIP\n"},
    {"date_style_year_first",
     [] { settings.date_style = 2; },
     {3},
     "NOTE     TXT     300  90/12/ 1   9:07:30  DISK1        \\DOCS  DOCS.ZIP\n"},
    {"date_style_month_name",
     [] { settings.date_style = 3; },
     {0, 3},
     "Volume label                               DISK1        Root  Disk one\n"
     "NOTE     TXT     300   1-Dec-90   9:07:30  DISK1        \\DOCS  DOCS.ZIP\n"},
    {"fixed_widths_pad_and_push_a_field_to_a_continuation_line",
     [] { settings.width_subdir = 8, settings.width_archive = 10; },
     {1, 3},
     "README   TXT    1234   4/28/91  13:05:08  DISK1        Root\n"
     "      TEXT  Read me first\n"
     "NOTE     TXT     300  12/ 1/90   9:07:30  DISK1        \\DOCS     DOCS.ZIP\n"},
    {"fixed_width_cuts_the_text",
     [] { settings.width_subdir = 3, settings.width_comment = 6; },
     {1, 3},
     "README   TXT    1234   4/28/91  13:05:08  DISK1        Roo  TEXT\n"
     "      Read me first\n"
     "NOTE     TXT     300  12/ 1/90   9:07:30  DISK1        \\DO  DOCS.ZIP\n"},
    {"delimiters_around_archive_and_first_field",
     [] { settings.archive_delim = 1, settings.comment_delim = 3; },
     {1, 3},
     "README   TXT    1234   4/28/91  13:05:08  DISK1        Root  [TEXT]\n"
     "      Read me first\n"
     "NOTE     TXT     300  12/ 1/90   9:07:30  DISK1        \\DOCS  (DOCS.ZIP)\n"},
    {"angle_delimiters",
     [] { settings.archive_delim = 2; },
     {3},
     "NOTE     TXT     300  12/ 1/90   9:07:30  DISK1        \\DOCS  <DOCS.ZIP>\n"},
    {"comments_before_categories",
     [] { settings.comments_first = 1; },
     {1},
     "README   TXT    1234   4/28/91  13:05:08  DISK1        Root  Read me first  TEXT\n"},
    {"comment_and_category_on_new_lines",
     [] { settings.comment_same_line = 0; },
     {1, 3},
     "README   TXT    1234   4/28/91  13:05:08  DISK1        Root\n"
     "      TEXT\n"
     "      Read me first\n"
     "NOTE     TXT     300  12/ 1/90   9:07:30  DISK1        \\DOCS  DOCS.ZIP\n"},
    {"truncate_to_fit_cuts_on_the_same_line",
     [] { settings.show_dup_flag = 1, settings.truncate_lines = 1; },
     {1},
     "README   TXT     1234   4/28/91  13:05:08  DISK1        Root  TEXT  Read me firs\n"},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class LayoutTest : public ListingTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, RecordsAsConfigured) {
    // Has to come before records, which formats with the settings as they are at that moment.
    GetParam().setup();
    EXPECT_EQ(records(GetParam().entries), GetParam().expected);
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Columns, LayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListingTest, LongCommentWrapsOnceAndIsCutToTheLineWithTheMargin) {
    // Far more than one line can hold: after the margin of 5, the 4 blanks of a continuation and
    // the 2 before the field, 69 characters remain of 80. The next record follows at once, so the
    // other 185 are dropped and not wrapped again.
    std::string long_comment(254, 'c');
    catalogue.file_table[1].comment = long_comment;
    settings.left_margin = 5;
    subset_index[0] = 1, subset_index[1] = 5;
    fake.push_keys("DA:\\OUT.TXT\rNY");  // no headers, but the margin
    // Calls the listing directly because the answers differ from those of a plain listing without
    // headers: N declines the headers, Y still asks for the margin.
    ASSERT_EQ(list_subset(3, nullptr, 2, 0, nullptr), 0);
    std::string text = from_dos(host_file("OUT.TXT"));
    // The margin starts every line; a continuation line adds 4 blanks and is
    // cut at the paper width (75 columns right of the margin).
    std::string expected = "     README   TXT    1234   4/28/91  13:05:08  DISK1        Root  TEXT\n" +
                           std::string(9, ' ') + "  " + std::string(75 - 4 - 2, 'c') + "\n" +
                           "     README   TXT      99   4/28/91  13:05:08  BACKUP2      Root\n";
    EXPECT_EQ(text, expected);
}

TEST_F(ListingTest, ManyLongFieldsOnAWidePageFitTheRecord) {
    // Each text at its longest, each on a line of its own, on a page far
    // wider than the work buffer of old: the record holds them all.
    settings.paper_width = 600;
    // Puts the category and the comment on lines of their own, where each takes 6 + 254 = 260 of
    // the 600 columns and so must appear uncut.
    settings.comment_same_line = 0;
    catalogue.file_table[1].comment = std::string(254, 'm');
    catalogue.file_table[1].category = std::string(254, 'k');
    // Slot 0 is the subdirectory of entry 1, so this text stands where the other cases print Root.
    catalogue.subdir_names[0] = std::string(254, 's');
    std::string text = records({1});
    EXPECT_NE(text.find(std::string(254, 's')), std::string::npos);
    // The line ends on both sides prove that each field is whole and alone on its line, and that
    // the category comes before the comment.
    EXPECT_NE(text.find("\n      " + std::string(254, 'k') + "\n      " + std::string(254, 'm') + "\n"),
              std::string::npos);
}

// Style 0 pads to 12 characters, name in 8, a blank and extension in 3, even when the extension is
// empty. Style 1 keeps the dot without an extension and doesn't pad, so the listing itself has to
// fill the column.
TEST(FormatName, BothStyles) {
    EXPECT_STREQ(format_name("README", "TXT", 0), "README   TXT");
    EXPECT_STREQ(format_name("ABCDEFGH", "", 0), "ABCDEFGH    ");
    EXPECT_STREQ(format_name("README", "TXT", 1), "README.TXT");
    EXPECT_STREQ(format_name("NOEXT", "", 1), "NOEXT.");
}

TEST_F(ListingTest, IllegalMonthShowsItsFirstLetters) {
    settings.date_style = 3;
    // A packed DOS date holds the years since 1980 from bit 9 up, the month in bits 5 to 8 and the
    // day in bits 0 to 4. Here 11 gives 1991, the day is 5 and the month bits are 0, which no
    // month name matches. The column keeps its width because three letters still stand in for the
    // month.
    catalogue.file_table[5].date = static_cast<uint16_t>((11 << 9) | 5);  // month 0
    EXPECT_EQ(records({5}), "README   TXT      99   5-ill-91  13:05:08  BACKUP2      Root\n");
}

// --- headings and page headers ---------------------------------------------------

struct HeadingCase {
    const char* name;
    std::function<void()> setup;
    // The heading line alone, without its line end.
    const char* heading;
};

void PrintTo(const HeadingCase& c, std::ostream* os) { *os << c.name; }

// The headings must stay above their columns when widths change: a month name and the duplicate
// flag each add one character, and "Last updated" shrinks to "Updated" when only the date is
// shown. Switching the date off removes the whole heading even with show_time on, because the
// listing shows no time without a date.
const HeadingCase kHeadings[] = {
    {"default", [] {}, "  File name     Size     Last updated     Disk volume Subdirectory"},
    {"no_seconds", [] { settings.show_seconds = 0; },
     "  File name     Size    Last updated   Disk volume Subdirectory"},
    {"date_alone", [] { settings.show_time = 0; }, "  File name     Size   Updated  Disk volume Subdirectory"},
    {"time_without_date", [] { settings.show_date = 0; }, "  File name     Size  Disk volume Subdirectory"},
    {"month_names_and_flag", [] { settings.date_style = 3, settings.show_dup_flag = 1, settings.show_subdir = 0; },
     "  File name      Size     Last updated      Disk volume"},
};

class HeadingTest : public ListingTest, public ::testing::WithParamInterface<HeadingCase> {};

TEST_P(HeadingTest, ColumnHeadingsFollowTheColumns) {
    GetParam().setup();
    subset_index[0] = 1;
    std::string text = list_to_disk(1, true);
    // Top margin 3, the title line, the heading, the record, a form feed.
    size_t heading = text.find('\n', 4) + 1;
    EXPECT_EQ(text.substr(heading, text.find('\n', heading) - heading), GetParam().heading);
}

INSTANTIATE_TEST_SUITE_P(Columns, HeadingTest, ::testing::ValuesIn(kHeadings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListingTest, DiskFileWithHeadersHasTitleHeadingsAndFinalFormFeed) {
    settings.left_margin = 2;
    settings.blank_between_headers = 1;
    settings.blank_after_headers = 1;
    subset_index[0] = 5;
    std::string text = list_to_disk(1, true);
    std::string title = "TALLYVOL.DIR File Listing  6/15/94";
    // The page number ends at the right edge: 80 columns less the margin of 2 leave 78, and 34 for
    // the title and 8 for "page   1" leave 36 blanks between them. Blank lines get no margin, so
    // they are bare line ends.
    std::string expected = "\n\n\n  " + title + std::string(78 - title.size() - 8, ' ') + "page   1\n" + "\n  " +
                           "  File name     Size     Last updated     Disk volume Subdirectory\n\n" +
                           "  README   TXT      99   4/28/91  13:05:08  BACKUP2      Root\n\f";
    EXPECT_EQ(text, expected);
}

TEST_F(ListingTest, TitleLongerThanTheLineKeepsPageAfterIt) {
    // Title and page number need 42 columns, so the gap between them would be negative. It must
    // come out as no gap at all, with neither text cut.
    settings.paper_width = 20;
    subset_index[0] = 5;
    std::string text = list_to_disk(1, true);
    EXPECT_NE(text.find("TALLYVOL.DIR File Listing  6/15/94page   1\n"), std::string::npos);
}

TEST_F(ListingTest, MonthNameDateStyleInTheTitle) {
    settings.date_style = 3;
    subset_index[0] = 5;
    std::string text = list_to_disk(1, true);
    // The month name form is one character wider than 6/15/94 with its leading blank, and a
    // two-digit day fills that place, so only the single separating blank remains.
    EXPECT_NE(text.find("TALLYVOL.DIR File Listing 15-Jun-94"), std::string::npos);
}

// --- export ------------------------------------------------------------------------

TEST_F(ListingTest, ExportWithQuotes) {
    // Holds both the separator and quotes: the field is put in quotes and each inner quote is
    // doubled, giving "x,""y""" in the record of entry 5.
    catalogue.file_table[5].category = "x,\"y\"";
    // The .ID records keep the field count of the others: size, three date and three time fields
    // stay empty, which makes eight commas after ".ID".
    std::string text = export_to_file(select_all(), ',', true);
    EXPECT_EQ(text,
              "\"\",\".ID\",,,,,,,,\"DISK1      \",\"Root\",\"\",\"\",\"Disk one\"\n"
              "\"README\",\"TXT\",1234,4,28,91,13,5,8,\"DISK1      \",\"Root\",\"\",\"TEXT\",\"Read me first\"\n"
              "\"DOCS\",\"ZIP\",5000,4,28,91,13,5,8,\"DISK1      \",\"\\DOCS\",\"\",\"\",\"\"\n"
              "\"NOTE\",\"TXT\",300,12,1,90,9,7,30,\"DISK1      \",\"\\DOCS\",\"DOCS.ZIP\",\"\",\"\"\n"
              "\"\",\".ID\",,,,,,,,\"DISK1      \",\"\\DOCS\",\"\",\"\",\"Documents\"\n"
              "\"README\",\"TXT\",99,4,28,91,13,5,8,\"BACKUP2    \",\"Root\",\"\",\"x,\"\"y\"\"\",\"\"\n"
              "\"NOEXT\",\"\",5,4,28,91,13,5,8,\"BACKUP2    \",\"Root\",\"\",\"\",\"\"\n");
}

TEST_F(ListingTest, ExportWithoutQuotesQuotesOnlyWhatNeedsIt) {
    settings.show_dup_flag = 1;
    settings.date_style = 3;
    // Holds the separator of this export, so it must be quoted; a text without separator or
    // quotes, such as "plain", stays bare. The disk names are quoted too, since they are padded
    // with blanks to 11 characters.
    catalogue.file_table[1].comment = "a;b";
    catalogue.file_table[1].category = "say \"hi\"";
    catalogue.file_table[3].comment = "plain";
    subset_index[0] = 1, subset_index[1] = 3, subset_index[2] = 5, subset_index[3] = 4;
    // Date style 3 changes only the order of the date fields: the day comes first, but the month
    // stays the number 4. The .ID record has eight empty fields here, one more than without the
    // duplicate flag, whose place it leaves empty.
    std::string text = export_to_file(4, ';', false);
    EXPECT_EQ(text,
              "README;TXT; ;1234;28;4;91;13;5;8;\"DISK1      \";Root;;\"say \"\"hi\"\"\";\"a;b\"\n"
              "NOTE;TXT; ;300;1;12;90;9;7;30;\"DISK1      \";\\DOCS;DOCS.ZIP;;plain\n"
              "README;TXT; ;99;28;4;91;13;5;8;\"BACKUP2    \";Root;;;\n"
              ";.ID;;;;;;;;;\"DISK1      \";\\DOCS;;;Documents\n");
}

TEST_F(ListingTest, ExportFollowsTheColumnsAndTheOrder) {
    // A hidden column removes its field from each record instead of leaving it empty. The date
    // stays, so the .ID record still has three empty fields before Root.
    settings.show_size = settings.show_time = settings.show_volume = settings.show_archive = 0;
    settings.comments_first = 1;
    settings.show_category = 0;
    // Entry 1 before entry 0: the export must follow the subset and not the catalogue.
    subset_index[0] = 1, subset_index[1] = 0;
    EXPECT_EQ(export_to_file(2, '\t', false),
              "README\tTXT\t4\t28\t91\tRoot\tRead me first\n"
              "\t.ID\t\t\t\tRoot\tDisk one\n");
}

}  // namespace
}  // namespace tal::test

namespace tal::test {
namespace {

// Records are built in place in the stream's buffer: many long ones cross
// its end, and a line end inside a stored text still goes out as CR LF.
TEST_F(ReportTest, LongExportCrossesTheBufferWhole) {
    const uint32_t disk = add_disk("BIG");
    const std::string tail(300, 'c');
    for (uint32_t i = 0; i < 1500; ++i) {
        // The number opens the comment and is also the file size, so a lost, repeated or shifted
        // record shows in two places. With the 300 characters after it, the 1500 records come to
        // more than 450,000 bytes.
        const std::string comment = std::to_string(i) + (i == 700 ? "\nsecond line" : "") + tail;
        add_file("F", "TXT", i, disk, 0, false, comment.c_str());
    }
    // Leaves name, extension, size and comment, which keeps the expected text simple to build.
    settings.show_date = settings.show_time = settings.show_volume = settings.show_archive = 0;
    settings.show_subdir = settings.show_category = 0;
    const std::string text = export_to_file(select_all(), ',', false);
    std::string expected;
    for (uint32_t i = 0; i < 1500; ++i)
        expected +=
            "F,TXT," + std::to_string(i) + "," + std::to_string(i) + (i == 700 ? "\nsecond line" : "") + tail + "\n";
    // Record 700 also shows that a line end inside a text doesn't cause quotes when quoting is
    // off.
    EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace tal::test
