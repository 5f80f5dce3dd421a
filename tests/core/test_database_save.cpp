// Saving: round trips, the .BAK rotation, the refusals, failures at every
// step of a save, saves killed at random moments, planted links, modes, and
// a database changed by another program.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>

#include "app/emergency.h"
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
        file_call call;
        int at;
        const char* message;  // null: the save still succeeds
    };
    const Step with_backup[] = {
        {file_call::file_open, 0, "Unable to open file TALLY.DIR for output"},
        {file_call::file_write, 0, "Error writing file"},
        {file_call::file_write, 1, "Error writing file"},
        {file_call::file_write, 2, "Error writing file"},
        {file_call::file_sync, 0, "Error writing file"},
        {file_call::file_close, 0, "Error closing file"},
        {file_call::file_link_or_copy, 0, "Unable to rename TALLY.DIR as TALLY.BAK, new file not saved"},
        {file_call::file_replace, 0, "Unable to rename TALLY.$$$ as TALLY.DIR, new file not saved"},
        {file_call::file_mode_like, 0, "Error writing file"},
        {file_call::file_rename, 0, "Unable to erase old .BAK file, new file not saved"},
        {file_call::dir_sync, 0, "Error writing file"},
    };
    const Step without_backup[] = {
        {file_call::file_write, 1, "Error writing file"},
        {file_call::file_sync, 0, "Error writing file"},
        {file_call::file_close, 0, "Error closing file"},
        {file_call::file_link_or_copy, 0, "Error writing file"},
        {file_call::file_replace, 0, "Unable to rename TALLY.$$$ as TALLY.DIR, new file not saved"},
        {file_call::file_mode_like, 0, "Error writing file"},
        {file_call::dir_sync, 0, "Error writing file"},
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
            fake.fail(file_call::none, -1);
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

// The host leaves of every name a save beside TALLY.* may take for its
// temporary files.
std::vector<std::string> spare_leaves() {
    std::vector<std::string> leaves;
    for (unsigned n = 0; n < SPARE_NAMES; ++n) leaves.push_back(spare_name("TALLY.DIR", n));
    return leaves;
}

bool is_spare(const std::string& leaf) {
    static const std::vector<std::string> leaves = spare_leaves();
    return std::find(leaves.begin(), leaves.end(), leaf) != leaves.end();
}

// Saves of a large catalogue, the configuration file and the emergency copy
// killed at random moments: the name always holds the old or the new version,
// byte for byte. What killed saves leave behind has spare names only, which
// the next save passes over, leaving nothing new.
TEST_F(DatabaseSave, KilledSavesNeverLeaveAnIncompleteFile) {
    build(12000);
    const std::optional<std::string> original = catalogue.file_table[0].comment.copy();
    auto set_catalogue = [&](bool odd) {
        catalogue.file_table[0].comment = odd ? std::optional<std::string>("changed") : original;
    };
    auto catalogue_version = [&](bool odd) {
        set_catalogue(odd);
        return encoded();
    };
    auto set_config = [](bool odd) {
        std::snprintf(settings.macros[0], sizeof settings.macros[0], "%s", odd ? "odd" : "even");
    };
    cnf_name = "TALLY.CNF";
    struct Kind {
        const char* what;
        const char* leaf;
        const char* backup;
        std::function<std::string(bool odd)> version;
        std::function<bool(bool odd)> save;
    };
    const Kind kinds[] = {
        {"database", "TALLY.DIR", "TALLY.BAK", catalogue_version,
         [&](bool odd) {
             set_catalogue(odd);
             return save_catalogue_file("TALLY.DIR", true) == SAVE_OK;
         }},
        {"emergency copy", "TALLY.SAV", nullptr, catalogue_version,
         [&](bool odd) {
             set_catalogue(odd);
             return write_emergency_copy() == 0;
         }},
        {"configuration", "TALLY.CNF", nullptr,
         [&](bool odd) {
             set_config(odd);
             out_stream out;
             encode_config(out);
             return out.buf;
         },
         [&](bool odd) {
             set_config(odd);
             fake.push_keys("\r");
             save_config();
             out_stream out;
             encode_config(out);
             return file("TALLY.CNF") == out.buf;
         }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        for (const std::string& leaf : dir_.files()) std::filesystem::remove(dir_.host(leaf));
        const std::string even = k.version(false), odd = k.version(true);
        ASSERT_NE(even, odd);
        ASSERT_TRUE(k.save(false));
        ASSERT_TRUE(k.save(false));  // a backup too

        // How long a child takes to finish its first save, to spread the kills
        // over it and a little beyond.
        long child_us = 0;
        for (int i = 0; i < 3; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) _exit(k.save(false) ? 0 : 1);
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            auto us =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
            child_us = std::max<long>(child_us, static_cast<long>(us));
        }
        const long window = std::max<long>(200, std::min<long>(child_us * 3 / 2, 100000));

        std::mt19937 random(12345);
        std::uniform_int_distribution<long> delay(0, window);
        int old_seen = 0, new_seen = 0;
        for (int rounds = 0; rounds < 200; ++rounds) {
            const std::string before = file(k.leaf);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Alternate the two versions until killed, starting with the
                // one that is not on disk.
                bool odd_next = before == even;
                for (int i = 0; i < 1000; ++i, odd_next = !odd_next) k.save(odd_next);
                _exit(0);
            }
            usleep(static_cast<useconds_t>(delay(random)));
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            const std::string now = file(k.leaf);
            ASSERT_TRUE(now == even || now == odd) << "round " << rounds << ": " << now.size() << " bytes";
            if (k.backup) {
                const std::string bak = file(k.backup);
                ASSERT_TRUE(bak == even || bak == odd)
                    << "round " << rounds << ": backup of " << bak.size() << " bytes";
            }
            (now == before ? old_seen : new_seen)++;
        }
        // The kills landed both before and after the moment of the rename.
        EXPECT_GT(old_seen, 0);
        EXPECT_GT(new_seen, 0);

        const std::vector<std::string> left = dir_.files();
        for (const std::string& leaf : left)
            EXPECT_TRUE(leaf == k.leaf || (k.backup && leaf == k.backup) || is_spare(leaf)) << leaf;
        const bool last_odd = file(k.leaf) == odd;
        ASSERT_TRUE(k.save(!last_odd));
        EXPECT_TRUE(file(k.leaf) == (last_odd ? even : odd));
        EXPECT_EQ(dir_.files(), left);
    }
}

