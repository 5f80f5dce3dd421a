// The drive map, path resolution, host-directory drives, files and disk
// changers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <chrono>
#include <thread>
#include <mutex>

#include "platform/drives.h"
#include "platform/host_dir.h"
#include "platform/stat_pool.h"

namespace fs = std::filesystem;
using namespace tal::platform;

namespace {

// Ends in a slash, so a test appends a bare image name.
const std::string IMAGES = std::string(TAL_FIXTURES) + "/images/";

// Rewrites an existing file in place, so its inode stays the same and a symbolic link is written
// through to its target. The stream closes on return, so the text can be read back by the next
// statement. The parent directory must already exist; a failed open is not reported here.
void put(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that can't be opened reads as an empty string, so comparing the result with some text
// also proves that the file is there.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets access and modification time to the same whole second. The ASSERT leaves only this helper
// when it fails; the calling test is marked failed but runs on.
void set_mtime(const fs::path& p, time_t t) {
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

// A copy of the search record's fields, because find_next writes the next entry into the same
// record.
struct Found {
    std::string name;
    int attr;
    uint32_t size;
    // Packed as DOS does: the date is year minus 1980, month and day in 7, 4 and 5 bits; the time
    // is hours, minutes and two-second steps in 5, 6 and 5 bits.
    uint16_t date, time;
};

// Runs one search to its end and collects what it yields. A failing search and an empty directory
// both give an empty vector, so a test that must tell them apart passes end_rc, and end_crit for
// the critical error code, where -1 means there was none.
std::vector<Found> list(const std::string& spec, uint8_t mask, int* end_rc = nullptr, int* end_crit = nullptr) {
    std::vector<Found> out;
    FindData dta;
    int crit = -1;
    int rc = drives::find_first(spec, mask, dta, crit);
    while (rc == 0) {
        out.push_back({dta.name, dta.attr, dta.size, dta.date, dta.time});
        rc = drives::find_next(dta, crit);
    }
    if (end_rc) *end_rc = rc;
    if (end_crit) *end_crit = crit;
    return out;
}

// Puts a blank after each name, the last one too. Expected strings therefore end in a blank, and a
// search for "ETC " can't match a name that merely starts with those letters.
std::string names(const std::vector<Found>& v) {
    std::string s;
    for (const Found& f : v) s += f.name + " ";
    return s;
}

// Reads with a single call, so at most 65536 bytes come back. A failed open returns its negative
// code as text, which then shows in the failed comparison; a failed read gives an empty string.
std::string read_all(const std::string& dos_path) {
    int crit = -1;
    int h = drives::file_open(dos_path, OpenMode::read, crit);
    if (h < 0) return "<error " + std::to_string(h) + ">";
    std::string s(1 << 16, '\0');
    long n = drives::file_read(h, s.data(), s.size(), crit);
    drives::file_close(h);
    s.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return s;
}

// The DOS form of a host path on the unmapped C: (components valid as 8.3).
std::string on_c(const fs::path& p) {
    // relative_path() drops the leading slash, so /tmp/td42 becomes C:\tmp\td42. The case is left
    // as it is; a test that needs capitals converts the result itself.
    std::string s = "C:";
    for (const auto& part : p.relative_path()) s += "\\" + part.string();
    return s;
}

// Gives each test an empty directory of its own and an empty drive map. The map, the working
// directory and the time zone belong to the whole process, so SetUp puts them in a known state,
// and TearDown restores the directory and the map for the next test.
class Drives : public ::testing::Test {
protected:
    void SetUp() override {
        drives::reset();
        // A short name, so the test can spell the path on C: directly.
        dir_ = fs::temp_directory_path() / ("td" + std::to_string(::getpid() % 100000));
        // Process ids are reused and cut to five digits here, so a directory of this name may
        // remain from an earlier run.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_cwd_ = fs::current_path();
        // The packed dates and times the tests expect are worked out in UTC; tzset makes the C
        // library take up the new setting.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        // Must come before the removal: a test may have moved into dir_, and with the working
        // directory deleted the next current_path() call would throw.
        fs::current_path(old_cwd_);
        drives::reset();
        fs::remove_all(dir_);
    }
    fs::path dir_;
    fs::path old_cwd_;
};

}  // namespace

TEST_F(Drives, ConfigureFromEnvironmentAndCommandLine) {
    fs::create_directories(dir_ / "one");
    fs::create_directories(dir_ / "two");
    fs::copy_file(IMAGES + "fat12.img", dir_ / "disk1.img");
    fs::copy_file(IMAGES + "nolabel.img", dir_ / "disk2.img");
    // Four of these entries must each give a message: X names a missing path, "garbage" has no
    // equals sign, Q's pattern matches nothing and E is a text file. The empty entry between the
    // two semicolons is passed over in silence, and the lower-case b is taken as drive B.
    std::string env = "A=" + IMAGES + "fat12.img;b=" + (dir_ / "one").string() + ";;X=" + (dir_ / "none").string() +
                      ";garbage;Q=" + (dir_ / "*.zzz").string() + ";D=" + (dir_ / "disk?.img").string() +
                      ";E=" + IMAGES + "expected.txt";
    // Both spellings of the option come before MY.CNF, as two words and joined by an equals sign.
    // The F option stands after it, so it must neither map a drive nor leave the list.
    std::vector<std::string> args = {
        "tallyvol", "--drive",           "B=" + (dir_ / "two").string(), "--drive=C=" + dir_.string(), "MY.CNF",
        "--drive",  "F=" + dir_.string()};
    std::vector<std::string> msgs = drives::configure(env, args);
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_NE(msgs[0].find("none"), std::string::npos) << msgs[0];
    EXPECT_NE(msgs[1].find("garbage"), std::string::npos) << msgs[1];
    EXPECT_NE(msgs[2].find("no image file matches"), std::string::npos) << msgs[2];
    EXPECT_NE(msgs[3].find("not a FAT12, FAT16, FAT32 or ISO 9660 image"), std::string::npos) << msgs[3];
    // Options after the first positional parameter stay for the program.
    EXPECT_EQ(args, (std::vector<std::string>{"tallyvol", "MY.CNF", "--drive", "F=" + dir_.string()}));
    ASSERT_NE(drives::mapping('a'), nullptr);
    EXPECT_EQ(drives::mapping('A')->kind, DriveMapping::Kind::image);
    EXPECT_EQ(drives::mapping('B')->host_path, (dir_ / "two").string());  // the command line wins
    EXPECT_EQ(drives::mapping('C')->kind, DriveMapping::Kind::directory);
    ASSERT_NE(drives::mapping('D'), nullptr);
    EXPECT_EQ(drives::mapping('D')->kind, DriveMapping::Kind::changer);
    // The pattern disk?.img is expanded in name order, which fixes the order in which the disks
    // are offered.
    EXPECT_EQ(drives::mapping('D')->images,
              (std::vector<std::string>{(dir_ / "disk1.img").string(), (dir_ / "disk2.img").string()}));
    for (char c : {'E', 'F', 'Q', 'X'}) EXPECT_EQ(drives::mapping(c), nullptr) << c;

    // Without the program name in front, and a dangling option.
    drives::reset();
    // The first --drive is not mistaken for a program name. The last one has no value: it gives
    // the one message and is still taken out of the list.
    args = {"--drive", "G=" + dir_.string(), "--drive"};
    msgs = drives::configure(std::nullopt, args);
    EXPECT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(args.empty());
    EXPECT_NE(drives::mapping('G'), nullptr);
    // A relative path is taken from the working directory of the moment.
    fs::current_path(dir_);
    EXPECT_EQ(drives::map_drive('H', "one"), "");
    // The absolute path is stored at mapping time, so a later change of working directory does not
    // move the drive.
    EXPECT_EQ(drives::mapping('H')->host_path, (dir_ / "one").string());
    EXPECT_NE(drives::map_drive('1', "one"), "");
}

TEST_F(Drives, UnmappedDrives) {
    fs::create_directories(dir_ / "Sub");
    put(dir_ / "Sub" / "File.Txt", "content");
    fs::current_path(dir_);
    // Drives count from 0 for A, so 2 is C.
    EXPECT_EQ(drives::current_drive(), 2);
    auto cwd = drives::current_dir();
    ASSERT_TRUE(cwd);
    std::string want = on_c(dir_);
    for (char& ch : want) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(*cwd, want);
    EXPECT_EQ(drives::host_path(*cwd), dir_.string());
    EXPECT_EQ(drives::host_path(on_c(dir_) + "\\sub\\FILE.TXT"), (dir_ / "Sub" / "File.Txt").string());
    EXPECT_EQ(drives::host_path("SUB/file.txt"), (dir_ / "Sub" / "File.Txt").string());  // relative to the cwd
    // Sub is entered, left by "..", entered again and kept by ".". New.Dat does not exist, so its
    // spelling is kept as written, while the existing directory gets its host spelling.
    EXPECT_EQ(drives::host_path("c:sub\\..\\SUB\\.\\New.Dat"), (dir_ / "Sub" / "New.Dat").string());
    EXPECT_EQ(drives::host_path("C:\\"), "/");
    EXPECT_EQ(read_all("Sub\\File.Txt"), "content");
    int crit = -1;
    // Unmapped letters (0 is A, 25 is Z) and numbers outside the alphabet get the same answer,
    // 0xFFFF sectors per cluster, and crit is left without an error.
    for (int d : {0, 1, 3, 25, 26, -1}) {
        DiskFree f = drives::disk_free(d, crit);
        EXPECT_EQ(f.sectors_per_cluster, 0xFFFFu) << d;
        EXPECT_EQ(crit, -1);
    }
    EXPECT_NE(drives::disk_free(2, crit).sectors_per_cluster, 0xFFFFu);
    FindData dta;
    EXPECT_EQ(drives::find_first("D:\\*.*", 0, dta, crit), DOSERR_INVALID_DRIVE);
    // Calls that return a handle or a count give errors as negative codes; calls that return only
    // a status, such as find_first, give them as positive ones.
    EXPECT_EQ(drives::file_open("D:\\X.TXT", OpenMode::read, crit), -DOSERR_PATH_NOT_FOUND);
    char label[12];
    EXPECT_EQ(drives::label_find(3, label, crit), DOSERR_INVALID_DRIVE);
    EXPECT_FALSE(drives::file_exists("D:\\X.TXT"));
    // A walk of C: never enters another filesystem.
    struct stat root_st, proc_st;
    // The check means something only where /proc is a mount of its own. Elsewhere, as in some
    // containers, it is left out.
    if (::stat("/", &root_st) == 0 && ::stat("/proc", &proc_st) == 0 && root_st.st_dev != proc_st.st_dev) {
        std::string top = names(list("C:\\*.*", ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_SYSTEM));
        EXPECT_EQ(top.find("PROC "), std::string::npos) << top;
        EXPECT_NE(top.find("ETC "), std::string::npos) << top;
    }
}

TEST_F(Drives, HostDirectoryEntries) {
    // These two share one 8.3 name. Capitals sort first in byte order, so README.TXT keeps the
    // plain name and readme.txt becomes README~1.TXT.
    put(dir_ / "README.TXT", "upper");
    put(dir_ / "readme.txt", "lower");
    put(dir_ / "Long File Name.text", "long");
    put(dir_ / ".hidden", "h");
    put(dir_ / "ro.dat", "r");
    ::chmod((dir_ / "ro.dat").c_str(), 0444);
    put(dir_ / "samba.txt", "s");
    put(dir_ / "sambaH.txt", "s");
    put(dir_ / "old.txt", "o");
    set_mtime(dir_ / "old.txt", 86400 * 365);  // 1971
    put(dir_ / "future.txt", "f");
    set_mtime(dir_ / "future.txt", 7258118400);  // 2200
    put(dir_ / "mid.txt", "m");
    set_mtime(dir_ / "mid.txt", 1000000000);  // 2001-09-09 01:46:40 UTC
    fs::create_directories(dir_ / "sub" / "deeper");
    put(dir_ / "sub" / "inner.c", "int x;");
    fs::create_symlink("readme.txt", dir_ / "link.txt");
    fs::create_directory_symlink("sub", dir_ / "dirlink");
    fs::create_symlink("nowhere", dir_ / "broken");
    // Opening a FIFO for reading normally blocks until a writer comes, so this entry would hang a
    // file_open that did not look at the file type first.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
    { std::ofstream big(dir_ / "big.bin"); }
    // 5 GiB does not fit the 32-bit size field; the listing must show the largest value,
    // 0xFFFFFFFF, and not the size modulo 4 GiB.
    fs::resize_file(dir_ / "big.bin", 5ull << 30);  // sparse
    // Not every filesystem takes user attributes, so the checks that depend on them follow this
    // flag.
    bool xattrs = ::setxattr((dir_ / "samba.txt").c_str(), "user.DOSATTRIB", "0x21", 4, 0) == 0;
    if (xattrs) {
        // Samba's newer form: the text, its NUL, then a binary blob.
        const char blob[] = "0x6\0\0\0\4\0\4\0\0\0";
        ::setxattr((dir_ / "sambaH.txt").c_str(), "user.DOSATTRIB", blob, sizeof blob - 1, 0);
    }

    ASSERT_EQ(drives::map_drive('B', dir_.string()), "");
    int rc = 0, crit = 0;
    std::vector<Found> all = list("B:\\*.*", ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY, &rc, &crit);
    EXPECT_EQ(rc, DOSERR_NO_MORE_FILES);
    EXPECT_EQ(crit, -1);
    // Byte order of the host names; no links to directories, broken links
    // or FIFOs; no "." and ".." in the root of a drive.
    EXPECT_EQ(names(all),
              "HIDDEN~1 LONGFI~1.TEX README.TXT BIG.BIN FUTURE.TXT LINK.TXT MID.TXT OLD.TXT README~1.TXT "
              "RO.DAT SAMBA.TXT SAMBAH.TXT SUB ");
    // operator[] would make a zeroed entry for a missing name. The comparison of all the names
    // just above is what shows that the lookups below find real entries.
    std::map<std::string, Found> by;
    for (const Found& f : all) by[f.name] = f;
    EXPECT_EQ(by["HIDDEN~1"].attr, ATTR_HIDDEN | ATTR_ARCHIVE);
    EXPECT_EQ(by["README.TXT"].attr, ATTR_ARCHIVE);
    EXPECT_EQ(by["RO.DAT"].attr, ATTR_READONLY | ATTR_ARCHIVE);
    EXPECT_EQ(by["SUB"].attr, ATTR_DIRECTORY | ATTR_ARCHIVE);
    EXPECT_EQ(by["SUB"].size, 0u);
    EXPECT_EQ(by["LINK.TXT"].size, 5u);  // the target's
    EXPECT_EQ(by["BIG.BIN"].size, 0xFFFFFFFFu);
    // A date before 1980 can't be packed, so 1971 is raised to the earliest one, 1980-01-01 at
    // midnight.
    EXPECT_EQ(by["OLD.TXT"].date, (0 << 9) | (1 << 5) | 1);
    EXPECT_EQ(by["OLD.TXT"].time, 0);
    // The 7-bit year ends at 1980 + 127 = 2107, so 2200 is lowered to the last moment that fits,
    // 2107-12-31 23:59:58, the 29 standing for 58 seconds.
    EXPECT_EQ(by["FUTURE.TXT"].date, (127 << 9) | (12 << 5) | 31);
    EXPECT_EQ(by["FUTURE.TXT"].time, (23 << 11) | (59 << 5) | 29);
    EXPECT_EQ(by["MID.TXT"].date, (21 << 9) | (9 << 5) | 9);
    EXPECT_EQ(by["MID.TXT"].time, (1 << 11) | (46 << 5) | 20);
    if (xattrs) {
        EXPECT_EQ(by["SAMBA.TXT"].attr, ATTR_READONLY | ATTR_ARCHIVE);
        // The stored attributes replace the default ones: 0x6 is hidden plus system, and the
        // archive bit that plain files get is absent.
        EXPECT_EQ(by["SAMBAH.TXT"].attr, ATTR_HIDDEN | ATTR_SYSTEM);
    }
    // Masks and patterns as on a FAT disk.
    EXPECT_EQ(names(list("B:\\*.*", 0)),
              "LONGFI~1.TEX README.TXT BIG.BIN FUTURE.TXT LINK.TXT MID.TXT OLD.TXT README~1.TXT "
              "RO.DAT SAMBA.TXT " +
                  std::string(xattrs ? "" : "SAMBAH.TXT "));
    // Patterns are matched against the 8.3 names without regard to case, so both files of the pair
    // above are found.
    EXPECT_EQ(names(list("B:\\readme*.*", 0)), "README.TXT README~1.TXT ");
    // "*." asks for names without an extension. HIDDEN~1 has none either, but the mask does not
    // include hidden entries.
    EXPECT_EQ(names(list("b:/*.", ATTR_DIRECTORY)), "SUB ");
    EXPECT_EQ(names(list("B:\\SUB\\*.*", ATTR_DIRECTORY)), ". .. DEEPER INNER.C ");
    EXPECT_EQ(names(list("B:\\*.*", ATTR_VOLUME)), "");  // not the root of a filesystem
    char label[12];
    EXPECT_EQ(drives::label_find(1, label, crit), DOSERR_NO_MORE_FILES);
    EXPECT_EQ(drives::label_create(1, "NEW        ", crit), DOSERR_ACCESS_DENIED);
    list("B:\\NOSUCH\\*.*", 0, &rc);
    EXPECT_EQ(rc, DOSERR_PATH_NOT_FOUND);

    // A component is a host name in any case, or its 8.3 name.
    EXPECT_EQ(read_all("B:\\README.TXT"), "upper");
    EXPECT_EQ(read_all("B:\\readme.txt"), "lower");
    EXPECT_EQ(read_all("B:\\README~1.TXT"), "lower");
    // No host file is spelled this way, so the 8.3 name decides and leads to README.TXT. An exact
    // host spelling goes first, which is why readme.txt above reads "lower".
    EXPECT_EQ(read_all("B:\\ReadMe.Txt"), "upper");  // its 8.3 name
    EXPECT_EQ(read_all("b:\\long file name.TEXT"), "long");
    EXPECT_EQ(read_all("B:/LONGFI~1.TEX"), "long");
    EXPECT_EQ(read_all("B:\\Sub\\Deeper\\..\\INNER.C"), "int x;");
    EXPECT_EQ(read_all("B:\\..\\..\\README.TXT"), "upper");                                 // never above the root
    EXPECT_EQ(drives::file_open("B:\\pipe", OpenMode::read, crit), -DOSERR_ACCESS_DENIED);  // no hang
    EXPECT_EQ(drives::file_open("B:\\SUB", OpenMode::read, crit), -DOSERR_ACCESS_DENIED);
    // A missing directory on the way is "path not found" even for a write, which could have
    // created the file itself; the line below shows the other code, for a missing last component.
    EXPECT_EQ(drives::file_open("B:\\NOPE\\X.TXT", OpenMode::write, crit), -DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(drives::file_open("B:\\X.TXT", OpenMode::read, crit), -DOSERR_FILE_NOT_FOUND);

    // A new file gets the name as written.
    int h = drives::file_open("B:\\SUB\\NewFile.Dat", OpenMode::write, crit);
    ASSERT_GE(h, 0);
    EXPECT_EQ(drives::file_write(h, "abc", 3, crit), 3);
    EXPECT_EQ(drives::file_close(h), 0);
    EXPECT_EQ(slurp(dir_ / "sub" / "NewFile.Dat"), "abc");
    EXPECT_EQ(names(list("B:\\SUB\\N*.*", 0)), "NEWFILE.DAT ");
}

// "." is the directory's own date and ".." its parent's, whether the
// listing is made as the scan asks or ahead of it by the pool threads.
TEST_F(Drives, DotEntriesCarryTheirDirectoriesDates) {
    fs::create_directories(dir_ / "sub" / "deeper" / "last");
    put(dir_ / "sub" / "deeper" / "last" / "f.txt", "f");
    // The times are set after everything has been created, because making an entry inside a
    // directory updates that directory's modification time.
    set_mtime(dir_ / "sub" / "deeper" / "last", 1000000000);  // 2001-09-09 01:46:40
    set_mtime(dir_ / "sub" / "deeper", 1000086400);           // a day later
    set_mtime(dir_ / "sub", 1000172800);                      // two days later
    auto stamp = [](const Found& f) { return f.name + " " + std::to_string(f.date) + " " + std::to_string(f.time); };
    // The three times lie whole days apart, so the packed time is 01:46:40 for all and only the
    // day, 9, 10 or 11, tells whose date an entry carries.
    const std::string day = std::to_string((21 << 9) | (9 << 5) | 9), next = std::to_string((21 << 9) | (9 << 5) | 10),
                      after = std::to_string((21 << 9) | (9 << 5) | 11), at = std::to_string((1 << 11) | (46 << 5) | 20);
    // With no pool thread the listings are made on demand; with two they can be made ahead. Both
    // runs must give the same stamps.
    for (size_t threads : {0, 2}) {
        size_t before = stat_pool::set_threads(threads);
        drives::reset();
        ASSERT_EQ(drives::map_drive('B', dir_.string()), "");
        const uint8_t mask = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
        // Parents are listed before their children, as a scan does, which gives the pool threads
        // the chance to read the next folders ahead.
        list("B:\\*.*", mask);
        std::vector<Found> sub = list("B:\\SUB\\*.*", mask);
        std::vector<Found> deeper = list("B:\\SUB\\DEEPER\\*.*", mask);
        std::vector<Found> last = list("B:\\SUB\\DEEPER\\LAST\\*.*", mask);
        ASSERT_EQ(deeper.size(), 3u);
        ASSERT_EQ(last.size(), 3u);
        // The ".." entry of SUB is not compared, since it carries the date of dir_, which the test
        // does not set.
        EXPECT_EQ(stamp(sub[0]), ". " + after + " " + at) << threads;
        EXPECT_EQ(stamp(deeper[0]), ". " + next + " " + at) << threads;
        EXPECT_EQ(stamp(deeper[1]), ".. " + after + " " + at) << threads;
        EXPECT_EQ(stamp(last[0]), ". " + day + " " + at) << threads;
        EXPECT_EQ(stamp(last[1]), ".. " + next + " " + at) << threads;
        stat_pool::set_threads(before);
    }
}

// A scan that takes its folders slowly (reading archives, say) finds each
// listing the pool threads made for it still fresh: they list no further
// ahead than it takes in a moment, so no folder is read twice.
std::mutex g_stat_mu;
// Counts calls by bare entry name, not by path, so names must be unique across the whole tree or
// two different files would look like one read twice. Pool threads update it too, hence the mutex.
std::map<std::string, int> g_stats;

// Stands in for fstatat with the same parameters. The lock covers only the counter, so the real
// calls can still overlap between threads.
int counting_stat(int dir_fd, const char* name, struct stat* st, int flags) {
    {
        std::lock_guard lock(g_stat_mu);
        ++g_stats[name];
    }
    return ::fstatat(dir_fd, name, st, flags);
}

TEST_F(Drives, ASlowScanReadsEachFolderOnce) {
    constexpr int kFolders = 300;
    for (int d = 0; d < kFolders; ++d) {
        char name[16];
        std::snprintf(name, sizeof name, "d%03d", d);
        fs::create_directory(dir_ / name);
        // The folder name is part of the file name, as in d007f2, which keeps the names in g_stats
        // unique.
        for (int f = 0; f < 3; ++f) put(dir_ / name / (std::string(name) + "f" + std::to_string(f)), "x");
    }
    size_t before = stat_pool::set_threads(2);
    host_dir::StatCall saved = host_dir::set_stat_call(counting_stat);
    g_stats.clear();
    ASSERT_EQ(drives::map_drive('B', dir_.string()), "");
    const uint8_t mask = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
    ASSERT_EQ(list("B:\\*.*", mask).size(), static_cast<size_t>(kFolders));
    for (int d = 0; d < kFolders; ++d) {
        char spec[32];
        std::snprintf(spec, sizeof spec, "B:\\D%03d\\*.*", d);
        // Three files plus "." and "..".
        ASSERT_EQ(list(spec, mask).size(), 5u) << spec;
        // The 300 pauses add up to at least 1.5 seconds, so listings all made at the start would
        // have grown old before the scan reached the last folders.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    host_dir::set_stat_call(saved);
    stat_pool::set_threads(before);
    int twice = 0;
    for (const auto& [name, count] : g_stats) twice += count > 1;
    // Each folder counts for itself and its three files: 300 * 4 = 1200 names. Together with the
    // zero below this means one call for each entry and none for any other name.
    EXPECT_EQ(g_stats.size(), static_cast<size_t>(kFolders * 4));
    EXPECT_EQ(twice, 0);
}

TEST_F(Drives, FileHandles) {
    ASSERT_EQ(drives::map_drive('B', dir_.string()), "");
    int crit = -1;
    int h = drives::file_open("B:\\DATA.BIN", OpenMode::write, crit);
    ASSERT_GE(h, 0);
    EXPECT_EQ(drives::file_write(h, "hello world", 11, crit), 11);
    // A read of no bytes succeeds even on a write-only handle and with a null buffer; asking for
    // one byte is refused.
    EXPECT_EQ(drives::file_read(h, nullptr, 0, crit), 0);
    char c;
    EXPECT_EQ(drives::file_read(h, &c, 1, crit), -DOSERR_ACCESS_DENIED);
    EXPECT_EQ(drives::file_sync(h, crit), 0);
    EXPECT_EQ(drives::file_close(h), 0);
    // Closing an already closed handle is reported, here as a positive code, unlike the negative
    // ones that file_read and file_seek give for a bad handle.
    EXPECT_EQ(drives::file_close(h), DOSERR_INVALID_HANDLE);

    // Byte reads come from the handle's buffer; writes and seeks keep it right.
    h = drives::file_open("B:\\data.bin", OpenMode::read_write, crit);
    ASSERT_GE(h, 0);
    std::string got;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(drives::file_read(h, &c, 1, crit), 1);
        got += c;
    }
    EXPECT_EQ(got, "hello");
    // Five one-byte reads leave the caller at offset 5, though the buffer may have read the file
    // further. The write must land at 5, over the blank, and the next read must give the "w" at 6.
    EXPECT_EQ(drives::file_write(h, "_", 1, crit), 1);
    ASSERT_EQ(drives::file_read(h, &c, 1, crit), 1);
    EXPECT_EQ(c, 'w');
    EXPECT_EQ(drives::file_seek(h, 0, Whence::set), 0);
    char buf[32] = {};
    EXPECT_EQ(drives::file_read(h, buf, sizeof buf, crit), 11);
    EXPECT_STREQ(buf, "hello_world");
    // The file has 11 bytes: 5 before the end is offset 6, and 2 further is 8, the "r" of
    // "hello_world".
    EXPECT_EQ(drives::file_seek(h, -5, Whence::end), 6);
    EXPECT_EQ(drives::file_seek(h, 2, Whence::cur), 8);
    ASSERT_EQ(drives::file_read(h, &c, 1, crit), 1);
    EXPECT_EQ(c, 'r');
    // The position is 9 after the last read, so this would go below zero. It fails with -1.
    EXPECT_EQ(drives::file_seek(h, -100, Whence::cur), -1);
    EXPECT_EQ(drives::file_size(h), 11);
    drives::file_close(h);

    h = drives::file_open("B:\\DATA.BIN", OpenMode::append, crit);
    ASSERT_GE(h, 0);
    EXPECT_EQ(drives::file_write(h, "!", 1, crit), 1);
    drives::file_close(h);
    EXPECT_EQ(slurp(dir_ / "DATA.BIN"), "hello_world!");

    // Large reads, mixed with small ones, across the buffer's edge.
    std::string big;
    // A run of 23 letters does not line up with power-of-two block sizes, so a block taken from
    // the wrong offset shows up in the comparison.
    for (int i = 0; i < 20000; ++i) big += static_cast<char>('a' + i % 23);
    put(dir_ / "big.txt", big);
    h = drives::file_open("B:\\BIG.TXT", OpenMode::read, crit);
    ASSERT_GE(h, 0);
    std::string back(big.size(), '\0');
    size_t at = 0;
    // The first three reads end at offset 4094, so the next one, of 10 bytes, crosses 4096. The
    // reads of 9000 and 6000 then alternate with single bytes, which mixes long transfers with
    // short ones.
    const size_t steps[] = {1, 3, 4090, 10, 9000, 1, 6000};
    for (size_t i = 0; at < big.size(); ++i) {
        // The minimum caps the last request so that it stays inside the string. A short read is
        // accepted, but one of zero bytes before the end fails the test.
        long n = drives::file_read(h, &back[at], std::min(steps[i % 7], big.size() - at), crit);
        ASSERT_GT(n, 0);
        at += static_cast<size_t>(n);
    }
    EXPECT_EQ(at, big.size());
    EXPECT_TRUE(back == big);
    drives::file_close(h);
    EXPECT_EQ(drives::file_read(h, &c, 1, crit), -DOSERR_INVALID_HANDLE);
    EXPECT_EQ(drives::file_seek(12345, 0, Whence::set), -DOSERR_INVALID_HANDLE);
}

TEST_F(Drives, RenameRemoveLinkOrCopy) {
    ASSERT_EQ(drives::map_drive('B', dir_.string()), "");
    put(dir_ / "cat.dir", "new");
    put(dir_ / "CAT.BAK", "older");
    put(dir_ / "tmp.$$$", "newest");
    int crit = -1;
    // A second name is always a new one.
    EXPECT_EQ(drives::file_link_or_copy("B:\\CAT.DIR", "B:\\CAT.BAK", crit), DOSERR_FILE_EXISTS);
    EXPECT_EQ(slurp(dir_ / "CAT.BAK"), "older");
    // The save sequence: the previous file kept by a link, the new one
    // renamed over it, the kept one renamed to the .BAK.
    EXPECT_EQ(drives::file_link_or_copy("B:\\CAT.DIR", "B:\\CAT.$$1", crit), 0);
    struct stat a, b;
    ASSERT_EQ(::stat((dir_ / "cat.dir").c_str(), &a), 0);
    ASSERT_EQ(::stat((dir_ / "CAT.$$1").c_str(), &b), 0);
    // The same inode number proves a hard link and not a copy; the old content stays reachable
    // when the name CAT.DIR is replaced next.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(drives::file_rename("B:\\TMP.$$$", "B:\\CAT.DIR", crit), 0);
    EXPECT_EQ(slurp(dir_ / "cat.dir"), "newest");  // the existing name, not a second file
    EXPECT_EQ(drives::file_rename("B:\\CAT.$$1", "B:\\CAT.BAK", crit), 0);
    EXPECT_EQ(slurp(dir_ / "CAT.BAK"), "new");
    EXPECT_EQ(drives::dir_sync("B:\\CAT.DIR"), 0);
    // Three files and one link make four names, and each of the two renames takes over an existing
    // one, so two are left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);  // no temporary left
    EXPECT_EQ(drives::file_rename("B:\\NONE", "B:\\X", crit), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(drives::file_rename("B:\\CAT.DIR", "C:\\X", crit), 17);  // not the same device
    EXPECT_TRUE(drives::file_exists("B:\\cat.bak"));
    EXPECT_FALSE(drives::file_exists("B:\\"));
    EXPECT_EQ(drives::file_remove("B:\\CAT.BAK", crit), 0);
    EXPECT_FALSE(drives::file_exists("B:\\CAT.BAK"));
    EXPECT_EQ(drives::file_remove("B:\\CAT.BAK", crit), DOSERR_FILE_NOT_FOUND);

    // Across filesystems a link is impossible: a copy with the target's
    // mode, made new too.
    fs::path shm = "/dev/shm/tal_h6_" + std::to_string(::getpid());
    fs::create_directories(shm);
    struct stat here, there;
    // If both directories are on one filesystem a link would succeed and the copy would not be
    // exercised, so this part is left out.
    if (::stat(dir_.c_str(), &here) == 0 && ::stat(shm.c_str(), &there) == 0 && here.st_dev != there.st_dev) {
        ASSERT_EQ(drives::map_drive('D', shm.string()), "");
        put(shm / "OLD.BAK", "stale");
        EXPECT_EQ(drives::file_link_or_copy("B:\\CAT.DIR", "D:\\OLD.BAK", crit), DOSERR_FILE_EXISTS);
        EXPECT_EQ(slurp(shm / "OLD.BAK"), "stale");
        // 0640 differs from the 0644 a new file commonly gets, so the check below shows that the
        // mode was carried over.
        ASSERT_EQ(::chmod((dir_ / "cat.dir").c_str(), 0640), 0);
        EXPECT_EQ(drives::file_link_or_copy("B:\\CAT.DIR", "D:\\Fresh.Bak", crit), 0);
        EXPECT_EQ(slurp(shm / "Fresh.Bak"), "newest");
        ASSERT_EQ(::stat((shm / "Fresh.Bak").c_str(), &there), 0);
        EXPECT_EQ(there.st_mode & 0777, 0640u);
        EXPECT_EQ(std::distance(fs::directory_iterator(shm), fs::directory_iterator{}), 2);
    }
    fs::remove_all(shm);
}

// A name that anything has, a symbolic link above all, is never opened,
// linked or copied through: creating new files and second names refuses it.
TEST_F(Drives, NewNamesNeverGoThroughWhatHasThem) {
    fs::path shm = "/dev/shm/tal_nn_" + std::to_string(::getpid());
    fs::create_directories(shm);
    fs::create_directories(dir_ / "victims");
    ASSERT_EQ(drives::map_drive('B', dir_.string()), "");
    ASSERT_EQ(drives::map_drive('D', shm.string()), "");
    put(dir_ / "SOURCE.DIR", "source");
    put(dir_ / "victims" / "target", "victim");
    // The source lies on B:, so B: tries the link, and D: the copy when /dev/shm is another
    // filesystem. Both must refuse the same names.
    for (const fs::path& d : {dir_, shm}) {
        fs::create_symlink(dir_ / "victims" / "target", d / "TOFILE.$$$");
        fs::create_symlink(dir_ / "victims" / "absent", d / "DANGLING.$$$");
        // Asked for as LOWER.$$$ below, so the name is found only by a search that ignores case.
        fs::create_symlink(dir_ / "victims" / "target", d / "lower.$$$");
        put(d / "PLAIN.$$$", "stale");
    }
    int crit = -1;
    for (const char* drive : {"B:\\", "D:\\"}) {
        for (const char* leaf : {"TOFILE.$$$", "DANGLING.$$$", "LOWER.$$$", "PLAIN.$$$"}) {
            const std::string name = std::string(drive) + leaf;
            SCOPED_TRACE(name);
            EXPECT_EQ(drives::file_open(name, OpenMode::create_private, crit), -DOSERR_FILE_EXISTS);
            EXPECT_EQ(drives::file_link_or_copy("B:\\SOURCE.DIR", name, crit), DOSERR_FILE_EXISTS);
        }
    }
    EXPECT_EQ(slurp(dir_ / "victims" / "target"), "victim");
    // symlink_status looks at the name itself. If "absent" existed, something would have been
    // created through the dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "victims" / "absent")));
    for (const fs::path& d : {dir_, shm}) {
        EXPECT_TRUE(fs::is_symlink(d / "TOFILE.$$$"));
        EXPECT_TRUE(fs::is_symlink(d / "DANGLING.$$$"));
        EXPECT_EQ(slurp(d / "PLAIN.$$$"), "stale");
    }

    // A new name is the owner's alone, whatever the umask, until it is given
    // a mode: the replaced file's, or a new file's.
    struct stat st;
    put(dir_ / "OLD.DIR", "old");
    ASSERT_EQ(::chmod((dir_ / "OLD.DIR").c_str(), 0604), 0);
    FileIdentity old_file;
    ASSERT_EQ(drives::file_identity("B:\\OLD.DIR", old_file), 0);
    // The last mask strips the owner's write bit: a plain creation with 0600 would end as 0400.
    // The test wants 0600 under each mask, then 0604 copied from the old file, whatever the mask.
    for (mode_t mask : {0000, 0022, 0277}) {
        SCOPED_TRACE(mask);
        mode_t saved = ::umask(mask);
        int h = drives::file_open("B:\\NEW.$$$", OpenMode::create_private, crit);
        ASSERT_GE(h, 0);
        ASSERT_EQ(::stat((dir_ / "NEW.$$$").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(drives::file_write(h, "x", 1, crit), 1);
        EXPECT_EQ(drives::file_mode_like(h, old_file), 0);
        ASSERT_EQ(::stat((dir_ / "NEW.$$$").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0604u);
        // An empty identity stands for no previous file, so the usual mode of a new file applies:
        // 0666 less the mask, which gives 0644 for 0022 and 0400 for 0277.
        EXPECT_EQ(drives::file_mode_like(h, FileIdentity{}), 0);
        ASSERT_EQ(::stat((dir_ / "NEW.$$$").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
        drives::file_close(h);
        ::umask(saved);
        EXPECT_EQ(drives::file_remove("B:\\NEW.$$$", crit), 0);
    }
    fs::remove_all(shm);
}

// file_replace renames over a file only while it is the version expected.
TEST_F(Drives, ReplaceOnlyTheVersionExpected) {
    ASSERT_EQ(drives::map_drive('B', dir_.string()), "");
    // One race: change runs between taking the identity and the replacement, in the place of
    // another program, and replaced says whether file_replace should still go through.
    struct Case {
        const char* what;
        bool old_exists;
        std::function<void()> change;
        bool replaced;
    };
    const fs::path db = dir_ / "CAT.DIR";
    const Case cases[] = {
        {"unchanged", true, [] {}, true},
        {"nothing there, nothing expected", false, [] {}, true},
        {"rewritten in place, same size", true,
         [&] {
             // As long as "old", so the size can't reveal the change; the modification time set
             // next differs from the original.
             put(db, "odd");
             set_mtime(db, 1000000000);
         },
         false},
        {"replaced by another file", true,
         [&] {
             // Writing a second file and renaming it over the first gives the name another inode,
             // unlike the rewrite in place above.
             put(dir_ / "other", "other");
             fs::rename(dir_ / "other", db);
         },
         false},
        {"removed", true, [&] { fs::remove(db); }, false},
        {"made while nothing was expected", false, [&] { put(db, "theirs"); }, false},
        {"a link made while nothing was expected", false, [&] { fs::create_symlink(dir_ / "nowhere", db); }, false},
    };
    int crit = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a link itself, not its target, and does nothing when the name is absent, so each
        // case starts clean after any other.
        fs::remove(db);
        if (c.old_exists) put(db, "old");
        FileIdentity expected;
        // A missing file is no error here: the call succeeds and the identity says that nothing
        // exists, which file_replace then takes as the expected state.
        ASSERT_EQ(drives::file_identity("B:\\CAT.DIR", expected), 0);
        EXPECT_EQ(expected.exists, c.old_exists);
        put(dir_ / "CAT.$$$", "new");
        c.change();
        const std::string before = fs::exists(fs::symlink_status(db)) ? slurp(db) : "<none>";
        int rc = drives::file_replace("B:\\CAT.$$$", "B:\\CAT.DIR", expected, crit);
        if (c.replaced) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(slurp(db), "new");
            EXPECT_FALSE(fs::exists(dir_ / "CAT.$$$"));
        } else {
            EXPECT_EQ(rc, DOSERR_FILE_CHANGED);
            EXPECT_EQ(fs::exists(fs::symlink_status(db)) ? slurp(db) : "<none>", before);
            EXPECT_EQ(slurp(dir_ / "CAT.$$$"), "new");
        }
        // Whatever happened, the name now shows another version.
        FileIdentity now;
        ASSERT_EQ(drives::file_identity("B:\\CAT.DIR", now), 0);
        EXPECT_FALSE(same_version(now, expected));
        fs::remove(dir_ / "CAT.$$$");
    }
}

TEST_F(Drives, DiskChangerAndVanishingDrives) {
    // Copied out of name order on purpose for the checks: the changer must start with a.img, the
    // FAT12 disk, then offer b.img and c.img.
    fs::copy_file(IMAGES + "fat16.img", dir_ / "b.img");
    fs::copy_file(IMAGES + "fat12.img", dir_ / "a.img");
    fs::copy_file(IMAGES + "nolabel.img", dir_ / "c.img");
    ASSERT_EQ(drives::map_drive('A', (dir_ / "?.img").string()), "");
    int crit = -1;
    // Room for the 11 blank-padded characters of a label and the terminating NUL.
    char label[12] = {};
    ASSERT_EQ(drives::label_find(0, label, crit), 0);
    EXPECT_STREQ(label, "FIXTURE12  ");
    drives::next_disk(0);
    ASSERT_EQ(drives::label_find(0, label, crit), 0);
    EXPECT_STREQ(label, "FIXTURE16  ");
    EXPECT_EQ(names(list("A:\\*.*", ATTR_DIRECTORY)), "README.TXT CHAIN.BIN DIR16 ");
    drives::next_disk(0);
    EXPECT_EQ(drives::label_find(0, label, crit), DOSERR_NO_MORE_FILES);
    drives::next_disk(0);
    // The call before this one moves past the last of the three disks. This one shows that the
    // changer stays empty and does not start again at a.img.
    drives::next_disk(0);
    EXPECT_EQ(drives::label_find(0, label, crit), DOSERR_FAIL_ON_INT24);
    EXPECT_EQ(crit, 0x02);
    drives::disk_free(0, crit);
    EXPECT_EQ(crit, 0x02);
    int rc = 0;
    list("A:\\*.*", 0, &rc, &crit);
    EXPECT_EQ(rc, DOSERR_FAIL_ON_INT24);
    EXPECT_EQ(crit, 0x02);
    drives::next_disk(2);  // not a changer: nothing happens

    // A mapped directory that has gone.
    fs::create_directories(dir_ / "gone");
    ASSERT_EQ(drives::map_drive('G', (dir_ / "gone").string()), "");
    DiskFree f = drives::disk_free(6, crit);
    // crit still held 0x02 from the changer, so a successful call must put it back to -1.
    EXPECT_EQ(crit, -1);
    struct statvfs vs;
    ASSERT_EQ(::statvfs(dir_.c_str(), &vs), 0);
    EXPECT_EQ(f.total_clusters, std::min<uint64_t>(vs.f_blocks, 0xFFFFFFFFu));
    // Whatever split between the two factors is chosen, their product must be the filesystem's
    // block size. It is multiplied in 64 bits so that it can't overflow.
    EXPECT_EQ(uint64_t{f.sectors_per_cluster} * f.bytes_per_sector, vs.f_frsize);
    fs::remove(dir_ / "gone");
    list("G:\\*.*", 0, &rc, &crit);
    EXPECT_EQ(rc, DOSERR_FAIL_ON_INT24);
    EXPECT_EQ(crit, 0x02);
    drives::disk_free(6, crit);
    EXPECT_EQ(crit, 0x02);
    // The mapping outlives its directory, so a drive whose root is gone gives a critical error
    // instead of the "path not found" of a missing subdirectory.
    EXPECT_EQ(drives::file_open("G:\\X.TXT", OpenMode::write, crit), -DOSERR_FAIL_ON_INT24);
    EXPECT_EQ(crit, 0x02);
}

TEST(DosAttrib, SambaForms) {
    struct Case {
        // A std::string with its length given, because the binary forms contain NULs at which a
        // plain literal would end.
        std::string value;
        bool ok;
        int attr;
    } cases[] = {
        {"0x21", true, 0x21},
        {std::string("0x6\0\0\0\4\0\4\0\0\0", 13), true, 0x06},  // newer Samba: text, NUL, blob
        {"0X2", true, 0x02},
        {std::string("\1\0\1\0\x27\0\0\0", 8), true, 0x27},             // version 1
        {std::string("\3\0\3\0\x0F\0\0\0\x22\0\0\0", 12), true, 0x22},  // version 3
        {std::string("\3\0\3\0\x0F\0\0\0", 8), false, 0},               // cut short
        {std::string("\7\0\7\0\0\0\0\0\0\0\0\0", 12), false, 0},        // unknown version
        {"0x", false, 0},
        {"hello", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // A start value that none of the accepted cases expects, so a parser that returned true
        // without setting attr would be noticed.
        uint8_t attr = 0xEE;
        EXPECT_EQ(host_dir::parse_dosattrib(reinterpret_cast<const uint8_t*>(c.value.data()), c.value.size(), attr),
                  c.ok)
            << c.value;
        if (c.ok) {
            EXPECT_EQ(attr, c.attr) << c.value;
        }
    }
}

TEST_F(Drives, KeptDirectoryListsFollowChanges) {
    put(dir_ / "Alpha File.txt", "a");
    time_t now = ::time(nullptr);
    // With the time an hour back, the directory does not look recently changed, which is when a
    // kept list is most likely to be believed.
    set_mtime(dir_, now - 3600);  // tools that restore times (tar, rsync) set it back
    ASSERT_EQ(drives::map_drive('B', dir_.string()), "");
    EXPECT_EQ(read_all("B:\\ALPHAF~1.TXT"), "a");
    put(dir_ / "Beta File.txt", "b");
    EXPECT_EQ(read_all("B:\\BETAFI~1.TXT"), "b");
    // Puts back the very time the directory had when its list was first read. Modification time
    // alone would call the old list current, yet the new file must appear.
    set_mtime(dir_, now - 3600);
    EXPECT_EQ(names(list("B:\\*.*", 0)), "ALPHAF~1.TXT BETAFI~1.TXT ");
    fs::rename(dir_ / "Beta File.txt", dir_ / "Gamma File.txt");
    set_mtime(dir_, now - 3500);
    EXPECT_EQ(read_all("B:\\GAMMAF~1.TXT"), "b");
    EXPECT_EQ(names(list("B:\\*.*", 0)), "ALPHAF~1.TXT GAMMAF~1.TXT ");
}

TEST_F(Drives, WritesToACharacterDevice) {
    // A report sent to /dev/null (or a terminal) has no file positions.
    ASSERT_EQ(drives::map_drive('N', "/dev"), "");
    int crit = -1;
    // NULL is matched to the host's /dev/null without regard to case, and a device may be opened
    // for writing.
    int h = drives::file_open("N:\\NULL", OpenMode::write, crit);
    ASSERT_GE(h, 0);
    EXPECT_EQ(drives::file_write(h, "report", 6, crit), 6);
    EXPECT_EQ(drives::file_write(h, "more", 4, crit), 4);
    EXPECT_EQ(drives::file_close(h), 0);
    EXPECT_EQ(drives::file_open("N:\\NULL", OpenMode::read, crit), -DOSERR_ACCESS_DENIED);  // reads: files only
}

TEST_F(Drives, ListingsSeeOutsideChangesAndRemappings) {
    // A file grown by another program right after a listing shows its new size.
    fs::create_directories(dir_ / "one" / "sub");
    fs::create_directories(dir_ / "two" / "sub");
    put(dir_ / "one" / "sub" / "a.txt", "12");
    put(dir_ / "two" / "sub" / "b.txt", "3");
    ASSERT_EQ(drives::map_drive('B', (dir_ / "one").string()), "");
    // The mask of 0 leaves out the "." and ".." directories, so the last entry is A.TXT.
    std::vector<Found> first = list("B:\\SUB\\*.*", 0);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back().size, 2u);
    // Rewriting a file in place does not touch its directory's modification time, so the new size
    // can't be learned from the directory's times.
    put(dir_ / "one" / "sub" / "a.txt", "123456");
    std::vector<Found> again = list("B:\\SUB\\*.*", 0);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.back().size, 6u);

    // Remapping the letter within the second: the next listing is of the new folder.
    ASSERT_EQ(drives::map_drive('B', (dir_ / "two").string()), "");
    // Both folders have a SUB, so the DOS path is the same before and after the remapping; a list
    // kept under that path alone would still show A.TXT.
    EXPECT_EQ(names(list("B:\\SUB\\*.*", 0)), "B.TXT ");
}
