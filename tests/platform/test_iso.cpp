// ISO 9660 images as drives: the catalogue of each fixture against what
// isoinfo and xorriso list for it (tests/fixtures/iso/make_iso.sh), names,
// dates, attributes, multi-extent sizes, archives inside, changers that mix
// ISO and FAT images, the label that cannot be written, and damaged images.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "indexing/labels.h"
#include "platform/le_fields.h"
#include "platform/short_names.h"
#include "tests/indexing/indexing_fixture.h"

namespace tal::test {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string iso_dir() { return std::string(TAL_FIXTURES) + "/iso"; }

// Local time is UTC while a test runs, so the dates are the ones isoinfo
// shows for images made in UTC.
class IsoTest : public IndexingTest {
protected:
    // TZ is read and replaced before the base SetUp, so whatever that sets up already sees UTC.
    // TearDown goes the other way round: base first, then the zone.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        set_tz("UTC");
        IndexingTest::SetUp();
    }
    void TearDown() override {
        IndexingTest::TearDown();
        if (saved_tz_)
            set_tz(saved_tz_->c_str());
        else {
            // An unset TZ means the system's own zone, while an empty string would mean UTC, so a
            // variable that was absent has to be removed again, not set to "".
            unsetenv("TZ");
            tzset();
        }
    }
    // setenv alone changes the environment; tzset makes the C library take up the new zone for
    // later local time conversions. The pointer must not be null.
    static void set_tz(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    // Tests map the copy in the scratch directory, so the fixture stays as it is. Overwriting lets
    // one test copy the same image more than once, as the time zone test does.
    std::string copy_iso(const std::string& name) {
        fs::path to = scratch_dir / name;
        fs::copy_file(iso_dir() + "/" + name, to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    // The image with the 5 GiB file: the committed head, extended with a hole.
    std::string big_image() {
        std::string path = copy_iso("big.head");
        std::string head = read_file(path);
        // The primary volume descriptor is in sector 16, and its volume space size is at byte 80,
        // stored in both byte orders with the little-endian half first. That is byte 16 * 2048 +
        // 80 = 32848 of the head.
        uint32_t blocks = read_le32(reinterpret_cast<const uint8_t*>(head.data()) + 16 * 2048 + 80);
        // Growing a file with truncate adds bytes that read as zero and, on file systems with
        // sparse files, take no disk space. The read test further down counts on those zeros.
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(blocks) * 2048), 0);
        return path;
    }

private:
    std::optional<std::string> saved_tz_;
};

// "DIR|NAME.EXT|size|yyyy-mm-dd" per file row, members and .ID entries left
// out, grouped by directory in row order.
std::map<std::string, std::vector<std::string>> catalogue_by_dir(const IndexingTest& t, uint16_t first = 0) {
    std::map<std::string, std::vector<std::string>> out;
    for (uint16_t i = first; i < catalogue.file_total; ++i) {
        const file_entry& e = catalogue.file_table[i];
        if (e.is_member() || e.is_id_entry()) continue;
        char line[128];
        // The date is a packed DOS date: years since 1980 from bit 9 up, month in bits 5 to 8, day
        // in bits 0 to 4. For example 15493 gives 30, 4 and 5, which prints as 2010-04-05. The dot
        // is printed just when there is an extension.
        std::snprintf(line, sizeof line, "%s%s%s|%u|%04d-%02d-%02d", e.name, e.ext[0] ? "." : "", e.ext, e.size,
                      (e.date >> 9) + 1980, (e.date >> 5) & 15, e.date & 31);
        (void)t;
        // A directory gets its key with its first row, so one without listed files is absent from
        // the map. isoinfo_by_dir builds its map the same way, which lets the two be compared
        // whole.
        out[catalogue.subdir_names[e.parent] ? *catalogue.subdir_names[e.parent] : "?"].push_back(line);
    }
    return out;
}

// The same rows from an `isoinfo -l` listing: names as the drive shows them
// (version and trailing dot dropped from plain names, then 8.3 names by the
// host-folder rules in directory order), directories named the same way.
std::map<std::string, std::vector<std::string>> isoinfo_by_dir(const std::string& listing, bool plain) {
    // Three letters a month, so the position divided by 3 is the month counted from 0: "Feb" is
    // found at 3, giving 1, and 1 is added to make it 2.
    static const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    struct Item {
        bool dir;
        std::string name;
        std::string size, date;
    };
    // A vector, not a map, because the order of the listing matters: a directory's DOS path is
    // built from its parent's, so the parent has to come first.
    std::vector<std::pair<std::string, std::vector<Item>>> dirs;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // "d---------   0    0    0     2048 Feb  3 1996 [     24 02]  GAMES "
        std::istringstream f(line);
        std::string perms, links, uid, gid, size, mon, day, year;
        size_t close = line.find("]  ");
        if (line.rfind("Directory listing of ", 0) == 0) {
            // 21 is the length of "Directory listing of ". The rest is the path with its closing
            // slash, "/" for the root, and is the key used in short_of and dos_of.
            dirs.push_back({line.substr(21), {}});
        } else if (close != std::string::npos && !dirs.empty() &&
                   f >> perms >> links >> uid >> gid >> size >> mon >> day >> year) {
            std::string name = line.substr(close + 3);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            // These two go before names are assigned, since the catalogue rows have no counterpart
            // for them.
            if (name == "." || name == "..") continue;
            if (plain) {
                // The version has to go first, because it hides the trailing dot: "NAME.;1"
                // becomes "NAME." and then "NAME".
                if (size_t semi = name.rfind(';'); semi != std::string::npos) name.resize(semi);
                if (!name.empty() && name.back() == '.') name.pop_back();
            }
            int month = static_cast<int>(std::string(months).find(mon) / 3) + 1;
            char date[16];
            std::snprintf(date, sizeof date, "%s-%02d-%02d", year.c_str(), month, std::stoi(day));
            dirs.back().second.push_back({perms[0] == 'd', name, size, date});
        }
    }
    // 8.3 names of every directory's entries, then each host path's DOS path.
    std::map<std::string, std::vector<std::string>> short_of;
    for (auto& [path, items] : dirs) {
        std::vector<std::string> names;
        for (const Item& it : items) names.push_back(it.name);
        // Files and directories of one directory are named together, in listing order, because
        // they share one set of 8.3 names; leaving some out here could change the ~1, ~2 numbers
        // of the others.
        short_of[path] = platform::short_names::assign(names);
    }
    std::map<std::string, std::string> dos_of = {{"/", "Root"}};
    for (auto& [path, items] : dirs) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i].dir) continue;
            // "Root" is how the catalogue names the root, not a path component, so it is replaced
            // by nothing: GAMES in the root becomes "\GAMES", and a DOC below "\UTIL" becomes
            // "\UTIL\DOC".
            std::string parent = dos_of[path] == "Root" ? "" : dos_of[path];
            dos_of[path + items[i].name + "/"] = parent + "\\" + short_of[path][i];
        }
    }
    std::map<std::string, std::vector<std::string>> out;
    for (auto& [path, items] : dirs) {
        for (size_t i = 0; i < items.size(); ++i) {
            // Names that begin with a dot are left out of the rows, though they took part in the
            // 8.3 naming above.
            if (items[i].dir || items[i].name[0] == '.') continue;
            out[dos_of[path]].push_back(short_of[path][i] + "|" + items[i].size + "|" + items[i].date);
        }
    }
    return out;
}

