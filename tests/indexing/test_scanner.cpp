// The directory scanner on FAT images made by mtools and on host folders:
// the rows it makes, their order, the attribute filters, listings, limits
// and trees that are too deep or loop.
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "core/names.h"
#include "platform/host_dir.h"
#include "platform/stat_pool.h"
#include "tests/indexing/indexing_fixture.h"

namespace tal::test {
namespace {

// The text form of a row that the tests compare with file_rows(): directory, bar, name, and a dot
// only when there is an extension, so "Root|README.TXT" but "Root|NOTES". The skip sets use the
// same form, so it has to stay in step with both.
std::string file_text(const mdir_file& f) { return f.dir + "|" + f.name + (f.ext.empty() ? "" : "." + f.ext); }

// The rows of an mdir listing in scanner order: per directory in listing
// order (depth-first pre-order), its .ID entry unless it is the root, then
// its files; `skip` drops a directory (with everything below) or a file.
std::vector<std::string> expected_rows(const mdir_listing& m, const std::set<std::string>& skip) {
    // A skip entry matches itself or a longer text that goes on with a backslash (a subdirectory)
    // or a bar (a file in that directory). "\HIDEDIR" thus drops "\HIDEDIR\X" and "\HIDEDIR|X.TXT"
    // but not "\HIDEDIR2", which a bare prefix test would drop as well.
    auto skipped = [&](const std::string& text) {
        for (const std::string& s : skip)
            if (text == s || text.rfind(s + "\\", 0) == 0 || text.rfind(s + "|", 0) == 0) return true;
        return false;
    };
    // The root's row comes first and cannot be skipped; the loop below leaves it out so that it is
    // not listed twice.
    std::vector<std::string> rows{"Root|.ID"};
    for (const std::string& dir : m.dirs) {
        if (skipped(dir)) continue;
        if (dir != "Root") rows.push_back(dir + "|.ID");
        // Going through all files once per directory groups them by directory while keeping mdir's
        // order inside each one.
        for (const mdir_file& f : m.files)
            if (f.dir == dir && !skipped(file_text(f))) rows.push_back(file_text(f));
    }
    return rows;
}

// Every image, indexed with hidden files: its rows, their order and their
// values are what mdir lists; its space and label what minfo and mdir say.
TEST_F(IndexingTest, ImageRowsAreWhatMdirLists) {
    struct Case {
        const char* image;
        const char* keys;   // after the space bar
        const char* label;  // as recorded
    };
    // The keys for nolabel choose E and type a name, which is recorded in capitals and padded with
    // spaces to the 11 characters of a DOS label. A null label means that minfo's value is the
    // expected one.
    const Case cases[] = {
        {"tree", "", nullptr},
        {"nolabel", "Eunnamed\r", "UNNAMED    "},
        {"carry_v1", "", nullptr},
        {"carry_v2", "", nullptr},
    };
    settings.index_hidden = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        // Fresh tables for each image: the checks below expect exactly one disk, and that its
        // files carry disk number 0.
        allocate(3000, 600, 100);
        platform::drives::reset();
        map_image('A', std::string(c.image) + ".img");
        ASSERT_EQ(index_one(c.keys), 0);

        const std::string base = disks_dir() + "/" + c.image;
        mdir_listing m = read_mdir(base + ".mdir");
        EXPECT_EQ(file_rows(), expected_rows(m, {}));
        // subdir_rows() does not list the root, so the first entry of the mdir list, "Root", is
        // left out. The list must not be empty here.
        std::vector<std::string> dirs(m.dirs.begin() + 1, m.dirs.end());
        EXPECT_EQ(subdir_rows(), dirs);
        for (const mdir_file& f : m.files) {
            int i = find_file(f.dir, f.name.c_str(), f.ext.c_str());
            ASSERT_GE(i, 0) << file_text(f);
            const file_entry& e = catalogue.file_table[i];
            EXPECT_EQ(e.size, f.size) << file_text(f);
            EXPECT_EQ(e.date, packed_date(f.year, f.month, f.day)) << file_text(f);
            // A packed time holds the hour above six bits of minutes and five bits of two-second
            // steps. The shift drops the seconds, so 5:06 compares as (5 << 6) | 6 = 326.
            EXPECT_EQ(e.time >> 5, (f.hour << 6) | f.minute) << file_text(f);
            EXPECT_EQ(e.disk, 0);
            EXPECT_FALSE(e.comment || e.category);
        }
        ASSERT_EQ(catalogue.disk_total, 1);
        const disk_entry& d = catalogue.disk_table[0];
        EXPECT_EQ(std::string(d.name), c.label ? c.label : minfo_value(base + ".minfo", "disk label"));
        EXPECT_EQ(d.total_bytes, minfo_total_bytes(base + ".minfo"));
        EXPECT_EQ(d.free_bytes, m.free_bytes);
        // Only files count here. The .ID rows are in the file table too, so file_count is smaller
        // than the number of rows.
        EXPECT_EQ(d.file_count, m.files.size());
        EXPECT_EQ(d.subdir_count, dirs.size());
        EXPECT_EQ(d.date_indexed, packed_date(1994, 6, 15));
        EXPECT_TRUE(catalogue.unsaved_changes);
    }
}

TEST_F(IndexingTest, TreeImageDetails) {
    map_image('A', "tree.img");
    ASSERT_EQ(index_one(), 0);
    // Seconds are kept to the two-second step of the directory format.
    int readme = find_file("Root", "README", "TXT");
    // A negative result means not found and must end the test here, as the next check uses it as
    // an index.
    ASSERT_GE(readme, 0);
    EXPECT_EQ(catalogue.file_table[readme].time, packed_time(5, 6, 8));
    EXPECT_STREQ(catalogue.disk_table[0].name, "TREEDISK   ");
    EXPECT_EQ(catalogue.disk_table[0].bootable, 'Y');
    // A directory without files still gets its line in the output.
    EXPECT_NE(transcript().find("No files found in A:\\EMPTY\\*.*"), std::string::npos);
}

// The listings beside the images are what mtools says of them now.
TEST_F(IndexingTest, CommittedListingsMatchTheImages) {
    // Without mtools there is nothing to compare with; the other tests read the stored listings
    // and do not need the tools.
    if (!have_tool("mdir") || !have_tool("minfo")) GTEST_SKIP() << "mtools not installed";
    for (const char* name : {"tree", "nolabel", "deep", "carry_v1", "carry_v2"}) {
        SCOPED_TRACE(name);
        std::string img = disks_dir() + "/" + name + ".img";
        // The listing is recursive (-/) and includes hidden files (-a), which is why the index
        // tests that use all of it switch index_hidden on.
        EXPECT_EQ(run_tool("MTOOLS_SKIP_CHECK=1 mdir -/ -a -i " + img + " ::/"),
                  read_file(disks_dir() + "/" + name + ".mdir"));
        // The lines removed on both sides quote the image's path, which depends on where the
        // sources lie and not on what the image holds.
        EXPECT_EQ(run_tool("MTOOLS_SKIP_CHECK=1 minfo -i " + img + " | grep -v -e '^filename=' -e ' -i '"),
                  run_tool("grep -v -e '^filename=' -e ' -i ' " + disks_dir() + "/" + name + ".minfo"));
    }
}

TEST_F(IndexingTest, HiddenAndBackedUpFilters) {
    // OLD.BAK and the folder GAMES have their archive bits cleared (mattrib
    // -a); HIDDEN.SYS and HIDEDIR are hidden, SYSTEM.DAT is a system file.
    struct Case {
        uint16_t hidden, ignore_backed_up;
        std::set<std::string> missing;
    };
    // Names with a bar drop one file, names that start with a backslash drop a folder and all
    // below it. The system file is governed by the same setting as the hidden ones.
    const std::set<std::string> hidden = {"Root|HIDDEN.SYS", "Root|SYSTEM.DAT", "\\HIDEDIR"};
    const std::set<std::string> backed = {"Root|OLD.BAK", "\\GAMES"};
    std::set<std::string> both = hidden;
    both.insert(backed.begin(), backed.end());
    // All four combinations of the two settings; in the last one both filters apply, and the
    // missing rows are the union of the two sets.
    const Case cases[] = {{1, 0, {}}, {0, 0, hidden}, {1, 1, backed}, {0, 1, both}};
    mdir_listing m = read_mdir(disks_dir() + "/tree.mdir");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << " ignore " << c.ignore_backed_up);
        allocate(3000, 600, 100);
        platform::drives::reset();
        settings.index_hidden = c.hidden;
        settings.ignore_backed_up = c.ignore_backed_up;
        map_image('A', "tree.img");
        ASSERT_EQ(index_one(), 0);
        EXPECT_EQ(file_rows(), expected_rows(m, c.missing));
    }
}

