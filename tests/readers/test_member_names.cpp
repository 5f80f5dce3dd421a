// Member entries are filled from names and comments where they lie in the
// reader's buffer, without first copying them out. These tests hold the
// in-place forms to plain step-by-step versions of the same rules, over
// tables and over many generated texts.
#include <cstring>
#include <random>
#include <string>

#include "readers/common.h"
#include "readers/member_split.h"
#include "readers/member_split_simd.h"
#include "test_lzh_support.h"

namespace tal::test {
namespace {

// The 8.3 split done step by step on an upper-cased copy, as the rule reads.
void reference_split(std::string text, bool upper, std::string& name, std::string& ext) {
    // Only the ASCII letters a to z are folded. A byte such as 0xe9 stays as it is, whatever the
    // locale.
    if (upper)
        for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    size_t i = 0;
    bool star = false;
    name.clear();
    ext.clear();
    // The name ends at the first dot or after eight characters. The loop after this one skips what
    // is left before the dot, so LONGFILENAME.TEXT gives LONGFILE and TEX. A star counts even
    // among the skipped characters.
    while (i < text.size() && text[i] != '.' && name.size() < 8) {
        star |= text[i] == '*';
        name += text[i++];
    }
    while (i < text.size() && text[i] != '.') star |= text[i++] == '*';
    // Here i stands on the first dot or at the end of the text. With a dot, i + 1 is at most the
    // size, so substr is valid for "NAME." too and gives an empty ext. Later dots are ordinary
    // characters: "a.b.c" has the ext "b.c".
    const bool dot = i < text.size();
    if (dot) ext = text.substr(i + 1, 3);
    // A star without a dot stands for every ext as well: "a*" becomes "a*" with ext "*". In "x.y*"
    // the star lies behind the dot and is just part of the ext.
    if (star && !dot && ext.empty()) ext = "*";
}

// Comment tidying as a state machine over the whole text, then the cut at
// 64 characters and the trailing blanks dropped.
std::string reference_comment(const std::string& text) {
    // Blanks before the first word are dropped, and a run between words keeps at most two: "a   b"
    // with three blanks goes word, one, many and comes out with two.
    enum { leading, word, one, many } state = leading;
    std::string out;
    for (char ch : text) {
        // Without the unsigned cast, a plain char that is signed would make 0xe9 negative, and it
        // would be taken for a blank.
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) break;
        if (c > 0x20 && c != 0x7f && c != 0xff) {
            out += ch;
            state = word;
        } else if (state == word) {
            out += ' ';
            state = one;
        } else if (state == one) {
            out += ' ';
            state = many;
        }
    }
    // The cut comes before the trimming. With 63 letters, two blanks and "b" the text is 66 long,
    // is cut to 64 and then loses the blank at its end, which leaves 63.
    out.resize(std::min<size_t>(out.size(), 64));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Lengths run from 0 to max_length inclusive. Plain remainders of mt19937 are used because its
// numbers are the same with every standard library, while the library's distributions are not. A
// character listed twice in the alphabet turns up twice as often.
std::string random_text(std::mt19937& rng, const std::string& alphabet, size_t max_length) {
    std::string text(rng() % (max_length + 1), ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    return text;
}

// Each text is split with and without upper-casing, and the result is held to reference_split and
// to the older form that takes a NUL-terminated string.
TEST(SplitNameInPlace, AgreesWithTheRuleAndPadsWithNul) {
    std::vector<std::string> texts = {"",           "README",      "LONGFILENAME.TEXT",
                                      "*",          "*.*",         "a*",
                                      "readme.txt", ".hidden",     "NAME.",
                                      "a.b.c",      "abcdefghij",  "\xc3\xa9t\xc3\xa9.txt",
                                      "x.y*",       "ab*cdefghij", "zz.zzzz"};
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) texts.push_back(random_text(rng, "aZz.*./\xe9Q", 14));
    for (const std::string& text : texts) {
        for (bool upper : {false, true}) {
            SCOPED_TRACE(text + (upper ? " upper" : ""));
            // The text sits in a larger buffer with no NUL behind it.
            std::string buffer = text + "tail.XYZ";
            char name[9];
            char ext[4];
            // The arrays start full of 'x', so a byte the split leaves unwritten fails the padding
            // checks below.
            std::memset(name, 'x', sizeof name);
            std::memset(ext, 'x', sizeof ext);
            split_name(buffer.data(), text.size(), name, ext, upper);
            std::string want_name, want_ext;
            reference_split(text, upper, want_name, want_ext);
            EXPECT_EQ(name, want_name);
            EXPECT_EQ(ext, want_ext);
            // The check runs from the end of the name to the end of the array: for "README" bytes
            // 6 to 8 must be 0, not just the first of them.
            for (size_t k = want_name.size(); k < sizeof name; ++k) EXPECT_EQ(name[k], 0) << k;
            for (size_t k = want_ext.size(); k < sizeof ext; ++k) EXPECT_EQ(ext[k], 0) << k;
            // The NUL-terminated form has no upper argument and keeps the case, so it is compared
            // only in that pass. None of the texts holds a NUL, so c_str() shows it the whole
            // text.
            if (!upper) {
                char name0[9];
                char ext0[4];
                split_name(text.c_str(), name0, ext0);
                EXPECT_STREQ(name0, want_name.c_str());
                EXPECT_STREQ(ext0, want_ext.c_str());
            }
        }
    }
}

// Tests both forms of the tidying: tidy_comment, which writes to a separate array, and
// store_comment, which works in the buffer it is given.
TEST(TidyComment, StopsAtTheCutWithTheSameResult) {
    // The long entries meet the cut at different places: after 64 letters, on the first of two
    // blanks, and behind both blanks. The last one needs its length given, since a literal alone
    // would end at the NUL.
    std::vector<std::string> texts = {"",
                                      "   ",
                                      "a",
                                      std::string(64, 'a') + "b",
                                      std::string(63, 'a') + "  b",
                                      std::string(62, 'a') + " \r\nb",
                                      "x" + std::string(200, ' ') + "y",
                                      std::string("ab\0cd", 5)};
    std::mt19937 rng(5);
    // The literal has nine characters; the length 10 takes in its closing NUL, so about one random
    // character in ten ends the comment early.
    for (int i = 0; i < 3000; ++i) texts.push_back(random_text(rng, std::string("ab \r\n\t\x7f\xff\x01", 10), 140));
    for (int i = 0; i < 200; ++i) texts.push_back(random_text(rng, std::string("ab \0", 4), 100));
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string want = reference_comment(text);
        char out[kMaxComment + 1];
        // Filled with 'z' so that a missing NUL shows: std::string(out) below would then run on
        // past the tidied text.
        std::memset(out, 'z', sizeof out);
        ASSERT_EQ(tidy_comment(text.data(), text.size(), out), want.size());
        EXPECT_EQ(std::string(out), want);
        // In place, as store_comment tidies its buffer.
        std::string buf = text + '\0';
        file_entry e;
        EXPECT_EQ(store_comment(buf.data(), e, static_cast<int>(text.size())), 0);
        EXPECT_EQ(e.comment.value_or(""), want);
        // A text with nothing left after tidying must leave the comment unset, not set to an empty
        // string.
        EXPECT_EQ(e.comment.has_value(), !want.empty());
    }
}

// Lets a test fill one member at a time through ReaderCall, without a real archive to read. An
// archive entry has to be recorded first with run(), because the new member's parent is compared
// with it.
class MemberEntry : public ArchiveReaderTest {
protected:
    // Fills one member of an archive entry and answers its name and ext.
    std::pair<std::string, std::string> fill(const std::string& stored, const member_name_rules& rules) {
        static const reader_messages kMessages = {" is corrupted\n", "Out of memory", false};
        ReaderCall call("U:\\*.*", "T.ZIP", 1, kMessages);
        file_entry* e = call.new_member(stored.data(), stored.size(), rules);
        if (e == nullptr) return {"<none>", ""};
        EXPECT_TRUE(e->is_member());
        EXPECT_EQ(e->parent, archive);
        EXPECT_FALSE(e->comment.has_value());
        return {e->name, e->ext};
    }
};

TEST_F(MemberEntry, NamePartAfterTheLastSeparatorUpToANul) {
    ASSERT_EQ(run(arjadd, "U:\\*.*", "T.TXT"), 0);  // not an ARJ name: only the archive entry
    // A stale comment in the work slot must not reach the new member.
    catalogue.file_table[catalogue.file_total].comment = "old";
    struct Case {
        std::string stored;
        member_name_rules rules;
        const char* name;
        const char* ext;
    };
    // Empty rules split at '/' and fold to upper case. A path that ends in its separator gives an
    // empty name. With an empty separator set the slash stays, so "no/split.here" fills all eight
    // characters with "NO/SPLIT". In the entry with a NUL, the slash behind it must not count as
    // the last separator.
    const Case cases[] = {
        {"dir/sub/readme.txt", {}, "README", "TXT"},
        {"dir/sub/", {}, "", ""},
        {"a\\b\\mixed.Cpp", {false, "\\"}, "MIXED", "CPP"},
        {"a\\b/c:name.ext", {false, "\\/:"}, "NAME", "EXT"},
        {"keep/Case.Txt", {true, "/"}, "Case", "Txt"},
        {"no/split.here", {false, ""}, "NO/SPLIT", "HER"},
        {std::string("dir/name.ext\0/x.y", 17), {}, "NAME", "EXT"},
        {"dir/\xc3\xa9t\xc3\xa9.txt", {}, "\xc3\xa9T\xc3\xa9", "TXT"},
        {"long/averyverylongname.text", {}, "AVERYVER", "TEX"},
    };
    for (const Case& c : cases) {
        auto [name, ext] = fill(c.stored, c.rules);
        EXPECT_EQ(name, c.name) << c.stored;
        EXPECT_EQ(ext, c.ext) << c.stored;
    }
}

}  // namespace
}  // namespace tal::test

