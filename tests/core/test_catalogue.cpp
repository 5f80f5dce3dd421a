/*
 * Drives the global catalogue tables through filling, disk removal, emptying, allocation and
 * display, then the pool that holds comment and category texts. CatalogueTest builds a known
 * three-disk catalogue and turns the tables into short strings, so one expectation compares a
 * whole table, indices included. A file or subdirectory is written to the slot at the current
 * total and only then counted by a commit call. TextPoolTest writes straight to slots by index,
 * counted or not. Both start from the state TalFixture resets; the cases of a loop share it, so
 * loops clear the screen or release the tables.
 */
#include "core/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/core/tal_fixture.h"

using namespace tal;

namespace {

// The add helpers index the tables without a bounds check, so allocate() has to run before them.
class CatalogueTest : public TalFixture {
protected:
    // Counts the disk directly, with no commit call. The format pads or cuts the name to 11
    // characters, so "ALPHA" is stored with six trailing blanks, the form the removal cases must
    // use to match it.
    void add_disk(const char* name) {
        disk_entry& d = catalogue.disk_table[catalogue.disk_total++];
        std::snprintf(d.name, sizeof d.name, "%-11.11s", name);
    }
    // Fills the uncounted slot at the total, then commits it. A failed ASSERT here leaves only
    // this helper, not the calling test.
    void add_subdir(const char* path, uint32_t disk) {
        catalogue.subdir_names[catalogue.subdir_total] = path;
        catalogue.subdir_disks[catalogue.subdir_total] = disk;
        ASSERT_EQ(commit_subdir(), 0);
    }
    // Every entry carries its label as comment, so it can be followed.
    void add_file(const char* label, uint32_t disk, uint32_t parent, bool member = false) {
        file_entry& e = catalogue.file_table[catalogue.file_total];
        // The work slot may still hold fields of an earlier entry, so it is cleared before being
        // filled.
        e = file_entry{};
        // A label with a leading dot makes an entry with an empty name and extension ID; the label
        // itself survives only in the comment.
        if (label[0] == '.') {
            std::strcpy(e.ext, "ID");
        } else {
            std::snprintf(e.name, sizeof e.name, "%s", label);
        }
        // The member flag shares the disk field with the disk index. It also changes what parent
        // means: a subdirectory index for a plain file, the file index of the archive for a
        // member.
        e.disk = disk | (member ? MEMBER_FLAG : 0);
        e.parent = parent;
        e.comment = label;
        e.category = "cat";
        ASSERT_EQ(commit_file(), 0);
    }

    // Three disks, grouped as indexing leaves them.
    void build_three_disks() {
        // Root takes subdirectory 0, so the paths added below get 1 to 4. Files count from 0: AARC
        // is 3, BARC 8 and CARC 13, the parents given to the members. Inserting or moving a line
        // here shifts those numbers and the expected lists of the removal test.
        allocate(100, 20, 10);
        add_disk("ALPHA");
        add_disk("BRAVO");
        add_disk("CHARLIE");
        add_subdir("\\A1", 0);      // 1
        add_subdir("\\B1", 1);      // 2
        add_subdir("\\B1\\B2", 1);  // 3
        add_subdir("\\C1", 2);      // 4
        add_file(".A", 0, 0);
        add_file("AFILE", 0, 0);
        add_file(".A1", 0, 1);
        add_file("AARC", 0, 1);
        add_file("AMEM", 0, 3, true);
        add_file(".B", 1, 0);
        add_file("BFILE", 1, 0);
        add_file(".B1", 1, 2);
        add_file("BARC", 1, 2);
        add_file("BMEM", 1, 8, true);
        add_file(".B2", 1, 3);
        add_file("BDEEP", 1, 3);
        add_file(".C", 2, 0);
        add_file("CARC", 2, 0);
        add_file("CMEM1", 2, 13, true);
        add_file("CMEM2", 2, 13, true);
        add_file(".C1", 2, 4);
        add_file("CFILE", 2, 4);
        // The commits are not what the tests look at; with the flag cleared, a later true value
        // can come only from the operation tested.
        catalogue.unsaved_changes = false;
    }

