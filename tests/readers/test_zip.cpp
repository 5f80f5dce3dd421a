/*
 * Feeds ZIP archives to zipadd and compares the catalogue and the screen with the expected result.
 * Archives come from fixtures through run, or from make_zip through run_bytes, which also takes
 * the damaged copies. members() then gives the stored rows, while the archive's own comment is
 * read from its file_table entry. Settings, catalogue and fake backend are shared state, so
 * limits, queued keys and faults are set before the run, and loops rebuild the catalogue for each
 * round.
 */
#include <string>
#include <tuple>
#include <vector>

#include "test_lzh_support.h"

namespace tal::test {
namespace {

// Starts with a blank because the message has the archive's path in front of it.
const char* const kZipCorrupt = " is corrupted or not a ZIP archive";

// Rows as zipinfo lists them (fixtures/archives/zip/LISTING.txt), split 8.3
// and upper-cased the catalogue's way.
struct ZipCase {
    const char* file;
    std::vector<MemberRow> rows;
    const char* archive_comment;  // with extract_comments on
    bool corrupt;
};

// 64 characters is what remains of a longer comment in the catalogue, so these are the expected
// cut results, not the full texts in the fixtures.
const std::string kLongMemberComment(64, 'L');
const std::string kLongArchiveComment(64, 'C');

// The table holds a bare pointer into kLongArchiveComment, so that string must stay unchanged and
// outlive the table.
const std::vector<ZipCase>& zip_cases() {
    static const std::vector<ZipCase> cases = {
        {"PLAIN.ZIP",
         {{"README", "TXT", 15, 2021, 3, 4, 5, 6, 8, ""}, {"DATA", "BIN", 5000, 1999, 12, 31, 23, 59, 58, ""}},
         "",
         false},
        {"SFX.ZIP",
         {{"README", "TXT", 15, 2021, 3, 4, 5, 6, 8, ""}, {"DATA", "BIN", 5000, 1999, 12, 31, 23, 59, 58, ""}},
         "",
         false},
        {"NESTED.ZIP",
         {{"MAIN", "PAS", 24, 1994, 6, 15, 12, 0, 0, ""},
          {"LONG NAM", "TEX", 4, 2000, 1, 1, 0, 0, 0, ""},
          {"GUIDE", "TXT", 5, 1995, 5, 5, 10, 10, 12, ""},
          {"\xc3\xa9T\xc3\xa9", "TXT", 4, 2010, 10, 10, 10, 10, 10, ""},
          {"", "", 0, 1995, 5, 5, 10, 10, 10, ""}},
         "",
         false},
        {"COMMENTS.ZIP",
         {{"README", "TXT", 15, 2021, 3, 4, 5, 6, 8, "Comment of readme"},
          {"MAIN", "PAS", 24, 1994, 6, 15, 12, 0, 0, "Comment of main.pas  with  spaces"},
          {"DATA", "BIN", 5000, 1999, 12, 31, 23, 59, 58, kLongMemberComment}},
         "Line one  Line two",
         false},
        // A comment of 3,000 bytes: the end record is still found.
        {"LONGCMT.ZIP", {{"README", "TXT", 15, 2021, 3, 4, 5, 6, 8, ""}}, kLongArchiveComment.c_str(), false},
        {"ZIP64.ZIP", {{"-", "", 15, 2020, 2, 2, 2, 2, 2, ""}}, "", false},
        {"TRUNC.ZIP", {}, "", true},
    };
    return cases;
}

class ZipReader : public ArchiveReaderTest {};

TEST_F(ZipReader, FixturesListLikeZipinfo) {
    for (const ZipCase& c : zip_cases()) {
        for (bool comments : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (comments ? " with comments" : ""));
            // Rebuild in this order: empty the catalogue, allocate its tables, then add the root.
            // Clearing the screen keeps the previous round's message from satisfying shown().
            reset_catalogue();
            ASSERT_TRUE(allocate_catalogue());
            make_root();
            scr_clear(true);
            settings.extract_comments = comments;
            EXPECT_EQ(run(zipadd, "T:\\ZIP\\*.*", c.file), 0);
            // A copy, since the table is shared by both rounds and the round without comments has
            // to blank them.
            std::vector<MemberRow> want = c.rows;
            if (!comments) {
                for (MemberRow& r : want) r.comment.clear();
            }
            EXPECT_EQ(members(), want);
            const file_entry& own = catalogue.file_table[archive];
            EXPECT_EQ(own.comment.value_or(""), comments ? c.archive_comment : "");
            // Tests both ways: the message must appear for a corrupt archive and must be absent
            // for a good one.
            EXPECT_EQ(shown(std::string("T:\\ZIP\\") + c.file + kZipCorrupt), c.corrupt) << screen();
        }
    }
}

TEST_F(ZipReader, OnlyCommentsRecordsNoMembersButTheArchiveComment) {
    settings.extract_comments = 1;
    EXPECT_EQ(run(zipadd, "T:\\ZIP\\*.*", "COMMENTS.ZIP", 2), 0);
    EXPECT_TRUE(members().empty());
    EXPECT_EQ(catalogue.file_table[archive].comment.value_or(""), "Line one  Line two");
    // The test does not reset the catalogue between the two runs, so this also shows that the
    // comment from the first run does not linger.
    settings.extract_comments = 0;
    EXPECT_EQ(run(zipadd, "T:\\ZIP\\*.*", "COMMENTS.ZIP", 2), 0);
    EXPECT_EQ(catalogue.file_total, archive + 1);
    EXPECT_FALSE(catalogue.file_table[archive].comment.has_value());
}

// Only a file that cannot be opened answers 1; the damaged archives in the tests below still
// answer 0 and report on the screen.
TEST_F(ZipReader, MissingFileIsReportedAndAnswersOne) {
    EXPECT_EQ(run(zipadd, "T:\\ZIP\\*.*", "NONE.ZIP"), 1);
    EXPECT_TRUE(shown("Unable to open T:\\ZIP\\NONE.ZIP")) << screen();
    EXPECT_TRUE(members().empty());
}

// A hand-made archive for the cases no tool writes: names given, member
// comments of any length, an archive comment, bytes in front.
std::vector<uint8_t> make_zip(const std::vector<std::pair<std::string, std::string>>& members,
                              const std::string& comment, size_t prefix = 0,
                              const std::vector<std::pair<uint32_t, std::string>>& sizes_extras = {}) {
    std::vector<uint8_t> out(prefix, 'x');
    // Low byte first, and higher bits are dropped. put32 builds on it: 0x02014b50 comes out as the
    // bytes 50 4B 01 02.
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    size_t start = out.size();
    size_t index = 0;
    for (const auto& [name, member_comment] : members) {
        // Ten times the full stored name, path included, so each expected size can be worked out:
        // "src/main.pas" has 12 characters and gives 120.
        uint32_t size = static_cast<uint32_t>(name.size() * 10);
        std::string extra;
        // Replaces both size and extra field for the leading members; those past the end of
        // sizes_extras keep the defaults.
        if (index < sizes_extras.size()) std::tie(size, extra) = sizes_extras[index];
        ++index;
        put32(0x02014b50);
        for (int i = 0; i < 4; ++i) put16(0);
        put16(packed_time(1, 2, 4));
        put16(packed_date(1993, 4, 5));
        // CRC and compressed size stay zero, so a reader that took the wrong size field would list
        // 0.
        put32(0);
        put32(0);
        put32(size);
        put16(static_cast<uint32_t>(name.size()));
        put16(static_cast<uint32_t>(extra.size()));
        put16(static_cast<uint32_t>(member_comment.size()));
        for (int i = 0; i < 4; ++i) put16(0);
        // No local headers or file data are written, so this offset leads nowhere and a listing
        // has to come from the directory alone.
        put32(0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), extra.begin(), extra.end());
        out.insert(out.end(), member_comment.begin(), member_comment.end());
    }
    // The size leaves out the bytes in front, but the start offset written after it includes them.
    // With a prefix of 3 the directory starts at 3.
    size_t dir = out.size() - start;
    put32(0x06054b50);
    put16(0);
    put16(0);
    put16(static_cast<uint32_t>(members.size()));
    put16(static_cast<uint32_t>(members.size()));
    put32(static_cast<uint32_t>(dir));
    put32(static_cast<uint32_t>(start));
    put16(static_cast<uint32_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

TEST_F(ZipReader, NamesCommentsAndLimitsOfHandMadeArchives) {
    settings.extract_comments = 1;
    // The two blanks must go before the cut to 64 characters; cutting first would leave only 62 of
    // the m's.
    std::string long_comment = "  " + std::string(700, 'm');
    std::string blank_comment = " \r\n \t ";
    auto bytes = make_zip({{"src/main.pas", long_comment}, {"DOCS/", blank_comment}, {"a/b/c/Mixed.Cpp", ""}},
                          "Line one\r\nLine two", 3);
    EXPECT_EQ(run_bytes(zipadd, bytes, "HAND.ZIP"), 0);
    // Paths are dropped and names upper-cased. "DOCS/" has nothing after its slash, so it becomes
    // a row with empty name and extension but keeps its size, 5 * 10.
    std::vector<MemberRow> want = {{"MAIN", "PAS", 120, 1993, 4, 5, 1, 2, 4, std::string(64, 'm')},
                                   {"", "", 50, 1993, 4, 5, 1, 2, 4, ""},
                                   {"MIXED", "CPP", 150, 1993, 4, 5, 1, 2, 4, ""}};
    EXPECT_EQ(members(), want);
    EXPECT_EQ(catalogue.file_table[archive].comment.value_or(""), "Line one  Line two");
    EXPECT_FALSE(shown(kZipCorrupt)) << screen();
}

// ZIP64 extra fields (tag 1) carry the real size of a member whose size
// field says 0xFFFFFFFF; above 32 bits it saturates.
TEST_F(ZipReader, Zip64SizesFromTheExtraField) {
    // Builds the extra field: tag 1, length 8, then the size low byte first. The optional block in
    // front has another tag and length 5, so the reader has to step over it by its length. The
    // explicit counts are needed because the literals contain zero bytes, which would otherwise
    // end the string early.
    auto extra = [](uint64_t size, bool other_tag_first) {
        std::string e;
        if (other_tag_first) e += std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9);
        e += std::string("\x01\x00\x08\x00", 4);
        for (int i = 0; i < 8; ++i) e += static_cast<char>(size >> (8 * i));
        return e;
    };
    // 5 << 30 is 5,368,709,120 and does not fit in 32 bits, so it saturates. 0xFFFFFFFF just fits,
    // and NOEXTRA keeps the marker because nothing replaces it.
    auto bytes = make_zip({{"SMALL", ""}, {"HUGE", ""}, {"EXACT", ""}, {"NOEXTRA", ""}, {"PLAIN", ""}}, "", 0,
                          {{0xFFFFFFFFu, extra(1234, true)},
                           {0xFFFFFFFFu, extra(5ull << 30, false)},
                           {0xFFFFFFFFu, extra(0xFFFFFFFFull, false)},
                           {0xFFFFFFFFu, ""},
                           {77, extra(999, false)}});
    EXPECT_EQ(run_bytes(zipadd, bytes, "Z64.ZIP"), 0);
    std::vector<MemberRow> rows = members();
    ASSERT_EQ(rows.size(), 5u) << screen();
    EXPECT_EQ(rows[0].size, 1234u);
    EXPECT_EQ(rows[1].size, 0xFFFFFFFFu);
    EXPECT_EQ(rows[2].size, 0xFFFFFFFFu);
    EXPECT_EQ(rows[3].size, 0xFFFFFFFFu);
    EXPECT_EQ(rows[4].size, 77u);  // a real size field is kept
}

// 65,535 is the most the 16-bit length field can hold. The end record then starts 22 + 65,535 =
// 65,557 bytes before the end of the file, so a shorter search would miss it.
TEST_F(ZipReader, EndRecordIsFoundBehindTheLongestComment) {
    // A comment of 65,535 bytes that itself contains no end signature.
    auto bytes = make_zip({{"ONE.TXT", ""}}, std::string(0xFFFF, 'z'));
    settings.extract_comments = 1;
    EXPECT_EQ(run_bytes(zipadd, bytes, "MAXCMT.ZIP"), 0);
    ASSERT_EQ(members().size(), 1u);
    EXPECT_EQ(catalogue.file_table[archive].comment.value_or(""), std::string(64, 'z'));
}

TEST_F(ZipReader, BadDirectoriesAreCorruptAndKeepWhatWasRead) {
    struct Case {
        const char* what;
        size_t offset;  // into the second directory header, from the archive's start
        uint8_t value;
        size_t rows;
    };
    auto good = make_zip({{"A.TXT", ""}, {"B.TXT", ""}, {"C.TXT", ""}}, "");
    // A directory header is 46 bytes plus the 5 of "A.TXT", and there is no prefix, so the second
    // header starts at 51. Offsets 28 and 29 within it are the low and high byte of the name
    // length. Damage there leaves the first member in the catalogue.
    const size_t second = 46 + 5;
    const Case cases[] = {
        {"bad signature", second + 2, 9, 1},
        {"not PK", second, 'Q', 1},
        {"name too long", second + 29, 0x02, 1},  // 512 + 5
        {"empty name", second + 28, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_catalogue();
        ASSERT_TRUE(allocate_catalogue());
        make_root();
        scr_clear(true);
        auto bytes = good;
        bytes[c.offset] = c.value;
        EXPECT_EQ(run_bytes(zipadd, bytes, "BAD.ZIP"), 0);
        EXPECT_EQ(members().size(), c.rows);
        EXPECT_TRUE(shown(std::string("U:\\BAD.ZIP") + kZipCorrupt)) << screen();
    }
    // A directory size that points before the file.
    auto bytes = good;
    // The end record is 22 bytes here as there is no comment, and byte 15 is the top byte of the
    // directory size. The true size 3 * 51 = 153 becomes 0x7F000099, far more than the file holds.
    bytes[bytes.size() - 22 + 15] = 0x7F;
    reset_catalogue();
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    scr_clear(true);
    EXPECT_EQ(run_bytes(zipadd, bytes, "BAD.ZIP"), 0);
    EXPECT_TRUE(members().empty());
    EXPECT_TRUE(shown(kZipCorrupt)) << screen();
}

TEST_F(ZipReader, FullTableStopsAfterTheLimitMessage) {
    reset_catalogue();
    settings.max_files = 4;  // Root's disk: archive + 2 members fit
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    // Queued before the run, since the test cannot type once zipadd has started.
    fake.push_keys(" ");
    EXPECT_EQ(run(zipadd, "T:\\ZIP\\*.*", "NESTED.ZIP"), 0);
    EXPECT_EQ(members().size(), 2u);
    EXPECT_TRUE(stop_flag);
    EXPECT_TRUE(shown("Reached limit of 4 files")) << screen();
}

TEST_F(ZipReader, LowMemoryEndsAfterTheFirstMember) {
    fake.set_free_memory(4095);
    fake.push_keys(" ");
    EXPECT_EQ(run(zipadd, "T:\\ZIP\\*.*", "NESTED.ZIP"), 0);
    EXPECT_EQ(members().size(), 1u);
    EXPECT_TRUE(shown("Almost out of memory, directory partially processed")) << screen();
    // Stopping early for lack of memory must not be mistaken for damage.
    EXPECT_FALSE(shown(kZipCorrupt));
}

// The fault strikes while reading, after the file was opened, so the result is the corrupt message
// and 0 instead of "Unable to open" and 1.
TEST_F(ZipReader, ReadFaultIsReportedAsCorrupt) {
    fake.inject_crit(platform::fake_call::file_read, 0x0B, 100);
    EXPECT_EQ(run(zipadd, "T:\\ZIP\\*.*", "PLAIN.ZIP"), 0);
    EXPECT_TRUE(members().empty());
    EXPECT_TRUE(shown(kZipCorrupt)) << screen();
}

TEST_F(ZipReader, CorruptedFixturesEndQuickly) {
    // Switched on so that damage to comment texts and lengths is tried as well.
    settings.extract_comments = 1;
    for (const char* f :
         {"PLAIN.ZIP", "NESTED.ZIP", "COMMENTS.ZIP", "SFX.ZIP", "ZIP64.ZIP", "LONGCMT.ZIP", "TRUNC.ZIP"}) {
        corrupt_runs(zipadd, std::string("zip/") + f, 150);
    }
}

}  // namespace
}  // namespace tal::test
