// FAT image drives against images made by mkfs.fat and mtools: what find
// first/next returns equals what mdir and mattrib list (expected.txt, written
// by make_images.sh), labels, free space, file reads across cluster chains,
// a truncated image, label writes, and hostile images.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/drives.h"
#include "platform/fat_image.h"

namespace fs = std::filesystem;
using namespace tal::platform;

namespace {

// Runs the drives layer over prepared FAT images and checks each answer against text parsed from
// expected.txt or bytes stored beside the images. The parsing helpers turn that text into
// per-image records, and the search helper collects one find-first/find-next run together with the
// codes that ended it. Drive mappings are global state, so the fixture resets them around each
// test, and loops over several images reset them again before mapping the next. Tests that change
// or delete an image work on a copy in a per-test temporary directory. The hostile cases patch a
// floppy image in memory, then mount it both from memory and through a mapped file.
const std::string IMAGES = std::string(TAL_FIXTURES) + "/images/";

// One ENTRY line. Seconds are absent because the listing gives only hours and minutes; attr is the
// raw attribute byte.
struct ExpectedEntry {
    std::string name;
    uint32_t size = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    int attr = 0;
};

struct ExpectedImage {
    uint32_t sector_size = 0, cluster_sectors = 0, reserved = 0, fats = 0, root_slots = 0, total = 0, fat_sectors = 0;
    // Stays -1 when the image has no FSINFO_FREE line, and the free space test then skips that
    // comparison.
    long fsinfo_free = -1;
    std::string label;  // "-" for none
    // A vector of pairs, not a map, because the truncated image test picks directories by their
    // position in the file.
    std::vector<std::pair<std::string, std::vector<ExpectedEntry>>> dirs;
    uint64_t free_bytes = 0;
};

std::map<std::string, ExpectedImage> load_expected(uint64_t* truncated_at = nullptr) {
    std::map<std::string, ExpectedImage> out;
    std::ifstream in(IMAGES + "expected.txt");
    std::string line;
    ExpectedImage* cur = nullptr;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "IMAGE") {
            std::string name;
            ls >> name;
            // Elements of a std::map do not move when others are inserted, so this pointer stays
            // good while later images are added.
            cur = &out[name];
        } else if (tag == "GEOMETRY") {
            ls >> cur->sector_size >> cur->cluster_sectors >> cur->reserved >> cur->fats >> cur->root_slots >>
                cur->total >> cur->fat_sectors;
        } else if (tag == "FSINFO_FREE") {
            ls >> cur->fsinfo_free;
        } else if (tag == "LABEL") {
            // Skips the six characters of "LABEL " and keeps the rest as it stands. Reading with
            // >> would stop at the first space and lose the padding that the 11-character
            // comparison needs.
            cur->label = line.substr(6);
        } else if (tag == "DIR") {
            std::string dir;
            ls >> dir;
            cur->dirs.push_back({dir, {}});
        } else if (tag == "ENTRY") {
            ExpectedEntry e;
            std::string date, time;
            // std::hex affects only the reads after it: the size is taken as decimal, while an
            // attribute written as 20 becomes 32.
            ls >> e.name >> e.size >> date >> time >> std::hex >> e.attr;
            std::sscanf(date.c_str(), "%d-%d-%d", &e.year, &e.month, &e.day);
            std::sscanf(time.c_str(), "%d:%d", &e.hour, &e.minute);
            cur->dirs.back().second.push_back(e);
        } else if (tag == "FREE") {
            ls >> cur->free_bytes;
        } else if (tag == "TRUNCATED_AT" && truncated_at) {
            ls >> *truncated_at;
        }
    }
    return out;
}

// "::/SUB/DEEP" -> "A:\SUB\DEEP\*.*"
std::string dos_spec(char letter, const std::string& mdir_path) {
    std::string s = std::string(1, letter) + ":";
    for (char c : mdir_path.substr(2)) s += c == '/' ? '\\' : c;
    // The root "::/" has already become "A:\" here, so adding a backslash unconditionally would
    // double it. "::/SUB" has become "A:\SUB" and still needs one.
    if (s.back() != '\\') s += '\\';
    return s + "*.*";
}

// The entries found before the search stopped, the return code that stopped it, and the critical
// error code, which stays -1 when the search reports none.
struct Listing {
    std::vector<FindData> entries;
    int end_rc = 0;
    int crit = -1;
};

