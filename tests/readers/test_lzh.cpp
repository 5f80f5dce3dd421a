// LZH reader: the fixtures of tests/fixtures/archives/lzh (made by jlha,
// listed by lhasa, bsdtar and lsar in LISTING.txt) and damaged headers.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tests/readers/test_lzh_support.h"

namespace tal::test {
namespace {

class LzhTest : public ArchiveReaderTest {};

const MemberRow kReadme{"README", "TXT", 12, 1994, 6, 15, 13, 45, 32, ""};
const MemberRow kTool{"TOOL", "EXE", 5000, 2001, 2, 3, 4, 5, 6, ""};
const MemberRow kNumbers{"NUMBERS", "DAT", 8893, 1988, 11, 20, 23, 59, 58, ""};

struct LzhCase {
    const char* file;
    std::vector<MemberRow> rows;
    bool corrupt;
};

// Rows as lsar -l and lhasa -v list them (BIN/tool.exe keeps only its
// name; the level-2 member of 1979 is raised to 1 January 1980).
const LzhCase kCases[] = {
    {"L0.LZH", {kReadme, kTool, kNumbers}, false},
    {"L1.LZH", {kReadme, kTool, kNumbers}, false},
    {"L2.LZH", {kReadme, kTool, kNumbers}, false},
    {"OLD2.LZH", {{"OLD", "DAT", 8893, 1980, 1, 1, 0, 0, 0, ""}, kReadme}, false},
    // A level-2 header of 359 bytes: the whole 16-bit length is skipped.
    {"LONG2.LZH", {kReadme, {"DEEPFILE", "TXT", 5, 2010, 7, 8, 9, 10, 12, ""}}, false},
    // Bytes above 0x7F are kept; only a..z are upper-cased.
    {"HIGH1.LZH", {{"CAF\xE9", "TXT", 1, 2020, 1, 2, 3, 4, 6, ""}}, false},
    // No closing 0 byte: every member recorded, then the archive is corrupt.
    {"NOEND.LZH", {kReadme, kTool, kNumbers}, true},
};

TEST_F(LzhTest, FixturesGiveTheListersRows) {
    for (const LzhCase& c : kCases) {
        SetUp();
        SCOPED_TRACE(c.file);
        EXPECT_EQ(run(lzhadd, "T:\\LZH\\*.*", c.file), 0);
        EXPECT_EQ(members(), c.rows);
        EXPECT_EQ(shown(std::string("T:\\LZH\\") + c.file + " is corrupted or not an LZH archive"), c.corrupt);
        EXPECT_FALSE(stop_flag);
        TearDown();
    }
}

// Level-2 headers keep UTC seconds: the rows stay where the listers put
// them whatever the host's time zone.
TEST_F(LzhTest, LevelTwoStampsAreUtc) {
    const char* zone = std::getenv("TZ");
    const std::string saved = zone != nullptr ? zone : "";
    setenv("TZ", "XST-5", 1);  // five hours east of UTC
    tzset();
    EXPECT_EQ(run(lzhadd, "T:\\LZH\\*.*", "L2.LZH"), 0);
    if (zone != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_EQ(members(), (std::vector<MemberRow>{kReadme, kTool, kNumbers}));
}

TEST_F(LzhTest, UnopenableFileAnswersOne) {
    EXPECT_EQ(run(lzhadd, "T:\\LZH\\*.*", "NONE.LZH"), 1);
    EXPECT_TRUE(shown("Unable to open T:\\LZH\\NONE.LZH"));
    EXPECT_TRUE(members().empty());
}

std::vector<uint8_t> with(std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> patch) {
    for (size_t i = 0; i < patch.size(); ++i) bytes[at + i] = patch[i];
    return bytes;
}

TEST_F(LzhTest, DamagedHeadersEndTheArchive) {
    const std::vector<uint8_t> l1 = fixture("lzh/L1.LZH");
    const std::vector<uint8_t> l2 = fixture("lzh/L2.LZH");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t rows;
        const char* message;
    } cases[] = {
        {"empty file", {}, 0, "is corrupted"},
        {"cut inside the first header", std::vector<uint8_t>(l1.begin(), l1.begin() + 15), 0, "is corrupted"},
        {"cut inside the name", std::vector<uint8_t>(l1.begin(), l1.begin() + 26), 0, "is corrupted"},
        {"name length 0", with(l1, 21, {0}), 0, "is corrupted"},
        {"header level 3", with(l1, 20, {3}), 0, "header format not recognized or not an LZH archive"},
        // The first member claims 0xFFFFFFFF compressed bytes: recorded, and
        // the next header lies beyond the end of the file.
        {"huge compressed size", with(l1, 7, {0xFF, 0xFF, 0xFF, 0xFF}), 1, "is corrupted"},
        {"level-2 name header shorter than 3", with(l2, 24, {2, 0}), 0, "is corrupted"},
        {"level-2 extended header beyond the header", with(l2, 24, {0x03, 0x01}), 0, "is corrupted"},
    };
    for (Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_bytes(lzhadd, c.bytes, "BAD.LZH"), 0);
        EXPECT_EQ(members().size(), c.rows);
        EXPECT_TRUE(shown(std::string("U:\\BAD.LZH ") + c.message)) << screen();
        TearDown();
    }
}

// A level-2 header whose length is 1 moves the walk one byte at a time;
// it must still end, as corrupt, without a limit being reached.
TEST_F(LzhTest, TinyLevelTwoHeaderLengthStillEnds) {
    std::vector<uint8_t> bytes = fixture("lzh/L2.LZH");
    bytes = with(bytes, 0, {1, 0});
    bytes = with(bytes, 7, {0, 0, 0, 0});
    EXPECT_EQ(run_bytes(lzhadd, bytes, "TINY.LZH"), 0);
    EXPECT_TRUE(shown("U:\\TINY.LZH is corrupted or not an LZH archive"));
    EXPECT_FALSE(stop_flag);
}

// A chain of 0-length level-2 headers with the low byte giving a backward
// skip under an 8-bit reading: with the 16-bit length each step moves on.
TEST_F(LzhTest, LevelTwoChainAlwaysMovesForward) {
    std::vector<uint8_t> bytes;
    for (int k = 0; k < 3; ++k) {
        // Header of 0x0120 bytes: low byte 0x20 is less than 27 + name.
        std::vector<uint8_t> h(0x120, 0);
        h[0] = 0x20;
        h[1] = 0x01;
        std::memcpy(&h[2], "-lh0-", 5);
        h[11] = 7;                                               // uncompressed size
        h[15] = 0x00, h[16] = 0x2f, h[17] = 0x4d, h[18] = 0x2f;  // 1995-01-01 (about)
        h[20] = 2;
        h[24] = 3 + 5;  // name header: length, type 1, "A.TXT"
        h[26] = 1;
        std::memcpy(&h[27], "A.TXT", 5);
        bytes.insert(bytes.end(), h.begin(), h.end());
    }
    bytes.push_back(0);
    EXPECT_EQ(run_bytes(lzhadd, bytes, "CHAIN.LZH"), 0);
    std::vector<MemberRow> rows = members();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "A");
    EXPECT_EQ(rows[2].size, 7u);
    EXPECT_FALSE(shown("corrupted"));
}