    std::vector<std::string> disks() const {
        std::vector<std::string> out;
        for (uint16_t i = 0; i < catalogue.disk_total; ++i) out.emplace_back(catalogue.disk_table[i].name);
        return out;
    }
    std::vector<std::string> subdirs() const {
        std::vector<std::string> out;
        // A slot without a path shows as "(null)", so a lost string gives a readable mismatch
        // instead of an exception.
        for (uint16_t i = 0; i < catalogue.subdir_total; ++i)
            out.push_back(catalogue.subdir_names[i].value_or("(null)") + ":" +
                          std::to_string(catalogue.subdir_disks[i]));
        return out;
    }
    // "label disk parent", members with " m".
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (uint16_t i = 0; i < catalogue.file_total; ++i) {
            const file_entry& e = catalogue.file_table[i];
            out.push_back(e.comment.value_or("(null)") + " " + std::to_string(e.disk_index()) + " " +
                          std::to_string(e.parent) + (e.is_member() ? " m" : ""));
        }
        return out;
    }
};

// The state build_three_disks() leaves, used as the expectation where a removal is refused and
// nothing may move.
const std::vector<std::string> kAllFiles = {
    ".A 0 0",    "AFILE 0 0", ".A1 0 1",      "AARC 0 1",     "AMEM 0 3 m", ".B 1 0",
    "BFILE 1 0", ".B1 1 2",   "BARC 1 2",     "BMEM 1 8 m",   ".B2 1 3",    "BDEEP 1 3",
    ".C 2 0",    "CARC 2 0",  "CMEM1 2 13 m", "CMEM2 2 13 m", ".C1 2 4",    "CFILE 2 4",
};
const std::vector<std::string> kAllSubdirs = {"Root:0", "\\A1:0", "\\B1:1", "\\B1\\B2:1", "\\C1:2"};

}  // namespace

// The slot at the total is the work slot for the next entry and must stay inside the table. With a
// capacity of 1000 the count therefore ends at 999, and the next commit is refused with a message,
// a bell and stop_flag.
TEST_F(CatalogueTest, CommitsStopOneShortOfTheCapacity) {
    allocate(1000, 1000, 100);
    struct Case {
        const char* what;
        int (*commit)();
        uint32_t* total;
        uint32_t accepted_up_to;
        const char* message;
    } cases[] = {
        {"files", commit_file, &catalogue.file_total, 999, "Reached limit of 1000 files - hit any key"},
        {"subdirectories", commit_subdir, &catalogue.subdir_total, 999,
         "Reached limit of 1000 subdirectories - hit any key"},
    };
    for (const Case& c : cases) {
        // The refusal in the previous case set the flag, which would hide a false stop in this
        // one.
        stop_flag = false;
        while (*c.total < c.accepted_up_to) ASSERT_EQ(c.commit(), 0) << c.what << " at " << *c.total;
        EXPECT_FALSE(stop_flag);
        EXPECT_EQ(fake().find_row("Reached"), -1);

        // The message waits for a key, so one is queued before the commit; keys_pending() of 0
        // afterwards shows it was consumed.
        fake().push_keys(" ");
        int bells = fake().bells();
        EXPECT_EQ(c.commit(), 1) << c.what;
        EXPECT_EQ(*c.total, c.accepted_up_to) << c.what;
        EXPECT_TRUE(stop_flag) << c.what;
        EXPECT_NE(fake().find_row(c.message), -1) << c.what << "\n" << fake().screen_text();
        EXPECT_EQ(fake().bells(), bells + 1) << c.what;
        EXPECT_EQ(fake().keys_pending(), 0u) << c.what;
        // Otherwise the message of this case would still be found by the next case's check that no
        // "Reached" is shown.
        scr_clear(true);
    }
}

// Disks have no work slot to spare: at 99 of 100 there is still room, and only a full table of 100
// is refused. The total is set by hand because disk_room() is judged by the count alone here.
TEST_F(CatalogueTest, DiskRoomRefusesTheDiskBeyondTheCapacity) {
    allocate(10, 10, 100);
    catalogue.disk_total = 99;
    EXPECT_EQ(disk_room(), 0);
    EXPECT_FALSE(stop_flag);
    EXPECT_EQ(catalogue.disk_total, 99);

    catalogue.disk_total = 100;
    fake().push_keys("x");
    EXPECT_EQ(disk_room(), 1);
    EXPECT_TRUE(stop_flag);
    EXPECT_EQ(catalogue.disk_total, 100);
    EXPECT_NE(fake().find_row("Reached limit of 100 disks - hit any key"), -1);
}

