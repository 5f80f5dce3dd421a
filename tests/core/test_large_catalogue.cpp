// Catalogues past the DOS program's tables: counts and indices in 32 bits,
// the large layout when the standard one could not be read back, and both
// layouts loaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/catalogue.h"
#include "core/database.h"
#include "tests/core/test_database_support.h"

namespace tal::testing_support {
namespace {

// Rows as indexing makes them: per disk a root .ID entry, `dirs` directories
// with `per_dir` files each, every tenth file commented, every fifth an
// archive followed by two members; committed through commit_file and
// commit_subdir, the disk last.
struct shape {
    uint32_t disks, dirs, per_dir;
};

bool build(const shape& s) {
    Catalogue& c = catalogue;
    uint32_t n = 0;
    for (uint32_t d = 0; d < s.disks; ++d) {
        if (disk_room() != 0) return false;
        disk_entry& disk = c.disk_table[c.disk_total];
        disk = disk_entry{};
        std::snprintf(disk.name, sizeof disk.name, "D%-10u", d);
        const uint32_t first_file = c.file_total, first_dir = c.subdir_total;
        auto file = [&](const char* name, const char* ext, uint32_t parent, bool member) {
            file_entry& e = c.file_table[c.file_total];
            e = file_entry{};
            std::snprintf(e.name, sizeof e.name, "%.8s", name);
            std::snprintf(e.ext, sizeof e.ext, "%.3s", ext);
            e.size = n;
            e.date = packed_date(1995, 1 + n % 12, 1 + n % 28);
            e.disk = c.disk_total | (member ? MEMBER_FLAG : 0);
            e.parent = parent;
            if (n % 10 == 0) e.comment = "comment " + std::to_string(n);
            if (n % 30 == 0) e.category = "CAT";
            ++n;
            return commit_file() == 0;
        };
        if (!file("", "ID", 0, false)) return false;
        for (uint32_t j = 0; j < s.dirs; ++j) {
            c.subdir_disks[c.subdir_total] = c.disk_total;
            c.subdir_names[c.subdir_total] = "\\DIR" + std::to_string(j);
            const uint32_t dir = c.subdir_total;
            if (commit_subdir() != 0) return false;
            for (uint32_t k = 0; k < s.per_dir; ++k) {
                char name[16];
                std::snprintf(name, sizeof name, "F%07u", k % 10000000);
                const bool archive = k % 5 == 0;
                const uint32_t at = c.file_total;
                if (!file(name, archive ? "ZIP" : "TXT", dir, false)) return false;
                if (archive && (!file("MEMBER1", "DOC", at, true) || !file("MEMBER2", "DOC", at, true))) return false;
            }
        }
        disk.file_count = c.file_total - first_file;
        disk.subdir_count = c.subdir_total - first_dir;
        ++c.disk_total;
    }
    return true;
}

std::string encoded_as(db_layout layout) {
    out_stream out;
    encode_catalogue(out, layout);
    return out.buf;
}

class LargeCatalogue : public DbTest {};

TEST_F(LargeCatalogue, LayoutFollowsWhatTheDosProgramCouldReadBack) {
    struct Case {
        uint32_t files, subdirs, disks;
        db_layout layout;
    } cases[] = {
        {32766, 100, 10, db_layout::standard},   {32767, 100, 10, db_layout::large},
        {32768, 100, 10, db_layout::large},      {1000, 16382, 10, db_layout::standard},
        {1000, 16383, 10, db_layout::large},     {1000, 16384, 10, db_layout::large},
        {1000, 100, 32768, db_layout::standard}, {1000, 100, 32769, db_layout::large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " files, " + std::to_string(c.subdirs) + " subdirectories, " +
                     std::to_string(c.disks) + " disks");
        reset_catalogue();
        allocate(c.files + 1, c.subdirs + 1, c.disks);
        Catalogue& k = catalogue;
        k.disk_total = c.disks;
        for (uint32_t j = 1; j < c.subdirs; ++j) k.subdir_names[j] = "\\D";
        k.subdir_total = c.subdirs;
        k.file_total = c.files;  // every row on disk 0, in the root
        EXPECT_EQ(catalogue_layout(), c.layout);
        const std::string bytes = encoded_as(catalogue_layout());
        EXPECT_EQ(bytes.substr(0, 8), c.layout == db_layout::standard ? "TALLYVOL" : "TALLYBIG");
        // It loads back whole and encodes to the same bytes.
        reset_catalogue();
        allocate(c.files + 1, c.subdirs + 1, c.disks);
        load_info info;
        ASSERT_EQ(load_bytes(bytes, info), LOAD_OK);
        EXPECT_EQ(info.large, c.layout == db_layout::large);
        EXPECT_EQ(catalogue.file_total, c.files);
        EXPECT_EQ(encoded_as(catalogue_layout()), bytes);
    }
}

// Entries 65,535 and 65,536, and members whose archive lies above 65,535:
// nothing of the indices is lost on the way through a file.
TEST_F(LargeCatalogue, IndicesAbove16BitsSurviveSaveAndLoad) {
    // 1 + 20 * (3500 + 2 * 700) = 98,001 rows: a table of 80,000 is full first.
    allocate(80000, 100, 10);
    fake.push_keys(" ");
    EXPECT_FALSE(build({1, 20, 3500}));
    EXPECT_TRUE(stop_flag);
    EXPECT_TRUE(screen_has("Reached limit of 80000 files"));
    EXPECT_EQ(catalogue.file_total, 79999u);
    reset_catalogue();
    allocate(120000, 100, 10);
    ASSERT_TRUE(build({1, 20, 3500}));
    ASSERT_EQ(catalogue.file_total, 98001u);
    // The member rows after 65,535 point at their archive.
    uint32_t high_members = 0;
    for (uint32_t i = 65535; i < catalogue.file_total; ++i) {
        const file_entry& e = catalogue.file_table[i];
        if (!e.is_member()) continue;
        EXPECT_STREQ(catalogue.file_table[e.parent].ext, "ZIP");
        if (e.parent > 65535) ++high_members;
    }
    EXPECT_GT(high_members, 0u);
    const std::string bytes = encoded_as(catalogue_layout());
    ASSERT_EQ(bytes.substr(0, 9), "TALLYBIG\n");
    reset_catalogue();
    allocate(120000, 100, 10);
    load_info info;
    ASSERT_EQ(load_bytes(bytes, info), LOAD_OK);
    for (uint32_t i : {65534u, 65535u, 65536u, 98000u}) {
        const file_entry& e = catalogue.file_table[i];
        EXPECT_EQ(e.size, i) << i;  // build numbered the rows by their size
        if (e.is_member()) {
            EXPECT_STREQ(catalogue.file_table[e.parent].ext, "ZIP") << i;
        }
    }
    EXPECT_EQ(encoded_as(catalogue_layout()), bytes);
}

// A million entries on 5,000 disks with 200,000 subdirectories, through the
// commit path, the durable save and the load command's reader.
TEST_F(LargeCatalogue, AMillionEntriesSaveLoadAndSaveAgainIdentically) {
    allocate(1100000, 210000, 5000);
    ASSERT_TRUE(build({5000, 40, 3}));  // 5000 * (1 + 40 * (3 + 2)) = 1,005,000 rows
    ASSERT_EQ(catalogue.file_total, 1005000u);
    ASSERT_EQ(catalogue.subdir_total, 200001u);
    ASSERT_EQ(catalogue.disk_total, 5000u);
    TempDir dir;
    const std::string first = dir.dos("BIG.DIR");
    ASSERT_EQ(save_catalogue_file(first, false), SAVE_OK);
    const std::string bytes = read_host_file(dir.host("BIG.DIR"));
    ASSERT_EQ(bytes.substr(0, 9), "TALLYBIG\n");

    reset_catalogue();
    allocate(1100000, 210000, 5000);
    db_name = first;
    skip_name = true;
    int load = 0;
    static std::vector<std::pair<uint32_t, uint32_t>> told;
    told.clear();
    catalogue_ui.progress = [](const char*, uint32_t done, uint32_t total) { told.emplace_back(done, total); };
    ASSERT_EQ(gettal(&load), 0);
    // The long load told how far it had got every 65,536 files, and its end.
    ASSERT_EQ(told.size(), 1005000u / 65536 + 1);
    EXPECT_EQ(told.front(), std::make_pair(65536u, 1005000u));
    EXPECT_EQ(told[14], std::make_pair(983040u, 1005000u));
    EXPECT_EQ(told.back(), std::make_pair(1005000u, 1005000u));
    EXPECT_TRUE(screen_has("Database load completed"));
    EXPECT_EQ(catalogue.file_total, 1005000u);
    EXPECT_EQ(catalogue.disk_total, 5000u);
    EXPECT_EQ(catalogue.file_table[1004999].disk_index(), 4999u);
    ASSERT_EQ(save_catalogue_file(dir.dos("AGAIN.DIR"), false), SAVE_OK);
    EXPECT_TRUE(read_host_file(dir.host("AGAIN.DIR")) == bytes);
}

// Removing a disk from the middle of a large catalogue renumbers every later
// row, member parents and subdirectory parents included.
TEST_F(LargeCatalogue, RemovingADiskRenumbersBeyondTheOldLimits) {
    for (bool grouped : {true, false}) {
        SCOPED_TRACE(grouped ? "grouped" : "walked whole");
        reset_catalogue();
        allocate(200000, 5000, 100);
        ASSERT_TRUE(build({40, 20, 30}));  // 40 * (1 + 20 * (30 + 12)) = 33,640 rows
        catalogue.grouped = grouped;
        const uint32_t rows_per_disk = 1 + 20 * 42;
        ASSERT_EQ(remove_disk("D10        ", "deleted", 0), 0);
        const Catalogue& c = catalogue;
        ASSERT_EQ(c.disk_total, 39u);
        ASSERT_EQ(c.file_total, 39 * rows_per_disk);
        for (uint32_t i = 0; i < c.file_total; ++i) {
            const file_entry& e = c.file_table[i];
            ASSERT_EQ(e.disk_index(), i / rows_per_disk) << i;
            if (e.is_member()) {
                ASSERT_LT(e.parent, i);
                ASSERT_STREQ(c.file_table[e.parent].ext, "ZIP") << i;
            } else if (e.parent != 0) {
                ASSERT_EQ(c.subdir_disks[e.parent], e.disk_index()) << i;
            }
        }
        std::string name(c.disk_table[10].name);
        EXPECT_EQ(name.substr(0, 3), "D11");
    }
}

// The loader notices a file whose rows are out of disk order, so removing a
// disk from it walks the tables whole.
TEST_F(LargeCatalogue, LoadedFileOutOfDiskOrderIsNotTakenForGrouped) {
    allocate(100, 10, 5);
    add_disk("ONE");
    add_disk("TWO");
    add_subdir(1, "\\T");
    add_subdir(0, "\\O");  // a directory of the first disk after one of the second
    add_file("A", "TXT", 0, 2);
    add_file("B", "TXT", 1, 1);
    add_file("C", "TXT", 0, 0);  // and a row of the first disk after one of the second
    const std::string bytes = encoded_as(db_layout::standard);
    load_info info;
    ASSERT_EQ(load_bytes(bytes, info), LOAD_OK);
    EXPECT_FALSE(catalogue.grouped);
    ASSERT_EQ(remove_disk("ONE        ", "deleted", 0), 0);
    ASSERT_EQ(catalogue.file_total, 1u);
    EXPECT_STREQ(catalogue.file_table[0].name, "B");
    EXPECT_EQ(catalogue.file_table[0].disk_index(), 0u);
    ASSERT_EQ(catalogue.subdir_total, 2u);
    EXPECT_EQ(*catalogue.subdir_names[1], "\\T");
    EXPECT_EQ(catalogue.file_table[0].parent, 1u);

    // An ordered file loads as grouped.
    reset_catalogue();
    allocate(100, 10, 5);
    add_disk("ONE");
    add_subdir(0, "\\O");
    add_file("A", "TXT", 0, 1);
    const std::string ordered = encoded_as(db_layout::standard);
    catalogue.grouped = false;
    ASSERT_EQ(load_bytes(ordered, info), LOAD_OK);
    EXPECT_TRUE(catalogue.grouped);
}

}  // namespace
}  // namespace tal::testing_support
