// The indexing run: disks recorded, named, replaced, listed and abandoned;
// disk faults and their reports; volume labels.
#include <cstring>

#include "indexing/labels.h"
#include "tests/indexing/indexing_fixture.h"

namespace tal::test {
namespace {

// Runs diskadd and the label commands against a fake platform, then checks the return value, the
// console transcript and the catalogue tables together. Keys are queued before a call because the
// run takes them in order: a space starts a disk, later keys answer whatever it asks, and an x at
// the next disk prompt ends it with 0. Reports, declined questions and Escape end it with 1.
// Faults are injected by call and DOS code, and drives::reset drops the old mapping before a drive
// is given another disk within a test. Tests that write a label work on a copy of the image.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The kept value is the DOS code plus one because code 0, write protect, is a real fault; 0 is
// thereby free to mean that nothing happened.
TEST_F(IndexingTest, RecordingHandlerKeepsCodePlusOneAndFails) {
    // A lambda without captures converts to a plain function pointer, so its address can be
    // compared after the handler is put back.
    platform::CritHandler before = [](int) { return 1; };
    fake.set_crit_handler(before);
    install_crit_handler();
    EXPECT_EQ(crit_error, 0);
    EXPECT_EQ(fake.get_crit_handler(), &crit_record);
    // 3 is the DOS answer "fail the call", which lets the program go on and report the fault
    // itself.
    EXPECT_EQ(crit_record(0x0B), 3);
    EXPECT_EQ(crit_error, 0x0C);
    // 0x82 loses its top bit and becomes 2, which is kept as 3.
    EXPECT_EQ(crit_record(0x80 | 0x02), 3);  // only the low 7 bits
    EXPECT_EQ(crit_error, 3);
    install_crit_handler();  // again: clears, keeps the saved handler
    EXPECT_EQ(crit_error, 0);
    // Had the second install saved the handler it found, that would have been crit_record itself,
    // and this removal would leave the recorder in place.
    remove_crit_handler();
    EXPECT_EQ(fake.get_crit_handler(), before);
    // A removal with no install before it must leave the current handler alone.
    remove_crit_handler();
    EXPECT_EQ(fake.get_crit_handler(), before);

    fake.set_dos_version(2, 11);
    install_crit_handler();
    EXPECT_EQ(crit_record(0), 0);  // DOS 2 knows only "ignore"
    remove_crit_handler();

    // The argument is the kept value, not the DOS code: 0x0B was recorded as 0x0C, so its text is
    // the one for 12, "Read fault".
    EXPECT_STREQ(crit_reason(1), "Write protect");
    EXPECT_STREQ(crit_reason(3), "Drive not ready");
    EXPECT_STREQ(crit_reason(9), "Sector not found");
    // The question marks are escaped because two of them followed by a closing parenthesis form a
    // trigraph, which would turn into a square bracket.
    EXPECT_STREQ(crit_reason(10), "Printer out of paper (\?\?\?)");
    EXPECT_STREQ(crit_reason(12), "Read fault");
    EXPECT_STREQ(crit_reason(16), "Invalid disk change");
    EXPECT_STREQ(crit_reason(17), "Unknown");
    EXPECT_STREQ(crit_reason(128), "Unknown");
}

// Faults injected at each step of a run: where they are told plainly and
// the catalogue stays as it was, and where the partial disk is kept.
TEST_F(IndexingTest, DiskFaultsAreReportedWhereTheyHappen) {
    using platform::fake_call;
    // One injected fault and what must follow from it.
    struct Case {
        fake_call call;
        // The code as DOS raises it. The reason belongs to the value one higher: 0x08 is kept as
        // 9, "Sector not found", and 0x10 as 17, which has no text of its own.
        int code;
        const char* reason;
        // True when the fault comes during the directory search, so that a partial disk is kept as
        // "Sick Disk". A fault while looking for the label comes before that, and nothing is kept.
        bool sick;
    };
    const Case cases[] = {
        {fake_call::label_find, 0x02, "Drive not ready error reading disk.", false},
        {fake_call::find_first, 0x0B, "Read fault error reading disk.", true},
        {fake_call::find_next, 0x08, "Sector not found error reading disk.", true},
        {fake_call::find_first, 0x10, "Unknown error reading disk.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Empty tables for each case, so the totals below count this run alone. The first number
        // is the room for file rows, the last the room for disks.
        allocate(3000, 600, 100);
        platform::drives::reset();
        map_image('A', "tree.img");
        fake.clear_faults();
        fake.inject_crit(c.call, c.code);
        fake.push_keys(" k");  // space bar, then the key the report waits for
        EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
        std::string out = transcript();
        EXPECT_TRUE(contains(out, c.reason)) << out;
        size_t asked = out.find("Hit space bar");
        // The search starts one past the first hit, so it finds just a repeated prompt.
        EXPECT_EQ(out.find("Hit space bar", asked + 1), std::string::npos) << "the run ends after a report";
        // The handler must be taken down on the failing path too; no handler was set before the
        // run, hence null.
        EXPECT_EQ(fake.get_crit_handler(), nullptr) << "handler removed";
        if (c.sick) {
            ASSERT_EQ(catalogue.disk_total, 1);
            // Disk names are blank-padded to 11 characters, so the nine of "Sick Disk" are
            // followed by two blanks.
            EXPECT_STREQ(catalogue.disk_table[0].name, "Sick Disk  ");
            EXPECT_TRUE(catalogue.unsaved_changes);
            EXPECT_TRUE(contains(out,
                                 "Volume name changed to \"Sick Disk\" in database.\r\n"
                                 "Any previous indexing of this disk has been preserved.\r\n"
                                 "Suggest reviewing and then deleting database entry for"))
                << out;
            EXPECT_TRUE(contains(out, "volume \"Sick Disk\""));
        } else {
            // With no disk committed the catalogue must also stay unmarked, or the user would be
            // asked to save a change that did not happen.
            EXPECT_EQ(catalogue.disk_total, 0);
            EXPECT_EQ(catalogue.file_total, 0);
            EXPECT_FALSE(catalogue.unsaved_changes);
        }
    }
}

// A run that breaks off must not replace the earlier entry of the same volume, since the comments
// on files it did not reach would be lost. What was read goes in as a second disk under another
// name.
TEST_F(IndexingTest, TruncatedImageKeepsRowsReadAndTheOlderEntry) {
    // An older entry of the same volume, with a comment of the user's.
    map_image('A', "sick.img");
    disk_entry& old = catalogue.disk_table[0];
    // Twelve bytes are the 11 name characters and the closing zero.
    std::memcpy(old.name, "SICKDISK   ", 12);
    old.file_count = 1;
    catalogue.disk_total = 1;
    file_entry& mine = catalogue.file_table[0];
    std::strcpy(mine.name, "ONE");
    std::strcpy(mine.ext, "TXT");
    mine.comment = "my own comment";
    catalogue.file_total = 1;

    fake.push_keys(" k");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    std::string out = transcript();
    EXPECT_TRUE(contains(out, "Sector not found error reading disk.")) << out;
    ASSERT_EQ(catalogue.disk_total, 2);
    EXPECT_STREQ(catalogue.disk_table[0].name, "SICKDISK   ");
    EXPECT_EQ(catalogue.file_table[0].comment, "my own comment");
    EXPECT_STREQ(catalogue.disk_table[1].name, "Sick Disk  ");
    // The rows stop at the .ID entry of \LAST: the folder was entered in the table, but reading
    // its contents failed.
    EXPECT_EQ(file_rows(1), (std::vector<std::string>{"Root|.ID", "Root|ONE.TXT", "Root|TWO.TXT", "Root|FILLER.BIN",
                                                      "\\FIRST|.ID", "\\FIRST|F1.TXT", "\\LAST|.ID"}));
    // Starts at 1 because row 0 is the older disk's file.
    for (uint16_t i = 1; i < catalogue.file_total; ++i) EXPECT_EQ(catalogue.file_table[i].disk, 1);
    // Seven rows make four files here: ONE, TWO, FILLER and F1. The three .ID rows are not
    // counted, and the two folders are counted apart.
    EXPECT_EQ(catalogue.disk_table[1].file_count, 4);
    EXPECT_EQ(catalogue.disk_table[1].subdir_count, 2);
    EXPECT_FALSE(contains(out, "replaced"));
}

TEST_F(IndexingTest, MissingImageAsksToRetry) {
    std::string img = copy_image("tree.img");
    map('A', img);
    // Deleted after mapping, so the drive is defined and the failure comes when the run tries to
    // read it.
    fs::remove(img);
    // The space starts the disk, y retries and fails again, and n cancels. Two retry questions
    // must therefore appear.
    fake.push_keys(" yn");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    std::string out = transcript();
    size_t first = out.find("Hit Y to retry, N to cancel operation: ");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("Hit Y to retry, N to cancel operation: ", first + 1), std::string::npos);
    EXPECT_TRUE(contains(out, "Error reading drive A:, is disk properly inserted?"));
    EXPECT_EQ(catalogue.disk_total, 0);

    // The image goes after the drive check: the free-space query that
    // follows it reports the fault.
    struct GoneAfterCheck : platform::FakeBackend {
        int queries = 0;
        platform::DiskFree disk_free(int drive) override {
            // The first query passes as the drive check. The second gets code 2 injected just
            // before the real call, which then meets it; 2 is kept as 3, "Drive not ready".
            if (++queries == 2) inject_crit(platform::fake_call::disk_free, 0x02);
            return FakeBackend::disk_free(drive);
        }
    } gone;
    platform::set_backend(&gone);
    platform::drives::reset();
    map('A', copy_image("tree.img"));
    gone.push_keys(" k");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    // The backend must be put back before gone leaves scope, or the platform would hold a pointer
    // to a dead object. The checks before this line are EXPECTs, which do not return early.
    platform::set_backend(&fake);
    EXPECT_TRUE(contains(gone.con_output(), "Drive not ready error reading disk.")) << gone.con_output();
    EXPECT_EQ(catalogue.disk_total, 0);
    // No key left over means the run asked for exactly the space and the one key after the report.
    EXPECT_EQ(gone.keys_pending(), 0u);
}

TEST_F(IndexingTest, UndefinedDriveIsRefused) {
    // The drive letter stands in both root and pattern, so the two are changed together.
    settings.index_drive_1.root[0] = 'Q';
    settings.index_drive_1.pattern[0] = 'Q';
    fake.push_keys(" k");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    EXPECT_TRUE(contains(transcript(), "Invalid drive mode letter Q:"));
    EXPECT_EQ(catalogue.disk_total, 0);
}

// The four answers to an unlabeled disk.
TEST_F(IndexingTest, UnlabeledDiskChoices) {
    map_image('A', "nolabel.img");
    // The name is typed in lower case and comes out in capitals, padded to 11 characters: "mydisk"
    // gives MYDISK and five blanks.
    fake.push_keys(
        " E"
        "mydisk\r"
        "x");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
    std::string out = transcript();
    EXPECT_TRUE(contains(out,
                         "No volume name found, enter\r\n    L - to write a label on the disk in drive A\r\n"
                         "    E - to enter a name to use without writing on disk\r\n"
                         "    D - to list directory\r\n    ENTER - to skip\r\nEnter option L,E,D,ENTER: "))
        << out;
    EXPECT_TRUE(contains(out, "Volume name: MYDISK     \r\n"));
    EXPECT_TRUE(contains(out, "Name used but not written to disk"));
    ASSERT_EQ(catalogue.disk_total, 1);
    EXPECT_STREQ(catalogue.disk_table[0].name, "MYDISK     ");
    EXPECT_EQ(catalogue.disk_table[0].bootable, 'N');

    // D lists the disk and asks for the disk again; Enter skips it.
    fake.push_keys(
        " D"
        "x");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
    out = transcript();
    EXPECT_TRUE(contains(out, "A:\\*.*\r\n  A.TXT\r\n  B.TXT\r\nA:\\SUB\\*.*\r\n  C.TXT")) << out;
    // Searching from the last listed file on keeps the first prompt of the run from satisfying
    // this check.
    EXPECT_TRUE(contains(out.substr(out.find("C.TXT")), "Hit space bar to read next disk from drive A"));
    fake.push_keys(" \r");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
    // Escape at the name question gives up the whole run, hence 1, whereas Enter at the option
    // question above passes over the disk and gives 0.
    fake.push_keys(" E\x1b");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    // Still the one disk from the first run: listing, skipping and Escape add nothing.
    EXPECT_EQ(catalogue.disk_total, 1);
}

TEST_F(IndexingTest, OptionLWritesTheLabel) {
    std::string img = copy_image("nolabel.img");
    map('A', img);
    fake.push_keys(
        " L"
        "fresh\r"
        "x");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
    std::string out = transcript();
    // FRESH is padded to 11 characters with six blanks, and the message adds one more before
    // "written".
    EXPECT_TRUE(contains(out, "New volume label FRESH       written")) << out;
    ASSERT_EQ(catalogue.disk_total, 1);
    EXPECT_STREQ(catalogue.disk_table[0].name, "FRESH      ");
    // The outside tools come last, so a machine without them still runs the checks above.
    if (!have_tool("mlabel") || !have_tool("fsck.fat")) GTEST_SKIP() << "mtools or dosfstools not installed";
    EXPECT_TRUE(contains(run_tool("MTOOLS_SKIP_CHECK=1 mlabel -s -i " + img + " ::"), "Volume label is FRESH"));
    // With -n fsck.fat changes nothing on the image. Its exit status is echoed because the check
    // reads the tool's output text.
    EXPECT_TRUE(contains(run_tool("fsck.fat -n " + img + "; echo status $?"), "status 0"));
}

TEST_F(IndexingTest, LabelDiskCommand) {
    struct Case {
        const char* image;
        const char* shown;
        const char* written;
    };
    const Case cases[] = {
        {"tree.img", "\r\nVolume name: TREEDISK   ", "Volume label changed to RELABELED  \r\n"},
        {"nolabel.img", "\r\nDisk is not labeled", "New volume label RELABELED   written\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        platform::drives::reset();
        std::string img = copy_image(c.image);
        map('A', img);
        fake.push_keys("relabeled\r");
        label_disk();
        std::string out = transcript();
        EXPECT_TRUE(contains(out, c.shown)) << out;
        EXPECT_TRUE(contains(out, c.written)) << out;
        // Reads the label back from the image through the program's own directory reader; an
        // absent label would give nullopt and fail the comparison.
        std::optional<std::string> now = FILEDIRX("A:\\*.*", LABEL_MODE, false);
        EXPECT_EQ(now, "RELABELED  ");
        // Goes on to the next case instead of skipping the test, because the folder and
        // empty-answer checks after the loop need no tools.
        if (!have_tool("mlabel") || !have_tool("fsck.fat")) continue;
        EXPECT_TRUE(contains(run_tool("MTOOLS_SKIP_CHECK=1 mlabel -s -i " + img + " ::"), "Volume label is RELABELED"));
        EXPECT_TRUE(contains(run_tool("fsck.fat -n " + img + "; echo status $?"), "status 0"));
    }
    // A host folder cannot take a label: said before a name is asked for.
    platform::drives::reset();
    map('A', scratch_dir.string());
    fake.push_keys("k");
    label_disk();
    EXPECT_TRUE(contains(transcript(), "A folder cannot take a volume label"));
    // The single k answered the message, so no name was asked for.
    EXPECT_EQ(fake.keys_pending(), 0u);
    // An empty answer writes nothing.
    platform::drives::reset();
    map('A', copy_image("nolabel.img"));
    fake.push_keys("\r");
    EXPECT_EQ(write_label("A:\\"), std::nullopt);
}

TEST_F(IndexingTest, LabelReadCleansTheName) {
    // A label holding 0xFF reads with a blank in its place.
    std::string img = copy_image("nolabel.img");
    map('A', img);
    // Eleven label characters and a closing zero. The cast is needed because 0xFF does not fit a
    // signed char, and braces forbid the narrowing.
    const char raw[12] = {'A', 'B', static_cast<char>(0xFF), 'C', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0};
    // Written straight through the backend, on drive 0, which is A, so the byte reaches the disk
    // without passing through the name question.
    ASSERT_EQ(fake.label_create(0, raw), 0);
    EXPECT_EQ(FILEDIRX("A:\\*.*", LABEL_MODE, false), "AB C       ");
    // List mode prints one line and returns nothing.
    EXPECT_EQ(FILEDIRX("A:\\*.*", LABEL_MODE, true), std::nullopt);
    // Compares the fixed 16 characters at the start of the line and leaves the rest open.
    EXPECT_EQ(transcript().substr(0, 16), "Volume label is ");
}

// Re-indexing a changed disk: which comments and categories the new entries
// take over (the two images differ as make_disks.sh describes).
TEST_F(IndexingTest, ReindexingCarriesCommentsOver) {
    // Without the zip reader the archives would be plain files, and the rows marked as members
    // would not exist.
    settings.reader_flags[READER_ZIP] = 1;
    map_image('A', "carry_v1.img");
    ASSERT_EQ(index_one(), 0);
    // Names one catalogue row and its comment. The same type lists what is planted before the
    // second run and what is expected after it.
    struct Note {
        const char* dir;
        const char* name;
        const char* ext;
        // True for a file inside an archive. It tells such a row from a plain file of the same
        // name in the same folder.
        bool member;
        // Null in the second list means that the new row must have no comment.
        const char* comment;
    };
    const Note before[] = {
        {"Root", "KEEP", "TXT", false, "changed in place"},
        {"Root", "MOVED", "TXT", false, "moved away"},
        {"Root", "INTO", "TXT", false, "went into a zip"},
        {"Root", "INTO2", "TXT", false, "zipped, new date"},
        {"Root", "A", "TXT", true, "member, same zip"},
        {"Root", "B", "TXT", true, "member, renamed zip"},
        {"Root", "OUT", "TXT", true, "came out of a zip"},
        {"\\SUB", "STAY", "DOC", false, "unchanged"},
        {"Root", "", "ID", false, "the disk"},
        {"\\SUB", "", "ID", false, "the folder"},
    };
    for (const Note& n : before) {
        int i = find_file(n.dir, n.name, n.ext, n.member);
        // find_file gives a negative number when there is no such row, so this must stop the test
        // before the index is used.
        ASSERT_GE(i, 0) << n.name;
        catalogue.file_table[i].comment = n.comment;
    }
    catalogue.file_table[find_file("\\SUB", "STAY", "DOC")].category = "MINE";

    platform::drives::reset();
    map_image('A', "carry_v2.img");
    // Switched on after the first run, so an "AUTO" found later can come just from the
    // re-indexing.
    settings.auto_category = 1;
    std::strcpy(settings.auto_category_text, "AUTO");
    ASSERT_EQ(index_one(), 0);
    EXPECT_TRUE(contains(transcript(), "Volume CARRY       replaced "));
    ASSERT_EQ(catalogue.disk_total, 1);

    // A comment survives when the file stays put, goes into a zip, comes out of one, or stays in
    // the same zip. It is lost when the file moves to another folder (MOVED), enters a zip with a
    // new date (INTO2), or its zip is renamed (B).
    const Note after[] = {
        {"Root", "KEEP", "TXT", false, "changed in place"},
        {"\\SUB", "MOVED", "TXT", false, nullptr},
        {"Root", "INTO", "TXT", true, "went into a zip"},
        {"Root", "INTO2", "TXT", true, nullptr},
        {"Root", "A", "TXT", true, "member, same zip"},
        {"Root", "B", "TXT", true, nullptr},
        {"Root", "OUT", "TXT", false, "came out of a zip"},
        {"\\SUB", "STAY", "DOC", false, "unchanged"},
        {"Root", "", "ID", false, "the disk"},
        {"\\SUB", "", "ID", false, "the folder"},
    };
    for (const Note& n : after) {
        SCOPED_TRACE(std::string(n.dir) + " " + n.name + "." + n.ext);
        int i = find_file(n.dir, n.name, n.ext, n.member);
        ASSERT_GE(i, 0);
        const file_entry& e = catalogue.file_table[i];
        EXPECT_EQ(e.disk_index(), 0);
        if (n.comment)
            EXPECT_EQ(e.comment, n.comment);
        else
            EXPECT_FALSE(e.comment);
    }
    // The user's category replaces the auto-category; others keep it.
    EXPECT_EQ(catalogue.file_table[find_file("\\SUB", "STAY", "DOC")].category, "MINE");
    EXPECT_EQ(catalogue.file_table[find_file("Root", "KEEP", "TXT")].category, "AUTO");
    // Archive members and the disk's own .ID row get no auto-category, while plain files and a
    // folder's .ID row do.
    EXPECT_EQ(catalogue.file_table[find_file("Root", "A", "TXT", true)].category, std::nullopt);
    EXPECT_EQ(catalogue.file_table[find_file("\\SUB", "", "ID")].category, "AUTO");
    EXPECT_EQ(catalogue.file_table[find_file("Root", "", "ID")].category, std::nullopt);
}

TEST_F(IndexingTest, ReplacingAsksFirstWhenSetTo) {
    settings.ask_replace = 1;
    map_image('A', "tree.img");
    ASSERT_EQ(index_one(), 0);
    uint16_t files = catalogue.file_total;
    // The space reads the disk and n refuses the replacement, which ends the run with 1 and must
    // leave both totals as they were.
    fake.push_keys(" n");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    EXPECT_TRUE(contains(transcript(), "This volume is already in the database, replace it? "));
    EXPECT_EQ(catalogue.disk_total, 1);
    EXPECT_EQ(catalogue.file_total, files);
    fake.push_keys(" \rx");  // Enter answers yes
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
    EXPECT_EQ(catalogue.disk_total, 1);
    EXPECT_EQ(catalogue.file_total, files);
}

TEST_F(IndexingTest, DrivesAlternateAndTheRunEndsOnDecline) {
    map_image('A', "tree.img");
    map_image('B', "nolabel.img");
    settings.index_drive_2.root[0] = settings.index_drive_2.pattern[0] = 'B';
    // The first space indexes the disk in A; the second reads the unlabeled one in B, which needs
    // a name; x then answers the prompt for A again.
    fake.push_keys(
        " "
        " E"
        "second\r"
        "x");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
    std::string out = transcript();
    size_t a = out.find("read next disk from drive A");
    size_t b = out.find("read next disk from drive B");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    // Searched from B's prompt onward, so this must be a later prompt for A: the order is A, B, A.
    EXPECT_NE(out.find("read next disk from drive A", b), std::string::npos);
    ASSERT_EQ(catalogue.disk_total, 2);
    EXPECT_STREQ(catalogue.disk_table[1].name, "SECOND     ");
    // Tables grouped by disk: the second disk's rows come after the first's.
    for (uint16_t i = 1; i < catalogue.file_total; ++i)
        EXPECT_LE(catalogue.file_table[i - 1].disk_index(), catalogue.file_table[i].disk_index());
}

TEST_F(IndexingTest, DummyEntries) {
    settings.make_id_entries = 0;
    // No keys are queued, because the refusal comes before a disk is asked for. A dummy entry
    // consists of .ID rows, so without them there would be nothing to record.
    EXPECT_EQ(diskadd(DISKADD_DUMMY), 1);
    EXPECT_TRUE(contains(transcript(), "Must enable .ID entries to make dummy entries"));

    settings.make_id_entries = 1;
    map_image('A', "tree.img");
    fake.push_keys(" x");
    EXPECT_EQ(diskadd(DISKADD_DUMMY), 0);
    EXPECT_TRUE(contains(transcript(), "Making dummy entries into database (file names not entered)"));
    ASSERT_EQ(catalogue.disk_total, 1);
    EXPECT_EQ(file_rows(), std::vector<std::string>{"Root|.ID"});
    const disk_entry& d = catalogue.disk_table[0];
    EXPECT_EQ(d.file_count, 1);
    EXPECT_EQ(d.subdir_count, 0);
    // The question mark records that it is unknown whether the disk boots.
    EXPECT_EQ(d.bootable, '?');

    settings.dummy_tree = 1;
    allocate(3000, 600, 100);
    fake.push_keys(" x");
    EXPECT_EQ(diskadd(DISKADD_DUMMY), 0);
    EXPECT_EQ(file_rows(),
              (std::vector<std::string>{"Root|.ID", "\\UTIL|.ID", "\\UTIL\\DOC|.ID", "\\EMPTY|.ID", "\\GAMES|.ID"}));
    EXPECT_EQ(catalogue.disk_table[0].subdir_count, 4);
    // Five rows, yet file_count stays 1 as it was without the tree; the four folders show in
    // subdir_count.
    EXPECT_EQ(catalogue.disk_table[0].file_count, 1);
}

TEST_F(IndexingTest, StartingSubdirectory) {
    // Deliberately untidy input: no backslash after the colon, lower case, a trailing backslash
    // and blanks. The run writes the tidied form back into the setting, "A:\UTIL".
    std::snprintf(settings.start_dir, sizeof settings.start_dir, "A:util\\  ");
    map_image('A', "tree.img");
    ASSERT_EQ(index_one(), 0);
    EXPECT_STREQ(settings.start_dir, "A:\\UTIL");
    // The starting folder gets no .ID row of its own, while the folder below it does, and the disk
    // keeps its Root row.
    EXPECT_EQ(file_rows(), (std::vector<std::string>{"Root|.ID", "\\UTIL|TOOL.EXE", "\\UTIL|TOOL.DOC",
                                                     "\\UTIL\\DOC|.ID", "\\UTIL\\DOC|MANUAL.TXT"}));
    EXPECT_EQ(subdir_rows(), (std::vector<std::string>{"\\UTIL", "\\UTIL\\DOC"}));
    EXPECT_EQ(catalogue.disk_table[0].file_count, 3);
    EXPECT_EQ(catalogue.disk_table[0].bootable, 'N');

    std::snprintf(settings.start_dir, sizeof settings.start_dir, "A:\\NOWHERE");
    uint16_t files = catalogue.file_total;
    fake.push_keys(" k");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    EXPECT_TRUE(contains(transcript(), "Starting subdirectory not found"));
    // A starting folder that is not found must leave the disk indexed above untouched, although it
    // is the same volume.
    EXPECT_EQ(catalogue.file_total, files);
    EXPECT_EQ(catalogue.disk_total, 1);
}

TEST_F(IndexingTest, TablesFullBeforeTheDisk) {
    // The one disk slot is taken: the run tells so before asking again.
    allocate(3000, 600, 1);
    map_image('A', "tree.img");
    fake.push_keys(" k");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    EXPECT_EQ(catalogue.disk_total, 1);
    std::string out = transcript();
    // Looks after "Indexing..." to show that the limit is told once the last slot has been filled,
    // not before the disk is read.
    EXPECT_TRUE(contains(out.substr(out.find("Indexing...")), "Reached limit of 1 disks"));
    // One key and no space: with no slot free the run stops before it asks for a disk.
    fake.push_keys("k");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    out = transcript();
    EXPECT_TRUE(contains(out, "Reached limit of 1 disks"));
    EXPECT_FALSE(contains(out, "Hit space bar"));

    // The file table full: the root's .ID entry finds no room and the disk
    // is not added.
    allocate(2, 600, 10);
    // One row of two is in use and the table already counts as full, so the total is still 1 at
    // the end.
    catalogue.file_total = 1;
    fake.push_keys(" k");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    EXPECT_TRUE(contains(transcript(), "Reached limit of 2 files"));
    EXPECT_EQ(catalogue.file_total, 1);
    EXPECT_EQ(catalogue.disk_total, 0);
}

TEST_F(IndexingTest, LowMemoryWarnings) {
    fake.set_free_memory(3000);
    settings.index_hidden = 1;
    map_image('A', "tree.img");
    fake.push_keys(" kx");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
    std::string out = transcript();
    EXPECT_TRUE(contains(out, "Almost out of memory, directory partially processed"));
    EXPECT_TRUE(contains(out, "Warning, only 3000 bytes of memory left"));
    // Memory is looked at with the first file: the rest of the root is
    // skipped, the subdirectories are still read.
    std::vector<std::string> rows = file_rows();
    // Guards the fixed indexes 1 and 2 below.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1], "Root|README.TXT");
    EXPECT_EQ(rows[2], "\\UTIL|.ID");
    EXPECT_EQ(rows.back(), "\\HIDEDIR|SECRET.TXT");
    // The four folders of the tree and the hidden one, which is read because index_hidden is set.
    EXPECT_EQ(subdir_rows().size(), 5u);
}

// The hook is a plain function pointer and cannot carry state, so its results go into these two
// variables.
uint32_t hook_count = 0;
std::vector<uint32_t> hook_entries;
int record_hook(int mode, uint32_t count) {
    EXPECT_EQ(mode, 1);
    hook_count = count;
    // Copied during the call, because a later run fills the subset anew.
    hook_entries.assign(subset_index.begin(), subset_index.begin() + count);
    return 0;
}

TEST_F(IndexingTest, AutoCommentGetsTheNewEntries) {
    settings.auto_comment = 1;
    addcom_hook = nullptr;
    map_image('A', "nolabel.img");
    fake.push_keys(" Eone\rx");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);  // no editor: the step is skipped
    uint16_t before = catalogue.file_total;

    addcom_hook = record_hook;
    // Cleared so that a hook that is not called cannot pass on an old count.
    hook_count = 0;
    platform::drives::reset();
    map_image('A', "tree.img");
    ASSERT_EQ(index_one(), 0);
    ASSERT_EQ(hook_count, catalogue.file_total - before);
    // The new disk's rows follow the existing ones, so entry i of the subset is row before + i.
    for (uint16_t i = 0; i < hook_count; ++i) EXPECT_EQ(hook_entries[i], before + i);

    // Replacing the first disk renumbers: the subset is still the new rows.
    platform::drives::reset();
    map_image('A', "nolabel.img");
    fake.push_keys(" Eone\rx");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
    EXPECT_EQ(catalogue.disk_total, 2);
    // Five rows: the root's .ID, A.TXT, B.TXT, the .ID of \SUB and C.TXT. The replaced disk has
    // moved to the end, which makes it disk 1.
    ASSERT_EQ(hook_count, 5);
    for (uint16_t i = 0; i < hook_count; ++i) EXPECT_EQ(catalogue.file_table[hook_entries[i]].disk_index(), 1);

    // With .ID rows switched off an empty folder yields no rows at all, so there is nothing to
    // hand to the hook.
    settings.make_id_entries = 0;
    std::string dir = (scratch_dir / "empty").string();
    fs::create_directory(dir);
    platform::drives::reset();
    map('A', dir);
    fake.push_keys(" Eempty\rx");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
    EXPECT_TRUE(contains(transcript(), "No files for auto-commenting"));
}

// The demo disks in a disk changer: each committed disk brings the next
// image into the drive; after the last the drive is empty.
TEST_F(IndexingTest, SampleDisksThroughTheChanger) {
    for (uint16_t& flag : settings.reader_flags) flag = 1;
    settings.index_hidden = 1;
    map('A', std::string(TAL_SOURCE_DIR) + "/samples/disk*.img");
    // Two labeled disks need a space each, the third also a name. The last space meets the empty
    // drive, and n declines the retry, hence 1 although three disks were added.
    fake.push_keys(
        " "
        " "
        " E"
        "letters\r"
        " n");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    std::string out = transcript();
    EXPECT_TRUE(contains(out, "Hit Y to retry, N to cancel operation: ")) << out;
    ASSERT_EQ(catalogue.disk_total, 3);
    EXPECT_STREQ(catalogue.disk_table[0].name, "SYSTEM DISK");
    EXPECT_STREQ(catalogue.disk_table[1].name, "GAMES      ");
    EXPECT_STREQ(catalogue.disk_table[2].name, "LETTERS    ");
    EXPECT_EQ(catalogue.disk_table[0].bootable, 'Y');
    EXPECT_EQ(catalogue.disk_table[1].bootable, 'N');
    // The last argument asks for a row inside an archive, so these three checks depend on the
    // readers switched on above; the three after them look for plain files.
    EXPECT_GE(find_file("\\UTIL", "UNZIP", "EXE", true), 0);
    EXPECT_GE(find_file("\\ADVENT", "ADVENT", "DAT", true), 0);
    EXPECT_GE(find_file("\\PUZZLE", "TILES", "TXT", true), 0);
    EXPECT_GE(find_file("Root", "IO", "SYS"), 0);
    EXPECT_GE(find_file("\\PUZZLE", "SAVED", "GAM"), 0);
    EXPECT_GE(find_file("\\OLD", "MEMO", "TXT"), 0);
}

}  // namespace
}  // namespace tal::test
