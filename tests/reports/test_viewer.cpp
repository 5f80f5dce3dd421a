// The file viewer: pages of a catalogued file from a host folder and from a
// FAT image, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "console/keyboard.h"
#include "reports/viewer.h"
#include "tests/reports/report_fixture.h"

namespace tal::test {
namespace {

// Drives view_file with real bytes on drive A: and compares the screens it showed. A test first
// writes a host file or builds a FAT image, then adds a catalogue entry for it on the disk WORK
// and queues its keys. The keys must be queued before the call, because view_file returns only
// after it has read the one that ends it. The fake backend then holds one snapshot for each key
// read, in order, and page and prompt_of cut the text rows and the bottom line out of them. The
// last test needs no viewer and checks entry_path alone.
class ViewerTest : public ReportTest {
protected:
    uint32_t work = 0, docs = 0;
    void SetUp() override {
        ReportTest::SetUp();
        work = add_disk("WORK");
        docs = add_subdir("\\DOCS", work);
    }
    // Binary mode keeps carriage returns, nuls and form feeds as given. The unnamed stream closes
    // at the end of the statement, so the bytes are on disk before the viewer opens the file.
    void write(const std::string& rel, const std::string& bytes) {
        std::filesystem::create_directories((dir / rel).parent_path());
        std::ofstream(dir / rel, std::ios::binary) << bytes;
    }
    // The text rows of the page on a snapshot, 14 .. 23, trimmed.
    static std::vector<std::string> page(const std::string& snap) {
        std::vector<std::string> rows;
        size_t at = 0;
        for (int r = 0; r < 25; ++r) {
            size_t end = snap.find('\n', at);
            std::string row = snap.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (r >= 14 && r <= 23) rows.push_back(row);
            // After the last newline the position stays at the end of the snapshot, where substr
            // gives an empty string instead of throwing. The result therefore has ten rows even
            // for a short snapshot, and tests may index 0 to 9.
            at = end == std::string::npos ? snap.size() : end + 1;
        }
        return rows;
    }
    static std::string prompt_of(const std::string& snap) {
        size_t at = snap.rfind('\n');
        return at == std::string::npos ? snap : snap.substr(at + 1);
    }
};

TEST_F(ViewerTest, LongLinesGoOnAndTheLastLineIsShown) {
    // The nul piece is built with an explicit length, because a string made from the pointer alone
    // would stop at the embedded nul. The first line has 79 + 21 = 100 characters, so it fills one
    // row and runs on into a second.
    write("LONG.TXT", std::string(79, 'a') + std::string(21, 'b') +
                          "\r\nsecond\ttabbed  \x0c"
                          "x\n" +
                          std::string("a nul\0inside\n", 14) + "no line end");
    const uint32_t f = add_file("LONG", "TXT", 1, work, 0);
    fake.push_key_code(KEY_HOME);
    fake.push_key_code(KEY_F10);
    view_file(f);
    ASSERT_EQ(fake.snaps.size(), 2u);
    const std::vector<std::string> rows = page(fake.snaps[0]);
    EXPECT_EQ(rows[0], std::string(79, 'a'));
    EXPECT_EQ(rows[1], std::string(21, 'b'));
    EXPECT_EQ(rows[2], "second tabbed  x");  // tab, blanks and form feed: at most two blanks
    EXPECT_EQ(rows[3], "a nul inside");
    EXPECT_EQ(rows[4], "no line end");
    EXPECT_EQ(rows[5], "");
    EXPECT_EQ(prompt_of(fake.snaps[0]), "          At end-of-file, HOME for top-of-file or F10 to return");
    EXPECT_EQ(fake.snaps[1], fake.snaps[0]);  // Home: the first page again
    // This looks at the live screen, since the last snapshot was taken before F10 took effect.
    EXPECT_EQ(fake.find_row("aaaa"), -1);     // F10 cleared the viewer's rows
}

TEST_F(ViewerTest, PagesOfTenLinesAndOnlyHomeOrF10AtTheEnd) {
    std::string text;
    for (int i = 1; i <= 25; ++i) text += "line " + std::to_string(i) + "\n";
    write("DOCS/MANY.TXT", text);
    const uint32_t f = add_file("MANY", "TXT", 1, work, docs);
    // With Home and F10 this makes five keys and five snapshots: snapshot 2 is the screen "x" was
    // read on, and snapshot 3 the one after it.
    fake.push_keys("  x");  // two pages on, then an ordinary key at the end: ignored
    fake.push_key_code(KEY_HOME);
    fake.push_key_code(KEY_F10);
    view_file(f);
    ASSERT_EQ(fake.snaps.size(), 5u);
    EXPECT_EQ(page(fake.snaps[0]).front(), "line 1");
    EXPECT_EQ(page(fake.snaps[0]).back(), "line 10");
    EXPECT_EQ(prompt_of(fake.snaps[0]), "          HOME for top-of-file, F10 to return, any other to continue");
    EXPECT_EQ(page(fake.snaps[1]).front(), "line 11");
    EXPECT_EQ(page(fake.snaps[2])[4], "line 25");
    EXPECT_EQ(page(fake.snaps[2])[5], "");
    EXPECT_NE(prompt_of(fake.snaps[2]).find("At end-of-file"), std::string::npos);
    EXPECT_EQ(fake.snaps[3], fake.snaps[2]);  // "x" did nothing
    EXPECT_EQ(page(fake.snaps[4]).front(), "line 1");
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(ViewerTest, RefusalsAreToldOnTheBottomLine) {
    write("README", "no extension\n");
    const uint32_t missing = add_file("MISSING", "TXT", 1, work, docs);
    const uint32_t zip = add_file("PACK", "ZIP", 1, work, 0);
    // The fifth argument is the entry number of PACK here, not a subdirectory. PACK.ZIP is never
    // written to the host folder, so the refusal must come before any attempt to open the archive.
    const uint32_t member = add_file("INSIDE", "TXT", 1, work, zip, true);
    const uint32_t bare = add_file("README", "", 1, work, 0);
    struct Case {
        uint32_t entry;
        const char* message;
    } cases[] = {
        {missing, "File A:\\DOCS\\MISSING.TXT not found"},
        {member, "Sorry, viewing member of archive members not implemented"},
    };
    for (const Case& c : cases) {
        fake.snaps.clear();
        const int bells = fake.bells();
        fake.push_keys(" ");
        view_file(c.entry);
        ASSERT_EQ(fake.snaps.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix and lets other text follow the message.
        EXPECT_EQ(prompt_of(fake.snaps[0]).rfind(c.message, 0), 0u) << fake.snaps[0];
        EXPECT_EQ(fake.bells(), bells);  // without a beep
    }
    // A name without extension keeps its dot and opens.
    fake.snaps.clear();
    fake.push_key_code(KEY_F10);
    view_file(bare);
    ASSERT_EQ(fake.snaps.size(), 1u);
    EXPECT_EQ(page(fake.snaps[0])[0], "no extension");
}

TEST_F(ViewerTest, FatImageIsCheckedByItsLabel) {
    if (std::system("command -v mformat >/dev/null && command -v mcopy >/dev/null") != 0)
        GTEST_SKIP() << "mtools not installed";
    const std::string img = (dir / "disk.img").string();
    write("note.txt", "on the image\r\n");
    // The steps are joined with &&, so a failure in one of them makes the whole command return
    // nonzero and the assertion below stops the test.
    const std::string make = "mformat -C -f 1440 -v WORK -i " + img + " :: && mmd -i " + img + " ::/DOCS && mcopy -i " +
                             img + " " + (dir / "note.txt").string() + " ::/DOCS/NOTE.TXT";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // From here A: is the image and no longer the host folder.
    platform::drives::reset();
    ASSERT_EQ(platform::drives::map_drive('A', img), "");
    const uint32_t other = add_disk("OTHER");
    // Both entries name the same file in the same subdirectory and differ only in their disk, so
    // the label alone decides which one opens.
    const uint32_t right = add_file("NOTE", "TXT", 1, work, docs);
    const uint32_t wrong = add_file("NOTE", "TXT", 1, other, docs);

    fake.push_key_code(KEY_F10);
    view_file(right);
    ASSERT_EQ(fake.snaps.size(), 1u);
    EXPECT_EQ(page(fake.snaps[0])[0], "on the image");

    fake.snaps.clear();
    fake.push_keys(" ");
    view_file(wrong);
    ASSERT_EQ(fake.snaps.size(), 1u);
    // The message names the label found on the image, not the disk name that was wanted.
    EXPECT_EQ(prompt_of(fake.snaps[0]).rfind("Wrong disk, label is WORK", 0), 0u) << fake.snaps[0];
}

// There is no fixture here, so the test sets up and clears the global state itself.
TEST(ViewerPath, LongPathsAreBuiltWhole) {
    platform::FakeBackend fake;
    fresh_state(fake);
    settings.max_files = 10;
    settings.max_subdirs = 10;
    settings.max_disks = 10;
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    const std::string deep = "\\" + std::string(60, 'D') + "\\" + std::string(60, 'E');
    // Slot 0 belongs to the root, so the long directory takes slot 1. The tables are written
    // directly, which means the totals must be set by hand.
    catalogue.subdir_names[1] = deep;
    catalogue.subdir_total = 2;
    file_entry& f = catalogue.file_table[0];
    std::snprintf(f.name, sizeof f.name, "%s", "LONGNAME");
    std::snprintf(f.ext, sizeof f.ext, "%s", "TXT");
    f.parent = 1;
    catalogue.file_total = 1;
    // The directory begins with a backslash and the drive ends with one, yet the path holds just
    // one there: 2 + 122 + 13 = 137 characters.
    EXPECT_EQ(entry_path(0, "A:\\"), "A:" + deep + "\\LONGNAME.TXT");
    reset_program_state();
    // The backend is a local object, so it must be unhooked before it goes out of scope.
    platform::set_backend(nullptr);
}

}  // namespace
}  // namespace tal::test
