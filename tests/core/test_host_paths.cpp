// Host paths given where a DOS name is expected: which are taken as host
// paths, and the DOS name each becomes names the host file the user meant,
// or is refused with a message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/filenames.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "tests/core/tal_fixture.h"

namespace tal {
namespace {

namespace fs = std::filesystem;

TEST(HostPathKind, HostPathsAreToldFromDosNames) {
    struct Case {
        const char* text;
        bool host;
    };
    // The near pairs mark the boundary: "my cat.dir" has a six-character base and stays a DOS name
    // despite its blank, while "my catalogue.dir" has twelve and counts as a host path. A
    // four-letter extension (CNFX) tips it too, as does ".hidden" with six characters after the
    // dot where ".DIR" has three.
    const Case cases[] = {
        {"MY.CNF", false},
        {"B:", false},
        {"\\DATA\\", false},
        {".DIR", false},
        {"OTHER", false},
        {"C:/a-long-name/x", true},
        {"C:\\CAT\\X.DIR", false},
        {"..\\CAT.DIR", false},
        {"", false},
        {"/home/me/MY.CNF", true},
        {"~", true},
        {"~/MY.CNF", true},
        {"./MY.CNF", true},
        {"../MY.CNF", true},
        {"my cat.dir", false},
        {"my catalogue.dir", true},
        {"catalogues-2026\\MY.CNF", true},
        {"TALLYVOL.CNFX", true},
        {"longername.dir", true},
        {".hidden", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_host_path(c.text), c.host) << c.text;
}

// Builds a real folder tree and makes it the current directory, so that relative, home and
// absolute spellings can all be checked against files that exist on the host.
class HostPathTest : public TalFixture {
protected:
    fs::path dir, saved_cwd;

    void SetUp() override {
        TalFixture::SetUp();
        // The process id keeps parallel runs apart; clearing the folder first drops what an
        // earlier run with the same id may have left.
        dir = fs::temp_directory_path() / ("tal_hostpaths_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "catalogues-2026");
        fs::create_directories(dir / "my catalogues");
        fs::create_directories(dir / "cat");
        std::ofstream(dir / "catalogues-2026" / "MY.CNF") << "x";
        std::ofstream(dir / "catalogues-2026" / "my-long-catalogue.dir") << "x";
        std::ofstream(dir / "my catalogues" / "My File.dir") << "x";
        std::ofstream(dir / "cat" / "Mixed.Cnf") << "x";
        // Seven levels defeat shortening as well: at eight characters and a separator each, they
        // take 63 characters, already over the 60 that the tests allow.
        fs::path deep = dir;
        for (int i = 0; i < 7; ++i) deep /= "very-long-folder-name-" + std::to_string(i);
        fs::create_directories(deep);
        saved_cwd = fs::current_path();
        fs::current_path(dir);
        // "~" has to lead to the folder holding MY.CNF for the home cases below to find it.
        fake().set_env("HOME", (dir / "catalogues-2026").string());
    }
    void TearDown() override {
        // Step out before deleting, or the process would be left in a directory that no longer
        // exists and later relative paths would fail.
        fs::current_path(saved_cwd);
        fs::remove_all(dir);
        TalFixture::TearDown();
    }
};

TEST_F(HostPathTest, EachPathNamesTheHostFileMeantOrIsRefused) {
    const std::string d = dir.string();
    std::string deep = d;
    for (int i = 0; i < 7; ++i) deep += "/very-long-folder-name-" + std::to_string(i);
    struct Case {
        std::string text;
        // Spelt as on disk, so a case that asks for MIXED.CNF still expects Mixed.Cnf.
        std::string host;     // the host file meant, when accepted
        std::string refusal;  // else a part of the message
    };
    const Case cases[] = {
        {d + "/catalogues-2026/MY.CNF", d + "/catalogues-2026/MY.CNF", ""},    // absolute, long folder
        {"cat/../catalogues-2026/MY.CNF", d + "/catalogues-2026/MY.CNF", ""},  // relative
        {"catalogues-2026/my-long-catalogue.dir", d + "/catalogues-2026/my-long-catalogue.dir", ""},
        {"~/MY.CNF", d + "/catalogues-2026/MY.CNF", ""},                           // home
        {"~/", d + "/catalogues-2026", ""},                                        // a folder
        {d + "/my catalogues/My File.dir", d + "/my catalogues/My File.dir", ""},  // blanks
        {"./cat/MIXED.CNF", d + "/cat/Mixed.Cnf", ""},                             // other case
        {d + "/CAT/mixed.cnf", d + "/cat/Mixed.Cnf", ""},                          // other case
        {"./cat/new.dir", d + "/cat/new.dir", ""},                                 // not there yet
        {"./catalogues-2026/NEW.DIR", d + "/catalogues-2026/NEW.DIR", ""},
        {"C:" + d + "/catalogues-2026/MY.CNF", d + "/catalogues-2026/MY.CNF", ""},  // DOS, long folder
        {"cat/new-catalogue.dir", "", "a new file needs a DOS name"},
        {"./no-such-folder/NEW.DIR", "", "not found"},
        {deep + "/NEW.DIR", "", "--drive D=" + deep},  // too long
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(is_host_path(c.text));
        std::string dos;
        std::string refusal = host_path_to_dos(c.text, dos);
        // An empty refusal in the table means the path must be accepted. If a path due for refusal
        // is accepted, the returned message is empty, the search finds nothing and the check
        // fails.
        if (!c.refusal.empty()) {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            continue;
        }
        ASSERT_EQ(refusal, "");
        EXPECT_LE(dos.size(), 60u);
        // Joining the split parts must give the name back; a part cut to fit its field would make
        // the result shorter.
        EXPECT_EQ(path_split(dos.c_str()).drive + path_split(dos.c_str()).dir + path_split(dos.c_str()).name +
                      path_split(dos.c_str()).ext,
                  dos)
            << "the 60-character fields hold it uncut";
        // The way back proves the name reaches the intended file. A name with no host path becomes
        // "?", which fails as a plain mismatch instead of reading an empty optional.
        EXPECT_EQ(fake().host_path(dos).value_or("?"), c.host) << dos;
    }
}

TEST_F(HostPathTest, AMappedDriveExpressesAPathTooLongForC) {
    std::string deep = dir.string();
    for (int i = 0; i < 7; ++i) deep += "/very-long-folder-name-" + std::to_string(i);
    // The mapping must exist before the conversion, which refuses this same folder in the test
    // above. With the drive's root at the deep folder, only the ten characters of D:\NEW.DIR
    // remain.
    ASSERT_EQ(platform::drives::map_drive('D', deep), "");
    std::string dos;
    EXPECT_EQ(host_path_to_dos(deep + "/NEW.DIR", dos), "");
    EXPECT_EQ(dos, "D:\\NEW.DIR");
    EXPECT_EQ(fake().host_path(dos).value_or("?"), deep + "/NEW.DIR");
}

}  // namespace
}  // namespace tal
