// talcut and taljoin on the fake backend: every output loaded with the main
// program's loader and compared with a model of the split or the join over
// whole catalogues; a split followed by a join gives the catalogue back.
#include <gtest/gtest.h>

#include <set>

#include "console/keyboard.h"
#include "tests/utilities/utility_fixture.h"
#include "utilities/talcut/talcut.h"
#include "utilities/taljoin/taljoin.h"

namespace tal::utility_test {
namespace {

class SplitJoinTest : public UtilityTest {
protected:
    // Keys that mark grid positions (name order), from the page's first.
    void mark(const std::vector<uint32_t>& positions) {
        for (uint32_t p : positions) {
            fake.push_key_code(KEY_HOME);
            for (uint32_t c = 0; c < p / 24; ++c) fake.push_key_code(KEY_RIGHT);
            for (uint32_t r = 0; r < p % 24; ++r) fake.push_key_code(KEY_DOWN);
            fake.push_keys(" ");
        }
    }
    // talcut IN.DIR with the default output names; `grid_keys` are queued
    // after the three name prompts.
    int cut(const std::function<void()>& grid_keys) {
        fake.push_keys("\r\r\r");
        grid_keys();
        return run(talcut_main, {"talcut", "*", "IN.DIR"});
    }
    int join(const std::string& a, const std::string& b, const std::string& out, const std::string& cat_a = "-",
             const std::string& cat_b = "-") {
        return run(taljoin_main, {"taljoin", "*", a, b, out, cat_a, cat_b});
    }
};

TEST_F(SplitJoinTest, SplitMatchesTheModelAndJoinGivesItBack) {
    tdb with_empty = sample_db(5);
    // Disks without any entry between marked and unmarked ones.
    for (uint32_t d : {1u, 3u}) {
        with_empty.files.erase(std::remove_if(with_empty.files.begin(), with_empty.files.end(),
                                              [&](const tfile& f) { return f.disk == d; }),
                               with_empty.files.end());
        with_empty.subdirs.erase(std::remove_if(with_empty.subdirs.begin() + 1, with_empty.subdirs.end(),
                                                [&](const tsub& s) { return s.disk == d; }),
                                 with_empty.subdirs.end());
        with_empty.disks[d].files = with_empty.disks[d].subdirs = 0;
    }
    // Renumber the model after the removal: subdirectories of disks 2 and 4
    // moved down, and with them the parents that name them; archives too.
    {
        tdb fixed = with_empty;
        std::map<std::string, uint32_t> sub_of;
        for (uint32_t j = 0; j < fixed.subdirs.size(); ++j) sub_of[fixed.subdirs[j].path] = j;
        uint32_t last_archive = 0;
        for (uint32_t i = 0; i < fixed.files.size(); ++i) {
            tfile& f = fixed.files[i];
            if (f.ext == "ZIP") last_archive = i;
            if (f.member)
                f.parent = last_archive;
            else if (f.parent != 0)
                f.parent = sub_of["\\DIR" + std::to_string(f.disk)];
        }
        with_empty = fixed;
    }

    // Records beyond the first megabyte: runs cut at the window's end.
    tdb big_db = sample_db(4000);
    for (size_t i = 0; i < big_db.files.size(); i += 5) big_db.files[i].comment = std::string(200, 'c');

    tdb no_subdirs;
    no_subdirs.subdirs.clear();
    for (uint32_t d = 0; d < 2; ++d) {
        tdisk disk;
        disk.name = "BARE" + std::to_string(d);
        no_subdirs.disks.push_back(disk);
        no_subdirs.files.push_back({"ROOTFILE", "TXT", d, false, 0, 1, 0, 0, std::nullopt, std::nullopt});
    }

    struct Case {
        const char* what;
        tdb db;
        bool large;
        std::vector<uint32_t> marked;  // grid positions (= disk indices: names sort in order)
    };
    const Case cases[] = {
        {"nothing marked", sample_db(3), false, {}},
        {"only the last disk", sample_db(4), false, {3}},
        {"only the last disk, large", sample_db(4), true, {3}},
        {"empty disks between marked ones", with_empty, false, {1, 2}},
        {"empty disks between marked ones, large", with_empty, true, {0, 3}},
        {"every disk", sample_db(3), false, {0, 1, 2}},
        {"more than one window of records", big_db, true, {2, 30, 31, 100}},
        {"no subdirectory record at all: each output still gets its Root", no_subdirs, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "IN.DIR", write_db(c.db, c.large));
        fs::remove(dir / "1ST_HALF.DIR");
        fs::remove(dir / "2ND_HALF.DIR");
        ASSERT_EQ(cut([&] {
                      mark(c.marked);
                      fake.push_keys("W");
                  }),
                  0);
        EXPECT_EQ(last_words(), "** Done **");
        std::vector<uint8_t> dest(c.db.disks.size(), 0);
        for (uint32_t p : c.marked) dest[p] = 1;
        auto [want1, want2] = model_cut(c.db, dest);
        bool large = false;
        std::optional<tdb> got1 = load_with_main_loader("C:\\1ST_HALF.DIR", &large);
        ASSERT_TRUE(got1.has_value());
        EXPECT_EQ(large, c.large) << "the outputs keep the input's layout";
        EXPECT_EQ(*got1, want1);
        std::optional<tdb> got2 = load_with_main_loader("C:\\2ND_HALF.DIR");
        ASSERT_TRUE(got2.has_value());
        EXPECT_EQ(*got2, want2);
        EXPECT_EQ(read_file(dir / "1ST_HALF.DIR").substr(9, 5), "5.12\n");

        ASSERT_EQ(join("1ST_HALF.DIR", "2ND_HALF.DIR", "JOINED.DIR"), 0);
        std::optional<tdb> joined = load_with_main_loader("C:\\JOINED.DIR");
        ASSERT_TRUE(joined.has_value());
        EXPECT_EQ(*joined, model_join(want1, want2));
        bool suffix = true;
        for (size_t i = 0; i < c.marked.size(); ++i)
            suffix = suffix && c.marked[i] == c.db.disks.size() - c.marked.size() + i;
        if (suffix) {
            EXPECT_EQ(*joined, normalised(c.db)) << "split then join gives back the original";
        }
        fs::remove(dir / "JOINED.DIR");
    }
}

TEST_F(SplitJoinTest, GridOf144DisksIsOnePage) {
    // 144 disks fill 6 columns of 24 exactly: PgDn has no page to show and
    // puts the cursor on the last disk; Ctrl-End, Up and Left wrap inside it.
    tdb db = sample_db(144);
    write_file(dir / "IN.DIR", write_db(db, false));
    ASSERT_EQ(cut([&] {
                  fake.push_key_code(KEY_PGDN);
                  fake.push_keys(" ");  // the last disk
                  fake.push_key_code(KEY_HOME);
                  fake.push_key_code(KEY_UP);  // row 0 to the column's last row: position 23
                  fake.push_keys(" ");
                  fake.push_key_code(KEY_HOME);
                  fake.push_key_code(KEY_LEFT);  // column 0 to the last column: position 120
                  fake.push_keys(" ");
                  fake.push_key_code(KEY_PGUP);  // nothing before page 0: the cursor goes home
                  fake.push_keys(" W");          // position 0
              }),
              0);
    std::vector<uint8_t> dest(144, 0);
    for (uint32_t p : {143u, 23u, 120u, 0u}) dest[p] = 1;
    auto [want1, want2] = model_cut(db, dest);
    EXPECT_EQ(load_with_main_loader("C:\\1ST_HALF.DIR"), want1);
    EXPECT_EQ(load_with_main_loader("C:\\2ND_HALF.DIR"), want2);
}

TEST_F(SplitJoinTest, GridShowsMarksAndSortsByEachOrder) {
    tdb db;
    const char* names[] = {"VOL 12", "ALPHA", "VOL 3", "BETA"};
    for (int i = 0; i < 4; ++i) {
        tdisk d;
        d.name = names[i];
        d.free = static_cast<uint32_t>(i * 100);
        d.date = static_cast<uint16_t>(100 + (i * 7) % 4);
        db.disks.push_back(d);
    }
    std::vector<cut_disk> disks(4);
    for (int i = 0; i < 4; ++i) std::memcpy(disks[i].d.name, padded(names[i]).c_str(), 12);
    for (int i = 0; i < 4; ++i) disks[i].d.free_bytes = db.disks[i].free, disks[i].d.date_indexed = db.disks[i].date;
    const std::vector<uint32_t> want[4] = {{1, 3, 0, 2}, {3, 2, 1, 0}, {1, 2, 3, 0}, {1, 3, 2, 0}};
    for (int order = 0; order < 4; ++order) {
        std::vector<uint32_t> display;
        sort_disks(disks, order, display);
        EXPECT_EQ(display, want[order]) << "order " << order;
    }

    // On the screen: in name order Space marks ALPHA; "S" "1" sorts by free
    // space, which puts BETA first and keeps ALPHA's mark; Space marks BETA.
    write_file(dir / "IN.DIR", write_db(db, false));
    fake.push_keys("\r\r\r ");
    fake.push_keys("s1\r W");
    ASSERT_EQ(run(talcut_main, {"talcut", "*", "IN.DIR"}), 0);
    std::optional<tdb> second = load_with_main_loader("C:\\2ND_HALF.DIR");
    ASSERT_TRUE(second.has_value());
    ASSERT_EQ(second->disks.size(), 2u);
    EXPECT_EQ(second->disks[0].name, padded("ALPHA"));
    EXPECT_EQ(second->disks[1].name, padded("BETA"));
}

TEST_F(SplitJoinTest, JoinRenumbersCategoriesAndNames) {
    // Two standard inputs of 10,000 files each: the output must be large,
    // which is asked first; No writes nothing.
    auto big = [](const char* prefix) {
        tdb db = sample_db(1430, prefix);  // 7 entries a disk: 10,010 files
        db.files.resize(10000);
        db.disks.back().files = 3;
        return db;
    };
    tdb a = big("A"), b = big("B");
    write_file(dir / "A.DIR", write_db(a, false));
    write_file(dir / "B.DIR", write_db(b, false));
    fake.push_keys("n");
    EXPECT_EQ(join("A.DIR", "B.DIR", "BIG.DIR"), 1);
    EXPECT_FALSE(fs::exists(dir / "BIG.DIR"));
    fake.push_keys("y");
    ASSERT_EQ(join("A.DIR", "B.DIR", "BIG.DIR"), 0);
    bool large = false;
    std::optional<tdb> got = load_with_main_loader("C:\\BIG.DIR", &large);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(large);
    EXPECT_EQ(*got, model_join(a, b));
    // A member of input 2 points at its archive moved by input 1's files; a
    // file in a subdirectory at that subdirectory moved by input 1's.
    EXPECT_TRUE(got->files[10003].member);
    EXPECT_EQ(got->files[10003].parent, 10002u);
    EXPECT_EQ(got->files[10006].parent, b.files[6].parent + static_cast<uint32_t>(a.subdirs.size()) - 1);

    // Common categories only where there is none; shared volume names are
    // reported once each and kept twice.
    tdb c = sample_db(2, "SAME"), d = sample_db(3, "SAME");
    write_file(dir / "C.DIR", write_db(c, true));  // a large input with small counts gives a standard output
    write_file(dir / "D.DIR", write_db(d, false));
    fake.push_keys("  ");  // the two duplicate-name messages
    ASSERT_EQ(join("C.DIR", "D.DIR", "CD.DIR", "FIRST", "-"), 0);
    EXPECT_EQ(unread_keys, 0u);
    EXPECT_NE(fake.find_row("Error: duplicate volume name SAME000"), -1);
    EXPECT_NE(fake.find_row("Error: duplicate volume name SAME001"), -1);
    EXPECT_EQ(fake.find_row("Error: duplicate volume name SAME002"), -1);
    got = load_with_main_loader("C:\\CD.DIR", &large);
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(large);
    EXPECT_EQ(*got, model_join(c, d, "FIRST", std::nullopt));
    EXPECT_EQ(got->files[1].category, "docs") << "an existing category is never replaced";
    EXPECT_EQ(got->files[0].category, "FIRST");
}

TEST_F(SplitJoinTest, JoinOfAnInputWithoutSubdirectoryRecords) {
    // No subdirectory record at all, not even Root: nothing underflows, the
    // output still starts with Root and the other input's subdirectories
    // keep their places.
    tdb a = sample_db(1), none;
    none.subdirs.clear();
    tdisk bare;
    bare.name = "BARE";
    none.disks.push_back(bare);
    none.files.push_back({"LONE", "TXT", 0, false, 0, 1, 0, 0, std::nullopt, std::nullopt});
    write_file(dir / "A.DIR", write_db(a, false));
    write_file(dir / "N.DIR", write_db(none, false));
    ASSERT_EQ(join("N.DIR", "A.DIR", "NA.DIR"), 0);
    std::optional<tdb> got = load_with_main_loader("C:\\NA.DIR");
    ASSERT_TRUE(got.has_value());
    tdb rooted = none;
    rooted.subdirs = {{0, "Root"}};
    EXPECT_EQ(*got, model_join(rooted, a));
    ASSERT_EQ(join("A.DIR", "N.DIR", "AN.DIR"), 0);
    got = load_with_main_loader("C:\\AN.DIR");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, model_join(a, rooted));
}

}  // namespace
}  // namespace tal::utility_test
