// Member entries are filled from names and comments where they lie in the
// reader's buffer, without first copying them out. These tests hold the
// in-place forms to plain step-by-step versions of the same rules, over
// tables and over many generated texts.
#include <cstring>
#include <random>
#include <string>

#include "readers/common.h"
#include "test_lzh_support.h"

namespace tal::test {
namespace {

// The 8.3 split done step by step on an upper-cased copy, as the rule reads.
void reference_split(std::string text, bool upper, std::string& name, std::string& ext) {
    if (upper)
        for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    size_t i = 0;
    bool star = false;
    name.clear();
    ext.clear();
    while (i < text.size() && text[i] != '.' && name.size() < 8) {
        star |= text[i] == '*';
        name += text[i++];
    }
    while (i < text.size() && text[i] != '.') star |= text[i++] == '*';
    const bool dot = i < text.size();
    if (dot) ext = text.substr(i + 1, 3);
    if (star && !dot && ext.empty()) ext = "*";
}

// Comment tidying as a state machine over the whole text, then the cut at
// 64 characters and the trailing blanks dropped.
std::string reference_comment(const std::string& text) {
    enum { leading, word, one, many } state = leading;
    std::string out;
    for (char ch : text) {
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
    out.resize(std::min<size_t>(out.size(), 64));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string random_text(std::mt19937& rng, const std::string& alphabet, size_t max_length) {
    std::string text(rng() % (max_length + 1), ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    return text;
}

TEST(SplitNameInPlace, AgreesWithTheRuleAndPadsWithNul) {
    std::vector<std::string> texts = {"",         "README",        "LONGFILENAME.TEXT", "*",     "*.*",
                                      "a*",       "readme.txt",    ".hidden",           "NAME.", "a.b.c",
                                      "abcdefghij", "\xc3\xa9t\xc3\xa9.txt", "x.y*",    "ab*cdefghij", "zz.zzzz"};
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) texts.push_back(random_text(rng, "aZz.*./\xe9Q", 14));
    for (const std::string& text : texts) {
        for (bool upper : {false, true}) {
            SCOPED_TRACE(text + (upper ? " upper" : ""));
            // The text sits in a larger buffer with no NUL behind it.
            std::string buffer = text + "tail.XYZ";
            char name[9];
            char ext[4];
            std::memset(name, 'x', sizeof name);
            std::memset(ext, 'x', sizeof ext);
            split_name(buffer.data(), text.size(), name, ext, upper);
            std::string want_name, want_ext;
            reference_split(text, upper, want_name, want_ext);
            EXPECT_EQ(name, want_name);
            EXPECT_EQ(ext, want_ext);
            for (size_t k = want_name.size(); k < sizeof name; ++k) EXPECT_EQ(name[k], 0) << k;
            for (size_t k = want_ext.size(); k < sizeof ext; ++k) EXPECT_EQ(ext[k], 0) << k;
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

TEST(TidyComment, StopsAtTheCutWithTheSameResult) {
    std::vector<std::string> texts = {"", "   ", "a", std::string(64, 'a') + "b", std::string(63, 'a') + "  b",
                                      std::string(62, 'a') + " \r\nb", "x" + std::string(200, ' ') + "y",
                                      std::string("ab\0cd", 5)};
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) texts.push_back(random_text(rng, std::string("ab \r\n\t\x7f\xff\x01", 10), 140));
    for (int i = 0; i < 200; ++i) texts.push_back(random_text(rng, std::string("ab \0", 4), 100));
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string want = reference_comment(text);
        char out[kMaxComment + 1];
        std::memset(out, 'z', sizeof out);
        ASSERT_EQ(tidy_comment(text.data(), text.size(), out), want.size());
        EXPECT_EQ(std::string(out), want);
        // In place, as store_comment tidies its buffer.
        std::string buf = text + '\0';
        file_entry e;
        EXPECT_EQ(store_comment(buf.data(), e, static_cast<int>(text.size())), 0);
        EXPECT_EQ(e.comment.value_or(""), want);
        EXPECT_EQ(e.comment.has_value(), !want.empty());
    }
}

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