TEST_F(IsoTest, CatalogueEqualsTheToolsListing) {
    struct Case {
        const char* image;
        bool plain;         // names from the plain ISO tree
        const char* label;  // the disk's name
        uint32_t blocks;    // volume space size
    };
    // Labels are compared at their full 11 characters, so the shorter ones are padded with spaces.
    const Case cases[] = {
        {"level1.iso", true, "SHAREWARE_9", 35}, {"joliet.iso", false, "JOLIET DISC", 38},
        {"rock.iso", false, "ROCK_RIDGE ", 69},  {"hidden.iso", false, "HIDDEN     ", 36},
        {"tokyo.iso", true, "TOKYO      ", 27},
    };
    // With 0 here the catalogue would lack hidden files, such as SECRET.TXT in hidden.iso.
    settings.index_hidden = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        // Fresh tables and drives for each image: the checks below expect one disk, in entry 0.
        allocate(3000, 600, 100);
        platform::drives::reset();
        map('A', copy_iso(c.image));
        ASSERT_EQ(index_one(), 0) << transcript();
        ASSERT_EQ(catalogue.disk_total, 1) << transcript();
        const disk_entry& d = catalogue.disk_table[0];
        EXPECT_STREQ(d.name, c.label);
        EXPECT_EQ(d.total_bytes, c.blocks * 2048u);
        EXPECT_EQ(d.free_bytes, 0u);
        // The listing sits beside the image under a longer extension: the last three letters are
        // replaced, so "level1.iso" gives "level1.isoinfo".
        std::string listing =
            read_file(iso_dir() + "/" + std::string(c.image).replace(std::string(c.image).size() - 3, 3, "isoinfo"));
        auto expected = isoinfo_by_dir(listing, c.plain);
        if (std::string(c.image) == "tokyo.iso") {
            // Outside the DOS range: clamped (isoinfo shows them as they are).
            for (std::string& row : expected["Root"]) {
                // The year has 7 bits, so the range ends at 1980 + 127 = 2107. Rows are replaced
                // in place, which keeps the order the comparison needs.
                if (contains(row, "2120-")) row = "FUTURE.TXT|1|2107-12-31";
                if (contains(row, "1975-")) row = "OLD.TXT|1|1980-01-01";
            }
        }
        EXPECT_EQ(catalogue_by_dir(*this), expected);
        // Every directory of the listing is in the catalogue, each once.
        std::vector<std::string> subdirs = subdir_rows();
        // A set drops duplicates, so equal sizes mean that no directory row is repeated.
        std::set<std::string> dirs(subdirs.begin(), subdirs.end());
        EXPECT_EQ(dirs.size(), subdirs.size());
    }
}