TEST_F(IndexingTest, ZipMembersFollowTheirArchive) {
    // Without this flag an archive is an ordinary file and gets a single row, as in
    // ImageRowsAreWhatMdirLists.
    settings.reader_flags[READER_ZIP] = 1;
    map_image('A', "tree.img");
    ASSERT_EQ(index_one(), 0);
    std::vector<std::string> rows = file_rows();
    auto at = std::find(rows.begin(), rows.end(), "Root|DOCS.ZIP");
    ASSERT_NE(at, rows.end());
    ASSERT_GE(rows.end() - at, 3);
    // Members come straight after their archive, before the next directory's .ID row, and their
    // text names the archive in place of a directory.
    EXPECT_EQ(at[1], "  DOCS.ZIP>ONE.TXT");
    EXPECT_EQ(at[2], "  DOCS.ZIP>TWO.DOC");
    EXPECT_EQ(at[3], "\\UTIL|.ID");
    // file_rows() gives one text per table row, so a position in it is also an index into
    // file_table. A member's parent field holds that index.
    uint16_t archive = static_cast<uint16_t>(at - rows.begin());
    const file_entry& member = catalogue.file_table[archive + 1];
    EXPECT_EQ(member.parent, archive);
    // The disk field of a member is the disk number, here 0, combined with a flag bit that marks
    // the row as a member.
    EXPECT_EQ(member.disk, MEMBER_FLAG | 0);
    EXPECT_EQ(member.date, packed_date(1995, 6, 7));
    EXPECT_EQ(member.size, 13u);
    // Members count as files of the disk; .ID entries do not.
    mdir_listing m = read_mdir(disks_dir() + "/tree.mdir");
    // The 3 are files that the hidden filter leaves out: HIDDEN.SYS, SYSTEM.DAT and one below
    // \HIDEDIR. The 2 are the members ONE.TXT and TWO.DOC.
    EXPECT_EQ(catalogue.disk_table[0].file_count, m.files.size() - 3 + 2);

    // "Query archive extraction": N keeps the archive's members out.
    allocate(3000, 600, 100);
    settings.ask_extract = 1;
    // Space starts the disk, n answers the extraction question and x leaves the disk changer.
    fake.push_keys(" nx");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
    EXPECT_NE(transcript().find("Extract file/comment info from DOCS.ZIP? "), std::string::npos);
    rows = file_rows();
    at = std::find(rows.begin(), rows.end(), "Root|DOCS.ZIP");
    ASSERT_NE(at, rows.end());
    EXPECT_EQ(at[1], "\\UTIL|.ID");
}

