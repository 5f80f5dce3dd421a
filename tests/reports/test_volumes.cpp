// The volume listing: the full listing in each order with and without
// comments, to a disk file and an export file; the quick list; the
// duplicate-name check after a merge.
#include <gtest/gtest.h>

#include "app/menu.h"
#include "core/database.h"
#include "core/filenames.h"
#include "files/database_commands.h"
#include "reports/volumes.h"
#include "selection/sort_keys.h"
#include "tests/reports/report_fixture.h"

namespace tal::test {
namespace {

// Runs the volume listing over four fixed disks and compares its output with the rows below.
// Options are answered by scripted keys, and the result is read back from A:\OUT.TXT or from
// screen snapshots. The rows must agree with the disks that SetUp enters. The settings and
// disk_order are global and carry over from one listing to the next within a test, so the order of
// calls matters. The duplicate check builds on the same disks, saving a second catalogue and
// merging it in.
const char* const kDisk10 = "DISK10             500         1000        2        0     4/28/91      N";
// The day is padded with a blank to two places, so 5 January 1992 reads 1/ 5/92.
const char* const kDisk2 = "DISK2              700         1000        1        1     1/ 5/92      Y";
const char* const kAlpha = "ALPHA              500         2000        0        0    12/31/90      N";
const char* const kBeta = "BETA               900         3000        4        2     1/ 5/92      ?";

// The disks are entered in an order that no sort gives, so an unsorted listing can be told apart.
// DISK10 and ALPHA tie on free space, and DISK2 and BETA on the date, which brings the second sort
// key into play.
class VolumesTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        // The base class has already prepared a catalogue, so it is dropped and allocated anew
        // with 64 disk slots. The paging test needs 44 of them.
        reset_catalogue();
        settings.max_disks = 64;
        ASSERT_TRUE(allocate_catalogue());
        make_root();
        disk("DISK10", 500, 1000, 2, 0, packed_date(1991, 4, 28), 'N');
        disk("DISK2", 700, 1000, 1, 1, packed_date(1992, 1, 5), 'Y');
        disk("ALPHA", 500, 2000, 0, 0, packed_date(1990, 12, 31), 'N');
        disk("BETA", 900, 3000, 4, 2, packed_date(1992, 1, 5), '?');
    }
    void disk(const char* name, uint32_t free_bytes, uint32_t total, uint32_t files, uint32_t subdirs, uint16_t date,
              char boot) {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_LT(catalogue.disk_total, catalogue.cap_disks);
        disk_entry& d = catalogue.disk_table[add_disk(name)];
        d.free_bytes = free_bytes;
        d.total_bytes = total;
        d.file_count = files;
        d.subdir_count = subdirs;
        d.date_indexed = date;
        d.bootable = boot;
    }
    // The full listing to A:\OUT.TXT without headers: sort key, comments.
    std::string full_to_disk(char order, bool comments) {
        // Without this, a listing that wrote nothing could pass on the text of the previous run.
        std::filesystem::remove(dir / "OUT.TXT");
        // The keys answer the questions in turn: sort order, comments, D for a disk file, its name
        // with Enter, and N for no headers.
        fake.push_keys(std::string(1, order) + (comments ? "Y" : "N") + "DA:\\OUT.TXT\rN");
        list_volumes(VOLUMES_FULL);
        // A key left over means the dialogue asked fewer questions than the script answers.
        EXPECT_EQ(fake.keys_pending(), 0u);
        return from_dos(host_file("OUT.TXT"));
    }
};

std::string lines(std::initializer_list<std::string> rows) {
    std::string s;
    for (const std::string& r : rows) s += r + "\n";
    return s;
}

TEST_F(VolumesTest, EachSortOrderToADiskFile) {
    struct Case {
        char key;
        std::string text;
    } cases[] = {
        {'0', lines({kAlpha, kBeta, kDisk10, kDisk2})},
        // Most free first, equal free space by name.
        {'1', lines({kBeta, kDisk2, kAlpha, kDisk10})},
        // Newest first, the same day by name.
        {'2', lines({kBeta, kDisk2, kDisk10, kAlpha})},
        // Names without a number first, DISK2 before DISK10.
        {'3', lines({kAlpha, kBeta, kDisk2, kDisk10})},
        {'u', lines({kDisk10, kDisk2, kAlpha, kBeta})},
    };
    // The sequence matters: U comes last, right after 3, so that disk_order can be checked below.
    // U also gives the order of entry after four sorted runs, which shows that sorting leaves the
    // disk table itself alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(full_to_disk(c.key, false), c.text);
    }
    EXPECT_EQ(disk_order, 3) << "unsorted keeps the order set before";
}

