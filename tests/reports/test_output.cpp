// Output destinations and paging: the destination question, the screen
// pager, the abort question, printer pages through a real spool command,
// page breaks on disk, and write errors.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "console/prompts.h"
#include "platform/drive_backend.h"
#include "report_fixture.h"

namespace tal::test {
namespace {

// Exercises where a report goes and how it is split into pages: screen, printer command, disk file
// and export. Keys are queued before the report starts, because the call returns only when the
// report has ended, and an empty queue afterwards shows that each question took the key meant for
// it. Most tests list files made by files() and compare the result with record(), which rebuilds
// the expected line from the same number. Screen contents are cut into rows here and filled up to
// 25, so that a test can index any screen row even when the text is shorter.
std::vector<std::string> rows_of(const std::string& screen) {
    std::vector<std::string> rows;
    size_t at = 0;
    for (;;) {
        size_t nl = screen.find('\n', at);
        rows.push_back(screen.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    rows.resize(25);
    return rows;
}

// Numbers below 100 give three characters, and record() relies on that width. Tests with more
// files take the number modulo 100 or compare only the first records.
std::string name_of(int i) {
    char name[9];
    std::snprintf(name, sizeof name, "F%02d", i);
    return name;
}

class OutputTest : public ReportTest {
protected:
    // n files F00, F01 ... on one disk, all in the subset.
    uint32_t files(int n) {
        add_disk("DISK1");
        // The size equals the file number, so a record can be told from its neighbours by both
        // name and size.
        for (int i = 0; i < n; ++i) add_file(name_of(i).c_str(), "TXT", static_cast<uint32_t>(i), 0, 0);
        return select_all();
    }
    // Mirrors the default layout: three characters of name and six blanks reach the extension at
    // column 9, and the size fills the next eight columns after it. A change to the default
    // columns has to be repeated here.
    static std::string record(int i) {
        char size[16];
        std::snprintf(size, sizeof size, "%8d", i);
        return name_of(i) + "      TXT" + size + "   4/28/91  13:05:08  DISK1        Root";
    }
    // A script that saves what it reads to `leaf`; TALPRN runs it.
    std::string printer_script(const std::string& leaf) {
        // The script copies its standard input to the file named by its first argument, so a test
        // can read back exactly what was sent to the printer.
        std::string script = (dir / "save.sh").string();
        {
            // The inner block closes the stream, so the script is completely written before it is
            // run.
            std::ofstream out(script);
            out << "#!/bin/sh\ncat > \"$1\"\n";
        }
        ::chmod(script.c_str(), 0755);
        // The target path is passed as an argument within the command, so these tests also need
        // the spool command to be split into words and not taken as one program name.
        fake.set_env("TALPRN", script + "  " + (dir / leaf).string());
        return (dir / leaf).string();
    }
    static std::string read(const std::string& path) {
        // Binary mode keeps carriage returns and form feeds as they were written, and the printer
        // tests compare them.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// --- the screen pager ----------------------------------------------------------------

TEST_F(OutputTest, PagerWalksForwardBackHomeAndLeaves) {
    uint32_t n = files(60);
    // While keys are held, a copy of the screen is kept for each key read. Five keys therefore
    // give five snapshots, each showing the page on which that key was pressed.
    fake.hold_keys = true;
    fake.push_key_code(KEY_PGDN);
    fake.push_key_code(KEY_PGDN);
    fake.push_key_code(KEY_PGUP);
    fake.push_key_code(KEY_HOME);
    fake.push_keys("q");
    ASSERT_EQ(list_subset(0, nullptr, n, 0, nullptr), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    ASSERT_EQ(fake.snaps.size(), 5u);
    // 24 lines a page: the title, the headings and 22 records; the prompt on the last row.
    struct page_view {
        int first, last;
        const char* prompt;
        const char* page;
    };
    // The 60 files fill pages of 22, 22 and 16 records. The keys lead to pages 2, 3, back to 2 and
    // then to 1, and the prompt changes with the position: Top has no way back and End has no way
    // on.
    const page_view views[5] = {{0, 21, "---Top: PgDn or Q for menu---", "page   1"},
                                {22, 43, "---PgUp/PgDn or Q for menu---", "page   2"},
                                {44, 59, "---End: PgUp or Q for menu---", "page   3"},
                                {22, 43, "---PgUp/PgDn or Q for menu---", "page   2"},
                                {0, 21, "---Top: PgDn or Q for menu---", "page   1"}};
    for (int v = 0; v < 5; ++v) {
        SCOPED_TRACE(v);
        std::vector<std::string> rows = rows_of(fake.snaps[static_cast<size_t>(v)]);
        std::string title = "TALLYVOL.DIR File Listing  6/15/94";
        // On the screen the title line is 79 wide, one less than on paper: 34 for the title, 37
        // blanks and 8 for the page.
        EXPECT_EQ(rows[0], title + std::string(79 - title.size() - 8, ' ') + views[v].page);
        EXPECT_EQ(rows[1], "  File name     Size     Last updated     Disk volume Subdirectory");
        int count = views[v].last - views[v].first + 1;
        for (int r = 0; r < count; ++r) EXPECT_EQ(rows[static_cast<size_t>(2 + r)], record(views[v].first + r));
        // The prompt comes right after the last record: row 24 on a full page, but row 18 on the
        // last page with its 16 records.
        EXPECT_EQ(rows[static_cast<size_t>(2 + count)], views[v].prompt);
    }
    // Pages started at the entries the pager went back to.
    EXPECT_TRUE(page_marks[0] && page_marks[22] && page_marks[44]);
}

TEST_F(OutputTest, InvertedKeysSwapTheNamesAndTheKeys) {
    settings.invert_pgupdn = 1;
    uint32_t n = files(30);
    fake.hold_keys = true;
    // With 30 files the second page holds records 22 to 29 in rows 2 to 9, which puts the prompt
    // in row 10. Esc leaves the pager just as Q does.
    fake.push_key_code(KEY_PGUP);  // the key that now goes on
    fake.push_key_code(KEY_ESC);
    ASSERT_EQ(list_subset(1, nullptr, n, 0, nullptr), 0);
    ASSERT_EQ(fake.snaps.size(), 2u);
    EXPECT_EQ(rows_of(fake.snaps[0])[24], "---Top: PgUp or Q for menu---");
    std::vector<std::string> second = rows_of(fake.snaps[1]);
    EXPECT_EQ(second[2], record(22));
    EXPECT_EQ(second[10], "---End: PgDn or Q for menu---");
}

TEST_F(OutputTest, OnePageEndsWithTheReturnPrompt) {
    uint32_t n = files(5);
    fake.hold_keys = true;
    fake.push_keys("x");
    // A listing that fits on one page never enters the pager: the prompt stands on the bottom row,
    // not under the last record, and any key returns.
    ASSERT_EQ(list_subset(2, nullptr, n, 0, nullptr), 0);
    ASSERT_EQ(fake.snaps.size(), 1u);
    std::vector<std::string> rows = rows_of(fake.snaps[0]);
    EXPECT_EQ(rows[6], record(4));
    EXPECT_EQ(rows[24], "Hit any key to return to menu...");
}

TEST_F(OutputTest, OtherKeysAtThePagerAreIgnored) {
    uint32_t n = files(30);
    fake.hold_keys = true;
    fake.push_keys("zx ");
    fake.push_key_code(KEY_PGUP);  // nothing before the first page
    fake.push_keys("Q");
    ASSERT_EQ(list_subset(0, nullptr, n, 0, nullptr), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    // Each ignored key is still read, so the snapshots count z, x, the blank, PgUp and Q.
    EXPECT_EQ(fake.snaps.size(), 5u);
}

// --- Ctrl-C ----------------------------------------------------------------------------

TEST_F(OutputTest, CtrlCThenYesStopsTheScreenListing) {
    uint32_t n = files(60);
    // The key is already waiting when the listing starts and is noticed after the first record, so
    // the question appears in row 3. Stopping by choice still returns 0.
    fake.push_keys("\x03Y");
    ASSERT_EQ(list_subset(0, nullptr, n, 0, nullptr), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    std::vector<std::string> rows = rows_of(fake.screen_text());
    EXPECT_EQ(rows[2], record(0));
    EXPECT_EQ(rows[3], "Abort printing (Y/N)? Y");
    EXPECT_EQ(fake.find_row("F01"), -1);
    EXPECT_FALSE(out_dest.stream.open);
}

TEST_F(OutputTest, CtrlCThenNoGoesOnWhereTheListingStood) {
    uint32_t n = files(30);
    fake.push_keys("\x03N");
    fake.push_keys("q");
    ASSERT_EQ(list_subset(0, nullptr, n, 0, nullptr), 0);
    EXPECT_FALSE(abort_flag);
    EXPECT_EQ(fake.keys_pending(), 0u);
    std::vector<std::string> rows = rows_of(fake.screen_text());  // as the pager left it
    // The question stood in this row; after N it is wiped and record 1 takes its place, so the
    // page has no gap and still ends with record 21.
    EXPECT_EQ(rows[3], record(1));
    EXPECT_EQ(rows[23], record(21));
    EXPECT_EQ(rows[24], "---Top: PgDn or Q for menu---");
}

TEST_F(OutputTest, CtrlCStopsADiskFileWithoutTheFinalFormFeed) {
    uint32_t n = files(300);
    // The first Y asks for headers, and the second confirms the abort after Ctrl-C. What was
    // written before the abort stays in the file.
    fake.push_keys("DA:\\OUT.TXT\rY\x03Y");
    ASSERT_EQ(list_subset(3, nullptr, n, 0, nullptr), 0);
    std::string text = from_dos(host_file("OUT.TXT"));
    EXPECT_NE(text.find(record(0) + "\n"), std::string::npos);
    EXPECT_EQ(text.find(record(1)), std::string::npos);
    EXPECT_EQ(text.find('\f'), std::string::npos);
}

// --- the printer -------------------------------------------------------------------------

TEST_F(OutputTest, PrinterGetsPagesThroughTheSpoolCommand) {
    std::string saved = printer_script("printed.txt");
    // Ten lines less both margins leave eight, and the two header lines leave six for records.
    // Eight files therefore make one full page and a second one with two records.
    settings.paper_length = 10, settings.top_margin = 1, settings.bottom_margin = 1;  // 8 lines a page
    uint32_t n = files(8);
    fake.push_keys("P");
    ASSERT_EQ(list_subset(3, nullptr, n, 0, nullptr), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    std::string title = "TALLYVOL.DIR File Listing  6/15/94";
    auto header = [&](int page) {
        return title + std::string(80 - title.size() - 8, ' ') + "page   " + std::to_string(page) + "\r\n" +
               "  File name     Size     Last updated     Disk volume Subdirectory\r\n";
    };
    // A page starts with its top margin and ends with a form feed, including the last one. Lines
    // sent to the printer end in CR LF.
    std::string expected = "\r\n" + header(1);
    for (int i = 0; i < 6; ++i) expected += record(i) + "\r\n";
    expected += "\f\r\n" + header(2) + record(6) + "\r\n" + record(7) + "\r\n\f";
    EXPECT_EQ(read(saved), expected);
}

TEST_F(OutputTest, PrinterWithoutFormFeedsFillsTheSheet) {
    std::string saved = printer_script("printed.txt");
    settings.paper_length = 10, settings.top_margin = 1, settings.bottom_margin = 1;
    settings.use_form_feeds = 0;
    // Seven files are one more than a page holds, so the step from the first sheet to the second
    // can be seen.
    uint32_t n = files(7);
    fake.push_keys("P");
    ASSERT_EQ(list_subset(3, nullptr, n, 0, nullptr), 0);
    std::string text = read(saved);
    EXPECT_EQ(text.find('\f'), std::string::npos);
    // Page one used 8 lines: 10 - 8 newlines finish the sheet and skip the top margin.
    EXPECT_NE(text.find(record(5) + "\r\n\r\n\r\nTALLYVOL.DIR"), std::string::npos);
}

TEST_F(OutputTest, PauseAtPageBreaksAsksBeforeEveryPageAndSendsNoFormFeed) {
    std::string saved = printer_script("printed.txt");
    settings.paper_length = 10, settings.top_margin = 1, settings.bottom_margin = 1;
    settings.pause_pages = 1;
    uint32_t n = files(8);
    fake.hold_keys = true;
    fake.push_keys("P  ");  // a key for each "Ready printer"
    ASSERT_EQ(list_subset(3, nullptr, n, 0, nullptr), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    ASSERT_EQ(fake.snaps.size(), 3u);
    // Snapshot 0 belongs to the destination question, so the two prompts are in snapshots 1 and 2.
    EXPECT_NE(rows_of(fake.snaps[1])[24].find("Ready printer"), std::string::npos);
    EXPECT_NE(rows_of(fake.snaps[2])[24].find("Ready printer"), std::string::npos);
    std::string text = read(saved);
    EXPECT_EQ(text.find('\f'), std::string::npos);
    EXPECT_EQ(text.substr(0, 2), "\r\n");
    // After the line end of record 5 comes a single empty line, the top margin of the next sheet.
    // The rest of the old sheet is not filled, since the user changes the paper.
    EXPECT_NE(text.find(record(5) + "\r\n\r\nTALLYVOL.DIR"), std::string::npos);
}

TEST_F(OutputTest, NoPrinterCommandCannotBeOpened) {
    uint32_t n = files(3);
    for (const char* command : {"", "/nonexistent/spooler -d x"}) {
        SCOPED_TRACE(command);
        if (*command) fake.set_env("TALPRN", command);
        // P chooses the printer and the blank dismisses the message. A destination that cannot be
        // opened returns 1, unlike a report that fails while it is being written.
        fake.push_keys("P ");
        EXPECT_EQ(list_subset(3, nullptr, n, 0, nullptr), 1);
        EXPECT_NE(fake.find_row("Unable to open PRN for output"), -1);
        EXPECT_EQ(fake.keys_pending(), 0u);
        // Without this the second round could find the message left by the first.
        scr_clear(true);
    }
}

TEST_F(OutputTest, SpoolCommandThatStopsReadingIsAnOutputError) {
    // This command exits without reading its input, so writing to the pipe fails once it has
    // ended.
    fake.set_env("TALPRN", "true");
    settings.paper_width = 400;  // more than the pipe and the buffer hold
    add_disk("DISK1");
    std::string comment(250, 'c');
    // Some 1500 records of over 300 bytes make more than 400,000 bytes, so the error arises while
    // records are still being written. The width of 400 keeps the comments from being cut.
    for (int i = 0; i < 1500; ++i) add_file(name_of(i % 100).c_str(), "TXT", 1, 0, 0, false, comment.c_str());
    uint32_t n = select_all();
    fake.push_keys("P ");
    ASSERT_EQ(list_subset(3, nullptr, n, 0, nullptr), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_NE(fake.find_row("Output error (full disk?)"), -1);
    EXPECT_FALSE(out_dest.stream.open);
}

TEST_F(OutputTest, DefaultPrinterCommandIsUsedWithoutTalprn) {
    std::string saved = printer_script("printed.txt");
    // The command is moved from the environment to the platform default, so the output can reach
    // the file only through that default.
    std::string command = fake.get_env("TALPRN").value();
    fake.unset_env("TALPRN");
    fake.set_default_printer(command);
    uint32_t n = files(1);
    fake.push_keys("P");
    ASSERT_EQ(list_subset(3, nullptr, n, 0, nullptr), 0);
    EXPECT_NE(read(saved).find(record(0) + "\r\n\f"), std::string::npos);
}

// --- destination question ------------------------------------------------------------------

TEST_F(OutputTest, DestinationQuestionRefusesOtherKeysAndEscCancels) {
    // X is no choice at all, and E is refused because this call does not offer the export. Each
    // refused key is shown behind the question before it is asked again, and Esc ends it with 1.
    fake.push_keys("XE\x1b");
    EXPECT_EQ(choose_output(false, false, false), 1);
    EXPECT_EQ(fake.keys_pending(), 0u);
    std::string screen = fake.screen_text();
    size_t first = screen.find("Output to Printer, Screen or Disk (P/S/D)? X");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(screen.find("Output to Printer, Screen or Disk (P/S/D)? E", first), std::string::npos);
    EXPECT_FALSE(out_dest.stream.open);
}

TEST_F(OutputTest, EmptyNameAsksAgainAndUnopenableFileIsTold) {
    // Enter alone repeats the name question. Y then answers the one about headers and the blank
    // dismisses the message, so the headers are asked about before the failed open is reported.
    fake.push_keys("D\rA:\\NODIR\\OUT.TXT\rY ");
    EXPECT_EQ(choose_output(false, true, true), 1);
    EXPECT_EQ(fake.keys_pending(), 0u);
    std::string screen = fake.screen_text();
    size_t first = screen.find("Enter disk file name:");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(screen.find("Enter disk file name:", first + 1), std::string::npos);
    EXPECT_NE(fake.find_row("Unable to open A:\\NODIR\\OUT.TXT for output"), -1);
    EXPECT_FALSE(out_dest.stream.open);
}

TEST_F(OutputTest, ExportGeometryAndEscAtTheSeparator) {
    fake.push_keys("E\x1b");
    EXPECT_EQ(choose_output(false, true, true), 1);
    // E chooses the export, the semicolon is the separator, N declines quotes, and the file name
    // follows. The export ignores the left margin set below.
    fake.push_keys("E;NA:\\X.CSV\r");
    settings.left_margin = 7;
    ASSERT_EQ(choose_output(false, true, true), 0);
    EXPECT_TRUE(out_dest.export_);
    EXPECT_FALSE(out_dest.headers);
    EXPECT_EQ(out_dest.margin, 0);
    EXPECT_EQ(out_dest.page_lines, 63000);
    EXPECT_EQ(out_dest.separator, ';');
    EXPECT_STREQ(out_dest.quote, "");
    // Closes the file, after which the host file can be read; nothing was written, so it exists
    // but is empty.
    finish_output(false, true);
    EXPECT_EQ(host_file("X.CSV"), "");
}

// --- put_field -------------------------------------------------------------------------------

TEST_F(OutputTest, FixedWidthFieldCutsOrPads) {
    // The line is wide enough that nothing here wraps, which leaves the field width as the one
    // limit.
    out_dest.line_width = 200;
    start_record();
    // The width of 10 includes the delimiters but not the two blanks before the field. A long text
    // loses its end together with the closing bracket: one bracket and nine letters. The short
    // text below becomes "(ABC)" plus five blanks.
    EXPECT_EQ(put_field("ABCDEFGHIJKL", 1, true, true, false, 10), 0);
    EXPECT_EQ(out_dest.record_text, "  (ABCDEFGHI");
    start_record();
    put_field("ABC", 1, true, true, false, 10);
    EXPECT_EQ(out_dest.record_text, "  (ABC)     ");
    start_record();
    EXPECT_EQ(put_field(nullptr, 1, true, false, false, 10), 0);
    EXPECT_EQ(put_field("X", 0, false, true, false, 0), 0);
    // Neither call adds anything, so the first one does not reserve its ten columns either.
    EXPECT_EQ(out_dest.record_text, "");
}

// --- pages on disk ---------------------------------------------------------------------------

TEST_F(OutputTest, PageShorterThanItsHeaderStillListsEveryRecordOnce) {
    settings.paper_length = 6, settings.top_margin = 1, settings.bottom_margin = 1;  // 4 lines
    settings.blank_between_headers = 1, settings.blank_after_headers = 1;            // 4 header lines
    uint32_t n = files(5);
    std::string text = list_to_disk(n, true);
    for (int i = 0; i < 5; ++i) {
        size_t at = text.find(record(i));
        ASSERT_NE(at, std::string::npos) << i;
        EXPECT_EQ(text.find(record(i), at + 1), std::string::npos) << i;
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 5);
}

TEST_F(OutputTest, RecordTallerThanThePageIsCutToIt) {
    settings.paper_length = 6, settings.top_margin = 1, settings.bottom_margin = 1;  // 4 lines
    // Category and comment each get a line of their own, so the first record needs three lines
    // where two are left. The third line is dropped, not carried over, and the next record starts
    // a new page.
    settings.comment_same_line = 0;
    add_disk("DISK1");
    add_file("TALL", "TXT", 1, 0, 0, false, "the comment", "the category");
    add_file("NEXT", "TXT", 2, 0, 0);
    uint32_t n = select_all();
    std::string text = list_to_disk(n, true);  // two header lines leave two
    EXPECT_NE(text.find("TALL     TXT"), std::string::npos);
    EXPECT_NE(text.find("\n      the category\n\f"), std::string::npos);
    EXPECT_EQ(text.find("the comment"), std::string::npos);
    EXPECT_NE(text.find("NEXT     TXT"), std::string::npos);
}

// Tells the listing whether a new group begins at the current entry. A negative previous value
// means that no entry came before, so the first record opens no group. Both arguments are
// catalogue entry numbers.
bool disk_changed(int64_t previous, uint32_t current) {
    return previous >= 0 && catalogue.file_table[static_cast<size_t>(previous)].disk_index() !=
                                catalogue.file_table[current].disk_index();
}

TEST_F(OutputTest, GroupsOfTheFirstKeyAreSeparatedButNeverAtAPageEdge) {
    settings.paper_length = 3 + 8 + 3;  // three records a page without headers
    add_disk("A");
    add_disk("B");
    add_file("A1", "", 1, 0, 0);
    add_file("A2", "", 1, 0, 0);
    add_file("B1", "", 1, 1, 0);
    add_file("B2", "", 1, 1, 0);
    add_file("B3", "", 1, 1, 0);
    add_file("B4", "", 1, 1, 0);
    uint32_t n = select_all();
    fake.push_keys("DA:\\OUT.TXT\rN\r");  // Enter keeps the offered 1
    ASSERT_EQ(list_subset(3, nullptr, n, 3, disk_changed), 0);
    EXPECT_NE(fake.find_row("How many blank lines do you want when first sort key changes? 1"), -1);
    std::string text = from_dos(host_file("OUT.TXT"));
    std::vector<std::string> names;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // Two characters are enough to tell the files apart, and an empty line yields an empty
        // string, which makes the gap visible in the comparison.
        names.push_back(text.substr(at, std::min<size_t>(2, nl - at)));
        at = nl + 1;
    }
    // A1 A2 and the gap fill page one; B1 B2 B3 page two; B4 page three.
    EXPECT_EQ(names, (std::vector<std::string>{"A1", "A2", "", "B1", "B2", "B3", "B4"}));
}

// --- write errors ----------------------------------------------------------------------------

TEST_F(OutputTest, FullDiskIsToldAndTheProgramGoesOn) {
    uint32_t n = files(3);
    // On Linux this device can be opened, but writing to it fails as on a full disk. The three
    // short records stay in the buffer, so the error shows up only when the file is finished.
    fake.push_keys("DC:/dev/full\rN ");  // no headers, a key for the message
    ASSERT_EQ(list_subset(3, nullptr, n, 0, nullptr), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_NE(fake.find_row("Output error (full disk?)"), -1);
    EXPECT_FALSE(out_dest.stream.open);
    // The console is the stream again, and the next report works.
    report_capture().clear();
    scr_puts("after", false);
    EXPECT_EQ(report_capture(), "after");
    // Without headers the file ends after the record, with no form feed.
    EXPECT_EQ(list_to_disk(1), record(0) + "\n");
}

TEST_F(OutputTest, WriteErrorInTheMiddleEndsTheReportAtOnce) {
    settings.paper_width = 400;  // records of some 320 bytes
    add_disk("DISK1");
    std::string comment(250, 'c');
    for (int i = 0; i < 1500; ++i) add_file(name_of(i % 100).c_str(), "TXT", 1, 0, 0, false, comment.c_str());
    uint32_t n = select_all();
    // The last Enter accepts the offered number of blank lines, a question that appears because a
    // group test is passed.
    fake.push_keys("DA:\\OUT.TXT\rN\r");
    fake.inject_crit(platform::fake_call::file_write, 0x0A, 1000);
    fake.push_keys(" ");  // one message, one key
    // The group test sees every entry the report reaches.
    static uint32_t reached;
    reached = 0;
    auto count = [](int64_t, uint32_t) {
        ++reached;
        return false;
    };
    ASSERT_EQ(list_subset(3, nullptr, n, 3, count), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_NE(fake.find_row("Output error (full disk?)"), -1);
    EXPECT_EQ(host_file("OUT.TXT"), "");
    // The first write comes when the buffer is full, after some 800 records.
    EXPECT_GT(reached, 100u);
    EXPECT_LT(reached, 1000u);
}

}  // namespace
}  // namespace tal::test
