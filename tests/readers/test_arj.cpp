/*
 * Checks the ARJ reader, arjadd, by running it on fixtures, patched copies and missing files, then
 * comparing the catalogue rows, the archive comment, the return value and the messages on screen.
 * Tests share global state (catalogue, settings, stop_flag, fake platform), so one that runs the
 * reader several times rebuilds the catalogue and clears the screen between runs. Byte patches are
 * placed by walking the header chain of a sound fixture rather than by fixed file positions. The
 * process time zone is UTC during each test and is put back afterwards.
 */
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "test_lzh_support.h"

namespace tal::test {
namespace {

// Starts with a blank because it follows the archive's path in the message; searched for alone, it
// matches whichever file was read.
const char* const kArjCorrupt = " is corrupted or not an ARJ archive";

// Rows as "arj v" lists them (fixtures/archives/arj/LISTING.txt).
struct ArjCase {
    const char* file;
    std::vector<MemberRow> rows;
    const char* archive_comment;
};

// Each volume lists only its own part of a split member: BIG1.BIN is 49201 bytes in MULTI.ARJ and
// 10799 in MULTI.A01, 60000 together. MIXED CA.LON shows a name held to eight characters and an
// extension to three.
const std::vector<ArjCase>& arj_cases() {
    static const std::vector<ArjCase> cases = {
        {"PATHS.ARJ",
         {{"README", "TXT", 9, 2001, 2, 3, 4, 5, 6, ""},
          {"TOP", "DAT", 9, 1990, 7, 8, 9, 10, 12, ""},
          {"MAIN", "C", 29, 1985, 1, 1, 0, 0, 0, ""},
          {"MIXED CA", "LON", 5, 2015, 5, 5, 5, 5, 4, ""}},
         ""},
        {"COMMENTS.ARJ",
         {{"README", "TXT", 9, 2001, 2, 3, 4, 5, 6, ""},
          {"TOP", "DAT", 9, 1990, 7, 8, 9, 10, 12, "Member comment  with  two lines"}},
         "Archive comment  second line"},
        {"MULTI.ARJ",
         {{"TOP", "DAT", 9, 1990, 7, 8, 9, 10, 12, ""}, {"BIG1", "BIN", 49201, 2003, 3, 3, 3, 3, 2, ""}},
         ""},
        {"MULTI.A01",
         {{"BIG1", "BIN", 10799, 2003, 3, 3, 3, 3, 2, ""}, {"BIG2", "BIN", 38410, 2004, 4, 4, 4, 4, 4, ""}},
         ""},
        {"MULTI.A02", {{"BIG2", "BIN", 11590, 2004, 4, 4, 4, 4, 4, ""}}, ""},
    };
    return cases;
}

class ArjReader : public ArchiveReaderTest {
protected:
    // Unix time stamps are shown in local time; the listings were made in UTC.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied into a string because setenv may invalidate the pointer from getenv; nullopt
        // keeps an unset TZ apart from an empty one.
        saved_tz = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ.
        tzset();
        ArchiveReaderTest::SetUp();
    }
    void TearDown() override {
        ArchiveReaderTest::TearDown();
        if (saved_tz) {
            setenv("TZ", saved_tz->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::optional<std::string> saved_tz;

    // Gives the next run an empty catalogue and screen, so rows and messages of an earlier run
    // can't satisfy or spoil its checks. Settings are left alone, so callers set them themselves.
    void fresh() {
        reset_catalogue();
        ASSERT_TRUE(allocate_catalogue());
        make_root();
        scr_clear(true);
        stop_flag = false;
    }
};

TEST_F(ArjReader, FixturesListLikeArj) {
    for (const ArjCase& c : arj_cases()) {
        for (bool comments : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (comments ? " with comments" : ""));
            fresh();
            settings.extract_comments = comments;
            EXPECT_EQ(run(arjadd, "T:\\ARJ\\*.*", c.file), 0);
            std::vector<MemberRow> want = c.rows;
            // With comments off the same rows must come back without their text, and value_or lets
            // an absent archive comment count as empty.
            if (!comments) {
                for (MemberRow& r : want) r.comment.clear();
            }
            EXPECT_EQ(members(), want);
            EXPECT_EQ(catalogue.file_table[archive].comment.value_or(""), comments ? c.archive_comment : "");
            EXPECT_FALSE(shown(kArjCorrupt)) << screen();
        }
    }
}

// The last argument, 2, selects comments only: the archive's two members must not be added.
TEST_F(ArjReader, OnlyCommentsStoresTheArchiveCommentAlone) {
    settings.extract_comments = 1;
    EXPECT_EQ(run(arjadd, "T:\\ARJ\\*.*", "COMMENTS.ARJ", 2), 0);
    EXPECT_TRUE(members().empty());
    EXPECT_EQ(catalogue.file_table[archive].comment.value_or(""), "Archive comment  second line");
}

// The return value tells the cases apart: 0 for a name left alone, 1 for a file that could not be
// opened. A volume needs two digits after the A, so A1, A1X and AX1 are passed over while A07 is
// tried.
TEST_F(ArjReader, ExtensionsOtherThanArjOrVolumesAreLeftAlone) {
    // Neither file exists: only a reader that tries to open one says so.
    for (const char* name : {"NAME.ASM", "NAME.ARC", "NAME.A1", "NAME.A1X", "NAME.AX1"}) {
        SCOPED_TRACE(name);
        fresh();
        EXPECT_EQ(run(arjadd, "U:\\*.*", name), 0);
        EXPECT_FALSE(shown("Unable to open")) << screen();
    }
    fresh();
    EXPECT_EQ(run(arjadd, "U:\\*.*", "NAME.A07"), 1);
    EXPECT_TRUE(shown("Unable to open U:\\NAME.A07")) << screen();
    fresh();
    EXPECT_EQ(run_bytes(arjadd, fixture("arj/PATHS.ARJ"), "NAME.A07"), 0);
    EXPECT_EQ(members().size(), 4u);
}

// Where the headers of an archive start, by following its chain.
std::vector<size_t> header_offsets(const std::vector<uint8_t>& a) {
    std::vector<size_t> at;
    size_t pos = 0;
    bool main = true;
    // Four bytes must remain for the id and the size, both low byte first.
    while (pos + 4 <= a.size() && a[pos] == 0x60 && a[pos + 1] == 0xEA) {
        at.push_back(pos);
        size_t size = a[pos + 2] | (a[pos + 3] << 8);
        // A size of 0 marks the end header, whose offset has already been recorded, so it counts
        // in the result.
        if (size == 0) break;
        size_t data = 0;
        // Only member headers are followed by data; its length is at offset 12 of the basic
        // header. The top byte is widened first, since shifting it as an int could reach the sign
        // bit.
        if (!main) data = a[pos + 16] | (a[pos + 17] << 8) | (a[pos + 18] << 16) | (size_t{a[pos + 19]} << 24);
        // Id and size, basic header, its CRC, an extended header length of 0, then data: size 40
        // with 9 data bytes moves on 59.
        pos += 4 + size + 4 + 2 + data;  // no extended headers in the fixtures
        main = false;
    }
    return at;
}

TEST_F(ArjReader, DamagedHeadersAreCorruptAndKeepWhatWasRead) {
    const std::vector<uint8_t> good = fixture("arj/PATHS.ARJ");
    const std::vector<size_t> at = header_offsets(good);
    ASSERT_EQ(at.size(), 6u);  // main, four members, end
    const size_t kFirstLocal = at[1];
    const size_t second = at[2];
    const size_t first_size = good[kFirstLocal + 2] | (good[kFirstLocal + 3] << 8);
    // Offsets add 4 to pass the id and size. A member counts in rows once its own header has been
    // read, so damage to its data length or extended header still leaves 1.
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        size_t rows;
    };
    const Case cases[] = {
        {"wrong id at the start", 0, {0x61}, 0},
        {"wrong id of the second header", second + 1, {0xEB}, 1},
        {"first_hdr_size 0", second + 4, {0}, 1},
        {"first_hdr_size 1", second + 4, {1}, 1},
        {"first_hdr_size beyond the basic header", second + 4, {200}, 1},
        // Compressed data that would run backwards with a signed skip.
        {"data length 0xFFFFFF00", kFirstLocal + 4 + 12, {0x00, 0xFF, 0xFF, 0xFF}, 1},
        {"data length 0xFFFFFFFF", kFirstLocal + 4 + 12, {0xFF, 0xFF, 0xFF, 0xFF}, 1},
        {"extended header of 65535 bytes", kFirstLocal + 4 + first_size + 4, {0xFF, 0xFF}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        std::vector<uint8_t> bytes = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
        EXPECT_EQ(run_bytes(arjadd, bytes, "BAD.ARJ"), 0);
        EXPECT_EQ(members().size(), c.rows);
        EXPECT_TRUE(shown(std::string("U:\\BAD.ARJ") + kArjCorrupt)) << screen();
    }
    // Cut inside the third member's name: the name ends at the end of the file.
    for (size_t cut : {good.size() - 2, second + 4 + 46 + 3, second + 20, size_t{3}}) {
        SCOPED_TRACE(cut);
        fresh();
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_EQ(run_bytes(arjadd, bytes, "CUT.ARJ"), 0);
        EXPECT_TRUE(shown(kArjCorrupt)) << screen();
    }
}

// Archives made on DOS carry packed DOS dates; only Unix and NeXT hosts
// store a Unix time stamp in the same place.
TEST_F(ArjReader, DosHostsKeepPackedDates) {
    std::vector<uint8_t> bytes = fixture("arj/PATHS.ARJ");
    const std::vector<size_t> at = header_offsets(bytes);
    ASSERT_EQ(at.size(), 6u);
    // Past the id and size of the first member's header; offset 3 is the host system and 8 to 11
    // the time stamp, time before date, low byte first.
    const size_t basic = at[1] + 4;
    ASSERT_EQ(bytes[basic + 3], 2);  // made on Unix
    bytes[basic + 3] = 0;            // MS-DOS
    const uint16_t time = packed_time(13, 14, 16), date = packed_date(1992, 11, 30);
    bytes[basic + 8] = static_cast<uint8_t>(time);
    bytes[basic + 9] = static_cast<uint8_t>(time >> 8);
    bytes[basic + 10] = static_cast<uint8_t>(date);
    bytes[basic + 11] = static_cast<uint8_t>(date >> 8);
    EXPECT_EQ(run_bytes(arjadd, bytes, "DOS.ARJ"), 0);
    std::vector<MemberRow> rows = members();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (MemberRow{"README", "TXT", 9, 1992, 11, 30, 13, 14, 16, ""}));
    // The second member still says Unix, so its stamp must be converted as before: the host is
    // judged per member.
    EXPECT_EQ(rows[1], (MemberRow{"TOP", "DAT", 9, 1990, 7, 8, 9, 10, 12, ""}));
}

TEST_F(ArjReader, LowMemoryAndFullTableEndTheArchive) {
    fake.set_free_memory(100);
    // The key answers the pause after the message.
    fake.push_keys(" ");
    EXPECT_EQ(run(arjadd, "T:\\ARJ\\*.*", "PATHS.ARJ"), 0);
    EXPECT_EQ(members().size(), 1u);
    EXPECT_TRUE(shown("Almost out of memory, directory partially processed")) << screen();
    // Lifts the memory limit so that only the table size can end the second run.
    fake.set_free_memory(0x7FFFFFFF);

    reset_catalogue();
    // Set before allocating, which sizes the table: three entries leave room for one member.
    settings.max_files = 3;
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    scr_clear(true);
    fake.push_keys(" ");
    EXPECT_EQ(run(arjadd, "T:\\ARJ\\*.*", "PATHS.ARJ"), 0);
    EXPECT_EQ(members().size(), 1u);
    EXPECT_TRUE(stop_flag);
    EXPECT_TRUE(shown("Reached limit of 3 files")) << screen();
}

TEST_F(ArjReader, CorruptedFixturesEndQuickly) {
    // With comments on, damage can reach the comment handling too.
    settings.extract_comments = 1;
    for (const char* f : {"PATHS.ARJ", "COMMENTS.ARJ", "MULTI.ARJ", "MULTI.A01", "MULTI.A02"}) {
        corrupt_runs(arjadd, std::string("arj/") + f, 150);
    }
}

}  // namespace
}  // namespace tal::test