// Removal must shift three kinds of index: disks, subdirectories and the file indices that members
// use as parents. Removing BRAVO drops 7 files and 2 subdirectories, so CMEM1's archive goes from
// 13 to 6 and the parent of CFILE from 4 to 2. Removing CHARLIE, the last disk, renumbers nothing.
TEST_F(CatalogueTest, RemoveDiskClosesTheGapAndRenumbers) {
    struct Case {
        const char* name;
        int first;
        int result;
        std::vector<std::string> disks, subdirs, files;
    } cases[] = {
        {"ALPHA      ",
         0,
         0,
         {"BRAVO      ", "CHARLIE    "},
         {"Root:0", "\\B1:0", "\\B1\\B2:0", "\\C1:1"},
         {".B 0 0", "BFILE 0 0", ".B1 0 1", "BARC 0 1", "BMEM 0 3 m", ".B2 0 2", "BDEEP 0 2", ".C 1 0", "CARC 1 0",
          "CMEM1 1 8 m", "CMEM2 1 8 m", ".C1 1 3", "CFILE 1 3"}},
        {"BRAVO      ",
         0,
         0,
         {"ALPHA      ", "CHARLIE    "},
         {"Root:0", "\\A1:0", "\\C1:1"},
         {".A 0 0", "AFILE 0 0", ".A1 0 1", "AARC 0 1", "AMEM 0 3 m", ".C 1 0", "CARC 1 0", "CMEM1 1 6 m",
          "CMEM2 1 6 m", ".C1 1 2", "CFILE 1 2"}},
        {"CHARLIE    ",
         1,
         0,
         {"ALPHA      ", "BRAVO      "},
         {"Root:0", "\\A1:0", "\\B1:1", "\\B1\\B2:1"},
         {".A 0 0", "AFILE 0 0", ".A1 0 1", "AARC 0 1", "AMEM 0 3 m", ".B 1 0", "BFILE 1 0", ".B1 1 2", "BARC 1 2",
          "BMEM 1 8 m", ".B2 1 3", "BDEEP 1 3"}},
        // The search starts at the first index; names compare padded.
        {"ALPHA      ", 1, 1, {"ALPHA      ", "BRAVO      ", "CHARLIE    "}, kAllSubdirs, kAllFiles},
        {"ALPHA", 0, 1, {"ALPHA      ", "BRAVO      ", "CHARLIE    "}, kAllSubdirs, kAllFiles},
    };
    // Grouped tables take the quick way (only the rows behind the disk move);
    // tables the loader found out of order are walked whole. Both must agree.
    for (bool grouped : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(grouped ? "grouped" : "walked whole");
            build_three_disks();
            // Set after the build, so the chosen way is taken whatever value the build left in the
            // flag.
            catalogue.grouped = grouped;
            // Both passes expect the same "Volume ... deleted" row, so one left from an earlier
            // case would pass for a new one.
            scr_clear(true);
            EXPECT_EQ(remove_disk(c.name, "deleted", c.first), c.result) << c.name << " from " << c.first;
            EXPECT_EQ(disks(), c.disks) << c.name;
            EXPECT_EQ(subdirs(), c.subdirs) << c.name;
            EXPECT_EQ(files(), c.files) << c.name;
            // A name that is not found must leave the catalogue unmarked, or the user would be
            // asked to save nothing.
            EXPECT_EQ(catalogue.unsaved_changes, c.result == 0) << c.name;
            std::string said = std::string("Volume ") + c.name + " deleted";
            EXPECT_EQ(fake().find_row(said) != -1, c.result == 0) << c.name << "\n" << fake().screen_text();
            // Vacated slots keep no strings.
            for (uint16_t i = catalogue.file_total; i < 18; ++i) {
                // The build fills 18 file slots and, with Root, 5 subdirectory slots; what lies
                // between the new total and those counts was vacated by the removal.
                EXPECT_FALSE(catalogue.file_table[i].comment.has_value()) << c.name << " slot " << i;
                EXPECT_FALSE(catalogue.file_table[i].category.has_value()) << c.name << " slot " << i;
            }
            for (uint16_t j = catalogue.subdir_total; j < 5; ++j)
                EXPECT_FALSE(catalogue.subdir_names[j].has_value()) << c.name << " subdir slot " << j;
            release_tables();
        }
}

