// LBR reader: the generated fixtures of tests/fixtures/archives/lbr, the
// real CP/M library CRLZH20.LBR against its lsar listing, day numbers, the
// text-date variant, damaged directories.
#include <cstring>
#include <sstream>

#include "tests/readers/test_lzh_support.h"
#include "tests/support/real_fixtures.h"

namespace tal::test {
namespace {

class LbrTest : public ArchiveReaderTest {};

// One 32-byte directory entry.
std::vector<uint8_t> lbr_entry(uint8_t status, const char* name, const char* ext, uint16_t pos, uint16_t len,
                               uint16_t day = 0, uint16_t time = 0, uint8_t pad = 0) {
    std::vector<uint8_t> e(32, 0);
    e[0] = status;
    std::memset(&e[1], ' ', 11);
    std::memcpy(&e[1], name, std::strlen(name));
    std::memcpy(&e[9], ext, std::strlen(ext));
    e[12] = pos & 0xFF, e[13] = pos >> 8, e[14] = len & 0xFF, e[15] = len >> 8;
    e[18] = day & 0xFF, e[19] = day >> 8, e[22] = time & 0xFF, e[23] = time >> 8;
    e[26] = pad;
    return e;
}

// Rows lsar lists (README.TXT 360, TOOL.COM 512, lower.c 100, NUMBERS 284),
// minus AFTER.END, which lies behind the empty entry that ends the
// directory, and with CP/M day numbers counted from day 1 = 1 January 1978:
// lsar prints every LBR date 365 days later (1993-02-28 for day 5173).
const std::vector<MemberRow> kBasic = {
    {"README", "TXT", 360, 1992, 2, 29, 13, 45, 32, ""},
    {"TOOL", "COM", 512, 1980, 1, 1, 0, 0, 0, ""},
    {"lower", "c", 100, 1980, 1, 1, 23, 59, 58, ""},
    {"NUMBERS", "", 284, 2005, 5, 18, 12, 30, 0, ""},
};

TEST_F(LbrTest, UsualFormGivesTheListersRows) {
    EXPECT_EQ(run(lbradd, "T:\\LBR\\*.*", "BASIC.LBR"), 0);
    EXPECT_EQ(members(), kBasic);
    EXPECT_FALSE(shown("not a valid"));
    EXPECT_FALSE(shown("Error reading"));
}

// No lister knows this variant (lsar refuses it); the rows follow from the
// text in each entry. The pad count overlays the text (':' = 58 bytes).
TEST_F(LbrTest, TextDateVariant) {
    EXPECT_EQ(run(lbradd, "T:\\LBR\\*.*", "TEXTDATE.LBR"), 0);
    EXPECT_EQ(members(), (std::vector<MemberRow>{{"NOTES", "TXT", 256 - 58, 1994, 6, 15, 13, 45, 32, ""},
                                                 {"OLD", "DAT", 128 - 58, 1989, 12, 31, 23, 59, 58, ""}}));
}

TEST_F(LbrTest, RealCpmLibraryMatchesItsListing) {
    const std::filesystem::path real = test::real_fixtures();
    if (const std::string missing = test::missing_real_fixture("CRLZH20.LBR"); !missing.empty())
        GTEST_SKIP() << missing;
    ASSERT_EQ(platform::drives::map_drive('R', real.string()), "");
    EXPECT_EQ(run(lbradd, "R:\\*.*", "CRLZH20.LBR"), 0);
    // Each listing row: "  N. -----  SIZE  RATIO  MODE  DATE  NAME.EXT";
    // the library carries no dates (day 0) and no pad counts.
    std::ifstream listing(real / "listings" / "CRLZH20.LBR.lsar.txt");
    std::vector<MemberRow> expected;
    std::string line;
    while (std::getline(listing, line)) {
        std::istringstream in(line);
        std::string index, flags, ratio, mode, date, name;
        uint32_t size = 0;
        if (!(in >> index) || index.back() != '.' || !(in >> flags >> size >> ratio >> mode >> date >> name)) continue;
        const size_t dot = name.find('.');
        expected.push_back(
            {name.substr(0, dot), dot == std::string::npos ? "" : name.substr(dot + 1), size, 1980, 1, 1, 0, 0, 0, ""});
    }
    ASSERT_EQ(expected.size(), 30u);
    EXPECT_EQ(members(), expected);
}

TEST_F(LbrTest, DayNumbers) {
    std::vector<uint8_t> lib = lbr_entry(0, "", "", 0, 1);
    const uint16_t days[] = {730, 731, 732, 5173, 5174, 65535};
    for (uint16_t d : days) {
        auto e = lbr_entry(0, "D", "", 1, 1, d, 0, 0);
        lib.insert(lib.end(), e.begin(), e.end());
    }
    EXPECT_EQ(run_bytes(lbradd, lib, "DAYS.LBR"), 0);
    std::vector<MemberRow> rows = members();
    ASSERT_EQ(rows.size(), 3u);  // one sector holds 4 entries, the first is the directory
    EXPECT_EQ((std::vector<int>{rows[0].year, rows[0].month, rows[0].day}), (std::vector<int>{1980, 1, 1}));
    EXPECT_EQ((std::vector<int>{rows[1].year, rows[1].month, rows[1].day}), (std::vector<int>{1980, 1, 1}));
    EXPECT_EQ((std::vector<int>{rows[2].year, rows[2].month, rows[2].day}), (std::vector<int>{1980, 1, 2}));

    SetUp();
    lib = lbr_entry(0, "", "", 0, 1);
    for (uint16_t d : {uint16_t{5173}, uint16_t{5174}, uint16_t{65535}}) {
        auto e = lbr_entry(0, "D", "", 1, 1, d, 0, 0);
        lib.insert(lib.end(), e.begin(), e.end());
    }
    EXPECT_EQ(run_bytes(lbradd, lib, "DAYS.LBR"), 0);
    rows = members();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ((std::vector<int>{rows[0].year, rows[0].month, rows[0].day}), (std::vector<int>{1992, 2, 29}));
    EXPECT_EQ((std::vector<int>{rows[1].year, rows[1].month, rows[1].day}), (std::vector<int>{1992, 3, 1}));
    // Past what a DOS date holds: the last day it can, not a wrapped year.
    EXPECT_EQ((std::vector<int>{rows[2].year, rows[2].month, rows[2].day}), (std::vector<int>{2107, 12, 31}));
}

TEST_F(LbrTest, SizeIsSectorsLessThePadCount) {
    std::vector<uint8_t> lib = lbr_entry(0, "", "", 0, 1);
    for (auto e : {lbr_entry(0, "A", "", 1, 3, 0, 0, 100), lbr_entry(0, "B", "", 4, 0, 0, 0, 5)})
        lib.insert(lib.end(), e.begin(), e.end());
    EXPECT_EQ(run_bytes(lbradd, lib, "PAD.LBR"), 0);
    std::vector<MemberRow> rows = members();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size, 284u);
    EXPECT_EQ(rows[1].size, 0u);  // a pad count beyond the member does not wrap
}

TEST_F(LbrTest, InvalidFirstEntry) {
    const std::vector<uint8_t> basic = fixture("lbr/BASIC.LBR");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"named first entry", fixture("lbr/BADFIRST.LBR")},
        {"shorter than one entry", std::vector<uint8_t>(basic.begin(), basic.begin() + 31)},
        {"status not 0",
         [&] {
             auto b = basic;
             b[0] = 0xFE;
             return b;
         }()},
        {"position not 0",
         [&] {
             auto b = basic;
             b[12] = 1;
             return b;
         }()},
        {"length 0",
         [&] {
             auto b = basic;
             b[14] = 0, b[15] = 0;
             return b;
         }()},
    };
    for (Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_bytes(lbradd, c.bytes, "BAD.LBR"), 0);
        EXPECT_TRUE(members().empty());
        EXPECT_TRUE(shown("U:\\BAD.LBR is not a valid Novosielski .LBR file")) << screen();
        TearDown();
    }
}

