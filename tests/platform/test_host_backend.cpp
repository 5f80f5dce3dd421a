// The host backend's services that need no terminal: clock, environment,
// memory, the program file, starting a program, and the refusal to draw
// without a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host_backend.h"

namespace tal::platform {
namespace {

namespace fs = std::filesystem;

// Checks the host backend through its public calls, with a temporary directory for the scripts and
// files that the program-start tests need. The directory is named after the process, so tests in
// one process use the same path in turn, each creating it in SetUp and removing it in TearDown.
// The backend is a reference obtained from host_backend(), not an object the fixture creates or
// resets. Child programs report back by writing files into the directory, which the test reads
// after run_program returns.
class HostBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tal_host_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes a shell script, makes it executable for its owner and returns its full path, as
    // run_program starts the file itself.
    std::string script(const std::string& name, const std::string& body) {
        fs::path p = dir / name;
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    std::string slurp(const std::string& name) {
        std::ifstream in(dir / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
    HostBackend& host = host_backend();
};

TEST_F(HostBackendTest, IsTheDefaultBackend) {
    // Passing null removes any installed backend, after which dos() has to return the host
    // backend.
    set_backend(nullptr);
    EXPECT_EQ(&dos(), &host);
}

TEST_F(HostBackendTest, VersionDateAndTime) {
    // Starts at -1 so that the expected 0 can only come from the call.
    int major = 0, minor = -1;
    host.dos_version(major, minor);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 0);
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    DosDate d = host.get_date();
    EXPECT_EQ(d.year, tm.tm_year + 1900);
    EXPECT_EQ(d.month, tm.tm_mon + 1);
    DosTime t = host.get_time();
    EXPECT_LT(t.hour, 24);
    EXPECT_LT(t.second, 60);
    EXPECT_LT(t.hundredths, 100);
}

TEST_F(HostBackendTest, EnvironmentStartsFromTheProcess) {
    ASSERT_NE(std::getenv("PATH"), nullptr);
    EXPECT_EQ(host.get_env("PATH").value_or(""), std::getenv("PATH"));
    EXPECT_FALSE(host.get_env("TAL_SURELY_UNSET_VARIABLE"));
    host.set_env("TAL_TEST_VALUE", "a b;c");
    EXPECT_EQ(host.get_env("TAL_TEST_VALUE").value_or(""), "a b;c");
}

TEST_F(HostBackendTest, MemoryAndProgramFile) {
    uint32_t free = host.largest_free_block();
    EXPECT_GT(free, 0u);
    // The size must also fit in a signed 32-bit number.
    EXPECT_LE(free, 0x7FFFFFFFu);
    auto exe = host.program_file();
    ASSERT_TRUE(exe);
    EXPECT_EQ(fs::path(*exe).filename(), "test_platform");
}

TEST_F(HostBackendTest, RunProgramPassesEnvironmentAndStatusOnly3Descriptors) {
    // A descriptor the program holds without close-on-exec must not leak.
    int leaky = open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are passed on to the child anyway, so only a number of 3 or more can
    // reveal a leak.
    ASSERT_GE(leaky, 3);
    std::string out = (dir / "out").string();
    // The child writes two variables on the first line, then the names of its open descriptors,
    // one per line. $$ is the script shell's own process id, so ls lists that shell's descriptors
    // and not its own.
    std::string prog = script("child.sh", "echo \"$PS1|$TAL_CHILD\" > '" + out +
                                              "'\n"
                                              "ls /proc/$$/fd >> '" +
                                              out +
                                              "'\n"
                                              "exit 7\n");
    host.set_env("PS1", "[TAL] $ ");
    host.set_env("TAL_CHILD", "yes");
    EXPECT_EQ(host.run_program(prog, ""), 7);
    close(leaky);
    std::string text = slurp("out");
    // The prompt's dollar sign and trailing space must arrive unchanged.
    EXPECT_EQ(text.substr(0, text.find('\n')), "[TAL] $ |yes");
    std::string fds = text.substr(text.find('\n') + 1);
    // The shell may open descriptors of its own at 10 and above.
    std::istringstream lines(fds);
    for (std::string fd; lines >> fd;) {
        int n = std::stoi(fd);
        EXPECT_TRUE(n <= 2 || n >= 10) << "descriptor " << n << " inherited";
    }
}

TEST_F(HostBackendTest, RunProgramThatCannotStartAnswersMinusOne) {
    EXPECT_EQ(host.run_program((dir / "missing").string(), ""), -1);
    fs::path plain = dir / "not_executable";
    // A newly written file has no execute permission, so it exists but cannot be started.
    std::ofstream(plain) << "data";
    EXPECT_EQ(host.run_program(plain.string(), ""), -1);
    // The program is run itself, never through a shell.
    EXPECT_EQ(host.run_program("true", ""), -1);
}

TEST_F(HostBackendTest, ScreenWithoutTerminalEndsWithAClearMessage) {
    // The statement runs in a child process, so the exit and the redirected stdout do not touch
    // the test runner. The message is looked for on the child's stderr.
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "w", stdout);
            host.con_out('x');
        },
        ::testing::ExitedWithCode(1), "needs a terminal");
}

TEST_F(HostBackendTest, VideoWithoutTerminal) {
    // Direct video and the BIOS calls need no terminal.
    host.video_resize(25, 80);
    host.video()[0] = Cell{'Q', 0x1f};
    // The position lies outside the 25 by 80 screen; the call must leave the cell written above
    // alone.
    host.bios_set_cursor(99, 99);
    EXPECT_EQ(host.video()[0].ch, 'Q');
    // This call blanks the screen, so the Q turns into a space.
    host.bios_video(0x0003, 0);
    EXPECT_EQ(host.video()[0].ch, ' ');
    uint16_t info = 0;
    EXPECT_EQ(host.dev_info_get(info), 0);
    EXPECT_EQ(host.dev_info_set(static_cast<uint16_t>(info | 0x20)), 0);
    // Read back into info, which the set call did not change, so the bit tested next comes from
    // the backend.
    EXPECT_EQ(host.dev_info_get(info), 0);
    EXPECT_TRUE(info & 0x20);
}

}  // namespace
}  // namespace tal::platform