namespace tal::test {
namespace {

// What new_member must give for a stored name: the part after the last
// separator of the text up to a NUL, at most 511 bytes of it, split.
void reference_member(const std::string& stored, char sep, bool upper, std::string& name, std::string& ext) {
    // When there is no NUL, find gives npos and substr takes the whole text. Cutting here first
    // keeps a separator behind the NUL from being found below.
    std::string text = stored.substr(0, stored.find('\0'));
    // A sep of 0 means that no separator is set, and the text is split whole. For "x/" the part
    // after the separator is empty.
    if (sep != 0 && text.rfind(sep) != std::string::npos) text = text.substr(text.rfind(sep) + 1);
    // The limit of 511 is applied after the folders are dropped, so it counts only the bytes of
    // the last part.
    reference_split(text.substr(0, 511), upper, name, ext);
}

// Random stored names: mostly paths of a few parts, now and then NULs, "*",
// blanks, bytes from 0x80 on, long parts and names of up to 511 bytes.
std::string random_stored(std::mt19937& rng, size_t max_length) {
    // The NUL is added as a character, because the conversion from the literal stops at the first
    // NUL.
    static const std::string alphabet = std::string("abcXYZz09._-*/\\ \xe9\xff\x80") + '\0';
    std::string s;
    // About one name in eight may reach max_length; the others stay below 48 bytes.
    const size_t length = rng() % 8 == 0 ? rng() % (max_length + 1) : rng() % 48;
    while (s.size() < length) {
        const unsigned pick = rng() % 16;
        // Of sixteen picks nine give a letter, two a dot, two a separator of either kind and three
        // a character of the alphabet, so most names look like paths with an ext.
        if (pick < 9) {
            s += "abcdefghijklmnopQRSTUVWXYZ"[rng() % 26];
        } else if (pick < 11) {
            s += '.';
        } else if (pick < 13) {
            s += rng() % 2 ? '/' : '\\';
        } else {
            s += alphabet[rng() % alphabet.size()];
        }
    }
    // The short lengths go up to 47 whatever the limit, so a caller asking for 40 needs this cut.
    return s.substr(0, max_length);
}

// Adds nothing to the fixture but a suite name, which also becomes part of the temporary folder's
// name.
class QuickSplit : public ArchiveReaderTest {};

// The split where a name lies in a buffer with bytes after it (all kinds of
// them, so a mask that reaches past the name shows), and on a copy.
TEST_F(QuickSplit, AgreesWithTheRuleForAnyName) {
    ASSERT_EQ(run(arjadd, "U:\\*.*", "T.TXT"), 0);  // the archive entry only
    static const reader_messages kMessages = {" is corrupted\n", "Out of memory", false};
    std::mt19937 rng(2024);
    // Two entries reach beyond the first 32 bytes: the one with forty 'a' has its separator at
    // index 40, and the one with 31 'q' has its dot at index 33. Others put a star before the
    // separator, where it must not count, or a separator behind a NUL.
    std::vector<std::string> names = {"dir/sub/readme.txt",
                                      "a.b.c",
                                      "x/",
                                      "/",
                                      "",
                                      "*",
                                      "dir/*",
                                      "a*/b",
                                      "*.*",
                                      std::string(40, 'a') + "/b.c",
                                      "p/" + std::string(31, 'q') + ".r",
                                      std::string("ab\0/cd.e", 8),
                                      "long.extension",
                                      "NAME."};
    for (int i = 0; i < 20000; ++i) names.push_back(random_stored(rng, i % 10 == 0 ? 511 : 64));
    for (const std::string& stored : names) {
        for (const member_name_rules& rules : {member_name_rules{}, member_name_rules{false, "\\"},
                                               member_name_rules{true, "/"}, member_name_rules{false, ""}}) {
            // For the empty separator set this is the closing NUL, so sep is 0 and the name is not
            // split at any separator.
            const char sep = rules.separators[0];
            std::string want_name, want_ext;
            reference_member(stored, sep, !rules.keep_case, want_name, want_ext);
            // The name in a buffer, followed by bytes the split must not take.
            std::string buffer = stored + random_stored(rng, 40) + std::string(kNameSlack, '.');
            // The plain split, which the quick ones stand in for.
            char plain_name[9];
            char plain_ext[4];
            member_split::split_plain(buffer.data(), stored.size(), sep, !rules.keep_case, plain_name, plain_ext);
            // All nine bytes are compared, so the padding must be NUL as well as the text right.
            EXPECT_EQ(std::string(plain_name, 9), want_name + std::string(9 - want_name.size(), '\0'))
                << testing::PrintToString(stored);
            EXPECT_EQ(std::string(plain_ext, 4), want_ext + std::string(4 - want_ext.size(), '\0'))
                << testing::PrintToString(stored);
            // The first pass lets new_member read the whole buffer, with at least kNameSlack bytes
            // behind the name. The second allows nothing past the name. The answer must be the
            // same.
            for (size_t readable : {buffer.size(), stored.size()}) {
                SCOPED_TRACE(testing::PrintToString(stored) + " sep " + std::to_string(sep) + " readable " +
                             std::to_string(readable));
                ReaderCall call("U:\\*.*", "T.ZIP", 1, kMessages);
                file_entry& slot = catalogue.file_table[catalogue.file_total];
                // Thirteen bytes are as many as a name of 9 and an ext of 4 take together.
                // Overwriting them shows that the split writes every byte and does not count on a
                // cleared slot.
                std::memset(static_cast<void*>(&slot), 'x', 13);
                file_entry* e = call.new_member(buffer.data(), stored.size(), rules, readable);
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(std::string(e->name), want_name);
                EXPECT_EQ(std::string(e->ext), want_ext);
                for (size_t k = want_name.size(); k < sizeof e->name; ++k) EXPECT_EQ(e->name[k], 0) << k;
                for (size_t k = want_ext.size(); k < sizeof e->ext; ++k) EXPECT_EQ(e->ext[k], 0) << k;
                // Date and size must come back as zero, so that nothing from an earlier use of the
                // slot passes for the new member's own.
                EXPECT_EQ(e->date, 0);
                EXPECT_EQ(e->size, 0u);
                EXPECT_TRUE(e->is_member());
            }
#if defined(TAL_SPLIT_AVX2)
            // The walks compiled for newer processors split with 32-byte
            // compares: the same answer and the same bytes.
            if (member_split::have_avx2()) {
                __m128i narrow = _mm_setzero_si128();
                __m128i wide = _mm_setzero_si128();
                const bool fast = member_split::split_fast(buffer.data(), stored.size(), sep, !rules.keep_case, narrow);
                // The two splits must agree even on which names they take. The result bytes are
                // compared only where both report true.
                ASSERT_EQ(member_split::split_fast_avx2(buffer.data(), stored.size(), sep, !rules.keep_case, wide),
                          fast)
                    << testing::PrintToString(stored);
                if (fast) {
                    // The compare sets one mask bit for each equal byte, so 0xFFFF means that all
                    // 16 bytes are the same.
                    EXPECT_EQ(_mm_movemask_epi8(_mm_cmpeq_epi8(narrow, wide)), 0xFFFF) << stored;
                }
            }
#endif
        }
    }
}

// Texts that can be kept unchanged are mixed with texts that just miss it, and both must give what
// reference_comment gives.
TEST_F(QuickSplit, CommentsThatNeedNoTidyingAreKeptAsTheyAre) {
    ASSERT_EQ(run(arjadd, "U:\\*.*", "T.TXT"), 0);
    static const reader_messages kMessages = {" is corrupted\n", "Out of memory", false};
    // Neighbouring entries stand on either side of a rule: two blanks are kept but three shrink to
    // two, 64 letters fit but 65 are cut, and 63 letters with a blank behind them lose the blank.
    std::vector<std::string> texts = {"member comment 1",
                                      "a  b",
                                      "a   b",
                                      " lead",
                                      "trail ",
                                      std::string(64, 'c'),
                                      std::string(65, 'c'),
                                      std::string(63, 'c') + " ",
                                      "x\x7fy",
                                      "\xe9t\xe9",
                                      std::string("a\0b", 3),
                                      "tab\there",
                                      "\xff"};
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        texts.push_back(random_text(rng, std::string("ab  \xe9\x01\x7f\xff\0", 9), 70));
        // This alphabet has no control bytes, so many of its texts are already tidy; those of the
        // line above seldom are.
        texts.push_back(random_text(rng, "abc d", 70));
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string buffer = text + std::string(80, ' ');
        // With buffer.size() there are 80 bytes behind the text that may be read; with text.size()
        // there are none.
        for (size_t readable : {buffer.size(), text.size()}) {
            ReaderCall call("U:\\*.*", "T.ZIP", 1, kMessages);
            file_entry* e = call.new_member("A", 1);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(call.comment(*e, reinterpret_cast<const uint8_t*>(buffer.data()), text.size(), readable),
                      COMMENT_OK);
            const std::string want = reference_comment(text);
            // Text of blanks alone, or with a NUL in front, must leave no comment at all.
            EXPECT_EQ(e->comment.has_value(), !want.empty());
            EXPECT_EQ(e->comment.value_or(""), want);
        }
    }
}

// A central directory of the given names and comments, sizes i * 7 and
// dates by member, as a ZIP file (readers use only the directory).
std::vector<uint8_t> directory_zip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<uint8_t> out;
    // Low byte first, the order ZIP uses for its numbers; put32 builds on it with the low half
    // first.
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    for (size_t i = 0; i < members.size(); ++i) {
        const auto& [name, comment] = members[i];
        put32(0x02014b50);
        for (int k = 0; k < 4; ++k) put16(0);
        put16(packed_time(1, 2, static_cast<int>(i % 60)));
        // Days stop at 28 so that each date exists in every month. Year, month and day repeat at
        // different intervals, so a row that takes its neighbour's date is noticed.
        put16(packed_date(1990 + static_cast<int>(i % 30), 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28)));
        put32(0);
        put32(0);
        put32(static_cast<uint32_t>(i * 7));
        put16(static_cast<uint32_t>(name.size()));
        // Every fifth member has four extra bytes between name and comment. A reader that looked
        // for the comment right behind the name would go wrong there.
        put16(i % 5 == 0 ? 4 : 0);
        put16(static_cast<uint32_t>(comment.size()));
        for (int k = 0; k < 4; ++k) put16(0);
        put32(0);
        out.insert(out.end(), name.begin(), name.end());
        if (i % 5 == 0) out.insert(out.end(), {0x55, 0x54, 0, 0});  // an extra field of no interest
        out.insert(out.end(), comment.begin(), comment.end());
    }
    // The directory starts at byte 0 of the file, so the size so far is the directory's size, and
    // the offset written after it is 0.
    const size_t dir = out.size();
    put32(0x06054b50);
    put16(0);
    put16(0);
    put16(static_cast<uint32_t>(members.size()));
    put16(static_cast<uint32_t>(members.size()));
    put32(static_cast<uint32_t>(dir));
    put32(0);
    put16(0);
    return out;
}

