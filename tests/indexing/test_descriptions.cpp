// Descriptions that come with the files: FILE_ID.DIZ and DESC.SDI inside
// archives, FILES.BBS and DESCRIPT.ION beside the files.
#include <cstring>
#include <fstream>

#include "core/database.h"
#include "core/db_stream.h"
#include "indexing/descriptions.h"
#include "tests/indexing/indexing_fixture.h"

namespace tal::test {
namespace {

std::string fixtures() { return std::string(TAL_FIXTURES) + "/descriptions"; }

// Kept apart from descriptions_on so that a test can read archives and their own comments while
// the description sources stay off.
void readers_on() {
    for (int r : {READER_ZIP, READER_LZH, READER_ARJ, READER_ARC}) settings.reader_flags[r] = 1;
    settings.extract_comments = 1;
}

void descriptions_on() {
    settings.comments_from_diz = 1;
    settings.comments_from_bbs = 1;
    settings.comments_from_ion = 1;
}

TEST(DescriptionParsers, FilesBbs) {
    // The literal is split after \x1a because a hex escape takes in every hex digit that follows,
    // and the A and F of AFTER are hex digits.
    const std::string text =
        "; comment line\r\n"
        "==== Header ====\r\n"
        "   continuation after a header is dropped\r\n"
        "ONE.ZIP   First\r\n"
        "          | second part\r\n"
        "\t+ third part  \r\n"
        "two.txt\tTabbed\n"
        "NOEXT     No extension\n"
        "This is a header line\n"
        "\n"
        "   orphan after a blank line\n"
        "LAST.TXT\n"
        "\x1a"
        "AFTER.EOF  never read\n";
    // Traced through: the comment and header lines give no entry, and the indented line after the
    // header has no entry to join. The two continuations of ONE.ZIP lose their | and + marks and
    // outer blanks and are joined with one space each. The blank line closes the entry before it,
    // so the orphan is not added to THIS. LAST.TXT stands without text, and the \x1a byte ends the
    // input.
    const std::vector<description> got = parse_files_bbs(text);
    // The loop below runs to got.size() and indexes want with it, so a longer result must stop the
    // test here.
    ASSERT_EQ(got.size(), 5u);
    const std::pair<const char*, const char*> want[] = {
        {"ONE.ZIP", "First second part third part"},
        {"TWO.TXT", "Tabbed"},
        {"NOEXT", "No extension"},
        {"THIS", "is a header line"},  // a first word that could be a name
        {"LAST.TXT", ""},
    };
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].first) << i;
        EXPECT_EQ(got[i].text, want[i].second) << i;
    }
}

TEST(DescriptionParsers, DescriptIon) {
    const std::string text =
        "readme.txt Read me first\r\n"
        "\"Long File Name.txt\" A long one\r\n"
        "\"unclosed quote with no end\r\n"
        "data.dat Text\x04\x01\x02 4DOS data\r\n"
        "\"\" empty name\n"
        "bare\n";
    // Six lines give four entries: the unclosed quote and the empty quoted name are dropped, while
    // a bare name is kept with empty text. Quotes let a name hold spaces, names come back in upper
    // case, and the \x04 byte cuts the text, leaving "Text" for data.dat.
    const std::vector<description> got = parse_descript_ion(text);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].name, "README.TXT");
    EXPECT_EQ(got[0].text, "Read me first");
    EXPECT_EQ(got[1].name, "LONG FILE NAME.TXT");
    EXPECT_EQ(got[1].text, "A long one");
    EXPECT_EQ(got[2].name, "DATA.DAT");
    EXPECT_EQ(got[2].text, "Text");
    EXPECT_EQ(got[3].name, "BARE");
    EXPECT_EQ(got[3].text, "");
}

