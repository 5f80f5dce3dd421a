// Disk labels: the exact bytes of rows of labels written to a disk file,
// the alignment samples, and output to the screen.
#include <string>

#include "printer_def_text.h"
#include "report_fixture.h"
#include "reports/labels.h"

namespace tal::test {
namespace {

// Runs print_labels against a small catalogue and compares what comes out, mostly byte by byte.
// SetUp fills five disks and loads a printer definition through def; a test may then call def
// again for another height or label id and change settings or counts. After that, labels queues
// the keystrokes, runs the command and returns the written file. The catalogue, the settings and
// the loaded definition are state shared with the command, so they must be in place before it
// runs.
class LabelTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        settings.date_style = 3;
        // Five disks; the second has comments on itself and a directory, the
        // third is large (sizes past 2 GB print as they are).
        const char* names[5] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO"};
        for (int i = 0; i < 5; ++i) {
            uint32_t d = add_disk(names[i]);
            disk_entry& e = catalogue.disk_table[d];
            // Sizes print in thousands of bytes, cut and not rounded: 362496 gives 362K, and the
            // free space goes from 123904 (123K) on the first disk to 119904 (119K) on the fifth.
            // Sizes and counts come from these fields and not from the entries added below, so
            // ALPHA prints 2 files although three are added.
            e.total_bytes = 362496;
            e.free_bytes = 123904 - 1000 * i;
            e.file_count = 2 + i;
            e.date_indexed = packed_date(1991, 3, 5 + i);
        }
        catalogue.disk_table[2].total_bytes = 3000000000u;
        catalogue.disk_table[2].free_bytes = 2500000000u;
        catalogue.disk_table[1].subdir_count = 1;
        uint32_t docs = add_subdir("\\DOCS", 1);
        add_id(0, 0);
        // SMALL goes in before BIG so that the order of entry differs from the order of size,
        // which is the one the label must follow.
        add_file("SMALL", "TXT", 10, 0, 0);
        add_file("BIG", "EXE", 64000, 0, 0);
        add_file("EMPTY", "", 0, 0, 0);  // sorts after the .ID entry: never listed
        // Longer than the 34 columns of a label: "Letters and notes about the whole" is printed
        // and the rest is dropped, not wrapped.
        add_id(1, 0, "Letters and notes about the whole of the second disk");
        add_file("LETTER", "DOC", 5000, 1, 0);
        add_id(1, docs, "Documents");
        add_file("NOTES", "TXT", 700, 1, docs);
        add_file("HUGE", "DAT", 3000000000u, 2, 0);
        for (int i = 0; i < 7; ++i) add_file(("F" + std::to_string(i)).c_str(), "C", 100 * (i + 1), 3, 0);
        add_file("ONLY", "COM", 1, 4, 0);
        def(3);
    }
    // Replaces four value lines of the default text: label id, label init string, printable lines
    // and a label length of 9. A failed ASSERT_EQ leaves only this helper, so the calling test
    // would go on with the definition loaded before.
    void def(int printable, const std::string& label_id = "") {
        printer_def d;
        def_result r =
            parse_text(def_text({{1, label_id}, {3, "\\E@"}, {11, std::to_string(printable)}, {10, "9"}}), d);
        ASSERT_EQ(r.rc, 0) << r.message;
        printer = d;
        printer_loaded = true;
    }
    // All disks to A:\LABELS.TXT; `align` answers the alignment questions.
    std::string labels(const std::string& align = "N") {
        // The keys answer the questions strictly in order, so a question added or removed shifts
        // all later answers; the check for pending keys below catches those left over.
        fake.push_keys("\rDA:\\LABELS.TXT\rN" + align);
        print_labels();
        EXPECT_EQ(fake.keys_pending(), 0u);
        return host_file("LABELS.TXT");
    }
};

// Columns 0, 36 and 72 of a 108-character row; lines end after the last
// label's text; each row is 9 lines from the top of the next. Each label's
// largest files first; a disk's comments before its files.
TEST_F(LabelTest, ThreeAcrossFiveDisksExactBytes) {
    // Eight printable lines less two heading lines and an empty one leave five for files, so DELTA
    // shows F6 to F2 of its seven.
    def(8);
    const std::string expected =
        "\x1b@"  // "printer label init"
        "ALPHA        362K, 123K free        BRAVO        362K, 122K free        CHARLIE      3000000K, 2500000K "
        "free\r\n"
        " 5-Mar-91  2 files                   6-Mar-91  3 files,  1 subdirs       7-Mar-91  4 files\r\n"
        "\r\n"
        "BIG      EXE    64000  28-Apr-91    Letters and notes about the whole   HUGE     DAT 3000000000  28-Apr-91\r\n"
        "SMALL    TXT       10  28-Apr-91    Documents\r\n"
        "\r\n"
        "                                    LETTER   DOC     5000  28-Apr-91\r\n"
        "                                    NOTES    TXT      700  28-Apr-91\r\n"
        "\r\n"
        "DELTA        362K, 120K free        ECHO         362K, 119K free\r\n"
        " 8-Mar-91  5 files                   9-Mar-91  6 files\r\n"
        "\r\n"
        "F6       C        700  28-Apr-91    ONLY     COM        1  28-Apr-91\r\n"
        "F5       C        600  28-Apr-91\r\n"
        "F4       C        500  28-Apr-91\r\n"
        "F3       C        400  28-Apr-91\r\n"
        "F2       C        300  28-Apr-91\r\n"
        "\r\n"
        "\x1b@";  // "printer deinit"
    EXPECT_EQ(labels(), expected);
}