// Runs whole archives built in memory through zipadd and lzhadd and compares every recorded row
// with rows worked out from the reference functions.
class QuickWalk : public ArchiveReaderTest {
protected:
    void SetUp() override {
        ArchiveReaderTest::SetUp();
        // The base SetUp has already built a table for 300 files, too small for 1500 members. The
        // catalogue is dropped and built again in the same order: limit first, then the
        // allocation, then Root.
        reset_catalogue();
        settings.max_files = 3000;
        ASSERT_TRUE(allocate_catalogue());
        make_root();
    }

    std::vector<std::pair<std::string, std::string>> random_members(size_t count, uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<std::pair<std::string, std::string>> m;
        for (size_t i = 0; i < count; ++i) {
            std::string name = random_stored(rng, i % 50 == 0 ? 511 : 60);
            // Each member keeps at least one stored byte. Its split name can still be empty, for
            // instance when the stored name is "/".
            if (name.empty()) name = "x";
            // About half the members have an empty comment. The others run to 80 characters, past
            // the cut at 64, and contain tabs and double blanks that need tidying.
            std::string comment = rng() % 2 ? random_text(rng, std::string("ab c\t\xe9", 6), 80) : "";
            m.emplace_back(name, comment);
        }
        return m;
    }

    // The rows the reader must record for them.
    std::vector<MemberRow> expected(const std::vector<std::pair<std::string, std::string>>& m, bool comments) {
        std::vector<MemberRow> rows;
        for (size_t i = 0; i < m.size(); ++i) {
            MemberRow r;
            reference_member(m[i].first, '/', true, r.name, r.ext);
            r.size = static_cast<uint32_t>(i * 7);
            r.year = 1990 + static_cast<int>(i % 30);
            r.month = 1 + static_cast<int>(i % 12);
            r.day = 1 + static_cast<int>(i % 28);
            r.hour = 1;
            r.minute = 2;
            // Packed times hold seconds in steps of two, so an odd second is rounded down: member
            // 45 is written with 45 and read back as 44.
            r.second = static_cast<int>(i % 60) / 2 * 2;
            r.comment = comments ? reference_comment(m[i].second) : "";
            rows.push_back(r);
        }
        return rows;
    }
};

