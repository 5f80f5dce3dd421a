// FILE_ID.DIZ through the readers: damaged and hostile variants of the
// fixtures made by zip, lha, arj and arc, and of the ZOO and LBR ones, end
// the attempt, never the members.
#include <string>
#include <vector>

#include "readers/file_id.h"
#include "test_lzh_support.h"

namespace tal::test {
namespace {

// Each call reads the fixture from disk into a new vector, so damage done to one copy cannot reach
// the next case.
std::vector<uint8_t> diz_fixture(const std::string& name) {
    return read_bytes(std::filesystem::path(TAL_FIXTURES "/descriptions/archives") / name);
}

// Position of the first occurrence of text in bytes.
size_t find(const std::vector<uint8_t>& bytes, const std::string& text) {
    // The search compares signed or unsigned chars with uint8_t values, so the text has to stay
    // within 7-bit ASCII to match on every platform.
    auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    // Callers use the result directly as an index, so the text they look for must be present in
    // the fixture.
    return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

// Stores v low byte first over four existing bytes; at + 3 must lie inside b. 400 (0x190) becomes
// 90 01 00 00.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class FileIdReader : public ArchiveReaderTest {
protected:
    // The base set-up goes first so that nothing it does can undo the setting made here.
    void SetUp() override {
        ArchiveReaderTest::SetUp();
        settings.comments_from_diz = 1;
    }
    // The archive's comment after its reader ran over bytes, and its members.
    std::string comment_of(reader_routine reader, const std::vector<uint8_t>& bytes, const std::string& name,
                           size_t& member_count) {
        // The run has to come first: both the member count and the comment are read from the
        // catalogue it leaves behind.
        run_bytes(reader, bytes, name);
        member_count = members().size();
        const file_entry& a = catalogue.file_table[archive];
        // A missing comment and an empty one both come back as "", so the tables below cannot tell
        // them apart.
        return a.comment ? std::string(*a.comment) : std::string();
    }
};

TEST_F(FileIdReader, DamagedMembersGiveNoCommentAndKeepTheMembers) {
    // damage is a plain function pointer, so the lambdas capture nothing and work out their
    // offsets from the bytes they are given.
    struct Case {
        const char* what;
        const char* file;
        reader_routine reader;
        void (*damage)(std::vector<uint8_t>&);
        const char* comment;
    };
    // The rows marked "as made" show that a fixture does yield its text before it is damaged. In
    // the ZOO rows, the name lies 38 bytes into its directory entry, so subtracting 38 gives the
    // entry's start, with the method at 5 and the data position at 10. In the LBR row, 32 + 14 is
    // the low length byte of the second 32-byte entry: 0x7F claims at least 127 sectors of 128
    // bytes, 16256 bytes.
    const Case cases[] = {
        {"stored ZIP as made", "DIZSTORE.ZIP", zipadd, [](std::vector<uint8_t>&) {}, "Stored description  second line"},
        {"stored ZIP, a byte changed", "DIZSTORE.ZIP", zipadd,
         [](std::vector<uint8_t>& b) { b[find(b, "Stored")] = 's'; }, ""},
        {"deflated ZIP, central size too large", "DIZDEFL.ZIP", zipadd,
         [](std::vector<uint8_t>& b) {
             const size_t central = find(b, std::string("PK\x01\x02", 4));
             // The first central entry is PROG.EXE; the DIZ is the second.
             const size_t diz = central + 46 + 8;
             // Offset 20 of a central entry is the compressed size. The value is so near the
             // 32-bit limit that adding 16 or more to it in 32 bits would wrap to a small number.
             put32(b, diz + 20, 0xFFFFFFF0u);
         },
         ""},
        {"deflated ZIP, stated size larger than the stream", "DIZDEFL.ZIP", zipadd,
         [](std::vector<uint8_t>& b) {
             const size_t diz = find(b, std::string("PK\x01\x02", 4)) + 46 + 8;
             // Offset 24 is the uncompressed size; the compressed size and the data stay as they
             // were, so only the stated result is wrong.
             put32(b, diz + 24, 400);
         },
         ""},
        {"ZIP, local header offset out of the file", "DIZSTORE.ZIP", zipadd,
         [](std::vector<uint8_t>& b) { put32(b, find(b, std::string("PK\x01\x02", 4)) + 42, 0x7FFFFFFFu); }, ""},
        {"ARJ, stored data cut short", "DIZ.ARJ", arjadd,
         [](std::vector<uint8_t>& b) { b[find(b, "ARJ stored") + 3] ^= 0x20; }, ""},
        {"ARC, data changed", "DIZ.ARC", arcadd, [](std::vector<uint8_t>& b) { b[find(b, "ARC stored")] = 'a'; }, ""},
        {"LZH, packed data changed", "DIZ.LZH", lzhadd,
         [](std::vector<uint8_t>& b) {
             // The DIZ is the first member; level 2: its data follows the
             // header of the length in its first two bytes.
             const size_t total = b[0] | b[1] << 8;
             // Changes eight bytes, from the fifth byte of the packed data on. The header is left
             // intact, so the member can still be listed, and XOR with a nonzero value guarantees
             // that each byte differs.
             for (size_t i = total + 4; i < total + 12; ++i) b[i] ^= 0xA5;
         },
         ""},
        {"stored ZOO as made", "DIZ.ZOO", zooadd, [](std::vector<uint8_t>&) {}, "ZOO stored description  second line"},
        {"ZOO, a byte changed", "DIZ.ZOO", zooadd, [](std::vector<uint8_t>& b) { b[find(b, "ZOO stored")] = 'z'; }, ""},
        {"ZOO, a compressed method", "DIZ.ZOO", zooadd,
         [](std::vector<uint8_t>& b) { b[find(b, "FILE_ID.DIZ") - 38 + 5] = 2; }, ""},
        {"ZOO, data position past the end", "DIZ.ZOO", zooadd,
         [](std::vector<uint8_t>& b) { put32(b, find(b, "FILE_ID.DIZ") - 38 + 10, 0x7FFFFFF0u); }, ""},
        {"ZOO, kept in a folder", "DIZ.ZOO", zooadd,
         [](std::vector<uint8_t>& b) { b[find(b, "FILE_ID.DIZ") - 38 + 51 + 6] = 3; }, ""},
        {"stored LBR as made", "DIZ.LBR", lbradd, [](std::vector<uint8_t>&) {}, "LBR stored description  second line"},
        {"LBR, a byte changed", "DIZ.LBR", lbradd, [](std::vector<uint8_t>& b) { b[find(b, "LBR stored")] = 'l'; }, ""},
        {"LBR, sectors past the end", "DIZ.LBR", lbradd, [](std::vector<uint8_t>& b) { b[32 + 14] = 0x7F; }, ""},
        {"LBR, a squeezed FILE_ID.DQZ", "DIZSQ.LBR", lbradd, [](std::vector<uint8_t>&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = diz_fixture(c.file);
        // Checked before the damage, because the lambdas index into the bytes without testing the
        // size.
        ASSERT_FALSE(bytes.empty());
        c.damage(bytes);
        size_t count = 0;
        // This call also fills count, so the check on count must follow it.
        EXPECT_EQ(comment_of(c.reader, bytes, c.file, count), c.comment);
        EXPECT_EQ(count, 2u) << "the members are recorded as ever";
    }
}

// Walks through the combinations of the two settings; each run depends on the values set just
// above it.
TEST_F(FileIdReader, OffReadsNothingAndOwnCommentWins) {
    size_t count = 0;
    settings.comments_from_diz = 0;
    EXPECT_EQ(comment_of(zipadd, diz_fixture("DIZDEFL.ZIP"), "DIZDEFL.ZIP", count), "");
    settings.comments_from_diz = 1;
    settings.extract_comments = 1;
    // DIZCMT.ZIP holds both texts, so the result shows which source takes precedence when both
    // settings are on.
    EXPECT_EQ(comment_of(zipadd, diz_fixture("DIZCMT.ZIP"), "DIZCMT.ZIP", count), "The archive comment");
    // Without the archive comments read, the DIZ is taken.
    settings.extract_comments = 0;
    EXPECT_EQ(comment_of(zipadd, diz_fixture("DIZCMT.ZIP"), "DIZCMT.ZIP", count), "Description under a comment");
    EXPECT_EQ(comment_of(zooadd, diz_fixture("DIZCMT.ZOO"), "DIZCMT.ZOO", count), "ZOO description under a comment");
    settings.extract_comments = 1;
    EXPECT_EQ(comment_of(zooadd, diz_fixture("DIZCMT.ZOO"), "DIZCMT.ZOO", count), "The ZOO comment");
    // With archive comments off as well, an empty result below can only mean that the DIZ was not
    // used.
    settings.extract_comments = 0;
    settings.comments_from_diz = 0;
    EXPECT_EQ(comment_of(zooadd, diz_fixture("DIZ.ZOO"), "DIZ.ZOO", count), "");
    EXPECT_EQ(comment_of(lbradd, diz_fixture("DIZ.LBR"), "DIZ.LBR", count), "");
    settings.comments_from_diz = 1;
    // Only comments: the members are not recorded, the DIZ still is read.
    run_bytes(zipadd, diz_fixture("DIZSTORE.ZIP"), "DIZSTORE.ZIP", READ_ONLY_COMMENTS);
    EXPECT_TRUE(members().empty());
    // Comparing the optional itself makes a missing comment fail the test instead of being
    // dereferenced.
    EXPECT_EQ(catalogue.file_table[archive].comment, "Stored description  second line");
}

TEST(FileIdNames, OnlyTheRootNamesInAnyCase) {
    // The refused names include a prefix, a trailing blank, a folder and a leading backslash, so
    // the whole name must match, not just a part.
    const std::pair<const char*, bool> cases[] = {
        {"FILE_ID.DIZ", true}, {"file_id.diz", true},   {"Desc.Sdi", true},       {"DOC/FILE_ID.DIZ", false},
        {"FILE_ID.DI", false}, {"FILE_ID.DIZ ", false}, {"\\FILE_ID.DIZ", false}, {"", false},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(is_description_name(name, std::strlen(name)), want) << name;
}

}  // namespace
}  // namespace tal::test