// Root is recorded on disk 0, yet it must outlive that disk. The middle disk goes first, so the
// later removals work on indices already renumbered.
TEST_F(CatalogueTest, RemovingEveryDiskLeavesOnlyRoot) {
    build_three_disks();
    for (const char* name : {"BRAVO      ", "ALPHA      ", "CHARLIE    "})
        EXPECT_EQ(remove_disk(name, "deleted", 0), 0);
    EXPECT_EQ(catalogue.disk_total, 0);
    EXPECT_EQ(catalogue.file_total, 0);
    EXPECT_EQ(subdirs(), std::vector<std::string>{"Root:0"});
}

TEST_F(CatalogueTest, FreeCatalogueEmptiesButKeepsTheTables) {
    for (bool with_disks : {true, false}) {
        build_three_disks();
        // Files and subdirectories stay behind with a disk count of 0: the message is left out,
        // but the tables must still be emptied.
        if (!with_disks) catalogue.disk_total = 0;
        scr_clear(true);
        free_catalogue();
        EXPECT_EQ(fake().find_row("Freeing previously used space...") != -1, with_disks) << fake().screen_text();
        EXPECT_EQ(catalogue.file_total, 0);
        EXPECT_EQ(catalogue.subdir_total, 0);
        EXPECT_EQ(catalogue.disk_total, 0);
        // Emptying drops the contents only, so the capacities and table sizes are those of
        // allocate(100, 20, 10).
        EXPECT_EQ(catalogue.cap_files, 100);
        EXPECT_EQ(catalogue.file_table.size(), 100u);
        for (uint16_t j = 0; j < 5; ++j) EXPECT_FALSE(catalogue.subdir_names[j].has_value()) << j;
        for (uint16_t i = 0; i < 18; ++i) {
            EXPECT_FALSE(catalogue.file_table[i].comment.has_value()) << i;
            EXPECT_FALSE(catalogue.file_table[i].category.has_value()) << i;
        }
        // Emptying removes Root too, so it has to be made again before the tables can take
        // entries.
        make_root();
        EXPECT_EQ(subdirs(), std::vector<std::string>{"Root:0"});
        release_tables();
    }
}

// The tables reach past the 16-bit limits as far as memory goes: the
// largest free block decides, and the 31-bit indices bound them.
TEST_F(CatalogueTest, AllocationFollowsTheFreeMemory) {
    const uint32_t big = 1000000;
    // Each file costs its entry plus 4 bytes for its subset_index element, each subdirectory its
    // optional path plus a 4-byte disk index, each disk just its entry. The cases below use this
    // sum exactly and one byte short of it, to pin the limit.
    const uint64_t need = table_bytes(big, 200000, 5000);
    EXPECT_EQ(need, uint64_t{big} * (sizeof(file_entry) + 4) + 200000ull * (sizeof(std::optional<std::string>) + 4) +
                        5000ull * sizeof(disk_entry));
    struct Case {
        uint32_t files, subdirs, disks;
        uint32_t free_memory;
        bool ok;
    } cases[] = {
        {3000, 600, 300, 0x7FFFFFFF, true},
        {32767, 16383, 32768, 0x7FFFFFFF, true},
        {32768, 16384, 32769, 0x7FFFFFFF, true},  // past the old 16-bit bounds
        {big, 200000, 5000, static_cast<uint32_t>(need), true},
        {big, 200000, 5000, static_cast<uint32_t>(need - 1), false},  // "Not enough memory"
        {MAX_FILES + 1, 600, 300, 0x7FFFFFFF, false},                 // beyond 31-bit indices
        {0, 600, 300, 0x7FFFFFFF, false},                             // no work slot
        {3000, 1, 300, 0x7FFFFFFF, false},                            // no room beside Root
        {1, 2, 0, 0x7FFFFFFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + "/" + std::to_string(c.subdirs) + "/" + std::to_string(c.disks));
        fake().set_free_memory(c.free_memory);
        catalogue.cap_files = 0;
        settings.max_files = c.files;
        settings.max_subdirs = c.subdirs;
        settings.max_disks = c.disks;
        EXPECT_EQ(allocate_catalogue(), c.ok);
        const Catalogue& k = catalogue;
        // A refused allocation leaves no partial tables: all sizes and capacities are expected to
        // be 0, not only the one that was out of range.
        uint32_t f = c.ok ? c.files : 0, s = c.ok ? c.subdirs : 0, d = c.ok ? c.disks : 0;
        EXPECT_EQ(k.cap_files, f);
        EXPECT_EQ(k.cap_subdirs, s);
        EXPECT_EQ(k.cap_disks, d);
        EXPECT_EQ(k.file_table.size(), f);
        EXPECT_EQ(subset_index.size(), f);
        EXPECT_EQ(k.subdir_names.size(), s);
        EXPECT_EQ(k.subdir_disks.size(), s);
        EXPECT_EQ(k.disk_table.size(), d);
        release_tables();
    }
}