// Many members, so that most go the quick way: every row as the rules give
// it, with texts left in the slots beforehand dropped.
TEST_F(QuickWalk, EveryMemberOfALargeDirectory) {
    const auto m = random_members(1500, 99);
    const auto bytes = directory_zip(m);
    for (int comments : {0, 1}) {
        SCOPED_TRACE(comments);
        reset_catalogue();
        ASSERT_TRUE(allocate_catalogue());
        make_root();
        // Starts at 1 because entry 0 is taken by the archive, which run() clears itself. With
        // every third slot stale, clean and stale slots alternate along the walk.
        for (uint16_t i = 1; i < catalogue.cap_files; i += 3) {
            catalogue.file_table[i].comment = "stale";
            catalogue.file_table[i].category = "stale";
        }
        settings.extract_comments = static_cast<uint16_t>(comments);
        ASSERT_EQ(run_bytes(zipadd, bytes, "MANY.ZIP"), 0);
        EXPECT_FALSE(shown(" is corrupted")) << screen();
        EXPECT_EQ(members(), expected(m, comments != 0));
        // Compares the whole disk field, where members() only asks is_member().
        for (uint16_t i = archive + 1; i < catalogue.file_total; ++i) {
            EXPECT_EQ(catalogue.file_table[i].disk, MEMBER_FLAG) << i;
        }
    }
}