TEST_F(IsoTest, NamesTheDriveGives) {
    map('A', copy_iso("rock.iso"));
    ASSERT_EQ(index_one(), 0);
    // Case twins: the one valid as 8.3 first keeps its name.
    EXPECT_EQ(
        catalogue_by_dir(*this)["\\MIXED"],
        (std::vector<std::string>{"README.MD|2|2010-04-05", "README~1.MD|2|2010-04-05", "README~2.MD|2|2010-04-05"}));
    EXPECT_GE(find_file("\\LEVEL1\\LEVEL2\\LEVEL3\\LEVEL4\\LEVEL5\\LEVEL6\\LEVEL7\\LEVEL8", "BOTTOM~1", "TXT"), 0);
    // A path component may be the long name or the 8.3 name, in any case.
    platform::FindData dta;
    EXPECT_EQ(fake.find_first("A:\\Mixed\\readme.MD", 0, dta), 0);
    EXPECT_STREQ(dta.name, "README.MD");
    EXPECT_EQ(fake.find_first("A:\\mixed\\README~2.MD", 0, dta), 0);
    EXPECT_STREQ(dta.name, "README~2.MD");
    int h = fake.file_open("A:\\top level file.txt", platform::OpenMode::read);
    ASSERT_GE(h, 0);
    // Zeroed and longer than the 4 bytes of the file, so the read ends at the end of the file and
    // the buffer is still a terminated string.
    char buf[8] = {};
    EXPECT_EQ(fake.file_read(h, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "top\n");
    fake.file_close(h);
    EXPECT_LT(fake.file_open("A:\\TOPLEV~1.TXT", platform::OpenMode::write), 0);
    // "." and ".." lead every directory but the root.
    ASSERT_EQ(fake.find_first("A:\\MIXED\\*.*", platform::ATTR_DIRECTORY, dta), 0);
    EXPECT_STREQ(dta.name, ".");
    EXPECT_EQ(dta.attr, platform::ATTR_DIRECTORY | platform::ATTR_READONLY);
    ASSERT_EQ(fake.find_first("A:\\*.*", platform::ATTR_DIRECTORY, dta), 0);
    EXPECT_STREQ(dta.name, "LEVEL1");
}

TEST_F(IsoTest, AttributesAndHiddenFiles) {
    map('A', copy_iso("hidden.iso"));
    platform::FindData dta;
    std::vector<std::string> seen;
    for (int rc = fake.find_first("A:\\*.*", platform::ATTR_DIRECTORY | platform::ATTR_HIDDEN, dta); rc == 0;
         rc = fake.find_next(dta))
        seen.push_back(std::string(dta.name) + ":" + std::to_string(dta.attr));
    // The numbers are sums of DOS attribute bits: 17 is directory 16 + read-only 1, 35 is archive
    // 32 + hidden 2 + read-only 1, and 33 is archive + read-only.
    EXPECT_EQ(seen, (std::vector<std::string>{"DIR:17", "SECRET.TXT:35", "SEEN.TXT:33"}));
    settings.index_hidden = 0;
    ASSERT_EQ(index_one(), 0);
    EXPECT_EQ(file_rows(), (std::vector<std::string>{"Root|.ID", "Root|SEEN.TXT", "\\DIR|.ID"}));

    // An associated file (a resource fork) is no file of its own.
    std::string img = read_file(iso_dir() + "/level1.iso");
    // The search starts at sector 23, the root directory of level1.iso, to find the directory
    // record and not an earlier match.
    size_t at = img.find("README.TXT;1", 23 * 2048);
    ASSERT_NE(at, std::string::npos);
    // A directory record has 33 fixed bytes before its name, so at - 33 is its start. Byte 25
    // holds the file flags, and 0x04 is the associated file bit.
    img[at - 33 + 25] = 0x04;
    std::string path = (scratch_dir / "assoc.iso").string();
    std::ofstream(path, std::ios::binary) << img;
    platform::drives::reset();
    map('B', path);
    EXPECT_NE(fake.find_first("B:\\README.TXT", 0, dta), 0);
    EXPECT_EQ(fake.find_first("B:\\AUTOEXEC.BAT", 0, dta), 0);
}

TEST_F(IsoTest, DatesTakeTheirOffsetThenLocalTime) {
    map('A', copy_iso("tokyo.iso"));
    struct Case {
        const char* tz;
        // Packed DOS time: hours from bit 11, minutes from bit 5, seconds halved. 07:08:10 is 7, 8
        // and 5, in all 14597.
        uint16_t time;
    };
    // Recorded 16:08:10 at +09:00, which is 07:08:10 UTC.
    const Case cases[] = {{"UTC", 7 << 11 | 8 << 5 | 5}, {"Asia/Tokyo", 16 << 11 | 8 << 5 | 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        // The zone is set before the image is mapped anew, so the dates are converted under it
        // whether the drive does that on mapping or on searching.
        set_tz(c.tz);
        platform::drives::reset();
        map('A', copy_iso("tokyo.iso"));
        platform::FindData dta;
        ASSERT_EQ(fake.find_first("A:\\NOON.TXT", 0, dta), 0);
        EXPECT_EQ(dta.date, packed_date(2020, 5, 6));
        EXPECT_EQ(dta.time, c.time);
    }
    set_tz("UTC");
    platform::FindData dta;
    ASSERT_EQ(fake.find_first("A:\\FUTURE.TXT", 0, dta), 0);
    EXPECT_EQ(dta.date, packed_date(2107, 12, 31));
    // A clamped date takes the last time DOS can hold on that day, 23:59:58, since 29 stands for
    // 58 seconds.
    EXPECT_EQ(dta.time, 23 << 11 | 59 << 5 | 29);
}

TEST_F(IsoTest, MultiExtentFileSumsItsSizes) {
    map('A', big_image());
    ASSERT_EQ(index_one(), 0);
    // xorriso: huge.bin 5368709120 bytes, small.txt 6.
    std::string listing = read_file(iso_dir() + "/big.find");
    EXPECT_TRUE(contains(listing, " 5368709120 ") && contains(listing, "/huge.bin"));
    // The catalogue's size has 32 bits, so 5368709120 is held at the maximum, 4294967295, and does
    // not wrap round to 1073741824.
    EXPECT_EQ(catalogue_by_dir(*this)["Root"],
              (std::vector<std::string>{"HUGE.BIN|4294967295|2015-06-07", "SMALL.TXT|6|2015-06-07"}));
    // Opened, it has its whole size and reads across the extents.
    int h = fake.file_open("A:\\HUGE.BIN", platform::OpenMode::read);
    ASSERT_GE(h, 0);
    EXPECT_EQ(fake.file_size(h), int64_t{5} << 30);
    // An extent's length is a 32-bit byte count, and 0xFFFFF800 is the most it can hold in whole
    // 2048-byte blocks. Reading 4096 bytes from 4 before that point takes 4 from the first extent
    // and 4092 from the next.
    EXPECT_EQ(fake.file_seek(h, 0xFFFFF800 - 4, platform::Whence::set), 0xFFFFF800 - 4);
    char buf[4096];
    // Filled with ones first, so the zeros counted below must have come from the read.
    std::memset(buf, 1, sizeof buf);
    EXPECT_EQ(fake.file_read(h, buf, sizeof buf), 4096);
    EXPECT_EQ(std::count(buf, buf + sizeof buf, 0), 4096);
    fake.file_close(h);
}

TEST_F(IsoTest, ArchivesInsideAreRead) {
    settings.reader_flags[READER_ZIP] = 1;
    map('A', copy_iso("level1.iso"));
    ASSERT_EQ(index_one(), 0);
    std::vector<std::string> rows = file_rows();
    auto at = std::find(rows.begin(), rows.end(), "\\GAMES|GAMES.ZIP");
    ASSERT_NE(at, rows.end());
    // The two member rows follow their archive's row directly; this stops the test before at[1]
    // and at[2] could pass the end.
    ASSERT_GE(rows.end() - at, 3);
    EXPECT_EQ(at[1], "  GAMES.ZIP>GAME1.TXT");
    EXPECT_EQ(at[2], "  GAMES.ZIP>GAME2.TXT");
}

TEST_F(IsoTest, ChangerMixesIsoAndFatImages) {
    fs::create_directory(scratch_dir / "shelf");
    fs::copy_file(disks_dir() + "/tree.img", scratch_dir / "shelf/a.img");
    fs::copy_file(iso_dir() + "/level1.iso", scratch_dir / "shelf/b.iso");
    fs::copy_file(disks_dir() + "/carry_v1.img", scratch_dir / "shelf/c.img");
    fs::copy_file(iso_dir() + "/joliet.iso", scratch_dir / "shelf/d.iso");
    // The letters a to d in the file names give the order in which the changer offers the images,
    // and so the order of the catalogue entries checked below.
    map('A', (scratch_dir / "shelf/*").string());
    // One space for each of the four disks and one for the fifth try, then n to decline the retry.
    fake.push_keys("     n");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);  // the fifth disk: drive not ready, not retried
    ASSERT_EQ(catalogue.disk_total, 4) << transcript();
    EXPECT_STREQ(catalogue.disk_table[0].name, "TREEDISK   ");
    EXPECT_STREQ(catalogue.disk_table[1].name, "SHAREWARE_9");
    EXPECT_STREQ(catalogue.disk_table[3].name, "JOLIET DISC");
    EXPECT_TRUE(contains(transcript(), "Error reading drive A:, is disk properly inserted?"));
}

TEST_F(IsoTest, LabelCannotBeWritten) {
    // L at the unlabeled-disk question says so and asks again; E still works.
    struct Case {
        bool folder;
        const char* message;
    };
    const Case cases[] = {{true, "A folder cannot take a volume label"},
                          {false, "A CD-ROM image cannot take a volume label"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        allocate(3000, 600, 100);
        platform::drives::reset();
        if (c.folder) {
            fs::create_directories(scratch_dir / "folder");
            map('A', (scratch_dir / "folder").string());
        } else {
            map('A', copy_iso("nolabel.iso"));
        }
        // A space starts the disk, L brings the message and k acknowledges it; then E with "mine"
        // and Enter names the disk, and x ends the run.
        fake.push_keys(
            " Lk"
            "Emine\r"
            "x");
        EXPECT_EQ(diskadd(DISKADD_INDEX), 0);
        std::string out = transcript();
        size_t msg = out.find(c.message);
        ASSERT_NE(msg, std::string::npos) << out;
        // Searched from the message on, because the same prompt was already shown before L was
        // pressed.
        EXPECT_TRUE(contains(out.substr(msg), "Enter option L,E,D,ENTER: ")) << out;
        ASSERT_EQ(catalogue.disk_total, 1);
        EXPECT_STREQ(catalogue.disk_table[0].name, "MINE       ");
        // "Label disk" says so too, without asking for a name.
        settings.label_drive = settings.index_drive_1;
        fake.push_keys("k");
        label_disk();
        EXPECT_TRUE(contains(transcript(), c.message));
        // The single k was taken by the message.
        EXPECT_EQ(fake.keys_pending(), 0u);
    }
}

// Damaged copies of level1.iso: each ends with a disk error or an empty
// directory, never a hang, a crash or a read past the end.
TEST_F(IsoTest, DamagedImages) {
    const std::string good = read_file(iso_dir() + "/level1.iso");
    // The directory record named `name` in the directory at `lsn`.
    auto record = [&](std::string& img, uint32_t lsn, const std::string& name) -> uint8_t* {
        size_t at = img.find(name, lsn * 2048);
        EXPECT_NE(at, std::string::npos);
        // The name begins at byte 33 of its record. The pointer goes into img, so it is valid
        // until the string is resized or reassigned.
        return reinterpret_cast<uint8_t*>(&img[at - 33]);
    };
    // ISO 9660 stores such numbers twice, little-endian and then big-endian. 0x7FFFFF00 becomes 00
    // FF FF 7F 7F FF FF 00. Both halves are changed so that they agree.
    auto both32 = [](uint8_t* p, uint32_t v) {
        write_le32(p, v);
        p[4] = static_cast<uint8_t>(v >> 24);
        p[5] = static_cast<uint8_t>(v >> 16);
        p[6] = static_cast<uint8_t>(v >> 8);
        p[7] = static_cast<uint8_t>(v);
    };
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* shows;  // in the transcript
        int disks;          // committed
    };
    // In a directory record, byte 0 is the record's length, bytes 2 to 9 the extent's sector and
    // byte 32 the length of the name. So 20 is less than the 33 fixed bytes, and a name of 200
    // runs past its record. Sector 23 is the root, which makes GAMES point back to its own parent.
    // Cutting to 24 sectors keeps the root directory but not the directories at 25 and 26; cutting
    // to 18 loses the root as well.
    const Case cases[] = {
        {"directory extent past the end", [&](std::string& s) { both32(record(s, 23, "UTIL") + 2, 0x7FFFFF00); },
         "Sector not found error reading disk.", 1},
        {"directory is its own ancestor", [&](std::string& s) { both32(record(s, 23, "GAMES") + 2, 23); },
         "No files found in A:\\GAMES\\*.*", 1},
        {"directory record too short", [&](std::string& s) { record(s, 25, "TOOL.EXE")[0] = 20; },
         "Sector not found error reading disk.", 1},
        {"name longer than its record", [&](std::string& s) { record(s, 25, "TOOL.EXE")[32] = 200; },
         "Sector not found error reading disk.", 1},
        {"zero-length record first", [&](std::string& s) { s[26 * 2048] = 0; }, "No files found in A:\\UTIL\\DOC\\*.*",
         1},
        {"path tables zeroed",
         [&](std::string& s) {
             // The volume name comes from the volume descriptor, so it has to show even with these
             // tables blank.
             for (uint32_t lsn : {19u, 21u}) std::memset(&s[lsn * 2048], 0, 2048);
         },
         "Volume name: SHAREWARE_9", 1},
        {"truncated", [&](std::string& s) { s.resize(24 * 2048); }, "Sector not found error reading disk.", 1},
        {"descriptors only", [&](std::string& s) { s.resize(18 * 2048); }, "Sector not found error reading disk.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        allocate(3000, 600, 100);
        platform::drives::reset();
        // Each case damages its own copy, so the damage does not add up from case to case.
        std::string img = good;
        c.damage(img);
        std::string path = (scratch_dir / "bad.iso").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << img;
        map('A', path);
        // More x keys than a case may need, so that no prompt is left waiting; the loop at the end
        // takes the unused ones, which would otherwise answer the next case.
        fake.push_keys(" xxxx");
        diskadd(DISKADD_INDEX);
        std::string out = transcript();
        EXPECT_TRUE(contains(out, c.shows)) << out;
        EXPECT_EQ(catalogue.disk_total, static_cast<uint32_t>(c.disks)) << out;
        while (fake.keys_pending() > 0) fake.con_in_wait();
    }
}

}  // namespace
}  // namespace tal::test