TEST_F(IndexingTest, ListAllRunPrintsTheTreeAndRecordsNothing) {
    settings.index_hidden = 1;
    std::snprintf(settings.start_dir, sizeof settings.start_dir, "A:\\UTIL");
    map_image('A', "tree.img");
    // Enter for all files; one key to return.
    fake.push_keys("\rk");
    list_directory();
    std::string out = transcript();
    EXPECT_NE(out.find("Volume label is TREEDISK"), std::string::npos);
    EXPECT_NE(out.find("A:\\UTIL\\*.*\r\n  TOOL.EXE\r\n  TOOL.DOC\r\nA:\\UTIL\\DOC\\*.*\r\n  MANUAL.TXT"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("README"), std::string::npos);  // the walk starts at \UTIL
    EXPECT_EQ(catalogue.file_total, 0);
    // The one subdirectory entry is the root's, which is there before any disk is indexed.
    EXPECT_EQ(catalogue.subdir_total, 1);
    EXPECT_EQ(catalogue.disk_total, 0);
    EXPECT_FALSE(catalogue.unsaved_changes);
    EXPECT_EQ(out.find("--More--"), std::string::npos);

    // The whole disk on a 15-row screen: more lines than it has rows.
    settings.screen_height = 15;
    int16_t method = METHOD_DOS;
    // The display is set up again after the height has changed, so that the listing pauses for 15
    // rows.
    display_setup(&method);
    // Cuts "A:\UTIL" down to "A:", so that the walk covers the whole disk.
    settings.start_dir[2] = 0;
    fake.push_keys("\rkk");  // one key for the --More-- pause
    list_directory();
    out = transcript();
    EXPECT_NE(out.find("--More--"), std::string::npos);
    EXPECT_NE(out.find("No files found in A:\\EMPTY\\*.*"), std::string::npos);
    EXPECT_NE(out.find("  SECRET.TXT"), std::string::npos);
    EXPECT_NE(out.find("Hit any key to return to menu..."), std::string::npos);
    EXPECT_EQ(catalogue.file_total, 0);
}

// Below a menu only the rows under it scroll: the first page is as long as
// they allow (less the prompt's row), every later one a whole screen.
TEST_F(IndexingTest, ListingPagesShowEveryLineBelowTheMenu) {
    for (int i = 0; i < 40; ++i) std::ofstream(scratch_dir / ("F" + std::to_string(100 + i) + ".TXT")) << "x";
    map('B', scratch_dir.string());
    screen.scroll_top = 16;  // as the menu engine leaves it under a 16-row menu
    fake.push_keys("B:\\*.*\r  k");
    list_directory();
    const std::string out = transcript();
    std::vector<size_t> pages;
    size_t count = 0;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find("\r\n", at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t more = line.find("--More-- - hit any key");
        if (more != std::string::npos) {
            pages.push_back(count);
            count = 0;
            line = line.substr(more + std::strlen("--More-- - hit any key"));
        }
        // The listing's lines: the directory's heading and its files.
        if (line.rfind("  F1", 0) == 0 || line == "B:\\*.*") ++count;
        if (end == std::string::npos) break;
        at = end + 2;
    }
    pages.push_back(count);
    ASSERT_EQ(pages.size(), 3u) << out;
    EXPECT_EQ(pages[0], static_cast<size_t>(screen.rows) - 16 - 1);
    EXPECT_EQ(pages[1], static_cast<size_t>(screen.rows) - 1);
    EXPECT_EQ(pages[0] + pages[1] + pages[2], 41u);
}

TEST_F(IndexingTest, CtrlCEndsTheListing) {
    map_image('A', "tree.img");
    fake.push_keys("\r\x03k");  // Ctrl-C typed while the listing runs
    list_directory();
    std::string out = transcript();
    size_t first = out.find("A:\\*.*\r\n  README.TXT\r\n");
    ASSERT_NE(first, std::string::npos) << out;
    // What follows the first file must be the closing prompt and nothing else, so the key has to
    // be noticed after a single file line. The last key, k, answers that prompt.
    std::string rest = out.substr(first + std::strlen("A:\\*.*\r\n  README.TXT\r\n"));
    EXPECT_EQ(rest, "Hit any key to return to menu...") << rest;
    EXPECT_TRUE(abort_flag);
}

TEST_F(IndexingTest, ListDirectoryBySpecShowsOneDirectory) {
    map_image('A', "tree.img");
    // The specification is typed in small letters and shown in capitals. TOOL.DOC fails the
    // pattern, and MANUAL.TXT lies one level deeper, where this kind of listing does not go.
    fake.push_keys("a:\\util\\*.exe\rk");
    list_directory();
    std::string out = transcript();
    EXPECT_NE(out.find("A:\\UTIL\\*.EXE\r\n  TOOL.EXE\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("TOOL.DOC"), std::string::npos);
    EXPECT_EQ(out.find("MANUAL"), std::string::npos);
    EXPECT_NE(out.find("Hit any key to return to menu..."), std::string::npos);
    EXPECT_EQ(catalogue.file_total, 0);
}

TEST_F(IndexingTest, FullFileTableStopsTheWalkAndKeepsTheRows) {
    allocate(6, 600, 100);
    map_image('A', "tree.img");
    fake.push_keys(" kx");  // space bar, the limit message, then done
    EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
    EXPECT_NE(transcript().find("Reached limit of 6 files"), std::string::npos);
    // With a table size of 6 the walk ends with five rows, the root's .ID and four files. The disk
    // is still recorded, with a file_count of 4, and no subdirectory has been reached.
    EXPECT_EQ(file_rows(), (std::vector<std::string>{"Root|.ID", "Root|README.TXT", "Root|COMMAND.COM", "Root|NOTES",
                                                     "Root|LONGFI~1.TXT"}));
    ASSERT_EQ(catalogue.disk_total, 1);
    EXPECT_EQ(catalogue.disk_table[0].file_count, 4);
    EXPECT_EQ(catalogue.subdir_total, 1);
}

TEST_F(IndexingTest, DeepTreeIsRecordedWhole) {
    // \LEVEL01\...\LEVEL10 is 80 characters, past the 64 of DOS paths.
    map_image('A', "deep.img");
    ASSERT_EQ(index_one(), 0);
    std::vector<std::string> dirs = subdir_rows();
    ASSERT_EQ(dirs.size(), 10u);
    EXPECT_EQ(dirs.back().size(), 80u);
    for (size_t i = 0; i < dirs.size(); ++i) {
        std::string name = (i < 9 ? "F0" : "F") + std::to_string(i + 1);
        EXPECT_GE(find_file(dirs[i], name.c_str(), "TXT"), 0) << dirs[i];
    }
    EXPECT_EQ(transcript().find("No files found in A:\\LEVEL01"), std::string::npos);
    EXPECT_EQ(transcript().find("too deep"), std::string::npos);
}

TEST_F(IndexingTest, DirectoryPastTheCatalogueIsReportedOnceAndLeftOut) {
    // Each level "\DIRNAMnn" is 9 characters, so level n is 9n long; each
    // level also holds INNER.DIR (10 more). The catalogue keeps 254.
    fs::path root = scratch_dir / "deep";
    fs::path dir = root;
    std::string dos_path;
    for (int i = 1; i <= 27; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "DIRNAM%02d", i);
        dir /= name;
        fs::create_directories(dir / "inner.dir");
        std::ofstream(dir / "f.txt") << i;
        std::ofstream(dir / "inner.dir" / "g.txt") << i;
    }
    for (int list = 0; list < 2; ++list) {
        allocate(3000, 600, 100);
        platform::drives::reset();
        map('D', root.string());
        current_subdir = 0;
        list_lines = -100000;
        talifl("D:\\", list != 0, false);
        EXPECT_FALSE(stop_flag);
        std::string out = transcript();
        // Level 27 is 243 long, its INNER.DIR 253: everything fits.
        EXPECT_EQ(out.find("too deep"), std::string::npos) << out;
    }
    // One level more: \DIRNAM28 (252) fits, its INNER.DIR (262) does not,
    // and neither does \DIRNAM28\DIRNAM29 nor anything below it.
    for (int i = 28; i <= 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "DIRNAM%02d", i);
        dir /= name;
        fs::create_directories(dir / "inner.dir");
        std::ofstream(dir / "f.txt") << i;
        std::ofstream(dir / "inner.dir" / "g.txt") << i;
    }
    std::string deep28 = "D:";
    for (int i = 1; i <= 28; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "\\DIRNAM%02d", i);
        deep28 += name;
    }
    for (int list = 0; list < 2; ++list) {
        allocate(3000, 600, 100);
        platform::drives::reset();
        map('D', root.string());
        current_subdir = 0;
        list_lines = -100000;
        talifl("D:\\", list != 0, false);
        EXPECT_FALSE(stop_flag);
        std::string out = transcript();
        const std::string inner = "Directory too deep to record: " + deep28 + "\\INNER.DIR";
        const std::string next = "Directory too deep to record: " + deep28 + "\\DIRNAM29";
        size_t at = out.find(inner);
        EXPECT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.find(inner, at + 1), std::string::npos) << "reported twice";
        EXPECT_NE(out.find(next), std::string::npos) << out;
        EXPECT_EQ(out.find("DIRNAM30"), std::string::npos) << "entered below a directory left out";
        EXPECT_EQ(out.find("No files found in D:\\D"), std::string::npos) << out;
        if (list) {
            EXPECT_NE(out.find(deep28 + "\\*.*"), std::string::npos);
            continue;
        }
        std::vector<std::string> dirs = subdir_rows();
        // Per level the directory and its INNER.DIR: 27 levels, then DIRNAM28 alone.
        ASSERT_EQ(dirs.size(), 27u * 2 + 1);
        for (const std::string& d : dirs) EXPECT_LE(d.size(), kMaxDirPath);
        const std::string inner27 = deep28.substr(2, deep28.size() - 11) + "\\INNER.DIR";
        ASSERT_EQ(inner27.size(), 253u);
        auto has = [&](const std::string& d) { return std::find(dirs.begin(), dirs.end(), d) != dirs.end(); };
        EXPECT_TRUE(has(inner27));
        EXPECT_TRUE(has(deep28.substr(2)));
        EXPECT_GE(find_file(deep28.substr(2), "F", "TXT"), 0);
        EXPECT_GE(find_file(inner27, "G", "TXT"), 0);
    }
}