TEST_F(QuickWalk, TableLimitInTheMiddleOfTheDirectory) {
    reset_catalogue();
    settings.max_files = 200;
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    const auto m = random_members(400, 5);
    // Queued before the run, so that a key is there if the limit message waits for one.
    fake.push_keys(" ");
    ASSERT_EQ(run_bytes(zipadd, directory_zip(m), "LIMIT.ZIP"), 0);
    // Root's archive entry, 198 members and the work slot.
    auto want = expected(m, false);
    want.resize(198);
    EXPECT_EQ(members(), want);
    // Reaching the limit is not an error for the caller: the reader still answers 0, and the stop
    // is told through stop_flag.
    EXPECT_TRUE(stop_flag);
    EXPECT_TRUE(shown("Reached limit of 200 files")) << screen();
}

// The free memory is asked for after the first member and then after every
// 64th; here it runs short at the third question.
class ShrinkingMemory : public platform::FakeBackend {
public:
    uint32_t largest_free_block() override { return ++asked >= 3 ? 100 : 0x7FFFFFFF; }
    int asked = 0;
};

TEST_F(QuickWalk, MemoryIsAskedForAtTheSameMembersAsBefore) {
    const auto m = random_members(400, 6);
    const auto bytes = directory_zip(m);
    ShrinkingMemory memory;
    platform::set_backend(&memory);
    // The key and the screen belong to this backend while it is set; shown() would look at the
    // screen of fake.
    memory.push_keys(" ");
    ASSERT_EQ(run_bytes(zipadd, bytes, "MEM.ZIP"), 0);
    auto want = expected(m, false);
    // The questions come after members 1, 65 and 129. The third gets the answer 100, so the walk
    // ends with 129 rows, and the member just recorded stays.
    want.resize(129);
    EXPECT_EQ(members(), want);
    EXPECT_EQ(memory.asked, 3);
    EXPECT_NE(memory.screen_text().find("Almost out of memory, directory partially processed"), std::string::npos);
    // TearDown runs after this body has ended and memory is gone, and it calls reset_program_state
    // before it clears the backend. Putting fake back keeps the backend pointer valid until then.
    platform::set_backend(&fake);
}