TEST_F(VolumesTest, InvalidOptionIsAskedAgainAndEscLeaves) {
    fake.push_keys("9");
    fake.push_key_code(KEY_ESC);
    list_volumes(VOLUMES_FULL);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_NE(fake.screen_text().find("Invalid sort option"), std::string::npos);
    EXPECT_NE(fake.screen_text().find("Enter option 0,1,2,3,U or ESC: "), std::string::npos);
}

TEST_F(VolumesTest, CommentsAndCategoriesOfTheDisksOwnIdEntry) {
    // Disks are numbered in order of entry, not as listed: 0 is DISK10, 1 is DISK2 and 2 is ALPHA.
    add_id(0, 0, "old disk");  // replaced by the later entry of the same disk
    const uint32_t id = add_id(0, 0, "games disk");
    catalogue.file_table[id].category = "Games";
    const uint32_t only_category = add_id(2, 0);
    catalogue.file_table[only_category].category = "Misc";
    add_id(1, 1, "a subdirectory's entry");  // not the disk's own
    // Set by hand, so that the check after the listing shows the listing itself cleared it.
    prev_subset_valid = true;
    // Categories first and 80 columns (the defaults): the comment wraps.
    EXPECT_EQ(full_to_disk('0', true), lines({kAlpha + std::string("  Misc"), kBeta, kDisk10 + std::string("  Games"),
                                              "      games disk", kDisk2}));
    EXPECT_FALSE(prev_subset_valid);
    // Comments first on a wider page: an empty comment writes nothing.
    settings.comments_first = 1;
    // The DISK10 row has 72 characters. The category brings it to 79, which fits in 80, but the
    // comment's 12 more would not. At 132 columns all 91 stay on one line.
    settings.paper_width = 132;
    EXPECT_EQ(full_to_disk('0', true),
              lines({kAlpha + std::string("  Misc"), kBeta, kDisk10 + std::string("  games disk  Games"), kDisk2}));
    // Answering N leaves out the categories as well as the comments.
    EXPECT_EQ(full_to_disk('0', false), lines({kAlpha, kBeta, kDisk10, kDisk2}));

    // Export: the name quoted always, the empty comment a bare separator
    // even with quotes on.
    std::filesystem::remove(dir / "OUT.TXT");
    // Here E chooses export, the semicolon is the separator and Y turns quotes on. No answer about
    // headers follows the file name.
    fake.push_keys("0YE;YA:\\OUT.TXT\r");
    list_volumes(VOLUMES_FULL);
    EXPECT_EQ(fake.keys_pending(), 0u);
    // The name keeps its padding to 11 characters inside the quotes, and the date is split into
    // month, day and year. BETA has neither comment nor category, so its row ends in two
    // separators with nothing after them.
    EXPECT_EQ(from_dos(host_file("OUT.TXT")), lines({
                                                  "\"ALPHA      \";500;2000;0;0;12;31;90;N;;\"Misc\"",
                                                  "\"BETA       \";900;3000;4;2;1;5;92;?;;",
                                                  "\"DISK10     \";500;1000;2;0;4;28;91;N;\"games disk\";\"Games\"",
                                                  "\"DISK2      \";700;1000;1;1;1;5;92;Y;;",
                                              }));
}