// Links planted at every name a save may take for its temporary files but
// two, and at the .BAK: the saves of the database, the configuration and the
// emergency copy take the two free names, for the temporary file and for the
// previous file's second name, and follow no link, whether its target exists
// or not. With those two taken too, every save refuses and nothing changes.
TEST_F(DatabaseSave, PlantedLinksAreNeverFollowed) {
    namespace fs = std::filesystem;
    build(50);
    cnf_name = "TALLY.CNF";
    fs::create_directories(dir_.host("victims"));
    const unsigned free_names[] = {5, 700};
    struct Planted {
        std::string leaf, target, contents;  // contents empty: no target file
    };
    std::vector<Planted> planted;
    auto plant = [&](const std::string& leaf) {
        Planted p{leaf, dir_.host("victims/" + std::to_string(planted.size())), ""};
        if (planted.size() % 2 == 0) {
            p.contents = "victim " + std::to_string(planted.size());
            write_host_file(p.target, p.contents);
        }
        fs::create_symlink(p.target, dir_.host(leaf));
        planted.push_back(p);
    };
    for (unsigned n = 0; n < SPARE_NAMES; ++n)
        if (n != free_names[0] && n != free_names[1]) plant(spare_name("TALLY.DIR", n));
    plant("TALLY.BAK");
    auto untouched = [&] {
        for (const Planted& p : planted) {
            SCOPED_TRACE(p.leaf);
            if (p.contents.empty())
                EXPECT_FALSE(fs::exists(fs::symlink_status(p.target)));
            else
                EXPECT_EQ(read_host_file(p.target), p.contents);
            if (p.leaf != "TALLY.BAK") {
                ASSERT_TRUE(fs::is_symlink(dir_.host(p.leaf)));
                EXPECT_EQ(fs::read_symlink(dir_.host(p.leaf)).string(), p.target);
            }
        }
    };
    write_host_file(dir_.host("TALLY.DIR"), "previous database");
    write_host_file(dir_.host("TALLY.CNF"), "previous configuration");
    write_host_file(dir_.host("TALLY.SAV"), "previous copy");
    const auto names_before = dir_.files();
    out_stream config;
    encode_config(config);

    struct Kind {
        const char* what;
        const char* leaf;
        std::function<void()> save;  // keys for the prompts, then the save
        std::string saved;
        const char* refusal;  // the message when no name is free
    };
    const Kind kinds[] = {
        {"database", "TALLY.DIR", [] { save_database(); }, encoded(), "Unable to open file TALLY.DIR for output"},
        {"configuration", "TALLY.CNF", [] { save_config(); }, config.buf,
         "Unable to open TALLY.CNF, configuration info not saved"},
        {"emergency copy", "TALLY.SAV",
         [] {
             catalogue.unsaved_changes = true;
             EXPECT_EQ(write_emergency_copy(), 0);
         },
         encoded(), nullptr},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        fake.push_keys("\r");
        k.save();
        EXPECT_TRUE(file(k.leaf) == k.saved);
        untouched();
        EXPECT_EQ(dir_.files(), names_before);
        while (fake.keys_pending()) get_key();
    }
    // The database's previous version took the .BAK's name; the link's
    // target was left alone.
    EXPECT_FALSE(fs::is_symlink(dir_.host("TALLY.BAK")));
    EXPECT_EQ(file("TALLY.BAK"), "previous database");

    for (unsigned n : free_names) plant(spare_name("TALLY.DIR", n));
    build(50, "refused");
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        const std::string before = file(k.leaf);
        if (k.refusal) {
            fake.push_keys("\r ");
            k.save();
            EXPECT_TRUE(output_has(k.refusal));
        } else {
            EXPECT_EQ(write_emergency_copy(), 2);
        }
        EXPECT_EQ(file(k.leaf), before);
        untouched();
        EXPECT_EQ(fake.keys_pending(), 0u);
    }
}

