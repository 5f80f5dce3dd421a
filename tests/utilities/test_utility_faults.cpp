// What goes wrong: a full disk, a truncated or hostile input, an output
// that names an input, an abort on talcut's grid, an output folder that
// cannot be written. Each leaves the inputs and any earlier output
// byte-identical, no temporary file behind, and exits with status 1. Also
// --help and --version of the real programs, without a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>

#include "tests/utilities/utility_fixture.h"
#include "utilities/talcut/talcut.h"
#include "utilities/taljoin/taljoin.h"
#include "utilities/taltag/taltag.h"

namespace tal::utility_test {
namespace {

// Each test here follows one pattern: inputs() plants the folder, snapshot() records it, a program
// runs to its exit, and a second snapshot must equal the first. A lost file, a changed byte and a
// leftover temporary file all fail that one comparison.
class FaultTest : public UtilityTest {
protected:
    // The folder before and after: same names, same bytes.
    std::map<std::string, std::string> snapshot() const {
        // Keyed by name, so the comparison doesn't depend on the order in which the folder is
        // listed. The configuration file that SetUp writes is in the map too, so a program that
        // touched it would also fail.
        std::map<std::string, std::string> s;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) s[e.path().filename().string()] = read_file(e.path());
        return s;
    }

    // The callback gets the fixture as an argument because programs() is static. It must queue its
    // keys before it calls run(), which comes back only when the program has exited.
    struct Program {
        const char* name;
        std::function<int(FaultTest&)> run;
    };
    // Each program from IN.DIR (and B.DIR) to outputs that already exist:
    // OUT1.DIR (talcut's first, taljoin's and taltag's) and OUT2.DIR, so an
    // error must leave those as they were too.
    static std::vector<Program> programs() {
        return {
            {"talcut",
             [](FaultTest& t) {
                 // With the next line this spells Enter for the input name, Enter for the first
                 // output, y to overwrite it, Enter for the second output, y again.
                 t.fake.push_keys("\r\r");
                 t.fake.push_keys("y\ry");  // the overwrite questions
                 t.fake.push_keys("W ");    // write; a key for the error message
                 return t.run(talcut_main, {"talcut", "*", "IN.DIR", "OUT1.DIR", "OUT2.DIR"});
             }},
            {"taljoin",
             [](FaultTest& t) {
                 t.fake.push_keys("yy ");  // a large output; overwrite; the message
                 return t.run(taljoin_main, {"taljoin", "*", "IN.DIR", "B.DIR", "OUT1.DIR", "-", "-"});
             }},
            {"taltag",
             [](FaultTest& t) {
                 // The output name is typed at the prompt, as the arguments below give taltag only
                 // its input.
                 type_name(t.fake, "OUT1.DIR");
                 t.fake.push_keys("y ");
                 return t.run(taltag_main, {"taltag", "*", "IN.DIR"});
             }},
        };
    }
    // Writes all four files afresh, so that every pass of a loop starts from the same bytes. The
    // earlier outputs are short plain texts, so even a partly written database in their place
    // would show.
    void inputs(const std::string& in_bytes) {
        write_file(dir / "IN.DIR", in_bytes);
        write_file(dir / "B.DIR", write_db(sample_db(2, "OTHER"), false));
        write_file(dir / "OUT1.DIR", "earlier output 1");
        write_file(dir / "OUT2.DIR", "earlier output 2");
    }
};

TEST_F(FaultTest, FullDiskLeavesEverythingAsItWas) {
    // A file size limit makes the kernel refuse the writes as a full disk
    // would; the input is larger than the limit, so every output hits it.
    tdb db = sample_db(3000);
    // 3000 disks give 21000 file records of at least 27 bytes, about 567000 bytes before any text.
    // The 7000 comments of 60 characters add some 420000 more, which puts the input far above the
    // 64 KiB limit, while 21000 files still fit a 16-bit count.
    for (size_t i = 0; i < db.files.size(); i += 3) db.files[i].comment = std::string(60, 'x');
    const std::string bytes = write_db(db, false);
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        // Must come before the limit is lowered: it binds the whole process, so these writes would
        // be cut short as well.
        inputs(bytes);
        auto before = snapshot();
        struct sigaction ignore {
        }, old{};
        // By default SIGXFSZ ends the process. Once it is ignored, a write beyond the limit
        // returns an error, which the program under test can then report.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // Only the soft limit goes down. The hard limit keeps its value, so the process may raise
        // the soft one again afterwards without special rights.
        small.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        // The status is kept in a variable and checked later, so that no assertion, nor any output
        // it makes, runs under the lowered limit.
        int status = p.run(*this);
        setrlimit(RLIMIT_FSIZE, &saved);
        // Restored after the limit: in the other order, a large write in between could kill the
        // test process.
        sigaction(SIGXFSZ, &old, nullptr);
        EXPECT_EQ(status, 1);
        EXPECT_NE(last_words().find("Error writing output file"), std::string::npos) << last_words();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(FaultTest, FailedSyncOrRenameIsAnError) {
    // The output cannot be made durable, or cannot take its name: told,
    // status 1, nothing changed. talcut's second output fails after the
    // first is complete: neither takes its name.
    const std::string bytes = write_db(sample_db(3), false);
    // nth counts from 1 and only calls of the chosen kind, so {file_sync, 2} lets the first sync
    // pass and fails the second.
    struct Fault {
        platform::fake_call call;
        int nth;
    };
    for (Fault f : {Fault{platform::fake_call::file_sync, 1}, Fault{platform::fake_call::file_sync, 2},
                    Fault{platform::fake_call::file_rename, 1}}) {
        for (const Program& p : programs()) {
            SCOPED_TRACE(std::string(p.name) + (f.call == platform::fake_call::file_sync ? " sync " : " rename ") +
                         std::to_string(f.nth));
            // A second sync belongs to a second output, which only talcut has here. In the other
            // programs the fault would never fire and the run would succeed.
            if (f.nth > 1 && std::string(p.name) != "talcut") continue;
            inputs(bytes);
            auto before = snapshot();
            // Arming sets the count back to zero, so calls made in an earlier pass don't count.
            // inputs() writes through standard streams and not through the backend, so it uses up
            // none of the calls either.
            fake.fail_nth(f.call, f.nth);
            EXPECT_EQ(p.run(*this), 1);
            // Zero disarms the fault, so the checks and the next pass run on an ordinary backend.
            fake.fail_nth(f.call, 0);
            EXPECT_NE(last_words().find("Error closing output file"), std::string::npos) << last_words();
            EXPECT_EQ(snapshot(), before);
        }
    }
}

TEST_F(FaultTest, TruncatedAndHostileInputs) {
    const std::string whole = write_db(sample_db(4), false);
    std::string huge_counts = whole;
    // The signature line takes 9 bytes and the version line "5.12" with its newline 5, so the disk
    // count starts at offset 14, low byte first. Both bytes at 0xff make it 65535, though the file
    // holds 4 disks.
    huge_counts[9 + 5] = '\xff', huge_counts[9 + 6] = '\xff';  // 65535 disks claimed
    std::string bad_disk = write_db(sample_db(2), false);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Some cuts, traced: the last record, MAIN.EXE, has no texts and takes 27 bytes, so dropping
    // 40 ends the file inside the record before it. Keeping 15 bytes leaves the two text lines and
    // just the low byte of the disk count.
    const Case cases[] = {
        {"cut in a file record", whole.substr(0, whole.size() - 40)},
        {"cut in the header", whole.substr(0, 15)},
        {"cut in a text", whole.substr(0, whole.size() - 3)},
        {"counts beyond the file", huge_counts},
    };
    for (const Case& c : cases) {
        for (const Program& p : programs()) {
            SCOPED_TRACE(std::string(c.what) + " / " + p.name);
            inputs(c.bytes);
            auto before = snapshot();
            EXPECT_EQ(p.run(*this), 1);
            EXPECT_NE(last_words().find("Error reading input file"), std::string::npos) << last_words();
            EXPECT_EQ(snapshot(), before);
        }
    }
}

TEST_F(FaultTest, OutputNamingAnInputIsRefused) {
    const std::string bytes = write_db(sample_db(2), false);
    struct Case {
        const char* what;
        std::function<int(FaultTest&)> run;
    };
    const Case cases[] = {
        {"taljoin, the first input in other letters",
         [](FaultTest& t) {
             t.fake.push_keys(" ");
             return t.run(taljoin_main, {"taljoin", "*", "IN.DIR", "B.DIR", "c:/in.dir", "-", "-"});
         }},
        {"taljoin, the second input through a second link",
         [](FaultTest& t) {
             // A hard link gives one file two names, so comparing names alone can't find this
             // match. The link is made here, after the test has taken its snapshot.
             fs::create_hard_link(t.dir / "B.DIR", t.dir / "LINK.DIR");
             t.fake.push_keys(" ");
             return t.run(taljoin_main, {"taljoin", "*", "IN.DIR", "B.DIR", "LINK.DIR", "-", "-"});
         }},
        {"taltag, then Esc",
         [](FaultTest& t) {
             type_name(t.fake, "C:\\SUB\\..\\IN.DIR");
             // The space answers the message about the refused name. taltag then asks for a name
             // again, and Esc is what ends the run.
             t.fake.push_keys(" \x1b");
             return t.run(taltag_main, {"taltag", "*", "IN.DIR"});
         }},
        {"talcut, the input as first output",
         [](FaultTest& t) {
             t.fake.push_keys("\r");
             type_name(t.fake, "in.dir");
             t.fake.push_keys(" ");
             return t.run(talcut_main, {"talcut", "*", "IN.DIR"});
         }},
        {"talcut, both outputs the same file",
         [](FaultTest& t) {
             t.fake.push_keys("\r");
             // Neither spelling exists in the folder beforehand, so the clash lies between the two
             // names themselves, which differ only in the case of their letters.
             type_name(t.fake, "SAME.DIR");
             type_name(t.fake, "same.dir");
             t.fake.push_keys(" ");
             return t.run(talcut_main, {"talcut", "*", "IN.DIR"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inputs(bytes);
        // Clears the link left by an earlier case before the snapshot is taken. Removing a name
        // that doesn't exist is not an error.
        fs::remove(dir / "LINK.DIR");
        auto before = snapshot();
        EXPECT_EQ(c.run(*this), 1);
        if (fs::exists(dir / "LINK.DIR")) {
            // The case itself made the link, so it is added to the expected folder with the old
            // bytes of B.DIR. A write through the link would change both names and fail below.
            before["LINK.DIR"] = before["B.DIR"];
        }
        EXPECT_EQ(snapshot(), before);
        // No key left over shows that the program asked as many questions as the script answers. A
        // question that was skipped would leave its key in the queue.
        EXPECT_EQ(unread_keys, 0u);
    }
}

TEST_F(FaultTest, AbortOnTheGridWritesNothing) {
    inputs(write_db(sample_db(5), false));
    auto before = snapshot();
    fake.push_keys("\r\ry\ry");  // names; both outputs exist: overwrite them
    fake.push_keys("  A ");      // mark two, abort, a key for the message
    EXPECT_EQ(run(talcut_main, {"talcut", "*", "IN.DIR", "OUT1.DIR", "OUT2.DIR"}), 1);
    EXPECT_EQ(last_words(), "talcut: Aborting, no output files written");
    // Both overwrite questions were answered with y, yet the earlier outputs must survive: that
    // answer alone may not touch them.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(FaultTest, UnwritableOutputFolder) {
    // Drive A: is a FAT image, which takes no new files.
    fs::copy_file(fs::path(TAL_FIXTURES) / "disks" / "nolabel.img", dir / "floppy.img");
    const std::string bytes = write_db(sample_db(2), false);
    struct Case {
        const char* what;
        std::function<int(FaultTest&)> run;
    };
    const Case cases[] = {
        {"talcut",
         [](FaultTest& t) {
             // The script goes on as far as W on the grid, and all its keys must be read, so the
             // refusal comes after the names have been accepted.
             t.fake.push_keys("\r");
             type_name(t.fake, "A:\\ONE.DIR");
             type_name(t.fake, "A:\\TWO.DIR");
             t.fake.push_keys("W ");
             return t.run(talcut_main, {"talcut", "--drive", "A=" + (t.dir / "floppy.img").string(), "*", "IN.DIR"});
         }},
        {"taljoin",
         [](FaultTest& t) {
             t.fake.push_keys(" ");
             return t.run(taljoin_main, {"taljoin", "--drive", "A=" + (t.dir / "floppy.img").string(), "*", "IN.DIR",
                                         "B.DIR", "A:\\OUT.DIR", "-", "-"});
         }},
        {"taltag: asked again, then Esc",
         [](FaultTest& t) {
             type_name(t.fake, "A:\\OUT.DIR");
             // Only Esc follows the name, with no key for a message as in the refused-input case:
             // taltag goes straight back to its prompt.
             t.fake.push_keys("\x1b");
             return t.run(taltag_main, {"taltag", "--drive", "A=" + (t.dir / "floppy.img").string(), "*", "IN.DIR"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inputs(bytes);
        // The disk image lies in this folder as a regular file, so its bytes are compared too and
        // a write into it would show.
        auto before = snapshot();
        EXPECT_EQ(c.run(*this), 1);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(unread_keys, 0u);
    }
}

// The real programs answer without a terminal: standard input and output
// are pipes here.
TEST(UtilityOptions, HelpAndVersionWithoutATerminal) {
    for (const char* program : {"talcut", "taljoin", "taltag"}) {
        SCOPED_TRACE(program);
        for (const char* option : {"--help", "--version"}) {
            // The shell takes standard input from /dev/null and popen turns standard output into a
            // pipe. Error output is not captured, so the texts must arrive on standard output.
            std::string command = std::string(TAL_PROGRAM_DIR) + "/" + program + " " + option + " </dev/null";
            std::FILE* pipe = ::popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            std::string out;
            char buf[256];
            while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
            // pclose waits for the command and returns a wait status, not a plain exit code, hence
            // the macros below. Reading to the end first keeps the program from writing into a
            // closed pipe.
            int status = ::pclose(pipe);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << option;
            if (std::string(option) == "--help")
                EXPECT_EQ(out.rfind(std::string("Usage: ") + program, 0), 0u) << out;
            else
                EXPECT_EQ(out, std::string(program) + " (tallyvol) 5.12\n");
        }
    }
}

}  // namespace
}  // namespace tal::utility_test

namespace tal::utility_test {
namespace {

TEST_F(FaultTest, CancelledPromptsAndCtrlBreakWriteNothing) {
    struct Case {
        const char* what;
        std::function<int(FaultTest&)> run;
    };
    const Case cases[] = {
        {"talcut, Esc at the second output's name",
         [](FaultTest& t) {
             // Enter accepts the input name, Enter the first output and y overwrites it. Esc then
             // comes at the second name, when one output has already been agreed to.
             t.fake.push_keys("\r\ry\x1b");
             return t.run(talcut_main, {"talcut", "*", "IN.DIR", "OUT1.DIR"});
         }},
        {"talcut, No to overwriting the first output",
         [](FaultTest& t) {
             t.fake.push_keys("\r\rn");
             return t.run(talcut_main, {"talcut", "*", "IN.DIR", "OUT1.DIR"});
         }},
        {"taljoin, No to overwriting the output",
         [](FaultTest& t) {
             t.fake.push_keys("n");
             return t.run(taljoin_main, {"taljoin", "*", "IN.DIR", "B.DIR", "OUT1.DIR", "-", "-"});
         }},
        {"taltag, Esc at the output's name",
         [](FaultTest& t) {
             t.fake.push_keys("\x1b");
             return t.run(taltag_main, {"taltag", "*", "IN.DIR"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inputs(write_db(sample_db(2), false));
        auto before = snapshot();
        EXPECT_EQ(c.run(*this), 1);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(unread_keys, 0u);
    }

    // Ctrl-Break during a copy ends it.
    const std::string bytes = write_db(sample_db(2), false);
    block_reader in;
    in.attach_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    db_header h;
    // taltag_copy takes the reader as the header left it, along with the decoded header, so this
    // read has to come first and succeed.
    ASSERT_EQ(read_db_header(in, h), HEADER_OK);
    std::string out;
    block_writer w;
    w.attach_memory(&out);
    uint32_t added = 0;
    // Setting the flag by hand takes the place of the key press, so the copy finds it raised from
    // its start.
    abort_flag = true;
    EXPECT_EQ(taltag_copy(in, h, w, added), COPY_ABORTED);
    // The flag is global and would end later copies too. The check above is an EXPECT, which
    // carries on after a failure, so this reset is still reached.
    abort_flag = false;
}

}  // namespace
}  // namespace tal::utility_test