TEST_F(QuickWalk, CommentsRunningOutOfMemoryStopTheWalk) {
    std::vector<std::pair<std::string, std::string>> m;
    for (int i = 0; i < 300; ++i)
        m.emplace_back("d/f" + std::to_string(i) + ".c", "comment number " + std::to_string(i));
    settings.extract_comments = 1;
    // The 300 comments come to 5290 characters, from "comment number 0" with 16 to those with
    // three digits at 18, so this limit is met partway through the directory.
    catalogue.texts.limit = 2000;
    fake.push_keys(" ");
    ASSERT_EQ(run_bytes(zipadd, directory_zip(m), "OOM.ZIP"), 0);
    const std::vector<MemberRow> rows = members();
    // Only loose bounds, since the exact row depends on how much room each stored text takes.
    ASSERT_GT(rows.size(), 10u);
    ASSERT_LT(rows.size(), 300u);
    // Numbers start at 0, so the last of n rows must carry n - 1. The walk must not leave a row
    // whose comment could not be stored.
    EXPECT_EQ(rows.back().comment, "comment number " + std::to_string(rows.size() - 1));
    EXPECT_TRUE(stop_flag);
    EXPECT_TRUE(shown("Out of memory in zipadd")) << screen();
}

// An LZH chain of the three header levels with random names.
TEST_F(QuickWalk, EveryMemberOfALongLzhChain) {
    std::mt19937 rng(77);
    std::vector<uint8_t> out;
    std::vector<MemberRow> want;
    for (int i = 0; i < 1200; ++i) {
        std::string name = random_stored(rng, 200);
        if (name.empty()) name = "n";
        const int level = i % 3;
        const uint32_t size = rng() % 300;
        std::vector<uint8_t> h;
        // Both helpers write into h by position, low byte first, so h must already have its full
        // size.
        auto put16 = [&](size_t at, uint32_t v) { h[at] = v & 0xFF, h[at + 1] = (v >> 8) & 0xFF; };
        auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
        if (level < 2) {
            h.assign(22 + name.size() + (level == 0 ? 2 : 5), 0);
            // The size byte leaves out itself and the byte after it. With names of at most 200
            // bytes the largest value is 22 + 200 + 5 - 2 = 225, which still fits in one byte.
            h[0] = static_cast<uint8_t>(h.size() - 2);
            h[21] = static_cast<uint8_t>(name.size());
            std::memcpy(&h[22], name.data(), name.size());
            put16(15, packed_time(3, 6, 6));
            put16(17, packed_date(2001, 2, 3));
        } else {
            h.assign(24 + 5 + 3 + name.size() + 2, 0);
            // Two extension headers follow. The 5 at offset 24 covers bytes 26 to 30, whose last
            // two give the size of the next one: a type byte, the name and two bytes of size.
            // Those last two stay 0 and end the list.
            put16(24, 5);
            put16(29, static_cast<uint32_t>(3 + name.size()));
            h[31] = 1;
            std::memcpy(&h[32], name.data(), name.size());
            // At this level the size takes two bytes and counts the whole header. It lies between
            // 35 and 234, so its low byte is never the 0 that would end the chain.
            put16(0, static_cast<uint32_t>(h.size()));
            put32(15, 981169566);  // 2001-02-03 03:06:06 UTC
        }
        // The fields that all three levels share are written last, because assign above clears the
        // header.
        std::memcpy(&h[2], "-lh0-", 5);
        put32(7, size);
        put32(11, size);
        h[20] = static_cast<uint8_t>(level);
        out.insert(out.end(), h.begin(), h.end());
        // The member's data follows its header, so the reader finds the next header only by
        // stepping over exactly size bytes.
        out.resize(out.size() + size, 'd');
        MemberRow r;
        // Only the backslash separates folders here. A slash stays in the name, so "a/b.c" is
        // expected as "A/B" with ext "C".
        reference_member(name, '\\', true, r.name, r.ext);
        r.size = size;
        // The second is even, so the packed time of levels 0 and 1 and the seconds count of level
        // 2 give the same row.
        r.year = 2001, r.month = 2, r.day = 3, r.hour = 3, r.minute = 6, r.second = 6;
        want.push_back(r);
    }
    // A zero byte where the next header would start marks the end of the chain.
    out.push_back(0);
    ASSERT_EQ(run_bytes(lzhadd, out, "CHAIN.LZH"), 0);
    EXPECT_FALSE(shown(" is corrupted")) << screen();
    EXPECT_EQ(members(), want);
}

}  // namespace
}  // namespace tal::test