// The comment of every file of diz.img with all three settings on.
TEST_F(IndexingTest, DescriptionsGiveTheExpectedComments) {
    readers_on();
    descriptions_on();
    map('A', fixtures() + "/diz.img");
    ASSERT_EQ(index_one(), 0);
    struct Case {
        const char* dir;
        const char* name;
        const char* ext;
        const char* comment;  // nullptr: none
    };
    const Case cases[] = {
        {"\\ARCH", "DIZSTORE", "ZIP", "Stored description  second line"},
        {"\\ARCH", "DIZDEFL", "ZIP", "Deflated description, deflated description, deflated description"},
        {"\\ARCH", "DIZCMT", "ZIP", "The archive comment"},  // the archive's own comment wins
        {"\\ARCH", "DIZ10", "ZIP", "Line 0 of the ten-line description..........  Line 1 of the ten-"},
        {"\\ARCH", "DIZBIG", "ZIP", "Big description first line  filler line 001 of a very long descr"},
        {"\\ARCH", "DIZBAD", "ZIP", nullptr},  // damaged member
        {"\\ARCH", "DIZSUB", "ZIP", nullptr},  // not in the root
        {"\\ARCH", "SDI", "ZIP", "The SDI description"},
        {"\\ARCH", "DIZ", "LZH", "LZH description, LZH description, LZH description, LZH"},
        {"\\ARCH", "DIZ0", "LZH", "LZH description, LZH description, LZH description, LZH"},
        {"\\ARCH", "DIZ", "ARJ", "ARJ stored description"},
        {"\\ARCH", "DIZM1", "ARJ", nullptr},  // packed: not read
        {"\\ARCH", "DIZ", "ARC", "ARC stored description"},
        {"\\BBS", "ONE", "ZIP", "First file with a continuation line and another"},
        {"\\BBS", "TWO", "TXT", "Second file"},
        {"\\BBS", "THREE", "EXE", "Lower-case name in the list"},
        {"\\BBS", "FOUR", "DOC", nullptr},
        {"\\BBS", "FILES", "BBS", nullptr},
        {"\\ION", "ALPHA", "TXT", "Alpha description"},
        {"\\ION", "BETA", "TXT", "Beta in quotes"},
        {"\\ION", "GAMMA", "TXT", "Gamma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + "\\" + c.name + "." + c.ext);
        const int i = find_file(c.dir, c.name, c.ext);
        // A negative index means the file was not found; it has to stop the test before the table
        // is read with it.
        ASSERT_GE(i, 0);
        const file_entry& e = catalogue.file_table[i];
        if (c.comment == nullptr) {
            EXPECT_FALSE(e.comment);
        } else {
            ASSERT_TRUE(e.comment);
            EXPECT_EQ(*e.comment, c.comment);
            EXPECT_LE(e.comment->size(), 64u);
        }
    }
    // The members are recorded as without the setting, the description's
    // own row among them.
    const int stored = find_file("\\ARCH", "DIZSTORE", "ZIP");
    // Members follow their archive's row directly, so +1 is the first one. The index needs no
    // check of its own, since the loop above has already found this file. The text goes to the
    // archive's row and not to the member it came from.
    EXPECT_EQ(std::string(catalogue.file_table[stored + 1].name), "FILE_ID");
    EXPECT_TRUE(catalogue.file_table[stored + 1].is_member());
    EXPECT_FALSE(catalogue.file_table[stored + 1].comment);
}

// With the settings off the catalogue is byte for byte what the program
// made before they existed (diz_off.dir was written by that version).
TEST_F(IndexingTest, SettingsOffGiveTheCatalogueOfBefore) {
    // The description settings are not touched, so this relies on the fixture starting with all
    // three off.
    readers_on();
    map('A', fixtures() + "/diz.img");
    ASSERT_EQ(index_one(), 0);
    out_stream out;
    encode_catalogue(out);
    const std::string before = read_file(fixtures() + "/diz_off.dir");
    // Tells an unreadable or empty fixture apart from a real difference in the catalogue.
    ASSERT_FALSE(before.empty());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary buffers when they
    // differ.
    EXPECT_TRUE(out.buf == before) << "the catalogue changed with the settings off";
}

// Re-indexing keeps what the user typed; descriptions fill in the rest, and
// a comment typed over a description survives as well.
TEST_F(IndexingTest, ReindexingKeepsTypedComments) {
    readers_on();
    descriptions_on();
    map('A', fixtures() + "/diz.img");
    ASSERT_EQ(index_one(), 0);
    // The three typed comments cover the three starting points: a file described from inside the
    // archive, one described by FILES.BBS, and one with no description at all.
    catalogue.file_table[find_file("\\ARCH", "DIZSTORE", "ZIP")].comment = "typed for the zip";
    catalogue.file_table[find_file("\\BBS", "ONE", "ZIP")].comment = "typed for ONE";
    catalogue.file_table[find_file("\\BBS", "FOUR", "DOC")].comment = "typed for FOUR";
    ASSERT_EQ(index_one(), 0);
    // The second run must replace the disk and not add another, or the lookups below could find
    // rows of the first run.
    ASSERT_EQ(catalogue.disk_total, 1);
    EXPECT_EQ(catalogue.file_table[find_file("\\ARCH", "DIZSTORE", "ZIP")].comment, "typed for the zip");
    EXPECT_EQ(catalogue.file_table[find_file("\\BBS", "ONE", "ZIP")].comment, "typed for ONE");
    EXPECT_EQ(catalogue.file_table[find_file("\\BBS", "FOUR", "DOC")].comment, "typed for FOUR");
    // Files without a typed comment get their description again, one from a list and one from an
    // archive.
    EXPECT_EQ(catalogue.file_table[find_file("\\BBS", "TWO", "TXT")].comment, "Second file");
    EXPECT_EQ(catalogue.file_table[find_file("\\ARCH", "DIZ", "ARJ")].comment, "ARJ stored description");
}

// Each setting alone: the others' sources stay unread.
TEST_F(IndexingTest, EachSettingAlone) {
    readers_on();
    map('A', fixtures() + "/diz.img");
    struct Step {
        // A pointer to member lets one table both switch a setting on and tell which file should
        // answer to it.
        uint16_t Settings::*setting;
        const char* dir;
        const char* name;
        const char* ext;
    };
    const Step steps[] = {
        {&Settings::comments_from_diz, "\\ARCH", "DIZSTORE", "ZIP"},
        {&Settings::comments_from_bbs, "\\BBS", "TWO", "TXT"},
        {&Settings::comments_from_ion, "\\ION", "ALPHA", "TXT"},
    };
    for (const Step& on : steps) {
        SCOPED_TRACE(on.name);
        // Fresh tables for each step. Re-indexing keeps comments, as the test above shows, so text
        // from the step before could otherwise pass for a source that was read with its setting
        // off.
        allocate(3000, 600, 100);
        settings.comments_from_diz = settings.comments_from_bbs = settings.comments_from_ion = 0;
        settings.*on.setting = 1;
        ASSERT_EQ(index_one(), 0);
        for (const Step& s : steps) {
            const int i = find_file(s.dir, s.name, s.ext);
            ASSERT_GE(i, 0);
            // Nine checks over the three rounds: the one file whose setting is on has a comment,
            // the other two have none.
            EXPECT_EQ(static_cast<bool>(catalogue.file_table[i].comment), s.setting == on.setting) << s.name;
        }
    }
}

// On a host folder, DESCRIPT.ION names a long file by its host name or its
// alias; FILES.BBS then fills in only what is left.
TEST_F(IndexingTest, LongNamesAndBothListsOnAHostFolder) {
    fs::path root = scratch_dir / "host";
    fs::create_directories(root);
    // The first two names do not fit the 8.3 form and get aliases such as LONGFI~1.TXT; the last
    // two only change to upper case. Each temporary stream closes at the end of its statement, so
    // the files are complete before indexing.
    for (const char* name : {"Long File Name.txt", "Another long name.doc", "short.txt", "both.txt"})
        std::ofstream(root / name) << name;
    // Binary mode keeps the \r\n as given on every platform. The quoted name differs from the
    // host's in case, which checks that the match ignores case.
    std::ofstream(root / "DESCRIPT.ION", std::ios::binary) << "\"long file name.TXT\" By the host name\r\n"
                                                              "ANOTHE~1.DOC By the alias\r\n"
                                                              "both.txt From DESCRIPT.ION\r\n";
    // BOTH.TXT is in both lists and must keep the DESCRIPT.ION text; SHORT.TXT is only in this
    // one.
    std::ofstream(root / "FILES.BBS", std::ios::binary) << "BOTH.TXT  From FILES.BBS\r\nSHORT.TXT From FILES.BBS\r\n";
    descriptions_on();
    map('A', root.string());
    // The keys are E, then HOSTDISK and Enter; the runs on the disk image pass none.
    ASSERT_EQ(index_one("E"
                        "HOSTDISK\r"),
              0);
    std::map<std::string, std::string> comments;
    for (uint32_t i = 0; i < catalogue.file_total; ++i) {
        const file_entry& e = catalogue.file_table[i];
        if (e.comment) comments[std::string(e.name) + "." + e.ext] = std::string(*e.comment);
    }
    // Comparing the whole map also fails on a comment too many, for example one on a row of the
    // list files themselves.
    EXPECT_EQ(comments, (std::map<std::string, std::string>{{"LONGFI~1.TXT", "By the host name"},
                                                            {"ANOTHE~1.DOC", "By the alias"},
                                                            {"BOTH.TXT", "From DESCRIPT.ION"},
                                                            {"SHORT.TXT", "From FILES.BBS"}}));
}

}  // namespace
}  // namespace tal::test