// A disk fault while reading fails the read: reported as corrupt, the
// critical-error handler has seen the code.
int last_crit = -1;
int record_crit(int code) {
    last_crit = code;
    return 3;
}

TEST_F(LzhTest, ReadFaultIsReportedAsCorrupt) {
    fake.set_crit_handler(record_crit);
    last_crit = -1;
    fake.inject_crit(platform::fake_call::file_read, 0x0B, 100);
    EXPECT_EQ(run(lzhadd, "T:\\LZH\\*.*", "L0.LZH"), 0);
    EXPECT_TRUE(members().empty());
    EXPECT_TRUE(shown("T:\\LZH\\L0.LZH is corrupted or not an LZH archive"));
    EXPECT_EQ(last_crit, 0x0B);
}

TEST_F(LzhTest, FullTableStopsAfterTheLimitMessage) {
    settings.max_files = 3;  // Root archive entry + 1 member + work slot
    reset_catalogue();
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    fake.push_keys(" ");
    EXPECT_EQ(run(lzhadd, "T:\\LZH\\*.*", "L0.LZH"), 0);
    EXPECT_EQ(members(), (std::vector<MemberRow>{kReadme}));
    EXPECT_TRUE(shown("Reached limit of 3 files"));
    EXPECT_TRUE(stop_flag);
}

TEST_F(LzhTest, RandomDamageEndsQuickly) {
    for (const char* f : {"lzh/L0.LZH", "lzh/L1.LZH", "lzh/L2.LZH", "lzh/LONG2.LZH", "lzh/HIGH1.LZH"})
        corrupt_runs(lzhadd, f, 150);
}

}  // namespace
}  // namespace tal::test