TEST_F(VolumesTest, HeadersAndTheDateStyleWithMonthNames) {
    settings.date_style = 3;
    fake.push_keys("0NDA:\\OUT.TXT\rY");
    list_volumes(VOLUMES_FULL);
    const std::string text = from_dos(host_file("OUT.TXT"));
    EXPECT_NE(text.find("TALLYVOL.DIR Volume Listing 15-Jun-94"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  Volume     bytes free   bytes total   files   subdirs   indexed   bootable\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("DISK10             500         1000        2        0    28-Apr-91     N\n"),
              std::string::npos)
        << text;
    // With headers on, the file ends in a form feed.
    EXPECT_EQ(text.back(), '\f');
}

TEST_F(VolumesTest, QuickListAsksNothingAndSortsByName) {
    // Starting from another order shows that the quick list sets name order itself.
    disk_order = 2;
    fake.hold_keys = true;
    fake.push_keys(" ");  // the return prompt of a one-page list
    EXPECT_EQ(do_action(ACTION_QUICK_VOLUMES, nullptr), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_EQ(disk_order, 0);
    const std::string& screen = fake.snaps.back();
    EXPECT_LT(screen.find(kAlpha), screen.find(kBeta));
    EXPECT_LT(screen.find(kBeta), screen.find(kDisk10));
    // Name order compares characters, not numbers, so DISK10 comes before DISK2.
    EXPECT_LT(screen.find(kDisk10), screen.find(kDisk2));
    EXPECT_NE(screen.find(" Volume Listing"), std::string::npos);
    EXPECT_EQ(screen.find("Print volume comments"), std::string::npos);
}

TEST_F(VolumesTest, EmptyCatalogueSaysSo) {
    // The four rows stay in the table; the listing goes by the total alone.
    catalogue.disk_total = 0;
    list_volumes(VOLUMES_QUICK);
    EXPECT_NE(fake.screen_text().find("No disks in database"), std::string::npos);
}

TEST_F(VolumesTest, ScreenPagesGoOnAndBack) {
    // Together with the first four this makes 44 disks. X100 to X139 sort after the others, so
    // ALPHA stands only on the first page and X139 on the last.
    for (int i = 0; i < 40; ++i) disk(("X" + std::to_string(100 + i)).c_str(), 1, 2, 0, 0, 0, 'N');
    // PgDn, PgUp, PgDn, PgDn to the end, then Q.
    fake.hold_keys = true;
    fake.push_key_code(KEY_PGDN);
    fake.push_key_code(KEY_PGUP);
    fake.push_key_code(KEY_PGDN);
    fake.push_key_code(KEY_PGDN);
    fake.push_keys("q");
    disk_order = 0;
    list_volumes(VOLUMES_QUICK);
    EXPECT_EQ(fake.keys_pending(), 0u);
    ASSERT_GE(fake.snaps.size(), 4u);
    // Snapshot 0 is the first page, 1 the page after PgDn and 2 the page after PgUp.
    EXPECT_NE(fake.snaps[0].find(kAlpha), std::string::npos);
    EXPECT_EQ(fake.snaps[1].find(kAlpha), std::string::npos);
    EXPECT_NE(fake.snaps[2].find(kAlpha), std::string::npos) << "PgUp shows the first page again";
    EXPECT_NE(fake.snaps.back().find("X139"), std::string::npos);
    EXPECT_NE(fake.snaps.back().find("---End: "), std::string::npos);
}

class DuplicateCheck : public VolumesTest {
protected:
    // Merges A:\OTHER.DIR, holding the disks named, into the catalogue
    // (disks only).
    void merge(std::initializer_list<const char*> names) {
        // The disk table doubles as scratch space for building the other file. The current rows
        // are copied out, overwritten from slot 0, and put back once the file is saved, so the
        // save must come before the restore.
        const std::vector<disk_entry> kept(catalogue.disk_table.begin(),
                                           catalogue.disk_table.begin() + catalogue.disk_total);
        catalogue.disk_total = 0;
        for (const char* n : names) disk(n, 1, 2, 0, 0, 0, 'N');
        ASSERT_EQ(save_catalogue_file("A:\\OTHER.DIR", false), SAVE_OK);
        std::copy(kept.begin(), kept.end(), catalogue.disk_table.begin());
        catalogue.disk_total = static_cast<uint32_t>(kept.size());
        // The key script holds no file name: with skip_name set, the name is taken from db_name.
        db_name = "A:\\OTHER.DIR";
        skip_name = true;
        // The script has no answer for a question about unsaved changes either, so the flag is
        // cleared before loading.
        catalogue.unsaved_changes = false;
        fake.hold_keys = true;
        fake.push_keys("Y ");  // merge; a key after the one-page list
        int zero = 0;
        ASSERT_EQ(gettal(&zero), 0);
    }
};

TEST_F(DuplicateCheck, AMergeListsTheDisksWhoseNamesRepeat) {
    ASSERT_NE(duplicate_volumes_hook, nullptr) << "the program installs the check";
    merge({"BETA", "GAMMA"});
    // Four disks plus two: the merge keeps both disks named BETA instead of joining them.
    EXPECT_EQ(catalogue.disk_total, 6u);
    EXPECT_EQ(fake.keys_pending(), 0u);
    const std::string& screen = fake.snaps.back();
    EXPECT_NE(screen.find(" Duplicate Volume Listing"), std::string::npos) << screen;
    // The two blanks match the padded name field. The second search starts one character further
    // on, so it can succeed only on another row.
    const size_t first = screen.find("BETA  ");
    ASSERT_NE(first, std::string::npos) << screen;
    EXPECT_NE(screen.find("BETA  ", first + 1), std::string::npos) << "both disks named BETA";
    // GAMMA is only in the merged file and ALPHA only in the first catalogue, so neither name
    // repeats.
    EXPECT_EQ(screen.find("GAMMA"), std::string::npos);
    EXPECT_EQ(screen.find("ALPHA"), std::string::npos);
}

// With GAMMA as the only new name, the check reports that nothing repeats and shows no listing
// heading. The blank in the merge script is used up here too.
TEST_F(DuplicateCheck, NoRepeatedNamesEndsWithThatMessage) {
    merge({"GAMMA"});
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_NE(fake.screen_text().find("No duplicated volume names found"), std::string::npos) << fake.screen_text();
    EXPECT_EQ(fake.screen_text().find("Duplicate Volume Listing"), std::string::npos);
}

}  // namespace
}  // namespace tal::test
