// Renaming, removing, clearing and purging disks; the catalogue checked row
// by row after each.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/maintenance.h"
#include "core/subset_store.h"
#include "tests/indexing/indexing_fixture.h"

namespace tal::test {
namespace {

// The tests fill the global catalogue's tables directly through small helpers, queue keystrokes on
// the fake console, run one maintenance command, and compare the printed text and the tables with
// what is expected. The helpers append a row at the current total and return its index, which
// later rows store as their reference, so a disk comes before its directories and an archive
// before its members. Directory row 0 is Root, already there before a test adds anything. rows()
// follows every stored index back to a name, so an index left stale by a removal shows up as a
// wrong line.
class MaintenanceTest : public IndexingTest {
protected:
    uint32_t disk(const char* name, uint16_t date = 0, uint32_t files = 0) {
        disk_entry& d = catalogue.disk_table[catalogue.disk_total];
        // Names are stored left-justified and blank-filled to exactly 11 characters, longer ones
        // cut: "BETA" becomes BETA and seven spaces. The expected texts below carry that padding.
        std::snprintf(d.name, sizeof d.name, "%-11.11s", name);
        d.date_indexed = date;
        // The count is taken as given and is independent of the rows file() adds; the purge test
        // uses it to rank disks.
        d.file_count = files;
        return catalogue.disk_total++;
    }
    uint32_t dir(const char* name, uint32_t disk) {
        catalogue.subdir_names[catalogue.subdir_total] = std::string(name);
        catalogue.subdir_disks[catalogue.subdir_total] = disk;
        return catalogue.subdir_total++;
    }
    // A file in directory `parent`, or a member of the entry `parent`.
    uint32_t file(const char* name, uint32_t disk, uint32_t parent, bool member = false,
                  const char* comment = nullptr) {
        file_entry& f = catalogue.file_table[catalogue.file_total];
        // The slot is reset first, so that nothing from an earlier use, such as a comment,
        // survives in the fields not set below.
        f = file_entry{};
        std::snprintf(f.name, sizeof f.name, "%s", name);
        std::snprintf(f.ext, sizeof f.ext, "TXT");
        // The flag shares the field with the disk index and changes what parent means: a row of
        // the file table when set, a row of the directory table when clear.
        f.disk = disk | (member ? MEMBER_FLAG : 0);
        f.parent = parent;
        if (comment) f.comment = comment;
        return catalogue.file_total++;
    }
    // Every row, with what it points at resolved: disks, then directories,
    // then files ("NAME@DISK in DIR" or "NAME@DISK in ARCHIVE-ROW:ARCHIVE").
    std::vector<std::string> rows() const {
        const Catalogue& c = catalogue;
        std::vector<std::string> out;
        for (uint32_t k = 0; k < c.disk_total; ++k) out.push_back("disk " + std::string(c.disk_table[k].name));
        // Root belongs to no single disk, so row 0 prints "-" and its disk entry is not looked up.
        for (uint32_t j = 0; j < c.subdir_total; ++j)
            out.push_back("dir " + c.subdir_names[j].value_or("?") + "@" +
                          (j == 0 ? "-" : std::string(c.disk_table[c.subdir_disks[j]].name)));
        for (uint32_t i = 0; i < c.file_total; ++i) {
            const file_entry& e = c.file_table[i];
            // disk_index() is used rather than the raw field, which may carry MEMBER_FLAG and
            // would then index far outside the table.
            std::string r = std::string(e.name) + "@" + c.disk_table[e.disk_index()].name;
            if (e.is_member())
                r += " in " + std::to_string(e.parent) + ":" + c.file_table[e.parent].name;
            else
                r += " in " + c.subdir_names[e.parent].value_or("?");
            if (e.comment) r += " \"" + std::string(e.comment.view()) + "\"";
            out.push_back(r);
        }
        return out;
    }
    // Three disks, each with a directory, files and an archive with members.
    void three_disks(const char* a = "ALPHA", const char* b = "BETA", const char* c = "GAMMA") {
        const char* names[] = {a, b, c};
        // Disk k gets four file rows: R at 4k in Root, Z at 4k+1, its member M at 4k+2 and S at
        // 4k+3. Its own directory is row k+1. The file count of 3 leaves the member out.
        for (uint32_t k = 0; k < 3; ++k) {
            disk(names[k], packed_date(1990, 1, 1), 3);
            const uint32_t sub = dir(("\\D" + std::to_string(k)).c_str(), k);
            file(("R" + std::to_string(k)).c_str(), k, 0, false, k == 1 ? "kept comment" : nullptr);
            const uint32_t zip = file(("Z" + std::to_string(k)).c_str(), k, sub);
            file(("M" + std::to_string(k)).c_str(), k, zip, true);
            file(("S" + std::to_string(k)).c_str(), k, sub);
        }
    }
    // Each call returns only what was printed since the previous one, so a bare out() discards
    // earlier output before the step under test.
    std::string out() { return transcript(); }
};

// Renaming asks for an existing name and then a new one that no disk has; a disk's own name is
// refused too. An empty answer to either question ends the command without a change.
TEST_F(MaintenanceTest, RenameChecksBothNames) {
    struct Case {
        bool upper;
        const char* keys;
        // Null means that the printed text is not checked for this case.
        const char* message;
        std::vector<std::string> names;  // the disks after
        bool changed;
    } cases[] = {
        {true, "beta\rdelta\r", "Name changed to DELTA       in database.", {"ALPHA", "DELTA", "Mixed"}, true},
        {true, "beta\ralpha\r", "That name already exists in the database", {"ALPHA", "BETA", "Mixed"}, false},
        {true, "beta\rbeta\r", "That name already exists in the database", {"ALPHA", "BETA", "Mixed"}, false},
        {true, "omega\r", "Not found in database", {"ALPHA", "BETA", "Mixed"}, false},
        {true, "beta\r\r", nullptr, {"ALPHA", "BETA", "Mixed"}, false},
        {true, "\r", nullptr, {"ALPHA", "BETA", "Mixed"}, false},
        // Mixed case: typed as it is, so "mixed" is not "Mixed".
        {false, "Mixed\rNew Name\r", "Name changed to New Name    in database.", {"ALPHA", "BETA", "New Name"}, true},
        {false, "mixed\r", "Not found in database", {"ALPHA", "BETA", "Mixed"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each case needs fresh tables: the first one renames BETA and sets unsaved_changes, and
        // the second expects neither.
        allocate(100, 10, 10);
        disk("ALPHA");
        disk("BETA");
        disk("Mixed");
        out();
        fake.push_keys(c.keys);
        rename_disk(c.upper);
        // Every queued key must have been read, which shows that the command got as far as the
        // last answer of the case.
        EXPECT_EQ(fake.keys_pending(), 0u);
        const std::string said = out();
        if (c.message) {
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
        }
        std::vector<std::string> names;
        for (uint32_t k = 0; k < catalogue.disk_total; ++k) {
            std::string n = catalogue.disk_table[k].name;
            // Cuts the blank fill. For a name of blanks only, the search gives npos, and npos + 1
            // wraps to 0, so the result is an empty string.
            names.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
            // A renamed disk must keep the full width: DELTA is stored with six trailing blanks.
            EXPECT_EQ(n.size(), 11u);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(catalogue.unsaved_changes, c.changed);
    }
}

TEST_F(MaintenanceTest, RemoveByNameKeepsMembersWithTheirArchives) {
    three_disks();
    // Set beforehand so that the false expected at the end can only come from the removal.
    prev_subset_valid = true;
    out();
    // E and a name, a name that is not there, then Enter.
    fake.push_keys("Ealpha\rEnothere\r\r");
    remove_disks();
    EXPECT_EQ(fake.keys_pending(), 0u);
    const std::string said = out();
    EXPECT_NE(said.find("Volume ALPHA       deleted"), std::string::npos) << said;
    // This message puts no separating space after the 11-character name, so NOTHERE is followed by
    // four blanks; the "deleted" message adds one more.
    EXPECT_NE(said.find("Volume NOTHERE    not found in database"), std::string::npos) << said;
    // ALPHA's four file rows and one directory row are gone and the rest moved up: Z1 from row 5
    // to 1, Z2 from 9 to 5, with the parents of M1 and M2 following. Root stays, as the R files of
    // the other disks live in it.
    EXPECT_EQ(rows(), (std::vector<std::string>{"disk BETA       ", "disk GAMMA      ",                               //
                                                "dir Root@-", "dir \\D1@BETA       ", "dir \\D2@GAMMA      ",         //
                                                "R1@BETA        in Root \"kept comment\"", "Z1@BETA        in \\D1",  //
                                                "M1@BETA        in 1:Z1", "S1@BETA        in \\D1",                   //
                                                "R2@GAMMA       in Root", "Z2@GAMMA       in \\D2",                   //
                                                "M2@GAMMA       in 5:Z2", "S2@GAMMA       in \\D2"}));
    EXPECT_TRUE(catalogue.unsaved_changes);
    EXPECT_FALSE(prev_subset_valid);
}

TEST_F(MaintenanceTest, RemovingTheOnlyDiskLeavesRoot) {
    disk("ONLY");
    file("A", 0, 0);
    fake.push_keys("Eonly\r\r");
    remove_disks();
    EXPECT_EQ(rows(), (std::vector<std::string>{"dir Root@-"}));
    EXPECT_TRUE(catalogue.unsaved_changes);
    // Nothing left: the next command says so.
    out();
    // No keys are queued here: with an empty table the command must return before it asks
    // anything.
    remove_disks();
    EXPECT_NE(out().find("No disks in database"), std::string::npos);
}

// FLAT owns no directory row, so \SUB stays at row 1 while its disk goes from index 1 to 0. The
// owner index must be corrected even though no directory row is dropped or moved.
TEST_F(MaintenanceTest, RemovingADiskWithoutDirectoriesKeepsTheOthersNames) {
    disk("FLAT");
    file("A", 0, 0);
    disk("TREE");
    const uint32_t sub = dir("\\SUB", 1);
    file("B", 1, sub);
    fake.push_keys("Eflat\r\r");
    remove_disks();
    EXPECT_EQ(rows(), (std::vector<std::string>{"disk TREE       ", "dir Root@-", "dir \\SUB@TREE       ",
                                                "B@TREE        in \\SUB"}));
}

TEST_F(MaintenanceTest, RemoveByTheLabelOfTheDiskInTheDrive) {
    map_image('A', "nolabel.img");
    map_image('B', "tree.img");
    three_disks("ALPHA", "TREEDISK", "GAMMA");
    out();
    // The unlabeled disk: told, and asked again; Enter ends.
    fake.push_keys(" \r");
    remove_disks();
    std::string said = out();
    EXPECT_NE(said.find("No volume name found"), std::string::npos) << said;
    EXPECT_NE(said.find("read volume name from disk drive A, "), std::string::npos) << said;
    EXPECT_EQ(catalogue.disk_total, 3u);

    std::snprintf(settings.index_drive_1.root, sizeof settings.index_drive_1.root, "B:\\");
    std::snprintf(settings.index_drive_1.pattern, sizeof settings.index_drive_1.pattern, "B:\\*.*");
    // The first blank reads the label in drive B and deletes TREEDISK; the second reads the same
    // label again and no longer finds it; Enter ends.
    fake.push_keys("  \r");
    remove_disks();
    said = out();
    EXPECT_NE(said.find("Volume TREEDISK    deleted"), std::string::npos) << said;
    EXPECT_NE(said.find("Volume TREEDISK   not found in database"), std::string::npos) << said;
    EXPECT_EQ(rows()[0], "disk ALPHA      ");
    EXPECT_EQ(rows()[1], "disk GAMMA      ");
    EXPECT_EQ(catalogue.disk_total, 2u);
}

TEST_F(MaintenanceTest, ClearAsksWithTheRightDefault) {
    three_disks();
    catalogue.unsaved_changes = true;
    out();
    fake.push_keys("\r");  // unsaved: Enter is No
    clear_database();
    EXPECT_NE(out().find("Warning: in-memory data has not been saved to disk"), std::string::npos);
    EXPECT_EQ(catalogue.disk_total, 3u);
    // Three disks with four file rows each, all still there after the refusal.
    EXPECT_EQ(catalogue.file_total, 12u);

    catalogue.unsaved_changes = false;
    prev_subset_valid = true;
    fake.push_keys("\r");  // saved: Enter is Yes
    clear_database();
    EXPECT_EQ(out().find("Warning"), std::string::npos);
    EXPECT_EQ(rows(), (std::vector<std::string>{"dir Root@-"}));
    EXPECT_FALSE(catalogue.unsaved_changes) << "left as it was";
    EXPECT_FALSE(prev_subset_valid);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(MaintenanceTest, PurgeKeepsTheNewestThenTheFullestThenTheFirst) {
    // Days 1, 3, 3 with 10, 20, 20 files at positions 0, 1, 2; another disk
    // between them and one after.
    disk("SAME", packed_date(1991, 1, 1), 10);
    disk("OTHER", packed_date(1991, 1, 1), 1);
    disk("SAME", packed_date(1991, 1, 3), 20);
    disk("SAME", packed_date(1991, 1, 3), 20);
    disk("LAST", 0, 1);
    // Disk k gets directory row k+1, its archive at file row 2k and the member at 2k+1. The
    // numbered names tell which of the equally named disks survived.
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t sub = dir(("\\D" + std::to_string(k)).c_str(), k);
        const uint32_t zip = file(("Z" + std::to_string(k)).c_str(), k, sub);
        file(("M" + std::to_string(k)).c_str(), k, zip, true);
    }
    prev_subset_valid = true;
    out();
    EXPECT_EQ(purge_dups(), 2);
    const std::string said = out();
    EXPECT_NE(said.find("Sorting volume names"), std::string::npos);
    EXPECT_NE(said.find("Volume SAME        - duplicate deleted\r\nVolume SAME        - duplicate deleted"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("2 duplicates removed"), std::string::npos) << said;
    // SAME sits at table rows 0, 2 and 3. Row 0 loses on date; 2 and 3 tie on date and file count,
    // so the earlier one stays, recognised by \D2 and Z2. Dropping rows 0 and 3 moves Z2 from file
    // row 4 to 2 and Z4 from 8 to 4.
    EXPECT_EQ(rows(), (std::vector<std::string>{"disk OTHER      ", "disk SAME       ", "disk LAST       ",  //
                                                "dir Root@-", "dir \\D1@OTHER      ", "dir \\D2@SAME       ",
                                                "dir \\D4@LAST       ",                              //
                                                "Z1@OTHER       in \\D1", "M1@OTHER       in 0:Z1",  //
                                                "Z2@SAME        in \\D2", "M2@SAME        in 2:Z2",  //
                                                "Z4@LAST        in \\D4", "M4@LAST        in 4:Z4"}));
    EXPECT_EQ(catalogue.disk_table[1].date_indexed, packed_date(1991, 1, 3));
    EXPECT_FALSE(prev_subset_valid);
    EXPECT_TRUE(catalogue.unsaved_changes);

    // Nothing to purge.
    catalogue.unsaved_changes = false;
    // With every name now unique, a purge must return 0 and leave unsaved_changes alone.
    EXPECT_EQ(purge_dups(), 0);
    EXPECT_NE(out().find("0 duplicates removed"), std::string::npos);
    EXPECT_FALSE(catalogue.unsaved_changes);
}

// Removing many disks at once leaves exactly what removing them one by one
// leaves, in grouped tables and in rows that are not.
TEST_F(MaintenanceTest, MarkedRemovalMatchesOneAtATime) {
    for (bool grouped : {true, false}) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(::testing::Message() << "grouped " << grouped << " round " << round);
            auto build = [&] {
                allocate(400, 60, 20);
                // The seed depends only on the round and the layout, so calling build() twice in a
                // round gives the same catalogue and the same marks.
                std::mt19937 gen(static_cast<uint32_t>(round * 2 + grouped));
                auto rng = [&gen](uint32_t n) { return static_cast<uint32_t>(gen() % n); };
                const uint32_t disks = 1 + rng(6);
                for (uint32_t k = 0; k < disks; ++k) disk(("D" + std::to_string(k)).c_str());
                for (uint32_t k = 0; k < disks; ++k)
                    for (uint32_t n = rng(3); n > 0; --n)
                        dir(("\\S" + std::to_string(k) + std::to_string(n)).c_str(), k);
                auto dir_of = [&](uint32_t k) {
                    // Root is a candidate for every disk, so the list is never empty and rng never
                    // gets 0, which would divide by zero.
                    std::vector<uint32_t> mine{0};
                    for (uint32_t j = 1; j < catalogue.subdir_total; ++j)
                        if (catalogue.subdir_disks[j] == k) mine.push_back(j);
                    return mine[rng(static_cast<uint32_t>(mine.size()))];
                };
                const uint32_t files = rng(60);
                for (uint32_t i = 0; i < files; ++i) {
                    // Grouped rows get a disk number that never falls as i grows: with 3 disks and
                    // 10 files, rows 0-3 go to disk 0, 4-6 to disk 1 and 7-9 to disk 2. Otherwise
                    // the disks are mixed at random.
                    const uint32_t k = grouped ? std::min(disks - 1, i * disks / std::max(files, 1u)) : rng(disks);
                    const uint32_t at =
                        file(("F" + std::to_string(i)).c_str(), k, dir_of(k), false, rng(3) == 0 ? "note" : nullptr);
                    // A row may become a member only of the row directly before it, on the same
                    // disk and not itself a member. Members therefore never nest, and an archive
                    // and its member are always removed together.
                    if (at > 0 && rng(3) == 0 && !catalogue.file_table[at - 1].is_member() &&
                        catalogue.file_table[at - 1].disk_index() == k) {
                        catalogue.file_table[at].disk |= MEMBER_FLAG;
                        catalogue.file_table[at].parent = at - 1;
                    }
                }
                // The rows were written straight into the table, so the flag is set by hand to
                // agree with their layout.
                catalogue.grouped = grouped;
                std::vector<bool> gone(disks);
                // Each disk is marked with an even chance, so a round may also mark none of them
                // or all.
                for (uint32_t k = 0; k < disks; ++k) gone[k] = rng(2) == 0;
                return gone;
            };
            const std::vector<bool> gone = build();
            ASSERT_EQ(remove_marked_disks(gone), 0);
            const std::vector<std::string> at_once = rows();
            // No slot past the rows keeps a text: a later entry written there
            // would drop it through the copy.
            for (uint32_t i = catalogue.file_total; i < catalogue.cap_files; ++i)
                ASSERT_FALSE(catalogue.file_table[i].comment || catalogue.file_table[i].category) << "slot " << i;
            const uint32_t files_left = catalogue.file_total;

            // Restores the starting catalogue for the second method; the marks it returns equal
            // gone and are not needed.
            build();
            // Goes from the highest index down, because each removal moves later disks up. With 1
            // and 3 marked, removing 3 first leaves 1 in place, while removing 1 first would put
            // disk 3 at index 2. The test before the decrement lets the unsigned counter reach 0
            // and stop.
            for (uint32_t k = static_cast<uint32_t>(gone.size()); k-- > 0;)
                if (gone[k]) {
                    ASSERT_EQ(remove_disk(catalogue.disk_table[k].name, "gone", static_cast<int>(k)), 0);
                }
            EXPECT_EQ(rows(), at_once);
            EXPECT_EQ(catalogue.file_total, files_left);
        }
    }
}

}  // namespace
}  // namespace tal::test