// The lists are filled before the tables exist, and their contents and order must come through the
// allocation: "*.ZIP" stays ahead of "READ.*".
TEST_F(CatalogueTest, AllocationCarriesTheFileSpecListsOver) {
    list_append(settings.exception_list, "COMMAND", "COM");
    list_append(select_specs, "*", "ZIP");
    list_append(select_specs, "READ", "*");
    list_append(reject_specs, "", "TMP");
    allocate(100, 10, 5);
    ASSERT_EQ(list_count(settings.exception_list), 1);
    EXPECT_STREQ(settings.exception_list->name, "COMMAND");
    ASSERT_EQ(list_count(select_specs), 2);
    EXPECT_STREQ(select_specs->ext, "ZIP");
    EXPECT_STREQ(select_specs->next->name, "READ");
    ASSERT_EQ(list_count(reject_specs), 1);
    EXPECT_STREQ(reject_specs->ext, "TMP");
}

// Unlike the capacity messages, these ring the bell but wait for no key, so none is queued. With
// one disk and one file counted, both checks stay silent and the screen remains blank.
TEST_F(CatalogueTest, RequireChecksTellAnEmptyCatalogue) {
    allocate(10, 10, 5);
    EXPECT_EQ(require_disks(), 1);
    EXPECT_EQ(require_files(), 1);
    EXPECT_NE(fake().find_row("No disks in database"), -1);
    EXPECT_NE(fake().find_row("No files in database"), -1);
    EXPECT_EQ(fake().find_row("hit any key"), -1);
    EXPECT_EQ(fake().bells(), 2);

    scr_clear(true);
    catalogue.disk_total = 1;
    catalogue.file_total = 1;
    EXPECT_EQ(require_disks(), 0);
    EXPECT_EQ(require_files(), 0);
    EXPECT_EQ(fake().screen_text().find_first_not_of('\n'), std::string::npos);
}

TEST_F(CatalogueTest, StatisticsShowCountsCapacitiesMemoryAndName) {
    build_three_disks();
    db_name = "C:\\DATA\\TALLYVOL.DIR";
    // Lowered only after the tables are allocated, because allocation is decided by the same
    // figure.
    fake().set_free_memory(654321);
    scr_clear(true);
    put_text(2, "menu line");
    // Output begins at next_line: rows 4 to 7 for the figures, 8 blank, 9 for the name. Leaving
    // next_line at 11 keeps row 10 blank. The 5 subdirectories include Root.
    screen.next_line = 4;
    show_statistics();
    EXPECT_EQ(row_text(4), "        18  files          (100 max)");
    EXPECT_EQ(row_text(5), "         5  subdirectories (20 max)");
    EXPECT_EQ(row_text(6), "         3  disks          (10 max)");
    EXPECT_EQ(row_text(7), "    654321  bytes of (contiguous) memory remaining.");
    EXPECT_EQ(row_text(8), "");
    EXPECT_EQ(row_text(9), "Current database name: C:\\DATA\\TALLYVOL.DIR");
    EXPECT_EQ(screen.next_line, 11);
    EXPECT_TRUE(screen.below_menu);
}