// Collects a whole search. The same dta has to go back into find_next, as it is the only thing
// that tells the call which search to continue. The loop has no limit of its own: it relies on the
// drive to return a nonzero code even when a directory's cluster chain loops. Entries gathered
// before an error are kept, so a test can check both.
Listing list(const std::string& spec, uint8_t mask) {
    Listing l;
    FindData dta;
    int crit = -1;
    int rc = drives::find_first(spec, mask, dta, crit);
    while (rc == 0) {
        l.entries.push_back(dta);
        rc = drives::find_next(dta, crit);
    }
    l.end_rc = rc;
    l.crit = crit;
    return l;
}

// Returns an empty vector when the file cannot be opened, so callers notice a missing fixture
// through the sizes they compare.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class FatImages : public ::testing::Test {
protected:
    void SetUp() override {
        drives::reset();
        // Process id and test name together keep test processes running side by side out of each
        // other's directories. A directory left by an earlier run under the same name is removed
        // before use.
        tmp_ = fs::temp_directory_path() / ("tal_fat_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(tmp_);
        fs::create_directories(tmp_);
        setenv("TZ", "UTC", 1);  // the images were stamped in UTC
        tzset();
    }
    void TearDown() override {
        // The mappings go first, so that no drive still refers to an image in tmp_ when the
        // directory is deleted.
        drives::reset();
        fs::remove_all(tmp_);
    }
    // Gives a test its own image to write to or delete, leaving the committed one as it was for
    // the other tests.
    std::string copy(const std::string& image) {
        std::string to = (tmp_ / image).string();
        fs::copy_file(IMAGES + image, to, fs::copy_options::overwrite_existing);
        return to;
    }
    fs::path tmp_;
};

// Compares one found entry with its expected line, unpacking the DOS date and time words. Seconds
// are left out because the expected listing does not have them.
void expect_same(const ExpectedEntry& e, const FindData& d, const std::string& where) {
    EXPECT_EQ(d.name, e.name) << where;
    EXPECT_EQ(d.size, e.size) << where << " " << e.name;
    EXPECT_EQ(d.attr, e.attr) << where << " " << e.name;
    // The date word holds years since 1980 in the top seven bits, then four bits of month and five
    // of day. 0x586F gives 44, 3 and 15, which is 2024-03-15.
    EXPECT_EQ(1980 + (d.date >> 9), e.year) << where << " " << e.name;
    EXPECT_EQ((d.date >> 5) & 15, e.month) << where << " " << e.name;
    EXPECT_EQ(d.date & 31, e.day) << where << " " << e.name;
    // The time word holds the hour in the top five bits and the minute in the next six. 0x6DA0
    // gives 13:45.
    EXPECT_EQ(d.time >> 11, e.hour) << where << " " << e.name;
    EXPECT_EQ((d.time >> 5) & 63, e.minute) << where << " " << e.name;
}

}  // namespace