TEST_F(IndexingTest, LoopingFolderEnds) {
    map_image('A', "loop.img");
    ASSERT_EQ(index_one(), 0);
    EXPECT_LE(catalogue.subdir_total, 40);
    EXPECT_GE(find_file("\\LOOP", "IN", "TXT"), 0);
    // Enter, then more keys than needed, as the number of pauses depends on how far the walk
    // follows the loop.
    fake.push_keys("\r" + std::string(20, 'k'));
    list_directory();
    EXPECT_EQ(catalogue.disk_total, 1);
}

TEST_F(IndexingTest, HostFolderAliasesAreStable) {
    fs::path root = scratch_dir / "host";
    fs::create_directories(root / "Sub Folder" / "deeper.dir");
    for (const char* name : {"Long File Name.txt", "Long File Name 2.txt", "LongFileNameX.txt", "readme.txt",
                             "MixedCase.Doc", "a.b.c.txt", "Sub Folder/x.txt", "Sub Folder/deeper.dir/y"})
        std::ofstream(root / name) << name;
    // Each scan starts from empty tables, a new drive mapping and the root as current directory,
    // so nothing of the first run can help the second to agree. It calls talifl directly, without
    // recording a disk.
    auto scan = [&] {
        allocate(3000, 600, 100);
        platform::drives::reset();
        map('D', root.string());
        current_subdir = 0;
        talifl("D:\\", false, false);
        return std::make_pair(file_rows(), subdir_rows());
    };
    auto first = scan();
    auto second = scan();
    EXPECT_EQ(first, second);
    // "Sub Folder" loses its space and is cut to six letters plus ~1. "deeper.dir" already fits
    // 8.3 and only changes to capitals.
    EXPECT_EQ(first.second, (std::vector<std::string>{"\\SUBFOL~1", "\\SUBFOL~1\\DEEPER.DIR"}));

    std::set<std::string> root_names;
    for (const std::string& row : first.first) {
        if (row.rfind("Root|", 0) != 0) continue;
        std::string n = row.substr(5);
        root_names.insert(n);
        size_t dot = n.find('.');
        EXPECT_LE(dot == std::string::npos ? n.size() : dot, 8u) << n;
        EXPECT_TRUE(std::none_of(n.begin(), n.end(), [](char c) { return std::islower(c) || c == ' '; })) << n;
    }
    // Six files lie directly in the host folder. Two files with the same alias would fall together
    // in the set and make it smaller.
    EXPECT_EQ(root_names.size(), 6u) << "aliases collide";
    EXPECT_TRUE(root_names.count("README.TXT"));
    int long_aliases = 0;
    for (const std::string& n : root_names) long_aliases += n.rfind("LONGFI~", 0) == 0;
    // The three long names all shorten to LONGFI, so only the number after the tilde tells them
    // apart.
    EXPECT_EQ(long_aliases, 3);
}

}  // namespace
}  // namespace tal::test