// The text pool behind comments and categories.
class TextPoolTest : public TalFixture {
protected:
    // The base SetUp must come first: it installs the backend and resets the state, which would
    // undo an earlier allocation.
    void SetUp() override {
        TalFixture::SetUp();
        allocate(4000, 20, 10);
    }
    file_entry& slot(size_t i) { return catalogue.file_table[i]; }
};

// An empty text is a value and not the same as no text; the database layout writes the two
// differently as well.
TEST_F(TextPoolTest, NoneEmptyAndTextStayDistinct) {
    slot(0).comment = "";
    slot(1).comment = "text";
    EXPECT_TRUE(slot(0).comment.has_value());
    EXPECT_EQ(slot(0).comment, "");
    EXPECT_FALSE(slot(2).comment.has_value());
    EXPECT_EQ(slot(1).comment, "text");
    slot(1).comment.reset();
    EXPECT_FALSE(slot(1).comment.has_value());
    EXPECT_EQ(slot(1).comment.value_or("none"), "none");
}

// Thousands of replaced texts: growth and packing keep every live text, in
// slots past the totals too (a load fills them before counting them).
TEST_F(TextPoolTest, TextsSurviveGrowthAndPacking) {
    // A round writes about 248,000 characters of comments, so six rounds come to roughly 1.49
    // million. That is above the 960,000 bytes allowed below, which can only hold if replaced
    // texts are reclaimed.
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 4000; ++i)
            slot(i).comment =
                "round " + std::to_string(round) + " entry " + std::to_string(i) + std::string(i % 90, '.');
        for (int i = 0; i < 4000; i += 3) slot(i).category = "cat" + std::to_string(i + round);
    }
    EXPECT_LT(catalogue.texts.size, 2u * 4000 * 120);  // the dropped rounds were packed away
    for (int i = 0; i < 4000; ++i) {
        ASSERT_EQ(slot(i).comment, "round 5 entry " + std::to_string(i) + std::string(i % 90, '.')) << i;
        if (i % 3 == 0)
            ASSERT_EQ(slot(i).category, "cat" + std::to_string(i + 5)) << i;
        else
            ASSERT_FALSE(slot(i).category) << i;
    }
}

// A text copied from another entry's text, while the pool must move.
TEST_F(TextPoolTest, CopyFromThePoolItself) {
    // The loop then fills the pool by replacing slot 1 until fewer than 202 bytes are free. The
    // 200-character copy cannot fit in that, so the pool has to move while the source text still
    // lies inside it.
    slot(0).comment = std::string(200, 'a');
    while (catalogue.texts.size + 202 <= catalogue.texts.capacity) slot(1).comment = std::string(250, 'x');
    slot(2).comment = *slot(0).comment;
    EXPECT_EQ(slot(2).comment, std::string(200, 'a'));
    EXPECT_EQ(slot(0).comment, std::string(200, 'a'));
}

TEST_F(TextPoolTest, FreeAndLimit) {
    catalogue.file_total = 1;
    slot(0).comment = "a";
    // Slot 3000 is far past the total of 1, so emptying has to clear the whole table and not just
    // the counted entries.
    slot(3000).category = "stale";
    free_catalogue();
    EXPECT_FALSE(slot(0).comment);
    EXPECT_FALSE(slot(3000).category);
    // "abc" takes 7 of the 10 bytes. "abcd" would need 8 more, and packing gains nothing since
    // "abc" is live, so the assignment throws. It must leave slot 1 without a text and slot 0
    // unharmed.
    catalogue.texts.limit = 10;
    slot(0).comment = "abc";  // 2 + 2 + 3 bytes
    EXPECT_THROW(slot(1).comment = "abcd", std::bad_alloc);
    EXPECT_FALSE(slot(1).comment);
    EXPECT_EQ(slot(0).comment, "abc");
    // The limit belongs to the global catalogue, so it is lifted again before the teardown and the
    // tests that follow.
    catalogue.texts.limit = std::numeric_limits<size_t>::max();
}