TEST_F(LbrTest, DirectoryCutShortKeepsWhatWasRead) {
    std::vector<uint8_t> b = fixture("lbr/BASIC.LBR");
    b.resize(5 * 32);  // the directory claims 8 entries
    EXPECT_EQ(run_bytes(lbradd, b, "CUT.LBR"), 0);
    EXPECT_EQ(members(), (std::vector<MemberRow>{kBasic[0], kBasic[1], kBasic[2]}));
    EXPECT_TRUE(shown("Error reading U:\\CUT.LBR"));
}

TEST_F(LbrTest, UnopenableFileIsShownAndAnswersOne) {
    fake.push_keys(" ");
    EXPECT_EQ(run(lbradd, "T:\\LBR\\*.*", "NONE.LBR"), 1);
    EXPECT_TRUE(shown("Unable to open T:\\LBR\\NONE.LBR"));
    EXPECT_EQ(fake.keys_pending(), 0u);  // the path waits for a key
}

TEST_F(LbrTest, FullTableStopsAfterTheLimitMessage) {
    settings.max_files = 3;
    reset_catalogue();
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    fake.push_keys(" ");
    EXPECT_EQ(run(lbradd, "T:\\LBR\\*.*", "BASIC.LBR"), 0);
    EXPECT_EQ(members(), (std::vector<MemberRow>{kBasic[0]}));
    EXPECT_TRUE(shown("Reached limit of 3 files"));
    EXPECT_TRUE(stop_flag);
}

TEST_F(LbrTest, RandomDamageEndsQuickly) {
    for (const char* f : {"lbr/BASIC.LBR", "lbr/TEXTDATE.LBR"}) corrupt_runs(lbradd, f, 200);
}

}  // namespace
}  // namespace tal::test
