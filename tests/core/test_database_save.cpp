// Saving: round trips, the .BAK rotation, the refusals, failures at every
// step of a save, and saves killed at random moments.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "tests/core/test_database_support.h"

namespace tal {
namespace {

using namespace testing_support;

// Works in a fresh folder that is also the current directory, so database
// names stay short ("TALLY.DIR") in messages.
class DatabaseSave : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        char* cwd = getcwd(nullptr, 0);
        old_cwd_ = cwd ? cwd : "/";
        free(cwd);
        ASSERT_EQ(chdir(dir_.host().c_str()), 0);
        db_name = "TALLY.DIR";
    }
    void TearDown() override {
        if (chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << old_cwd_;
        DbTest::TearDown();
    }

    // A catalogue with `files` entries spread over a few disks.
    void build(int files, const char* comment_word = "comment") {
        reset_catalogue();
        allocate(static_cast<uint16_t>(files + 1), 100, 40);
        for (int d = 0; d < 8; ++d) {
            char name[12];
            std::snprintf(name, sizeof name, "VOLUME%02d", d);
            add_disk(name);
            add_subdir(static_cast<uint16_t>(d), "\\SUBDIR\\DEEPER");
        }
        for (int i = 0; i < files; ++i) {
            int d = i * 8 / files;
            char name[9], text[64];
            std::snprintf(name, sizeof name, "F%07d", i);
            std::snprintf(text, sizeof text, "%s %d for a file of the catalogue, kept with it", comment_word, i);
            add_file(name, "DAT", static_cast<uint16_t>(d), static_cast<uint16_t>(i % 2 ? d + 1 : 0), false, text,
                     i % 3 ? std::nullopt : std::optional<std::string>("category"));
        }
        catalogue.unsaved_changes = true;
    }
    std::string file(const char* leaf) const { return read_host_file(dir_.host(leaf)); }
    bool output_has(const std::string& text) const { return fake.con_output().find(text) != std::string::npos; }

    TempDir dir_;
    std::string old_cwd_;
};

// Large enough that records and texts straddle the loader's window and the
// stream's block at many different offsets.
TEST_F(DatabaseSave, RoundTripThroughFilesIsIdentical) {
    build(6000);
    catalogue.file_table[3].disk |= MEMBER_FLAG;
    catalogue.file_table[3].parent = 2;
    ASSERT_EQ(save_catalogue_file("FIRST.DIR", true), SAVE_OK);
    const std::string first = file("FIRST.DIR");
    EXPECT_EQ(first, encoded());

    // Into a fresh state through the load command, then saved again.
    reset_catalogue();
    allocate(6100, 100, 40);
    db_name = "FIRST.DIR";
    skip_name = true;
    int zero = 0;
    ASSERT_EQ(gettal(&zero), 0);
    EXPECT_FALSE(catalogue.unsaved_changes);
    EXPECT_TRUE(output_has("Database load completed"));
    ASSERT_EQ(save_catalogue_file("SECOND.DIR", true), SAVE_OK);
    EXPECT_EQ(file("SECOND.DIR"), first);
}

TEST_F(DatabaseSave, SavingTwiceKeepsOneBackupOfThePreviousVersion) {
    build(20, "first");
    fake.push_keys("\r");
    save_database();
    EXPECT_TRUE(output_has("Saving to file TALLY.DIR..."));
    EXPECT_TRUE(output_has("Ready"));
    EXPECT_FALSE(catalogue.unsaved_changes);
    const std::string v1 = file("TALLY.DIR");
    EXPECT_EQ(v1, encoded());
    EXPECT_EQ(dir_.files(), (std::vector<std::string>{"TALLY.DIR"}));

    build(20, "second");
    fake.push_keys("\r");
    save_database();
    EXPECT_TRUE(output_has("Old file renamed TALLY.BAK"));
    EXPECT_EQ(file("TALLY.BAK"), v1);
    const std::string v2 = file("TALLY.DIR");
    EXPECT_EQ(v2, encoded());

    build(20, "third");
    fake.push_keys("\r");
    save_database();
    EXPECT_TRUE(output_has("Erasing old .BAK file"));
    EXPECT_EQ(file("TALLY.BAK"), v2);
    EXPECT_EQ(file("TALLY.DIR"), encoded());
    EXPECT_EQ(dir_.files(), (std::vector<std::string>{"TALLY.BAK", "TALLY.DIR"}));
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(DatabaseSave, WithoutBackupsTheUserConfirmsTheOverwrite) {
    settings.make_bak = 0;
    db_name = "KEEP.BAK";  // allowed when backups are off
    build(5, "old");
    fake.push_keys("\r");
    save_database();
    const std::string old = file("KEEP.BAK");
    ASSERT_FALSE(old.empty());

    build(5, "new");
    fake.push_keys("\rN ");
    save_database();
    EXPECT_TRUE(output_has("KEEP.BAK already exists, OK to overwrite it (Y/N)? "));
    EXPECT_TRUE(output_has("Database not saved"));
    EXPECT_EQ(file("KEEP.BAK"), old);
    EXPECT_TRUE(catalogue.unsaved_changes);

    fake.push_keys("\rY");
    save_database();
    EXPECT_EQ(file("KEEP.BAK"), encoded());
    EXPECT_FALSE(catalogue.unsaved_changes);
    EXPECT_EQ(dir_.files(), (std::vector<std::string>{"KEEP.BAK"}));
}

TEST_F(DatabaseSave, RefusalsWriteNothing) {
    struct Case {
        const char* what;
        const char* name;
        std::string keys;
        bool disks;
        const char* message;
    };
    const Case cases[] = {
        {"no disks", "TALLY.DIR", "", false, "No disks in database"},
        {"Esc at the name", "TALLY.DIR", "\x1b", true, nullptr},
        {"blank inside the name", "MY DB.DIR", "\r ", true, "You don't really want a blank in the middle"},
        {".BAK with backups on", "TALLY.BAK", "\r ", true,
         "You don't really want to use .BAK as the file extension do you?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(3);
        if (!c.disks) catalogue.disk_total = 0;
        db_name = c.name;
        fake.push_keys(c.keys);
        save_database();
        if (c.message) {
            EXPECT_TRUE(output_has(c.message));
        }
        EXPECT_TRUE(dir_.files().empty());
        EXPECT_TRUE(catalogue.unsaved_changes);
        EXPECT_EQ(fake.keys_pending(), 0u);
    }
}

// Every write, sync, close, link, rename and mode change of a save failed in turn.
TEST_F(DatabaseSave, FailureAtAnyStepLeavesTheOldFilesAsTheyWere) {
    struct Step {
        const char* call;
        int at;
        const char* message;  // null: the save still succeeds
    };
    const Step with_backup[] = {
        {"file_open", 0, "Unable to open file TALLY.DIR for output"},
        {"file_write", 0, "Error writing file"},
        {"file_write", 1, "Error writing file"},
        {"file_write", 2, "Error writing file"},
        {"file_sync", 0, "Error writing file"},
        {"file_close", 0, "Error closing file"},
        {"file_link_or_copy", 0, "Unable to rename TALLY.DIR as TALLY.BAK, new file not saved"},
        {"file_replace", 0, "Unable to rename TALLY.$$$ as TALLY.DIR, new file not saved"},
        {"file_mode_like", 0, "Error writing file"},
        {"file_rename", 0, "Unable to erase old .BAK file, new file not saved"},
        {"dir_sync", 0, "Error writing file"},
    };
    const Step without_backup[] = {
        {"file_write", 1, "Error writing file"},
        {"file_sync", 0, "Error writing file"},
        {"file_close", 0, "Error closing file"},
        {"file_link_or_copy", 0, "Error writing file"},
        {"file_replace", 0, "Unable to rename TALLY.$$$ as TALLY.DIR, new file not saved"},
        {"file_mode_like", 0, "Error writing file"},
        {"dir_sync", 0, "Error writing file"},
    };
    // Large enough for three writes.
    const int files = 30000;
    for (bool make_bak : {true, false}) {
        settings.make_bak = make_bak;
        build(files, "older");
        ASSERT_EQ(save_catalogue_file("TALLY.DIR", false), SAVE_OK);
        build(files, "old");
        ASSERT_EQ(save_catalogue_file("TALLY.DIR", true), SAVE_OK);
        const std::string old_db = file("TALLY.DIR"), old_bak = file("TALLY.BAK");
        ASSERT_GT(old_db.size(), 2u << 20);

        const Step* steps = make_bak ? with_backup : without_backup;
        size_t count = make_bak ? std::size(with_backup) : std::size(without_backup);
        for (size_t i = 0; i < count; ++i) {
            const Step& s = steps[i];
            SCOPED_TRACE(::testing::Message() << "make_bak " << make_bak << ", " << s.call << " #" << s.at);
            build(files, "new");
            fake.fail(s.call, s.at);
            fake.push_keys(make_bak ? "\r " : "\rY ");
            save_database();
            EXPECT_GT(fake.count(s.call), s.at) << "the step never ran";
            fake.fail("", -1);
            if (s.message) {
                EXPECT_TRUE(output_has(s.message));
                EXPECT_TRUE(catalogue.unsaved_changes);
                EXPECT_TRUE(file("TALLY.DIR") == old_db);
                EXPECT_TRUE(file("TALLY.BAK") == old_bak);
                EXPECT_EQ(dir_.files(), (std::vector<std::string>{"TALLY.BAK", "TALLY.DIR"}));
            } else {
                EXPECT_FALSE(catalogue.unsaved_changes);
                EXPECT_TRUE(file("TALLY.DIR") == encoded());
                EXPECT_TRUE(file("TALLY.BAK") == old_db);
                // Put the old pair back for the next step.
                write_host_file(dir_.host("TALLY.DIR"), old_db);
                write_host_file(dir_.host("TALLY.BAK"), old_bak);
            }
            while (fake.keys_pending()) get_key();
        }
    }
}

// Saves of a large catalogue killed at random moments: the database name
// always names the old or the new version, byte for byte.
TEST_F(DatabaseSave, KilledSavesNeverLeaveAnIncompleteDatabase) {
    build(12000);
    const std::optional<std::string> original = catalogue.file_table[0].comment.copy();
    const std::string even = encoded();
    catalogue.file_table[0].comment = "changed";
    const std::string odd = encoded();
    ASSERT_EQ(save_catalogue_file("TALLY.DIR", true), SAVE_OK);

    // How long a child takes to finish its first save, to spread the kills
    // over it and a little beyond.
    long child_us = 0;
    for (int i = 0; i < 3; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(save_catalogue_file("TALLY.DIR", true) == SAVE_OK ? 0 : 1);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
        child_us = std::max<long>(child_us, static_cast<long>(us));
    }
    const long window = std::max<long>(200, std::min<long>(child_us * 3 / 2, 100000));

    std::mt19937 random(12345);
    std::uniform_int_distribution<long> delay(0, window);
    int old_seen = 0, new_seen = 0;
    for (int rounds = 0; rounds < 200; ++rounds) {
        const std::string before = file("TALLY.DIR");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Alternate the two versions until killed, starting with the
            // one that is not on disk.
            bool odd_next = before == even;
            for (int i = 0; i < 1000; ++i, odd_next = !odd_next) {
                catalogue.file_table[0].comment = odd_next ? std::optional<std::string>("changed") : original;
                save_catalogue_file("TALLY.DIR", true);
            }
            _exit(0);
        }
        usleep(static_cast<useconds_t>(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string now = file("TALLY.DIR");
        ASSERT_TRUE(now == even || now == odd) << "round " << rounds << ": " << now.size() << " bytes";
        const std::string bak = file("TALLY.BAK");
        ASSERT_TRUE(bak == even || bak == odd) << "round " << rounds << ": backup of " << bak.size() << " bytes";
        (now == before ? old_seen : new_seen)++;
    }
    // The kills landed both before and after the moment of the rename.
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
    // A killed save may leave its temporary files; the next save clears them.
    ASSERT_EQ(save_catalogue_file("TALLY.DIR", true), SAVE_OK);
    for (const std::string& name : dir_.files()) EXPECT_TRUE(name == "TALLY.DIR" || name == "TALLY.BAK" || name == "TALLY.$$$") << name;
}

// --- Loading through the command ---------------------------------------------------

TEST_F(DatabaseSave, LoadMessages) {
    build(4);
    ASSERT_EQ(save_catalogue_file("GOOD.DIR", false), SAVE_OK);
    const std::string good = file("GOOD.DIR");
    write_host_file(dir_.host("NOTDB.DIR"), "hello\n");
    write_host_file(dir_.host("SHORT.DIR"), good.substr(0, good.size() - 30));

    struct Case {
        const char* name;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"MISSING.DIR", {"File MISSING.DIR not found, any in-memory", "data preserved, default name updated"}},
        {"NOTDB.DIR", {"NOTDB.DIR is not a TALLYVOL database!"}},
        {"SHORT.DIR", {"Error reading database, nv, ns, nf = 7, 8, 3.", "Last good, first bad: F0000002.DAT on VOLUME04"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_catalogue();
        allocate(10, 20, 10);
        db_name = "OTHER.DIR";
        db_name.clear();
        fake.push_keys(std::string(c.name) + "\r ");
        int zero = 0;
        EXPECT_EQ(gettal(&zero), 1);
        EXPECT_EQ(db_name, c.name);
        for (const std::string& m : c.messages) EXPECT_TRUE(output_has(m)) << m;
        EXPECT_EQ(catalogue.disk_total, 0);
        EXPECT_EQ(catalogue.subdir_total, 1);
        while (fake.keys_pending()) get_key();
    }

    // Too large: both messages, and the catalogue as it was.
    reset_catalogue();
    allocate(4, 20, 10);
    db_name = "GOOD.DIR";
    skip_name = true;
    fake.push_keys(" ");
    int zero = 0;
    EXPECT_EQ(gettal(&zero), 1);
    EXPECT_TRUE(output_has("Database too large, requires 4 files, 9 subdirectories, 8 disks"));
    EXPECT_TRUE(output_has("Configuration info must be changed to read this database."));
    EXPECT_FALSE(skip_name);
}

TEST_F(DatabaseSave, UnsavedChangesAskBeforeTheyAreLost) {
    build(4);
    ASSERT_EQ(save_catalogue_file("GOOD.DIR", false), SAVE_OK);
    build(6);
    const std::string mine = encoded();
    db_name = "GOOD.DIR";
    // Not merging, then not destroying: nothing happens.
    fake.push_keys("NN");
    int zero = 0;
    EXPECT_EQ(gettal(&zero), 1);
    EXPECT_TRUE(output_has("Merge with in-memory database? "));
    EXPECT_TRUE(output_has("Database has not been saved, reading will destroy the in-memory data."));
    EXPECT_EQ(encoded(), mine);
    EXPECT_TRUE(catalogue.unsaved_changes);
    // Yes to the second question: the file replaces the catalogue.
    fake.push_keys("NY\r");
    EXPECT_EQ(gettal(&zero), 0);
    EXPECT_EQ(encoded(), file("GOOD.DIR"));
    EXPECT_FALSE(catalogue.unsaved_changes);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(DatabaseSave, InconsistentSubdirectoriesAreReportedAndKept) {
    build(4);
    catalogue.file_table[1].parent = 5;  // disk 2's file in a subdirectory of disk 4
    ASSERT_EQ(save_catalogue_file("ODD.DIR", false), SAVE_OK);
    reset_catalogue();
    allocate(10, 20, 10);
    db_name = "ODD.DIR";
    skip_name = true;
    fake.push_keys("x");
    int zero = 0;
    EXPECT_EQ(gettal(&zero), 0);
    EXPECT_TRUE(output_has("Inconsistent subdirectory info found starting at disk VOLUME02"));
    EXPECT_TRUE(output_has("Contact Corvane for help with data recovery"));
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_EQ(catalogue.file_total, 4);
}

}  // namespace
}  // namespace tal

namespace tal {
namespace {

using namespace testing_support;

TEST_F(DbTest, EscapeAtTheNamePromptsChangesNothing) {
    allocate(10, 20, 10);
    add_disk("MINE");
    catalogue.unsaved_changes = true;
    const std::string mine = encoded();
    db_name = "SOME.DIR";
    cnf_name = "SOME.CNF";
    int load = 0, both = 1;
    // Merge? yes; then Esc at the database name.
    fake.push_keys("Y\x1b");
    EXPECT_EQ(gettal(&load), 1);
    // Merge? no; destroy? yes; then Esc at the configuration name.
    fake.push_keys("NY\x1b");
    EXPECT_EQ(gettal(&both), 1);
    EXPECT_EQ(encoded(), mine);
    EXPECT_TRUE(catalogue.unsaved_changes);
    EXPECT_FALSE(skip_name);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

}  // namespace
}  // namespace tal

namespace tal {
namespace {

using namespace testing_support;

// The streaming writer the utilities use: pieces go out as they fill, and
// the first failed write stops everything after it.
TEST_F(DbTest, StreamStopsAtTheFirstFailedWrite) {
    TempDir dir;
    const std::string path = dir.dos("OUT.DIR");
    for (int fail_at : {-1, 0, 1}) {
        SCOPED_TRACE(fail_at);
        fake.fail("file_write", fail_at);
        out_stream out;
        out.handle = platform::dos().file_open(path, platform::OpenMode::write);
        ASSERT_GE(out.handle, 0);
        out.flush_at = 8;
        EXPECT_EQ(write_line("0123456789", out), fail_at == 0 ? -1 : 0);
        EXPECT_EQ(write_line("abcdefghij", out), fail_at >= 0 ? -1 : 0);
        EXPECT_EQ(write_line("tail", out), fail_at >= 0 ? -1 : 0);
        EXPECT_EQ(out.flush(), fail_at < 0);
        platform::dos().file_close(out.handle);
        const std::string written = read_host_file(dir.host("OUT.DIR"));
        const std::string expected = fail_at < 0    ? "0123456789\nabcdefghij\ntail\n"
                                     : fail_at == 1 ? "0123456789"  // the failed piece is not written
                                                    : "";
        EXPECT_EQ(written, expected);
        EXPECT_EQ(fake.count("file_write"), fail_at < 0 ? 3 : fail_at + 1);
    }
}

}  // namespace
}  // namespace tal