TEST_F(FatImages, FindResultsEqualMdirListings) {
    auto expected = load_expected();
    for (const char* image : {"fat12.img", "fat16.img", "fat32.img", "mbr.img", "nolabel.img"}) {
        SCOPED_TRACE(image);
        drives::reset();
        ASSERT_EQ(drives::map_drive('A', IMAGES + image), "");
        const ExpectedImage& x = expected.at(image);
        // With no directories the loop below would check nothing and the test would pass.
        ASSERT_FALSE(x.dirs.empty());
        for (const auto& [dir, entries] : x.dirs) {
            // The mask leaves out ATTR_VOLUME, so the label is not among the entries. Entries are
            // then compared by index, which makes the order on disk part of the expectation.
            Listing l = list(dos_spec('A', dir), ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
            EXPECT_EQ(l.end_rc, DOSERR_NO_MORE_FILES) << dir;
            EXPECT_EQ(l.crit, -1) << dir;
            ASSERT_EQ(l.entries.size(), entries.size()) << dir;
            for (size_t i = 0; i < entries.size(); ++i) expect_same(entries[i], l.entries[i], dir);
        }
    }
}

TEST_F(FatImages, AttributeMaskFollowsDos) {
    ASSERT_EQ(drives::map_drive('A', IMAGES + "fat12.img"), "");
    auto names = [](const Listing& l) {
        std::string s;
        for (const FindData& d : l.entries) s += std::string(d.name) + " ";
        return s;
    };
    // Normal files (read-only and archive bits do not matter) only.
    EXPECT_EQ(names(list("A:\\*.*", 0)), "README.TXT READONLY.DOC NOARCH.DAT FRAG.BIN LONGFI~1.TEX CHAIN.BIN ");
    EXPECT_EQ(names(list("A:\\*.*", ATTR_HIDDEN)),
              "README.TXT READONLY.DOC NOARCH.DAT FRAG.BIN LONGFI~1.TEX CHAIN.BIN ");  // HIDDEN.SYS is system too
    // Asking for directories adds SUB and EMPTY to the normal files instead of replacing them, and
    // they appear at their place in the directory.
    EXPECT_EQ(names(list("A:\\*.*", ATTR_DIRECTORY)),
              "README.TXT READONLY.DOC NOARCH.DAT FRAG.BIN LONGFI~1.TEX SUB "
              "CHAIN.BIN EMPTY ");
    // Lower case and forward slashes are accepted in a spec, and a subdirectory lists its own "."
    // and ".." entries.
    EXPECT_EQ(names(list("a:/sub/*.*", ATTR_DIRECTORY)), ". .. INNER.DAT ");  // DEEP is hidden
    // ALL.BIN is missing from the listings above and appears once hidden and system are both in
    // the mask.
    EXPECT_EQ(names(list("A:\\*.BIN", ATTR_HIDDEN | ATTR_SYSTEM)), "ALL.BIN FRAG.BIN CHAIN.BIN ");
    // Five question marks accept base names of up to five characters: FRAG and CHAIN match, while
    // NOARCH with six does not.
    EXPECT_EQ(names(list("A:\\?????.*", 0)), "FRAG.BIN CHAIN.BIN ");  // "?" matches the padding too
    EXPECT_EQ(names(list("A:\\readme.txt", 0)), "README.TXT ");
    // The label only to the label search, and only in the root.
    Listing label = list("A:\\*.*", ATTR_VOLUME);
    ASSERT_EQ(label.entries.size(), 1u);
    // The search returns the label in the form of a file name, with a dot after the eighth
    // character. label_find, by contrast, gives the 11 characters without a dot.
    EXPECT_STREQ(label.entries[0].name, "FIXTURE1.2");
    EXPECT_EQ(label.entries[0].attr, ATTR_VOLUME);
    EXPECT_TRUE(list("A:\\SUB\\*.*", ATTR_VOLUME).entries.empty());
    Listing none = list("A:\\*.XYZ", 0);
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(none.end_rc, DOSERR_NO_MORE_FILES);
    // A missing directory in the path is told apart from a pattern that matches nothing in an
    // existing directory.
    EXPECT_EQ(list("A:\\NOSUCH\\*.*", 0).end_rc, DOSERR_PATH_NOT_FOUND);
}

TEST_F(FatImages, LabelsAndFreeSpaceAsMtoolsGives) {
    auto expected = load_expected();
    for (const char* image : {"fat12.img", "fat16.img", "fat32.img", "mbr.img", "nolabel.img"}) {
        SCOPED_TRACE(image);
        drives::reset();
        // Mapped as B so that the drive number passed below is 1; a call that ignored its drive
        // argument would not find the image.
        ASSERT_EQ(drives::map_drive('B', IMAGES + image), "");
        const ExpectedImage& x = expected.at(image);
        // Eleven label characters and a terminating zero.
        char label[12] = {};
        int crit = -1;
        int rc = drives::label_find(1, label, crit);
        EXPECT_EQ(crit, -1);
        if (x.label == "-") {
            EXPECT_EQ(rc, DOSERR_NO_MORE_FILES);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(std::string(label, 11), x.label);
        }
        DiskFree f = drives::disk_free(1, crit);
        EXPECT_EQ(crit, -1);
        // First data sector: the reserved sectors, all FAT copies, and the root directory rounded
        // up to whole sectors. A 1.44 MB floppy gives 1 + 2 * 9 + (224 * 32 + 511) / 512 = 33.
        // With no fixed root slots, as on FAT32, the last term is 0.
        uint32_t data = x.reserved + x.fats * x.fat_sectors + (x.root_slots * 32 + x.sector_size - 1) / x.sector_size;
        EXPECT_EQ(f.bytes_per_sector, x.sector_size);
        EXPECT_EQ(f.sectors_per_cluster, x.cluster_sectors);
        // Integer division drops a partial cluster at the end of the disk. The floppy has (2880 -
        // 33) / 1 = 2847 clusters.
        EXPECT_EQ(f.total_clusters, (x.total - data) / x.cluster_sectors);
        // Widened to 64 bits before multiplying, so the product cannot wrap at 4 GB.
        EXPECT_EQ(uint64_t{f.avail_clusters} * x.sector_size * x.cluster_sectors, x.free_bytes);
        EXPECT_EQ(f.free_bytes, x.free_bytes);
        EXPECT_EQ(f.total_bytes, uint64_t{f.total_clusters} * x.sector_size * x.cluster_sectors);
        if (x.fsinfo_free >= 0) {
            // The free count stored in the image's FSInfo sector has to agree with the one
            // disk_free reports.
            EXPECT_EQ(f.avail_clusters, static_cast<uint32_t>(x.fsinfo_free));
        }
    }
}

TEST_F(FatImages, FileReadsFollowClusterChains) {
    struct Case {
        const char* image;
        const char* path;
        const char* expected;
    } cases[] = {
        {"fat12.img", "A:\\FRAG.BIN", "frag.bin.expected"},  // fragmented: clusters 8, 10, 22-25
        {"fat12.img", "a:chain.bin", "chain.bin.expected"},
        {"fat16.img", "A:\\CHAIN.BIN", "chain.bin.expected"},
        {"fat32.img", "A:/chain.bin", "chain.bin.expected"},
    };
    // The paths also vary in form: lower case, a forward slash, and no slash at all after the
    // drive letter, which finds the file in the root here.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.path);
        drives::reset();
        ASSERT_EQ(drives::map_drive('A', IMAGES + c.image), "");
        std::vector<uint8_t> want = read_file(IMAGES + c.expected);
        int crit = -1;
        int h = drives::file_open(c.path, OpenMode::read, crit);
        ASSERT_GE(h, 0);
        EXPECT_EQ(drives::file_size(h), static_cast<int64_t>(want.size()));
        // Byte by byte for the first part, then one large read, then seeks.
        std::vector<uint8_t> got(want.size() + 100);
        // Seven hundred single reads pass the first 512-byte sector and leave the position in the
        // middle of the next one, so the large read starts unaligned.
        for (size_t i = 0; i < 700; ++i) ASSERT_EQ(drives::file_read(h, &got[i], 1, crit), 1);
        long rest = drives::file_read(h, &got[700], got.size() - 700, crit);
        EXPECT_EQ(rest, static_cast<long>(want.size() - 700));
        // Drops the spare bytes, so that the comparison covers exactly the file's contents.
        got.resize(want.size());
        EXPECT_EQ(got, want);
        // Reading at the end of the file returns 0, not an error.
        EXPECT_EQ(drives::file_read(h, got.data(), 10, crit), 0);
        EXPECT_EQ(drives::file_seek(h, 1020, Whence::set), 1020);
        uint8_t four[4];
        EXPECT_EQ(drives::file_read(h, four, 4, crit), 4);  // across a cluster boundary
        EXPECT_EQ(0, std::memcmp(four, &want[1020], 4));
        // Seeking from the end returns the absolute position. Only ten bytes then remain, so the
        // request for 100 gets 10.
        EXPECT_EQ(drives::file_seek(h, -10, Whence::end), static_cast<int64_t>(want.size() - 10));
        EXPECT_EQ(drives::file_read(h, got.data(), 100, crit), 10);
        EXPECT_EQ(drives::file_close(h), 0);
    }
    int crit = -1;
    // Drive A still holds the last image of the loop. file_open returns a handle of 0 or more, or
    // a DOS error code negated; file_remove and the rename and link calls return the code as a
    // positive number.
    EXPECT_EQ(drives::file_open("A:\\CHAIN.BIN", OpenMode::write, crit), -DOSERR_ACCESS_DENIED);
    EXPECT_EQ(drives::file_open("A:\\NONE.BIN", OpenMode::read, crit), -DOSERR_FILE_NOT_FOUND);
    EXPECT_TRUE(drives::file_exists("A:\\README.TXT"));
    EXPECT_FALSE(drives::file_exists("A:\\NONE.BIN"));
    EXPECT_EQ(drives::file_remove("A:\\README.TXT", crit), DOSERR_ACCESS_DENIED);
    // A file inside an image has no path of its own on the host, so the result is empty.
    EXPECT_FALSE(drives::host_path("A:\\README.TXT").has_value());
    // Renames and links need host files on both sides, whichever drive asks.
    fs::path host = tmp_ / "host";
    fs::create_directories(host);
    std::ofstream(host / "CAT.DIR") << "catalogue";
    ASSERT_EQ(drives::map_drive('B', host.string()), "");
    EXPECT_EQ(drives::file_rename("A:\\README.TXT", "A:\\OTHER.TXT", crit), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(drives::file_link_or_copy("A:\\README.TXT", "B:\\README.TXT", crit), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(drives::file_link_or_copy("B:\\CAT.DIR", "A:\\CAT.BAK", crit), DOSERR_ACCESS_DENIED);
    // CAT.DIR is still the only entry, so the refused copy from the image left no README.TXT
    // behind in the host directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(host), fs::directory_iterator{}), 1);
    EXPECT_FALSE(drives::file_exists("A:\\CAT.BAK"));
}

TEST_F(FatImages, TruncatedImageFaultsAfterTheEntriesBeforeIt) {
    uint64_t cut = 0;
    auto expected = load_expected(&cut);
    // Makes sure the fixture really ends where expected.txt says, as the checks below depend on
    // which clusters are cut off.
    ASSERT_EQ(fs::file_size(IMAGES + "trunc.img"), cut);
    ASSERT_EQ(drives::map_drive('A', IMAGES + "trunc.img"), "");
    const auto& dirs = expected.at("trunc.img").dirs;
    Listing root = list("A:\\*.*", ATTR_DIRECTORY);
    // The root directory lies before the cut, so it lists completely and without a critical error.
    EXPECT_EQ(root.entries.size(), dirs[0].second.size());
    EXPECT_EQ(root.crit, -1);
    Listing big = list("A:\\BIG\\*.*", ATTR_DIRECTORY);
    // The first cluster (1024 bytes, 32 entries) was read; its second is past the end.
    ASSERT_EQ(big.entries.size(), 32u);
    for (size_t i = 0; i < big.entries.size(); ++i) expect_same(dirs[1].second[i], big.entries[i], "BIG");
    // Running past the end of the image is reported as a failure with critical code 0x08. Ending
    // with "no more files" would pass off a partial listing as a full one.
    EXPECT_EQ(big.end_rc, DOSERR_FAIL_ON_INT24);
    EXPECT_EQ(big.crit, 0x08);
    int crit = -1;
    FindData dta;
    // The name is not in the readable first cluster, so the search has to go on into the missing
    // one. It must report the fault instead of claiming that the file does not exist.
    EXPECT_EQ(drives::find_first("A:\\BIG\\F70.TXT", 0, dta, crit), DOSERR_FAIL_ON_INT24);
    EXPECT_EQ(crit, 0x08);
}

TEST_F(FatImages, LabelWritesLikeDos) {
    std::string img = copy("nolabel.img");
    ASSERT_EQ(drives::map_drive('A', img), "");
    int crit = -1;
    char label[12] = {};
    // The pattern of question marks fits any label, so this fails only because the image has none
    // yet.
    EXPECT_EQ(drives::label_rename(0, "???????????", "NEW        ", crit), DOSERR_FILE_NOT_FOUND);
    ASSERT_EQ(drives::label_create(0, "MY DISK    ", crit), 0);
    EXPECT_EQ(crit, -1);
    ASSERT_EQ(drives::label_find(0, label, crit), 0);
    EXPECT_STREQ(label, "MY DISK    ");
    EXPECT_EQ(drives::label_create(0, "SECOND     ", crit), DOSERR_ACCESS_DENIED);  // one label only
    // A rename must name the current label; a different old name changes nothing, as the next
    // rename from "MY DISK" shows.
    EXPECT_EQ(drives::label_rename(0, "OTHER      ", "NEW        ", crit), DOSERR_FILE_NOT_FOUND);
    ASSERT_EQ(drives::label_rename(0, "MY DISK    ", "RENAMED    ", crit), 0);
    ASSERT_EQ(drives::label_find(0, label, crit), 0);
    EXPECT_STREQ(label, "RENAMED    ");
    // Only one label entry; the files are untouched; the boot sector agrees.
    Listing all = list("A:\\*.*", ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
    // The mask excludes labels, so a label entry written without its volume attribute would show
    // up here as a second entry.
    ASSERT_EQ(all.entries.size(), 1u);
    EXPECT_STREQ(all.entries[0].name, "README.TXT");
    std::vector<uint8_t> before = read_file(IMAGES + "nolabel.img");
    std::vector<uint8_t> after = read_file(img);
    ASSERT_EQ(before.size(), after.size());
    // FAT12 and FAT16 boot sectors keep a copy of the label at offset 0x2B, and it has to follow
    // the directory entry.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&after[0x2B]), 11), "RENAMED    ");
    size_t changed = 0;
    // Each differing byte adds 1. The comparison is with the committed image, so the limit covers
    // the create and the rename together.
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
    EXPECT_LE(changed, 11u + 32u);  // the boot-sector label and one directory entry

    // FAT32: the backup boot sector follows.
    std::string img32 = copy("fat32.img");
    ASSERT_EQ(drives::map_drive('B', img32), "");
    ASSERT_EQ(drives::label_rename(1, "FIXTURE32  ", "RELABELED  ", crit), 0);
    std::vector<uint8_t> b32 = read_file(img32);
    // On FAT32 the boot sector's label is at 0x47, because the longer parameter block pushes it
    // back. The next check reads the same field in the backup copy at sector 6.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b32[0x47]), 11), "RELABELED  ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b32[6 * 512 + 0x47]), 11), "RELABELED  ");

    // dosfstools and mtools agree, where they are installed.
    if (std::system("command -v fsck.fat >/dev/null 2>&1") == 0) {
        // With -n fsck.fat only checks and writes nothing; exit status 0 means it found no errors.
        for (const std::string& f : {img, img32})
            EXPECT_EQ(std::system(("fsck.fat -n '" + f + "' >/dev/null 2>&1").c_str()), 0) << f;
    }
    if (std::system("command -v mlabel >/dev/null 2>&1") == 0) {
        for (auto [f, want] : {std::pair{img, "RENAMED"}, std::pair{img32, "RELABELED"}}) {
            // The -s option shows the label without setting it. Error output is merged in, so that
            // a failure message includes what mlabel complained about.
            FILE* p = popen(("MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + f + "' :: 2>&1").c_str(), "r");
            ASSERT_NE(p, nullptr);
            char buf[256] = {};
            // Reading one byte less than the zeroed buffer holds keeps it terminated for the
            // message printed on failure.
            size_t n = std::fread(buf, 1, sizeof buf - 1, p);
            pclose(p);
            EXPECT_NE(std::string(buf, n).find(std::string("Volume label is ") + want), std::string::npos) << buf;
        }
    }
}

TEST_F(FatImages, MissingImageIsDriveNotReady) {
    std::string img = copy("fat12.img");
    ASSERT_EQ(drives::map_drive('A', img), "");
    // Shows that the mapping worked while the file was there, so the errors below come from its
    // removal.
    EXPECT_EQ(list("A:\\*.*", 0).crit, -1);
    fs::remove(img);
    // The mapping outlives the file. The search, free space and label calls each report critical
    // code 0x02 while the image is gone.
    Listing l = list("A:\\*.*", 0);
    EXPECT_EQ(l.end_rc, DOSERR_FAIL_ON_INT24);
    EXPECT_EQ(l.crit, 0x02);
    int crit = -1;
    drives::disk_free(0, crit);
    EXPECT_EQ(crit, 0x02);
    char label[12];
    EXPECT_EQ(drives::label_find(0, label, crit), DOSERR_FAIL_ON_INT24);
    EXPECT_EQ(crit, 0x02);
    // Put back, it is read again.
    fs::copy_file(IMAGES + "fat16.img", img);
    EXPECT_EQ(drives::label_find(0, label, crit), 0);
    // A different image was put back under the same path. Its label shows that the new contents
    // were read and nothing was kept from the FAT12 image.
    EXPECT_STREQ(label, "FIXTURE16  ");
}

namespace {

// Differs from -1, which in an Outcome already means that no critical error is expected.
constexpr int ANY = -2;

// Byte surgery on the committed 1.44 MB floppy: 1 reserved sector, two FATs
// of 9 sectors, 224 root entries at sector 19, data from sector 33.
struct Floppy {
    // Each Floppy starts from a fresh copy of the image, so one case's patch cannot reach the
    // next.
    std::vector<uint8_t> b = read_file(IMAGES + "fat12.img");
    // Returns the byte offset in the image of the 32-byte entry with the given raw name: 11
    // characters, space padded, no dot, as in "CHAIN   BIN". If the name is missing the test is
    // marked failed, and the first entry's offset is returned so that the patch still writes
    // inside the buffer.
    size_t entry(size_t dir_offset, size_t count, const char* name11) {
        for (size_t i = 0; i < count; ++i)
            if (std::memcmp(&b[dir_offset + 32 * i], name11, 11) == 0) return dir_offset + 32 * i;
        ADD_FAILURE() << "no entry " << name11;
        return dir_offset;
    }
    // The root starts at sector 19, after the reserved sector and two FATs of nine sectors.
    size_t root(const char* name11) { return entry(19 * 512, 224, name11); }
    // An entry keeps its first cluster at bytes 26 and 27, low byte first: 05 01 is cluster
    // 0x0105.
    uint16_t cluster_of(size_t e) { return static_cast<uint16_t>(b[e + 26] | b[e + 27] << 8); }
    void set_cluster(size_t e, uint16_t c) {
        b[e + 26] = static_cast<uint8_t>(c);
        b[e + 27] = static_cast<uint8_t>(c >> 8);
    }
    // Cluster numbers start at 2 and a cluster is one sector here, so cluster 2 is sector 33, at
    // byte 16896.
    size_t dir_of(uint16_t cluster) { return (33 + cluster - 2) * 512; }
    // Two 12-bit FAT entries share three bytes, so entry c starts at byte c + c / 2 and one nibble
    // belongs to its neighbour. Setting entry 5 to 0xFF0 keeps the low nibble of byte 7, clears
    // its high nibble and puts 0xFF in byte 8. Both FAT copies are changed, so the outcome does
    // not depend on which one is read.
    void set_fat(uint16_t c, uint16_t v) {
        for (size_t fat = 0; fat < 2; ++fat) {
            size_t off = 512 + fat * 9 * 512 + c + c / 2;
            if (c & 1) {
                b[off] = static_cast<uint8_t>((b[off] & 0x0F) | (v << 4));
                b[off + 1] = static_cast<uint8_t>(v >> 4);
            } else {
                b[off] = static_cast<uint8_t>(v);
                b[off + 1] = static_cast<uint8_t>((b[off + 1] & 0xF0) | ((v >> 8) & 0x0F));
            }
        }
    }
};

}  // namespace

TEST_F(FatImages, HostileImagesEndInAnErrorOrAnEmptyDirectory) {
    // What a patched image must lead to. The table fills the fields by position and leaves the
    // rest at their defaults: {0x07} sets only the mount code, and {-1, 0x08, 4, 4, -1} expects
    // four entries before the listing fails.
    struct Outcome {
        int mount = -1;      // crit of mounting (map refuses 0x07)
        int find_crit = -1;  // of listing `spec`
        size_t min_entries = 0, max_entries = 0;
        int read_crit = -1;  // of reading A:\CHAIN.BIN whole; ANY: whatever, but no hang or crash
    };
    struct Case {
        const char* what;
        // A plain function pointer is enough because the patch lambdas capture nothing.
        void (*patch)(Floppy&);
        const char* spec;
        Outcome want;
    };
    static const Case cases[] = {
        {"zero sectors per cluster", [](Floppy& f) { f.b[13] = 0; }, "A:\\*.*", {0x07}},
        {"sector size 3",
         [](Floppy& f) {
             f.b[11] = 3;
             f.b[12] = 0;
         },
         "A:\\*.*",
         {0x07}},
        {"no FAT", [](Floppy& f) { f.b[16] = 0; }, "A:\\*.*", {0x07}},
        {"FAT larger than the disk",
         [](Floppy& f) {
             f.b[22] = 0xFF;
             f.b[23] = 0xFF;
         },
         "A:\\*.*",
         {0x07}},
        {"not a boot sector", [](Floppy& f) { std::memset(f.b.data(), 0, 512); }, "A:\\*.*", {0x07}},
        {"image shorter than its FAT", [](Floppy& f) { f.b.resize(1024); }, "A:\\*.*", {0x08}},
        {"absurd sector count",
         [](Floppy& f) {
             // A zero 16-bit sector count at offset 19 makes the 32-bit count at offset 32 apply,
             // which is set to its maximum. The root still lists its ten entries: the six normal
             // files, two directories, HIDDEN.SYS and ALL.BIN.
             f.b[19] = 0;
             f.b[20] = 0;
             f.b[32] = f.b[33] = f.b[34] = f.b[35] = 0xFF;
         },
         "A:\\*.*",
         {-1, -1, 10, 10, ANY}},
        {"directory loops to itself in the FAT",
         [](Floppy& f) {
             uint16_t c = f.cluster_of(f.root("SUB        "));
             f.set_fat(c, c);
             // Marks the twelve slots after ".", "..", INNER.DAT and DEEP as deleted. A zero entry
             // would end the search inside the cluster, and the looping FAT link would never be
             // followed.
             for (size_t i = 4; i < 16; ++i) f.b[f.dir_of(c) + 32 * i] = 0xE5;  // no end marker
         },
         "A:\\SUB\\*.*",
         {-1, 0x08, 4, 4, -1}},
        {"file chain loops",
         [](Floppy& f) {
             uint16_t c = f.cluster_of(f.root("CHAIN   BIN"));
             // Points a later cluster back to the file's first one. Listing the root does not
             // follow the file's chain and still succeeds; only the read has to fail.
             f.set_fat(c + 3, c);
         },
         "A:\\*.*",
         {-1, -1, 10, 10, 0x08}},
        {"file chain leaves the disk",
         [](Floppy& f) {
             uint16_t c = f.cluster_of(f.root("CHAIN   BIN"));
             // 0xFF0 is 4080: above the disk's last cluster, 2848, but below the end-of-chain
             // marks that start at 0xFF8.
             f.set_fat(c + 1, 0xFF0);
         },
         "A:\\*.*",
         {-1, -1, 10, 10, 0x08}},
        {"file shorter than its size",
         [](Floppy& f) {
             size_t e = f.root("CHAIN   BIN");
             // Byte 30 is the third byte of the little-endian size, so 0x10 adds 1048576 to the
             // 5000 bytes. The chain ends long before that, and a 6000-byte read runs off it.
             f.b[e + 30] = 0x10;
         },
         "A:\\*.*",
         {-1, -1, 10, 10, 0x08}},
        {"directory cluster out of range",
         [](Floppy& f) { f.set_cluster(f.root("SUB        "), 0xF00); },
         "A:\\SUB\\*.*",
         {-1, 0x08}},
        {"subdirectory is its own parent",
         [](Floppy& f) {
             uint16_t sub = f.cluster_of(f.root("SUB        "));
             // DEEP now starts at the cluster of SUB, the directory that contains it. Listing it
             // must give nothing, not SUB's entries again.
             f.set_cluster(f.entry(f.dir_of(sub), 16, "DEEP       "), sub);
         },
         "A:\\SUB\\DEEP\\*.*",
         {-1, -1, 0, 0, -1}},
        {"subdirectory is the root",
         [](Floppy& f) {
             uint16_t sub = f.cluster_of(f.root("SUB        "));
             // Cluster 0 is how a ".." entry refers to the root. In an ordinary subdirectory entry
             // it must not lead back there, so the listing has to be empty.
             f.set_cluster(f.entry(f.dir_of(sub), 16, "DEEP       "), 0);
         },
         "A:\\SUB\\DEEP\\*.*",
         {-1, -1, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drives::reset();
        Floppy f;
        c.patch(f);
        std::string path = (tmp_ / "hostile.img").string();
        write_file(path, f.b);
        std::shared_ptr<fat::Volume> vol;
        // The same bytes are mounted straight from memory, so the mount code is checked separately
        // from the file handling below.
        EXPECT_EQ(fat::mount_memory(f.b, vol), c.want.mount);
        std::string msg = drives::map_drive('A', path);
        // Mapping refuses an image with code 0x07 and explains why in a message. One that fails
        // with 0x08 is still mapped, and its error appears on first use.
        if (c.want.mount == 0x07) {
            EXPECT_NE(msg, "");
            continue;
        }
        ASSERT_EQ(msg, "");
        Listing l = list(c.spec, ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
        // When mounting itself fails, the listing reports the mount's code, so that takes the
        // place of find_crit.
        int want_crit = c.want.mount >= 0 ? c.want.mount : c.want.find_crit;
        EXPECT_EQ(l.crit, want_crit);
        if (want_crit >= 0) {
            EXPECT_EQ(l.end_rc, DOSERR_FAIL_ON_INT24);
        }
        EXPECT_GE(l.entries.size(), c.want.min_entries);
        EXPECT_LE(l.entries.size(), c.want.max_entries);
        if (c.want.mount >= 0) continue;
        // A path through a looped directory goes nowhere.
        EXPECT_NE(list("A:\\SUB\\DEEP\\DEEP\\*.*", ATTR_DIRECTORY).end_rc, 0);
        int crit = -1;
        int h = drives::file_open("A:\\CHAIN.BIN", OpenMode::read, crit);
        ASSERT_GE(h, 0);
        // Larger than the file's 5000 bytes: an intact chain gives exactly 5000, while an enlarged
        // size makes the read go past the chain's end.
        std::vector<uint8_t> buf(6000);
        long got = drives::file_read(h, buf.data(), buf.size(), crit);
        if (c.want.read_crit != ANY) {
            EXPECT_EQ(crit, c.want.read_crit);
            if (c.want.read_crit < 0) {
                EXPECT_EQ(got, 5000);
            }
        }
        drives::file_close(h);
    }
}

TEST_F(FatImages, ImageIsNotHeldOpenBetweenCalls) {
    // So the medium it lives on can be unmounted while the program runs.
    std::string img = copy("fat12.img");
    // Counts this process's descriptors whose link under /proc/self/fd names the image. The
    // error_code overload keeps an unreadable link from throwing; it just does not match.
    auto open_count = [&] {
        int n = 0;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(fd.path(), ec) == img) ++n;
        }
        return n;
    };
    ASSERT_EQ(drives::map_drive('A', img), "");
    EXPECT_EQ(list("A:\\SUB\\*.*", ATTR_DIRECTORY).entries.size(), 3u);
    int crit = -1;
    drives::disk_free(0, crit);
    EXPECT_EQ(open_count(), 0);
    int h = drives::file_open("A:\\CHAIN.BIN", OpenMode::read, crit);
    ASSERT_GE(h, 0);
    // A search while a file is open on the same image must still work and must not leave a second
    // descriptor behind.
    EXPECT_EQ(list("A:\\*.*", 0).entries.size(), 6u);
    EXPECT_EQ(open_count(), 1);  // the open file's
    char buf[10];
    EXPECT_EQ(drives::file_read(h, buf, sizeof buf, crit), 10);
    EXPECT_EQ(drives::file_close(h), 0);
    EXPECT_EQ(open_count(), 0);
    EXPECT_EQ(list("A:\\*.*", 0).entries.size(), 6u);  // opened again when needed
}
