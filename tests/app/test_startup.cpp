// Start-up on the fake backend: file names from the environment and the
// command line, the date question, and the program self-check.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/startup.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/filenames.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "tests/support/fresh_state.h"

namespace tal {
namespace {

namespace fs = std::filesystem;

// Each test starts from fresh program state on the fake backend, with a host folder of its own.
// Some tests call one start-up function and then inspect the file-name globals, the screen rows or
// the returned status. Others run tallyvol_main whole; there the program ends by throwing
// platform::FakeExit, and the console output is searched afterwards. Input must be queued before
// the call under test, because that call reads it.
class StartupTest : public ::testing::Test {
protected:
    platform::FakeBackend fake;
    fs::path parent, dir;

    void SetUp() override {
        test::fresh_state(fake);
        // A parent with a plain 8.3 name of this process: the long names
        // below it get their aliases among themselves only, not among
        // whatever other runs leave in the temporary folder meanwhile.
        char name[16];
        // "TS" and six hex digits make exactly eight characters, the longest 8.3 base name. The
        // mask keeps the low 24 bits, so a larger process number cannot lengthen it.
        std::snprintf(name, sizeof name, "TS%06X", static_cast<unsigned>(::getpid()) & 0xFFFFFFu);
        parent = fs::temp_directory_path() / name;
        dir = parent / ("tal_startup_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir);
        int16_t m = METHOD_VGA;
        display_setup(&m);
    }
    void TearDown() override {
        // The program state is reset while the backend is still set, and the backend is unset
        // before the fixture destroys the fake.
        reset_program_state();
        platform::set_backend(nullptr);
        fs::remove_all(parent);
    }
};

TEST_F(StartupTest, FileNamesFromEnvironmentAndCommandLine) {
    // Drive C: mapped to a folder: its current directory is its root.
    ASSERT_EQ(platform::drives::map_drive('C', dir.string()), "");
    // A null talicnf or talidir means the variable is unset for that case, which differs from
    // setting it to an empty text.
    struct Case {
        const char* talicnf;
        const char* talidir;
        std::vector<std::string> params;
        const char* cnf;
        const char* db;
        bool skip;
    };
    // In these rows skip is true exactly when a second parameter is given; a database name from
    // TALIDIR leaves it false. "=" as second parameter takes over the configuration file's base
    // name, so MY.CNF gives MY.DIR, while as first parameter it yields the defaults.
    const Case cases[] = {
        {nullptr, nullptr, {}, "C:\\TALLYVOL.CNF", "C:\\TALLYVOL.DIR", false},
        {nullptr, nullptr, {"*", "*"}, "C:\\TALLYVOL.CNF", "C:\\TALLYVOL.DIR", true},
        {nullptr, nullptr, {"MY.CNF", "="}, "C:\\MY.CNF", "C:\\MY.DIR", true},
        {nullptr, nullptr, {"="}, "C:\\TALLYVOL.CNF", "C:\\TALLYVOL.DIR", false},
        {nullptr, nullptr, {"B:"}, "B:\\TALLYVOL.CNF", "C:\\TALLYVOL.DIR", false},
        {nullptr, nullptr, {"*", "D:\\CAT\\"}, "C:\\TALLYVOL.CNF", "D:\\CAT\\TALLYVOL.DIR", true},
        {"E:\\CFG\\", nullptr, {}, "E:\\CFG\\TALLYVOL.CNF", "C:\\TALLYVOL.DIR", false},
        {"OTHER", "F:\\DATA.DIR", {}, "C:\\OTHER.CNF", "F:\\DATA.DIR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cnf + std::string(" ") + c.db);
        // The names are globals, so without both resets a case would start from the result of the
        // one before.
        reset_startup();
        reset_file_names();
        if (c.talicnf)
            fake.set_env("TALICNF", c.talicnf);
        else
            fake.unset_env("TALICNF");
        if (c.talidir)
            fake.set_env("TALIDIR", c.talidir);
        else
            fake.unset_env("TALIDIR");
        set_file_names(c.params);
        EXPECT_EQ(cnf_name, c.cnf);
        EXPECT_EQ(db_name, c.db);
        EXPECT_EQ(skip_name, c.skip);
    }
}

TEST_F(StartupTest, HostPathsOnTheCommandLineAndInTheEnvironmentNameTheFilesMeant) {
    // Unmapped, C: is the host root.
    const fs::path folder = dir / "catalogues-2026";
    fs::create_directories(folder);
    fake.unset_env("TALICNF");
    // The trailing slash marks a folder, so the default TALLYVOL.DIR is appended to it.
    fake.set_env("TALIDIR", folder.string() + "/");
    set_file_names({(folder / "MY.CNF").string()});
    // The stored name is in DOS form, so it is mapped back to the host for comparing. A name with
    // no host path becomes "?" and fails the comparison.
    EXPECT_EQ(fake.host_path(cnf_name).value_or("?"), (folder / "MY.CNF").string()) << cnf_name;
    EXPECT_EQ(fake.host_path(db_name).value_or("?"), (folder / "TALLYVOL.DIR").string()) << db_name;
    EXPECT_FALSE(skip_name);

    // Too long for the 60-character name: refused, never cut, and the name
    // prompt then offers the default.
    std::string deep = folder.string();
    // Seven levels are enough even if each is shortened: an 8-character alias and its separator
    // take 9, and 7 * 9 = 63 exceeds 60.
    for (int i = 0; i < 7; ++i) deep += "/very-long-folder-name-" + std::to_string(i);
    fs::create_directories(deep);
    fake.push_keys(" ");
    set_file_names({"*", deep + "/MY.DIR"});
    // Only 20 characters of the path are compared: with the 42 before them they end at column 62,
    // inside the 80-column row.
    EXPECT_NE(fake.find_row("Map its folder as a drive, e.g. --drive D=" + deep.substr(0, 20)), -1);
    EXPECT_FALSE(skip_name);
    // TALIDIR is still set from above, so the default offered lies in that folder, not in the root
    // of C:.
    EXPECT_EQ(fake.host_path(db_name).value_or("?"), (folder / "TALLYVOL.DIR").string()) << db_name;
}

TEST_F(StartupTest, ExtraParametersAreNamedAndTheFirstTwoKept) {
    ASSERT_EQ(platform::drives::map_drive('C', dir.string()), "");
    fake.push_keys(" ");
    set_file_names({"A.CNF", "B.DIR", "THIRD", "FOURTH"});
    EXPECT_NE(fake.find_row("Extra command line parameter(s) starting with THIRD ignored"), -1);
    EXPECT_EQ(cnf_name, "C:\\A.CNF");
    EXPECT_EQ(db_name, "C:\\B.DIR");
}

TEST_F(StartupTest, DateBefore1991AsksAndNoEndsWithoutReadingFiles) {
    ASSERT_EQ(platform::drives::map_drive('C', dir.string()), "");
    // Contents that are no configuration act as a detector: reading them would bring a complaint
    // naming the file.
    std::ofstream(dir / "TALLYVOL.CNF") << "not a configuration";
    fake.set_date(1990, 6, 1);
    // The answer has to arrive late, since a key already waiting would be swallowed by the banner
    // pause.
    fake.push_keys_later(10000, "n");
    char arg0[] = "tallyvol";
    char* argv[] = {arg0, nullptr};
    try {
        tallyvol_main(1, argv);
        FAIL() << "the program went on";
    } catch (const platform::FakeExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    // Without TALDISP the screen is written through the console driver, so
    // everything written stays in its output after the exit cleared the screen.
    const std::string& out = fake.con_output();
    EXPECT_NE(out.find("You have not initialized the date properly."), std::string::npos);
    EXPECT_NE(out.find("Do you want to continue? "), std::string::npos);
    // The configuration file was never read: no complaint about its contents.
    EXPECT_EQ(out.find("TALLYVOL.CNF"), std::string::npos);
    // The one entry is the configuration file written above, so the run created nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A key typed during the banner ends the pause and answers nothing: the
// "y" here would go on past the date question.
TEST_F(StartupTest, KeysTypedDuringTheBannerPauseAreSwallowed) {
    ASSERT_EQ(platform::drives::map_drive('C', dir.string()), "");
    fake.set_date(1990, 6, 1);
    fake.push_keys("y\r");
    fake.push_keys_later(10000, "n");
    char arg0[] = "tallyvol";
    char* argv[] = {arg0, nullptr};
    try {
        tallyvol_main(1, argv);
        FAIL() << "the program went on";
    } catch (const platform::FakeExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_NE(fake.con_output().find("Do you want to continue? "), std::string::npos);
}

TEST_F(StartupTest, ManyBadDriveEntriesTakeFourKeys) {
    ASSERT_EQ(platform::drives::map_drive('C', dir.string()), "");
    std::string entries;
    // The entries end in missing0 to missing12499, and each names a folder that does not exist.
    for (int i = 0; i < 12500; ++i) entries += "Q=" + (dir / "missing").string() + std::to_string(i) + ";";
    fake.set_env("TALDRIVES", entries);
    fake.set_date(1990, 6, 1);  // the date question then ends the program
    // One key for each of the three entries reported singly and one for the summary line.
    fake.push_keys("    ");
    fake.push_keys_later(10000, "n");
    char arg0[] = "tallyvol";
    char* argv[] = {arg0, nullptr};
    try {
        tallyvol_main(1, argv);
        FAIL() << "the program went on";
    } catch (const platform::FakeExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    const std::string& out = fake.con_output();
    EXPECT_NE(out.find("missing2"), std::string::npos);
    // This also rules out missing30, missing300 and so on, so the entries named stop at missing2
    // and 12500 - 3 = 12497 remain for the summary.
    EXPECT_EQ(out.find("missing3"), std::string::npos);
    EXPECT_NE(out.find("12497 more drive entries could not be used"), std::string::npos);
    EXPECT_NE(out.find("Do you want to continue? "), std::string::npos);
}

// A file that cannot be opened gives an empty vector, which the size assertion in the caller
// catches.
std::vector<char> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(StartupTest, SelfCheckFindsAnAlteredProgram) {
    const fs::path program = TAL_PROGRAM_PATH;
    std::vector<char> bytes = read_file(program);
    ASSERT_GT(bytes.size(), 1000u);
    struct Case {
        const char* what;
        // As 0 stands for no change, the first byte of the program cannot be chosen here.
        size_t flip;  // byte to change, or 0 for none
        bool cut_trailer;
        int expected;
    };
    const Case cases[] = {
        {"the program as built", 0, false, 0},
        {"one byte changed", bytes.size() / 2, false, 1},
        {"trailer changed", bytes.size() - 1, false, 1},
        {"no trailer", 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> copy = bytes;
        // Flipping a single bit guarantees a different byte, whatever its value was.
        if (c.flip) copy[c.flip] = static_cast<char>(copy[c.flip] ^ 0x40);
        if (c.cut_trailer) copy.resize(copy.size() - 12);
        fs::path file = dir / "TALLYVOL.EXE";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the check reads it.
        std::ofstream(file, std::ios::binary).write(copy.data(), static_cast<std::streamsize>(copy.size()));
        fake.set_program_file(file.string());
        if (c.expected) fake.push_keys(" ");
        // A failure message left by the previous case would otherwise still be found on the
        // screen.
        reset_screen();
        EXPECT_EQ(program_self_check(), c.expected);
        EXPECT_NE(fake.find_row("Performing program integrity check"), -1);
        EXPECT_EQ(fake.find_row("integrity check failed") != -1, c.expected == 1);
    }
}

TEST_F(StartupTest, MenuCheckWarnsOfLowMemoryAndClearsAbort) {
    abort_flag = true;
    // The two values straddle the limit: 4095 bytes warns, 4096 does not.
    fake.set_free_memory(4095);
    menu_check();
    EXPECT_FALSE(abort_flag);
    EXPECT_NE(fake.row_trim(24).find("Warning, only 4095 bytes of memory left"), std::string::npos);
    fake.set_free_memory(4096);
    // Removes the first warning, which the final search would otherwise find.
    scr_clear(true);
    menu_check();
    EXPECT_EQ(fake.find_row("Warning"), -1);
}

}  // namespace
}  // namespace tal