// The temporary file is its owner's alone until it has the name; the file
// then keeps the mode of the file it replaced, or gets a new file's mode.
TEST_F(DatabaseSave, ModesOfTheFilesASaveWrites) {
    build(20);
    cnf_name = "TALLY.CNF";
    std::vector<unsigned> temp_modes;  // TALLY.$$$ at each rename
    fake.around = [&](file_call call, bool after) {
        struct stat st;
        if (!after && (call == file_call::file_replace || call == file_call::file_rename) &&
            ::lstat(dir_.host("TALLY.$$$").c_str(), &st) == 0)
            temp_modes.push_back(st.st_mode & 07777);
    };
    struct Case {
        const char* leaf;
        mode_t umask, previous;  // previous 0: no file yet
        unsigned expected;
    };
    const Case cases[] = {
        {"TALLY.DIR", 022, 0, 0644},    {"TALLY.DIR", 027, 0, 0640},    {"TALLY.DIR", 077, 0, 0600},
        {"TALLY.DIR", 022, 0604, 0604}, {"TALLY.DIR", 077, 0664, 0664}, {"TALLY.CNF", 002, 0, 0664},
        {"TALLY.CNF", 077, 0640, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.leaf << " umask " << std::oct << c.umask << " previous " << c.previous);
        for (const std::string& leaf : dir_.files()) std::filesystem::remove(dir_.host(leaf));
        if (c.previous) {
            write_host_file(dir_.host(c.leaf), "previous");
            ASSERT_EQ(::chmod(dir_.host(c.leaf).c_str(), c.previous), 0);
        }
        temp_modes.clear();
        database_seen = database_seen_record{};  // the file is the test's, not another program's
        const mode_t saved = ::umask(c.umask);
        fake.push_keys("\r");
        if (std::string(c.leaf) == "TALLY.DIR")
            save_database();
        else
            save_config();
        ::umask(saved);
        struct stat st;
        ASSERT_EQ(::stat(dir_.host(c.leaf).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(temp_modes, std::vector<unsigned>{0600});
        if (c.previous && std::string(c.leaf) == "TALLY.DIR") {
            ASSERT_EQ(::stat(dir_.host("TALLY.BAK").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.previous);
        }
        EXPECT_EQ(fake.keys_pending(), 0u);
    }
}

// Another program changed the database after this one loaded it: the save
// asks first. No keeps the other version; Yes keeps it as the .BAK; and the
// file this program saved itself is replaced again without a question.
TEST_F(DatabaseSave, ADatabaseChangedOnDiskIsReplacedOnlyWhenTheUserSaysSo) {
    namespace fs = std::filesystem;
    const std::string question = "TALLY.DIR has changed on disk since it was loaded, replace it (Y/N)? ";
    auto asked = [&] {
        size_t n = 0;
        for (size_t at = fake.con_output().find(question); at != std::string::npos;
             at = fake.con_output().find(question, at + 1))
            ++n;
        return n;
    };
    struct Change {
        const char* what;
        std::function<void()> change;
    };
    const Change changes[] = {
        {"one byte rewritten in place",
         [&] {
             std::fstream f(dir_.host("TALLY.DIR"), std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(20);
             f.put('#');
             f.close();
             struct stat st;
             ASSERT_EQ(::stat(dir_.host("TALLY.DIR").c_str(), &st), 0);
             struct timespec times[2] = {st.st_atim, st.st_mtim};
             times[1].tv_sec += 1;  // later, even within the clock's tick
             ASSERT_EQ(::utimensat(AT_FDCWD, dir_.host("TALLY.DIR").c_str(), times, 0), 0);
         }},
        {"replaced by a rename",
         [&] {
             write_host_file(dir_.host("theirs"), "another program's database");
             fs::rename(dir_.host("theirs"), dir_.host("TALLY.DIR"));
         }},
        {"removed", [&] { fs::remove(dir_.host("TALLY.DIR")); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        for (const std::string& leaf : dir_.files()) fs::remove(dir_.host(leaf));
        build(6, "saved");
        ASSERT_EQ(save_catalogue_file("TALLY.DIR", false), SAVE_OK);
        reset_catalogue();
        allocate(10, 20, 10);
        skip_name = true;
        int zero = 0;
        ASSERT_EQ(gettal(&zero), 0);
        c.change();
        const bool gone = !fs::exists(dir_.host("TALLY.DIR"));
        const std::string theirs = file("TALLY.DIR");

        build(6, "mine");
        const size_t questions = asked();
        fake.push_keys("\rN ");
        save_database();
        EXPECT_EQ(asked(), questions + 1);
        EXPECT_TRUE(output_has("Database not saved"));
        EXPECT_EQ(fs::exists(dir_.host("TALLY.DIR")), !gone);
        EXPECT_EQ(file("TALLY.DIR"), theirs);
        EXPECT_TRUE(catalogue.unsaved_changes);

        fake.push_keys("\rY");
        save_database();
        EXPECT_EQ(asked(), questions + 2);
        EXPECT_FALSE(catalogue.unsaved_changes);
        EXPECT_EQ(file("TALLY.DIR"), encoded());
        EXPECT_EQ(fs::exists(dir_.host("TALLY.BAK")), !gone);
        EXPECT_EQ(file("TALLY.BAK"), theirs);

        build(6, "mine again");
        fake.push_keys("\r");
        save_database();
        EXPECT_EQ(asked(), questions + 2);
        EXPECT_EQ(file("TALLY.DIR"), encoded());
        EXPECT_EQ(fake.keys_pending(), 0u);
    }
}

// Another program saves the same database in the middle of this one's save:
// before and after every call of it that changes a file. One of the two
// saves wins whole and the other is refused; no "Ready" for a save that is
// lost, never a short or empty database, and no file left behind.
TEST_F(DatabaseSave, TwoProgramsSavingAtOnceNeverLoseASave) {
    build(30000, "theirs");
    const std::string theirs = encoded();
    build(30000, "mine");
    const std::string mine = encoded();
    ASSERT_GT(mine.size(), 2 * DB_WRITE_CHUNK);
    const std::string loaded = "the database as both programs loaded it";
    const std::string backup = "TALLY.BAK";
    int mine_won = 0, theirs_won = 0;
    for (bool after : {false, true}) {
        for (int n = 0;; ++n) {
            SCOPED_TRACE(::testing::Message() << (after ? "after" : "before") << " call " << n);
            for (const std::string& leaf : dir_.files()) std::filesystem::remove(dir_.host(leaf));
            write_host_file(dir_.host("TALLY.DIR"), loaded);
            platform::FileIdentity seen;
            ASSERT_EQ(platform::dos().file_identity("TALLY.DIR", seen), 0);
            database_seen = database_seen_record{"TALLY.DIR", seen};
            int other = -1, calls = 0;
            fake.around = [&](file_call, bool is_after) {
                if (is_after != after || calls++ != n) return;
                durable_write how;
                how.backup = &backup;
                how.check = true;
                how.expected = seen;
                other = write_file_durably("TALLY.DIR", theirs, how);
            };
            catalogue.unsaved_changes = true;
            const size_t shown = fake.con_output().size();
            fake.push_keys("\r ");
            save_database();
            fake.around = nullptr;
            while (fake.keys_pending()) get_key();
            if (other < 0) break;  // the save made fewer calls
            const std::string said = fake.con_output().substr(shown);
            const bool mine_saved = said.find("Ready") != std::string::npos;
            EXPECT_EQ(mine_saved, !catalogue.unsaved_changes);
            EXPECT_NE(mine_saved, other == SAVE_OK);
            if (mine_saved) {
                EXPECT_EQ(other, SAVE_CHANGED);
                EXPECT_TRUE(file("TALLY.DIR") == mine);
                ++mine_won;
            } else {
                EXPECT_NE(said.find("TALLY.DIR has changed on disk while saving, database not saved"),
                          std::string::npos);
                EXPECT_TRUE(file("TALLY.DIR") == theirs);
                ++theirs_won;
            }
            EXPECT_EQ(file("TALLY.BAK"), loaded);
            EXPECT_EQ(dir_.files(), (std::vector<std::string>{"TALLY.BAK", "TALLY.DIR"}));
        }
    }
    EXPECT_GT(mine_won, 0);
    EXPECT_GT(theirs_won, 0);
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
        const char* name_after;  // a failed load leaves the name as it was
    };
    const Case cases[] = {
        {"MISSING.DIR",
         {"File MISSING.DIR not found, any in-memory", "data preserved, default name updated"},
         "MISSING.DIR"},
        {"NOTDB.DIR", {"NOTDB.DIR is not a TALLYVOL database!"}, "OTHER.DIR"},
        {"SHORT.DIR",
         {"Error reading database, nv, ns, nf = 7, 8, 3.", "Last good, first bad: F0000002.DAT on VOLUME04"},
         "OTHER.DIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_catalogue();
        allocate(10, 20, 10);
        db_name = "OTHER.DIR";  // typed over
        fake.push_keys(std::string(c.name) + "\r ");
        int zero = 0;
        EXPECT_EQ(gettal(&zero), 1);
        EXPECT_EQ(db_name, c.name_after);
        for (const std::string& m : c.messages) EXPECT_TRUE(output_has(m)) << m;
        EXPECT_EQ(catalogue.disk_total, 0);
        EXPECT_EQ(catalogue.subdir_total, 1);
        while (fake.keys_pending()) get_key();
    }

    // Too large: both messages, and the catalogue as it was.
    reset_catalogue();
    allocate(4, 20, 10);
    db_name = "SMAL.DIR";
    fake.push_keys("GOOD.DIR\r ");
    int zero = 0;
    EXPECT_EQ(gettal(&zero), 1);
    EXPECT_EQ(db_name, "SMAL.DIR") << "a save now must not overwrite the larger database";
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
        fake.fail(file_call::file_write, fail_at);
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
        EXPECT_EQ(fake.count(file_call::file_write), fail_at < 0 ? 3 : fail_at + 1);
    }
}

}  // namespace
}  // namespace tal