// Six lines of text at most, then an empty line and the label id.
TEST_F(LabelTest, TheLabelIdEndsEveryLabel) {
    def(8, "My collection");
    const std::string expected =
        "\x1b@"
        "ALPHA        362K, 123K free        BRAVO        362K, 122K free        CHARLIE      3000000K, 2500000K "
        "free\r\n"
        " 5-Mar-91  2 files                   6-Mar-91  3 files,  1 subdirs       7-Mar-91  4 files\r\n"
        "\r\n"
        "BIG      EXE    64000  28-Apr-91    Letters and notes about the whole   HUGE     DAT 3000000000  28-Apr-91\r\n"
        "SMALL    TXT       10  28-Apr-91    Documents\r\n"
        "                                                                        My collection\r\n"
        "My collection\r\n"
        "                                    My collection\r\n"
        "\r\n"
        "DELTA        362K, 120K free        ECHO         362K, 119K free\r\n"
        " 8-Mar-91  5 files                   9-Mar-91  6 files\r\n"
        "\r\n"
        "F6       C        700  28-Apr-91    ONLY     COM        1  28-Apr-91\r\n"
        "F5       C        600  28-Apr-91\r\n"
        "F4       C        500  28-Apr-91    My collection\r\n"
        "\r\n"
        "My collection\r\n"
        "\r\n"
        "\x1b@";
    EXPECT_EQ(labels(), expected);
}

TEST_F(LabelTest, AlignmentSamplesUntilTheAnswerIsNo) {
    def(6, "ID");
    settings.date_style = 0;
    std::string out = labels("YN");
    const std::string sample =
        "TALLYVOLSMP   360K, 123K free       TALLYVOLSMP   360K, 123K free       TALLYVOLSMP   360K, 123K free\r\n"
        "01/01/80  222 files, 2 subdirs      01/01/80  222 files, 2 subdirs      01/01/80  222 files, 2 subdirs\r\n"
        "\r\n"
        "Comment about this disk             Comment about this disk             Comment about this disk\r\n"
        "\r\n"
        "ID                                  ID                                  ID\r\n"
        "\r\n\r\n\r\n";
    // The first two bytes are the init string, ESC and @. The sample is nine lines long, one full
    // label length, so the real labels start at the top of the next row.
    EXPECT_EQ(out.substr(2, sample.size()), sample);
    EXPECT_EQ(out.find("TALLYVOLSMP", 2 + sample.size()), std::string::npos);
    EXPECT_NE(out.find("ALPHA"), std::string::npos);
}

TEST_F(LabelTest, TheLastLabelOfARowNeverRunsPastTheRow) {
    def(3);
    // The largest 32-bit counts make the longest possible second line, on the label that ends the
    // row.
    catalogue.disk_table[2].file_count = 4294967295u;
    catalogue.disk_table[2].subdir_count = 4294967295u;
    std::string out = labels();
    size_t start = out.find(" 7-Mar-91");
    ASSERT_NE(start, std::string::npos);
    // Widens the match to its whole line: back to the last line end before it, or to the start of
    // the file, since npos + 1 is 0.
    std::string line = out.substr(0, out.find("\r\n", start));
    line = line.substr(line.rfind('\n') + 1);
    if (line.rfind("\x1b@", 0) == 0) line = line.substr(2);
    // 34 x 3 + 2 x 2 + 2 characters at most.
    EXPECT_EQ(line.size(), 108u);
    // The third label starts at column 72 and has 36 characters left, so the subdirectory count is
    // cut after six of its ten digits.
    EXPECT_EQ(line.substr(72), " 7-Mar-91  4294967295 files,  429496");
}

TEST_F(LabelTest, OnTheScreenNoPrinterStringsAndTheReturnPrompt) {
    def(8);
    fake.hold_keys = true;
    fake.push_keys("\rSN ");
    print_labels();
    EXPECT_EQ(fake.keys_pending(), 0u);
    // The definition loaded by def has init strings, so an empty capture shows that output to the
    // screen sends none of them.
    EXPECT_EQ(report_capture(), "");
    ASSERT_FALSE(fake.snaps.empty());
    EXPECT_NE(fake.snaps.back().find("Hit any key to return to menu..."), std::string::npos);
    EXPECT_NE(fake.snaps.back().find("F6       C        700"), std::string::npos) << fake.snaps.back();
}

}  // namespace
}  // namespace tal::test
