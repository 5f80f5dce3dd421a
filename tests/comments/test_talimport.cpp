// Comment import: the whole command with its dialogue on files written to
// drive A:, and the line parser on its own.
#include <gtest/gtest.h>

#include <fstream>

#include "comments/talimport.h"
#include "selection/sort_keys.h"
#include "tests/comments/comments_fixture.h"

namespace tal::test {
namespace {

class ImportTest : public CommentsTest {
protected:
    uint32_t work = 0, games = 0, docs = 0;
    uint32_t id_work = 0, id_docs = 0, id_games = 0;
    uint32_t readme_work = 0, readme_games = 0, plan = 0, longname = 0, file = 0, high = 0, zzz = 0;
    void SetUp() override {
        CommentsTest::SetUp();
        work = add_disk("WORK");
        games = add_disk("GAMES");
        id_work = add_id(work, 0);
        readme_work = add_file("README", "TXT", 300, work, 0);
        docs = add_subdir("\\DOCS", work);
        id_docs = add_id(work, docs);
        plan = add_file("PLAN", "DOC", 20, work, docs);
        longname = add_file("LONGNAME", "", 20, work, docs);
        id_games = add_id(games, 0);
        zzz = add_file("ZZZ", "TXT", 1, games, 0);
        high = add_file(
            "\x80"
            "BC",
            "TXT", 1, games, 0);
        readme_games = add_file("README", "TXT", 300, games, 0, false, "old", "OLDCAT");
        file = add_file("FILE", "", 1, games, 0);
    }
    void write(const std::string& leaf, const std::string& bytes) {
        std::ofstream(dir / leaf, std::ios::binary) << bytes;
    }
    // The command on A:\IN.TXT with these answers after the file name.
    void run(const std::string& bytes, const std::string& answers) {
        write("IN.TXT", bytes);
        type("a:\\in.txt\r" + answers);
        EXPECT_EQ(talimport(), 0);
        EXPECT_EQ(fake.keys_pending(), 0u) << fake.screen_text();
    }
    std::string screen() { return fake.screen_text(); }
    bool shows(const std::string& text) {
        for (const std::string& s : fake.snaps)
            if (s.find(text) != std::string::npos) return true;
        return fake.screen_text().find(text) != std::string::npos;
    }
};

// Strip high bits: N. Dotted format, name column 1, comment column 14 (the
// defaults offered), no category column, no common category, replace off,
// no second pass.
constexpr const char* kBbsDefaults = "NY\r\r\r\rNN";

TEST_F(ImportTest, FilesBbsListWithTheOfferedColumns) {
    run("README.TXT    Read me first\r\n"
        "PLAN.DOC      The plan   \r\n"
        "NOPE.TXT      nobody has it\r\n"
        "short\r\n"
        "ZZZ.TXT\r\n",
        kBbsDefaults);
    EXPECT_EQ(comment(readme_work), "Read me first");
    EXPECT_EQ(comment(readme_games), "old");  // replace off
    EXPECT_EQ(comment(plan), "The plan");
    EXPECT_EQ(comment(zzz), "<none>");
    EXPECT_TRUE(catalogue.unsaved_changes);
    // The offered defaults were shown under the questions.
    EXPECT_TRUE(shows("Enter starting column for filename: 1")) << screen();
    EXPECT_TRUE(shows("Enter starting column for comments (0 if none): 14")) << screen();
    EXPECT_TRUE(shows("5 input lines")) << screen();
    EXPECT_TRUE(shows("3 appeared to have a filename and comment"));
    EXPECT_TRUE(shows("2 comments added to database"));
    EXPECT_TRUE(shows("0 categories added to database"));
    // Afterwards the subset is every entry by name and extension.
    EXPECT_EQ(subset_count, catalogue.file_total);
    EXPECT_FALSE(prev_subset_valid);
    EXPECT_EQ(key_count, 2);
    EXPECT_EQ(catalogue.file_table[subset_index[0]].name[0], 0);  // .ID entries first
    EXPECT_EQ(subset_index[catalogue.file_total - 1], high);      // 0x80 sorts last
}

TEST_F(ImportTest, ReplaceAndCommonCategory) {
    struct Case {
        const char* answers;
        const char* games_comment;
        const char* games_category;
        const char* work_category;
    } cases[] = {
        // Replace off: the file with a comment keeps it and gets no category.
        {"NY\r\r\rGAMES\rN", "old", "OLDCAT", "GAMES"},
        // Replace on: both overwritten.
        {"NY\r\r\rGAMES\rY", "new text", "GAMES", "GAMES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        catalogue.file_table[readme_work].category.reset();
        catalogue.file_table[readme_games].comment = "old";
        catalogue.file_table[readme_games].category = "OLDCAT";
        run("README.TXT    new text\n", std::string(c.answers) + "N");
        EXPECT_EQ(comment(readme_work), "new text");
        EXPECT_EQ(category(readme_work), c.work_category);
        EXPECT_EQ(comment(readme_games), c.games_comment);
        EXPECT_EQ(category(readme_games), c.games_category);
    }
}

TEST_F(ImportTest, ColumnFormatAndCategoryColumn) {
    // A DIR-style listing: name in 1, extension in 10, comment in 14 up to
    // the category column 40.
    run("README   TXT  a readme                  DOCS\n"
        "PLAN     DOC  the plan, long enough to run into the category\n"
        "ZZZ      TXT                            ONLYCAT\n",
        "NN\r\r\r40\rN"
        "N");
    EXPECT_TRUE(shows("Enter starting column for extension: 10")) << screen();
    EXPECT_EQ(comment(readme_work), "a readme");
    EXPECT_EQ(category(readme_work), "DOCS");
    EXPECT_EQ(comment(plan), "the plan, long enough to");  // cut where the category begins
    EXPECT_EQ(category(plan), "run into the category");
    EXPECT_EQ(comment(zzz), "<none>");
    EXPECT_EQ(category(zzz), "ONLYCAT");
    EXPECT_TRUE(shows("2 comments added to database"));
    EXPECT_TRUE(shows("3 categories added to database"));
}

TEST_F(ImportTest, NamesWithoutADotOrWithLongNamesTakeNoExtension) {
    run("LONGNAMEX.TXT long one\n"
        "FILE          no dot at all\n"
        "\x80"
        "BC.TXT      high byte\n",
        kBbsDefaults);
    EXPECT_EQ(comment(longname), "long one");
    EXPECT_EQ(comment(file), "no dot at all");
    EXPECT_EQ(comment(high), "high byte");
    EXPECT_EQ(comment(readme_work), "<none>");
}

TEST_F(ImportTest, BlankNameWithExtensionIdReachesEveryIdEntry) {
    run("         ID   every disk and directory\n", "NN\r\r\r\r\rNN");
    for (uint32_t id : {id_work, id_docs, id_games}) EXPECT_EQ(comment(id), "every disk and directory");
    EXPECT_EQ(comment(readme_work), "<none>");
    EXPECT_TRUE(shows("3 comments added to database"));
}

TEST_F(ImportTest, LongLinesTabsLineEndsAndTheLastLine) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        // 300 characters: the comment is its first 64 from the column; the
        // rest of the line is not read as a line of its own.
        {"long line", "README.TXT    " + std::string(286, 'y') + "\nPLAN.DOC      p\n"},
        {"CR LF", "README.TXT    " + std::string(64, 'y') + "\r\nPLAN.DOC      p\r\n"},
        {"LF", "README.TXT    " + std::string(64, 'y') + "\nPLAN.DOC      p\n"},
        // A tab moves the text to the next multiple of 8; no final line end.
        {"tab, last line", "README.TXT\t" + std::string(64, 'y') + "\nPLAN.DOC\t\tp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        catalogue.file_table[readme_work].comment.reset();
        catalogue.file_table[plan].comment.reset();
        fake.snaps.clear();
        scr_clear(true);
        run(c.bytes, kBbsDefaults);
        EXPECT_EQ(comment(readme_work), std::string(64, 'y'));
        EXPECT_EQ(comment(plan), "p");
        EXPECT_TRUE(shows("2 input lines")) << screen();
    }
}

TEST_F(ImportTest, TwoPassesInOneRunSortOnce) {
    // The DOS method keeps every character written, scrolled away or not.
    int16_t method = METHOD_DOS;
    display_setup(&method);
    write("SECOND.TXT", "PLAN     DOC  second pass\n");
    run("README.TXT    first pass\n", std::string("NY\r\r\r\rNY") + "a:\\second.txt\r" + "NN\r\r\r\r\rNN");
    EXPECT_EQ(comment(readme_work), "first pass");
    EXPECT_EQ(comment(plan), "second pass");
    const std::string& all = fake.con_output();
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Sorting..."), 1u);
    EXPECT_EQ(count("Processing..."), 2u);
    // Each pass counts from 0.
    EXPECT_EQ(count("1 input lines"), 2u);
    EXPECT_EQ(count("1 comments added to database"), 2u);
}

TEST_F(ImportTest, PreviewRulerAndErrors) {
    // The ruler covers the longest line shown: 35 characters, three blocks.
    run(std::string(35, 'a') + "\n", "NY\x1b");
    EXPECT_TRUE(shows(std::string(35, 'a') + "\n....+....1....+....2....+....3")) << screen();
    // A file that cannot be opened is named, and the name asked again.
    type("a:\\nope.txt\r ");
    type("\x1b");
    EXPECT_EQ(talimport(), 0);
    EXPECT_TRUE(shows("Can't open A:\\NOPE.TXT")) << screen();
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_EQ(comment(readme_work), "<none>");
}

TEST_F(ImportTest, OutOfMemoryKeepsWhatWasThere) {
    catalogue.file_table[readme_work].comment = "kept";
    catalogue.texts.limit = catalogue.texts.size;
    write("IN.TXT", "README.TXT    new\n");
    // Replace on: the first README's store fails and ends the command.
    type(std::string("a:\\in.txt\r") + "NY\r\r\r\rY" + " ");
    EXPECT_EQ(talimport(), 1);
    EXPECT_EQ(comment(readme_work), "kept");
    EXPECT_EQ(comment(readme_games), "old");
    EXPECT_NE(screen().find("Out of memory in talimport"), std::string::npos);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(ImportTest, CommonCategoryTakesAtMost64Characters) {
    run("PLAN.DOC      plan\n", "NY\r\r\r" + std::string(70, 'k') + "\rNN");
    EXPECT_EQ(comment(plan), "plan");
    EXPECT_EQ(category(plan), std::string(64, 'k'));
}

TEST(ImportParser, FieldsAndNames) {
    char out[IMPORT_TEXT + 1];
    // Leading blanks skipped, trailing blanks and controls dropped, inner kept.
    const std::string line = "NAME.EXT      two  words \x01\x7f ";
    EXPECT_EQ(column_field(line.data(), static_cast<int>(line.size()), 9, 9999, out), 10);
    EXPECT_STREQ(out, "two  words");
    EXPECT_EQ(column_field(line.data(), static_cast<int>(line.size()), 100, 9999, out), 0);
    const std::string longer(200, 'z');
    EXPECT_EQ(column_field(longer.data(), 200, 0, 9999, out), IMPORT_TEXT);

    import_layout l;
    finish_layout(l);
    EXPECT_EQ(l.min_length, 13);
    char name[9], ext[4];
    struct Case {
        const char* line;
        const char* name;
        const char* ext;
    } cases[] = {
        {"readme.txt  x", "README", "TXT"},  {"A.B C", "A", "B"},
        {"TOOLONGNAME.TXT", "TOOLONGN", ""}, {".ID  all", "", "ID"},
        {"NODOT here", "NODOT", ""},         {"", "", ""},
    };
    for (const Case& c : cases) {
        line_name(c.line, static_cast<int>(std::strlen(c.line)), l, name, ext);
        EXPECT_STREQ(name, c.name) << c.line;
        EXPECT_STREQ(ext, c.ext) << c.line;
    }
}

}  // namespace
}  // namespace tal::test
