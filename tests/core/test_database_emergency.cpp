// The emergency copy written when SIGHUP or SIGTERM ends the program.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/emergency.h"
#include "tests/core/test_database_support.h"

namespace tal {
namespace {

using namespace testing_support;

class EmergencyCopy : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        allocate(100, 20, 10);
        add_disk("UNSAVED");
        add_file("WORK", "TXT", 0, 0, false, "typed but not saved");
        catalogue.unsaved_changes = true;
        db_name = dir.dos("TALLY.DIR");
        write_host_file(dir.host("TALLY.DIR"), "the saved database");
    }
    bool output_has(const std::string& text) const { return fake.con_output().find(text) != std::string::npos; }
    TempDir dir;
};

TEST_F(EmergencyCopy, TerminateHookWritesTheCatalogueBesideTheDatabase) {
    install_emergency_copy();
    ASSERT_NE(fake.terminate_hook(), nullptr);
    EXPECT_EQ(fake.terminate_hook()(SIGTERM), "");  // written: nothing to say
    EXPECT_EQ(read_host_file(dir.host("TALLY.SAV")), encoded());
    EXPECT_EQ(read_host_file(dir.host("TALLY.DIR")), "the saved database");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"TALLY.DIR", "TALLY.SAV"}));
    // Only its owner may read the copy, whatever the umask.
    struct stat st;
    ASSERT_EQ(::stat(dir.host("TALLY.SAV").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The copy loads like any database.
    const std::string copy = read_host_file(dir.host("TALLY.SAV"));
    reset_catalogue();
    allocate(100, 20, 10);
    load_info info;
    ASSERT_EQ(load_bytes(copy, info), LOAD_OK);
    EXPECT_EQ(catalogue.file_table[0].comment, std::optional<std::string>("typed but not saved"));
}

// A file left at the first temporary name by a killed save, readable by
// others, is passed over: the copy is made under a new name and stays 0600,
// also where it replaces an older copy that others could read.
TEST_F(EmergencyCopy, PrivateEvenBesideAStaleTemporaryFile) {
    write_host_file(dir.host("TALLY.$$$"), "left by a killed save");
    write_host_file(dir.host("TALLY.SAV"), "an older copy");
    ASSERT_EQ(::chmod(dir.host("TALLY.$$$").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.host("TALLY.SAV").c_str(), 0644), 0);
    const mode_t saved = ::umask(0);
    EXPECT_EQ(write_emergency_copy(), 0);
    ::umask(saved);
    struct stat st;
    ASSERT_EQ(::stat(dir.host("TALLY.SAV").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_host_file(dir.host("TALLY.SAV")), encoded());
    ASSERT_EQ(::stat(dir.host("TALLY.$$$").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(read_host_file(dir.host("TALLY.$$$")), "left by a killed save");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"TALLY.$$$", "TALLY.DIR", "TALLY.SAV"}));
}

// Where the copy cannot go beside the database, it goes to the working
// folder, else the home folder; the restored terminal is told where, or
// that it could not be written at all.
TEST_F(EmergencyCopy, TheHookWritesElsewhereAndSaysWhereOrThatItCouldNot) {
    namespace fs = std::filesystem;
    TempDir work, home;
    const fs::path saved_cwd = fs::current_path();
    fs::current_path(work.host());
    fake.set_env("HOME", home.host());
    install_emergency_copy();
    ASSERT_TRUE(fs::create_directory(dir.host("TALLY.SAV")));
    EXPECT_EQ(fake.terminate_hook()(SIGTERM), "tallyvol: unsaved changes could not be written to " +
                                                  dir.host("TALLY.SAV") + "\ntallyvol: they were written to " +
                                                  work.host("TALLY.SAV") + " instead");
    EXPECT_EQ(read_host_file(work.host("TALLY.SAV")), encoded());

    fs::remove(work.host("TALLY.SAV"));
    ASSERT_TRUE(fs::create_directory(work.host("TALLY.SAV")));
    EXPECT_NE(fake.terminate_hook()(SIGTERM).find("they were written to " + home.host("TALLY.SAV")),
              std::string::npos);
    EXPECT_EQ(read_host_file(home.host("TALLY.SAV")), encoded());

    fs::remove(home.host("TALLY.SAV"));
    ASSERT_TRUE(fs::create_directory(home.host("TALLY.SAV")));
    EXPECT_EQ(fake.terminate_hook()(SIGTERM),
              "tallyvol: unsaved changes could not be written to " + dir.host("TALLY.SAV"));
    EXPECT_TRUE(fs::is_empty(dir.host("TALLY.SAV")));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"TALLY.DIR", "TALLY.SAV"}));
    catalogue.unsaved_changes = false;
    EXPECT_EQ(fake.terminate_hook()(SIGHUP), "");
    fs::current_path(saved_cwd);
}

