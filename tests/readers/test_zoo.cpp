// ZOO reader: the generated fixtures of tests/fixtures/archives/zoo (listed
// by lsar in LISTING.txt), the real ZOO 2.10 archive T.ZOO, comments,
// deleted members, "Only comments", damaged chains and low memory.
#include <cstring>

#include "tests/readers/test_lzh_support.h"
#include "tests/support/real_fixtures.h"

namespace tal::test {
namespace {

// Comments are switched on after the base set-up so that it cannot undo the setting. Tests with a
// loop call SetUp and TearDown by hand for each case, on top of the calls gtest makes, so both
// must stand being run again without the other in between.
class ZooTest : public ArchiveReaderTest {
protected:
    void SetUp() override {
        ArchiveReaderTest::SetUp();
        settings.extract_comments = 1;
    }
    // A missing comment and an empty one both give "".
    std::string archive_comment() { return catalogue.file_table[archive].comment.value_or(""); }
};

// Must stay above kCases, which copies it at start-up; objects in one source file are initialised
// in the order they are defined.
const std::string kMemberComment = "A member comment  with two lines";

struct ZooCase {
    const char* spec;
    const char* file;
    std::vector<MemberRow> rows;
    std::string comment;
};

// Rows as lsar lists them, names upper-cased and split 8.3, the deleted
// member (gone.txt, which lsar still lists) left out, comments tidied and
// cut to 64 characters.
const ZooCase kCases[] = {
    {"T:\\ZOO\\*.*",
     "BASIC.ZOO",
     {{"README", "TXT", 12, 1994, 6, 15, 13, 45, 32, ""},
      {"TOOL", "EXE", 1024, 2001, 2, 3, 4, 5, 6, ""},
      {"NUMBERS", "DAT", 6, 1988, 11, 20, 23, 59, 58, ""}},
     ""},
    {"T:\\ZOO\\*.*",
     "COMMENTS.ZOO",
     {{"FIRST", "TXT", 3, 1992, 2, 29, 12, 0, 0, kMemberComment},
      {"LONG", "DOC", 40, 2010, 12, 31, 23, 59, 0, std::string(64, 'C')},
      {"LAST", "", 0, 1980, 1, 1, 0, 0, 0, ""}},
     "Line one  Line two"},
    {"T:\\ZOO\\*.*",
     "HIGHNAME.ZOO",
     {{"CAF\xC3\xA9", "TXT", 1, 2020, 1, 2, 3, 4, 6, ""}, {"\x82T\x82", "CP", 1, 2020, 1, 2, 3, 4, 8, ""}},
     ""},
};

TEST_F(ZooTest, FixturesGiveTheListersRows) {
    for (const ZooCase& c : kCases) {
        SetUp();
        SCOPED_TRACE(c.file);
        EXPECT_EQ(run(zooadd, c.spec, c.file), 0);
        EXPECT_EQ(members(), c.rows);
        EXPECT_EQ(archive_comment(), c.comment);
        EXPECT_FALSE(shown("corrupted")) << screen();
        TearDown();
    }
}

TEST_F(ZooTest, RealZoo210Archive) {
    const std::filesystem::path real = test::real_fixtures();
    // The real archives may be absent, in which case the test is skipped, not failed.
    if (const std::string missing = test::missing_real_fixture("T.ZOO"); !missing.empty()) GTEST_SKIP() << missing;
    // map_drive answers with an empty string when the drive was mapped.
    ASSERT_EQ(platform::drives::map_drive('R', real.string()), "");
    EXPECT_EQ(run(zooadd, "R:\\*.*", "T.ZOO"), 0);
    // lsar -j: t.txt 2012-12-18 11:45:40, t2.txt 2013-02-22 14:50:36, 2 bytes each.
    EXPECT_EQ(members(), (std::vector<MemberRow>{{"T", "TXT", 2, 2012, 12, 18, 11, 45, 40, ""},
                                                 {"T2", "TXT", 2, 2013, 2, 22, 14, 50, 36, ""}}));
    EXPECT_FALSE(shown("corrupted"));
}

TEST_F(ZooTest, CommentsOnlyWhenExtracting) {
    // Overrides the 1 from SetUp. The same archive gives comments in kCases, so blank ones here
    // come from the setting, and all three members must still be listed.
    settings.extract_comments = 0;
    EXPECT_EQ(run(zooadd, "T:\\ZOO\\*.*", "COMMENTS.ZOO"), 0);
    std::vector<MemberRow> rows = members();
    ASSERT_EQ(rows.size(), 3u);
    for (const MemberRow& r : rows) EXPECT_EQ(r.comment, "");
    EXPECT_EQ(archive_comment(), "");
}

// The last argument, 2, asks for comments only: the archive's entry stays the last in the table.
TEST_F(ZooTest, OnlyCommentsGivesTheArchiveCommentAndNoMembers) {
    EXPECT_EQ(run(zooadd, "T:\\ZOO\\*.*", "COMMENTS.ZOO", 2), 0);
    EXPECT_TRUE(members().empty());
    EXPECT_EQ(catalogue.file_total, archive + 1);
    EXPECT_EQ(archive_comment(), "Line one  Line two");
}

TEST_F(ZooTest, UnopenableFileAnswersOne) {
    EXPECT_EQ(run(zooadd, "T:\\ZOO\\*.*", "NONE.ZOO"), 1);
    EXPECT_TRUE(shown("Unable to open T:\\ZOO\\NONE.ZOO"));
}

// Overwrites four bytes in place, low byte first; the caller must keep at + 3 inside the vector.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The reverse of put32. The top byte is cast before the shift because a value of 128 or more
// shifted by 24 would not fit in an int.
uint32_t at32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_F(ZooTest, DamagedArchivesAreReportedAndKeepWhatWasRead) {
    const std::vector<uint8_t> basic = fixture("zoo/BASIC.ZOO");
    const std::vector<uint8_t> comments = fixture("zoo/COMMENTS.ZOO");
    // Offset 24 of the archive header holds the position of the first entry, and offset 6 of an
    // entry the position of the next. The cases below bend this chain, so the positions are read
    // from the fixture, not written in.
    const uint32_t first = at32(basic, 24);
    const uint32_t second = at32(basic, first + 6);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t rows;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than the header", std::vector<uint8_t>(basic.begin(), basic.begin() + 42), 0});
    {
        auto b = basic;
        // Flips one bit in the second byte of the tag, which starts at offset 20.
        b[21] ^= 1;
        cases.push_back({"wrong header tag", b, 0});
    }
    {
        auto b = basic;
        put32(b, 24, 0xFFFFFFF0u);
        cases.push_back({"first entry beyond the end", b, 0});
    }
    {
        auto b = basic;
        b[second] ^= 1;
        cases.push_back({"wrong entry tag", b, 1});
    }
    {
        auto b = basic;
        // A next position at or before the current entry has to end the walk. Both entries are
        // stored once, hence 2 rows; following the link would list the same members over and over.
        put32(b, second + 6, second);
        cases.push_back({"entry pointing at itself", b, 2});
    }
    {
        auto b = basic;
        put32(b, second + 6, first);
        cases.push_back({"entry pointing back", b, 2});
    }
    {
        auto b = comments;
        // Offset 35 of the header is the position of the archive comment. Only 4 bytes are left
        // from there, and 0 rows means that this failure comes before any member is stored.
        put32(b, 35, static_cast<uint32_t>(b.size()) - 4);  // comment runs past the end
        cases.push_back({"archive comment cut short", b, 0});
    }
    {
        auto b = comments;
        const uint32_t e = at32(b, 24);
        // Offset 32 of an entry is the position of its comment. The first member is damaged here
        // and is not kept without its comment, so there are no rows.
        put32(b, e + 32, 0xFFFFFF00u);
        cases.push_back({"member comment beyond the end", b, 0});
    }
    for (Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_bytes(zooadd, c.bytes, "BAD.ZOO"), 0);
        EXPECT_EQ(members().size(), c.rows);
        EXPECT_TRUE(shown("U:\\BAD.ZOO is corrupted or not a ZOO archive")) << screen();
        TearDown();
    }
}

TEST_F(ZooTest, LowMemoryStopsAfterTheFirstMember) {
    fake.set_free_memory(4095);
    fake.push_keys(" ");
    EXPECT_EQ(run(zooadd, "T:\\ZOO\\*.*", "BASIC.ZOO"), 0);
    EXPECT_EQ(members().size(), 1u);
    EXPECT_TRUE(shown("Almost out of memory, directory partially processed"));
    // Low memory ends this archive only, while the full table in the next test also sets
    // stop_flag.
    EXPECT_FALSE(stop_flag);
}

TEST_F(ZooTest, FullTableStopsAfterTheLimitMessage) {
    // SetUp has already allocated the tables, so they are dropped and allocated again under the
    // new limit. Two of the three places are taken before the members, which leaves room for one.
    settings.max_files = 3;
    reset_catalogue();
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    fake.push_keys(" ");
    EXPECT_EQ(run(zooadd, "T:\\ZOO\\*.*", "BASIC.ZOO"), 0);
    EXPECT_EQ(members().size(), 1u);
    EXPECT_TRUE(shown("Reached limit of 3 files"));
    EXPECT_TRUE(stop_flag);
}

TEST_F(ZooTest, RandomDamageEndsQuickly) {
    // The three archives let the damage fall on plain entries, on comments and on names with bytes
    // above 127.
    for (const char* f : {"zoo/BASIC.ZOO", "zoo/COMMENTS.ZOO", "zoo/HIGHNAME.ZOO"}) corrupt_runs(zooadd, f, 150);
    for (const char* f : {"zoo/COMMENTS.ZOO"}) corrupt_runs(zooadd, f, 50, 2);
}

}  // namespace
}  // namespace tal::test