namespace tal::test {
namespace {

std::vector<std::string> g_faulty_names;
// A disk that is slow to answer: every pool thread lists ahead then.
bool g_slow_disk = false;
std::atomic<int> g_slow_calls{0}, g_most_slow_calls{0};  // at once

int stat_with_faults(int dir_fd, const char* name, struct stat* st, int flags) {
    if (g_slow_disk) {
        int now = ++g_slow_calls;
        for (int most = g_most_slow_calls.load(); now > most && !g_most_slow_calls.compare_exchange_weak(most, now);) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        --g_slow_calls;
    }
    for (const std::string& f : g_faulty_names)
        if (f == name) {
            errno = EIO;
            return -1;
        }
    return ::fstatat(dir_fd, name, st, flags);
}

}  // namespace

// The look-ahead threads change nothing: a tree of folders with aliases,
// hidden and read-only entries, links, DOS attributes and a fault in the
// middle gives the same rows, in the same order, up to the same fault, with
// no pool thread, one and four, and with four on a slow disk.
TEST_F(IndexingTest, HostTreeScanIsTheSameWhoeverReadsAhead) {
    fs::path root = scratch_dir / "tree";
    std::vector<fs::path> dirs;
    for (int t = 0; t < 6; ++t) {
        fs::path top = root / ("Top folder " + std::to_string(t));
        dirs.push_back(top);
        for (int s = 0; s < 7; ++s) {
            fs::path sub = top / ("sub" + std::to_string(s)) / "deeper";
            fs::create_directories(sub);
            dirs.push_back(sub.parent_path());
            dirs.push_back(sub);
        }
    }
    for (const fs::path& d : dirs) {
        for (int f = 0; f < 5; ++f) std::ofstream(d / ("File number " + std::to_string(f) + ".text")) << f;
        std::ofstream(d / "readme.txt") << d.string();
        std::ofstream(d / ".hidden") << 1;
        fs::create_symlink("readme.txt", d / "link.txt");
        ::setxattr((d / "readme.txt").c_str(), "user.DOSATTRIB", "0x23", 4, 0);
    }
    std::ofstream(dirs[25] / "fault.txt") << 1;
    // Every row with its date, time and size, and where the walk ended.
    auto scan_text = [&] {
        std::string out = "crit " + std::to_string(crit_error) + "\n";
        for (uint32_t i = 0; i < catalogue.file_total; ++i) {
            const file_entry& e = catalogue.file_table[i];
            out += subdir(static_cast<uint16_t>(e.parent)) + "|" + e.name + "." + e.ext + " " + std::to_string(e.date) +
                   " " + std::to_string(e.time) + " " + std::to_string(e.size) + "\n";
        }
        for (uint16_t i = 1; i < catalogue.subdir_total; ++i) out += subdir(i) + "\n";
        return out;
    };
    settings.index_hidden = 1;
    const platform::host_dir::StatCall saved = platform::host_dir::set_stat_call(stat_with_faults);
    for (bool fault : {false, true}) {
        // A read fault on a file of a folder in the middle of the tree.
        g_faulty_names = fault ? std::vector<std::string>{"fault.txt"} : std::vector<std::string>{};
        std::string first;
        for (size_t threads : {0, 1, 4, 0, 4, 5}) {
            g_slow_disk = threads == 5;
            size_t before = platform::stat_pool::set_threads(std::min<size_t>(threads, 4));
            for (int round = 0; round < 3; ++round) {
                allocate(3000, 600, 100);
                platform::drives::reset();
                map('D', root.string());
                current_subdir = 0;
                crit_error = 0;
                list_lines = -100000;
                install_crit_handler();
                talifl("D:\\", false, false);
                remove_crit_handler();
                std::string text = scan_text();
                if (first.empty()) first = text;
                ASSERT_EQ(text, first) << threads << " threads, round " << round;
            }
            platform::stat_pool::set_threads(before);
        }
        g_slow_disk = false;
        EXPECT_GE(g_most_slow_calls.load(), 3);  // the scan and more than one pool thread
        g_most_slow_calls = 0;
        EXPECT_EQ(first.find("crit 0\n") == 0, !fault);
        EXPECT_NE(first.find("README.TXT"), std::string::npos);
        EXPECT_EQ(first.find("FAULT.TXT") != std::string::npos, !fault);
    }
    platform::host_dir::set_stat_call(saved);
}

// Names kept from a listing never hide what was made or renamed since.
TEST_F(IndexingTest, KeptNamesNeverHideANewOrRenamedDirectory) {
    fs::path root = scratch_dir / "moving";
    fs::create_directories(root / "old");
    std::ofstream(root / "old" / "a.txt") << 1;
    size_t before = platform::stat_pool::set_threads(2);
    platform::drives::reset();
    map('D', root.string());
    platform::FindData dta;
    ASSERT_EQ(platform::dos().find_first("D:\\*.*", 0x16, dta), 0);
    fs::rename(root / "old", root / "new");
    fs::create_directories(root / "made");
    std::ofstream(root / "made" / "b.txt") << 2;
    for (const char* dir : {"D:\\NEW\\*.*", "D:\\MADE\\*.*"}) {
        bool file_seen = false;
        int rc = platform::dos().find_first(dir, 0x16, dta);
        for (; rc == 0; rc = platform::dos().find_next(dta)) file_seen |= dta.name[0] != '.';
        EXPECT_TRUE(file_seen) << dir;
    }
    platform::stat_pool::set_threads(before);
}

}  // namespace tal::test