// The next start offers the copy; loaded, it is unsaved work on the
// database's own name, and the first normal save removes it. Not loaded, a
// normal save keeps it under a dated name and the offer stops.
TEST_F(EmergencyCopy, OfferedAtStartLoadedAsUnsavedChangesAndRetiredBySaving) {
    ASSERT_EQ(write_emergency_copy(), 0);
    const std::string copy = encoded();
    const std::string database = db_name;

    reset_catalogue();
    allocate(100, 20, 10);
    fake.push_keys("Y");
    ASSERT_TRUE(offer_emergency_copy());
    EXPECT_TRUE(output_has("Unsaved data of an earlier run was saved in"));
    EXPECT_TRUE(skip_name);
    int zero = 0;
    ASSERT_EQ(gettal(&zero), 0);
    adopt_emergency_copy();
    EXPECT_EQ(db_name, database);
    EXPECT_TRUE(catalogue.unsaved_changes);
    EXPECT_EQ(encoded(), copy);
    ASSERT_EQ(save_catalogue_file(db_name, false), SAVE_OK);
    retire_emergency_copy();
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"TALLY.DIR"}));
    EXPECT_FALSE(offer_emergency_copy());

    // Declined: the name stays, and a save keeps the copy under its date.
    catalogue.unsaved_changes = true;
    ASSERT_EQ(write_emergency_copy(), 0);
    fake.push_keys("N");
    EXPECT_FALSE(offer_emergency_copy());
    EXPECT_EQ(db_name, database);
    retire_emergency_copy();
    std::vector<std::string> files = dir.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].rfind("TALLY-20", 0), 0u) << files[0];
    EXPECT_EQ(files[0].size(), std::string("TALLY-YYYYMMDD.SAV").size());
    EXPECT_EQ(read_host_file(dir.host(files[0])), copy);
    EXPECT_FALSE(offer_emergency_copy());
}

TEST_F(EmergencyCopy, NothingUnsavedWritesNothing) {
    catalogue.unsaved_changes = false;
    EXPECT_EQ(write_emergency_copy(), 1);
    catalogue.unsaved_changes = true;
    catalogue.disk_total = 0;
    EXPECT_EQ(write_emergency_copy(), 1);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"TALLY.DIR"}));
}

TEST_F(EmergencyCopy, NeverOverTheDatabaseItself) {
    EXPECT_EQ(emergency_name("C:\\CAT\\TALLY.DIR"), "C:\\CAT\\TALLY.SAV");
    EXPECT_EQ(emergency_name("C:\\CAT\\TALLY"), "C:\\CAT\\TALLY.SAV");
    EXPECT_EQ(emergency_name("C:\\A.B\\TALLY.sav"), "C:\\A.B\\TALLY.$AV");
    db_name = dir.dos("KEEP.SAV");
    write_host_file(dir.host("KEEP.SAV"), "the saved database");
    EXPECT_EQ(write_emergency_copy(), 0);
    EXPECT_EQ(read_host_file(dir.host("KEEP.SAV")), "the saved database");
    EXPECT_EQ(read_host_file(dir.host("KEEP.$AV")), encoded());
}

}  // namespace
}  // namespace tal
