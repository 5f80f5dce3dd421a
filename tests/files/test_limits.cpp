/*
 * Drives set_limits through its modes on a simulated console with a chosen amount of free memory,
 * then checks table sizes, settings, screen text and surviving data. Three places hold limits and
 * the tests keep them apart by giving them different numbers: the configuration file on disk, the
 * global settings, and the caps of the tables in the catalogue. Answers to prompts are queued
 * before the call, because set_limits reads them while it runs, and a count of zero pending keys
 * afterwards proves that no prompt was missed. Tests that loop over cases rebuild tables, screen
 * and settings themselves, since the fixture resets them only once per test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/prompts.h"
#include "core/catalogue.h"
#include "core/database.h"
#include "files/config_file.h"
#include "files/limits.h"
#include "tests/core/tal_fixture.h"
#include "tests/core/test_database_support.h"

using namespace tal;

namespace {

// A configuration file written from the current settings with another file
// limit, the settings left as they were.
std::string config_with_max_files(uint16_t max_files) {
    // encode_config takes no settings argument, so the limit sits in the global just for that
    // call. The other values written are whatever the settings hold at that moment, so callers
    // must set those up first.
    const uint16_t kept = settings.max_files;
    settings.max_files = max_files;
    out_stream out;
    encode_config(out);
    settings.max_files = kept;
    return out.buf;
}

// A database of one disk "ONDISK" with one file.
std::string one_disk_database() {
    out_stream out;
    put_header(out, db_layout::standard, DB_VERSION, 1, 1, 1);
    db_disk d;
    // Six letters, five spaces and the terminating zero make the 12 bytes copied; a shorter
    // literal would be read past its end.
    std::memcpy(d.name, "ONDISK     ", 12);
    d.file_count = 1;
    put_disk(out, db_layout::standard, d);
    put_subdir(out, db_layout::standard, 0, "Root");
    db_file_fixed f;
    std::strcpy(f.name, "FILE");
    std::strcpy(f.ext, "TXT");
    put_file_fixed(out, db_layout::standard, f);
    // Both text fields after the file record are written as absent, but they still have to be
    // written, as they are part of the record sequence.
    put_text_field(out, std::optional<std::string>());
    put_text_field(out, std::optional<std::string>());
    return out.buf;
}

class LimitsTest : public TalFixture {
protected:
    void SetUp() override {
        TalFixture::SetUp();
        reset_prompts();
    }
    // Undoes SetUp in reverse: the prompts go first, while the base fixture is still up.
    void TearDown() override {
        reset_prompts();
        TalFixture::TearDown();
    }

    // set_limits takes its mode by address. The by-value parameter gives constants and case values
    // a variable to point to, and keeps anything written through it away from the caller.
    int run(int parameter) { return set_limits(&parameter); }

    // A loaded catalogue: one disk with a file, tables 100/20/10.
    void load_one_disk() {
        // The tables must exist before rows are filled in by index. The totals are raised by hand
        // because no indexing or loading runs here.
        allocate(100, 20, 10);
        std::memcpy(catalogue.disk_table[0].name, "DISK1      ", 12);
        catalogue.disk_total = 1;
        catalogue.file_table[0].comment = "kept";
        catalogue.file_total = 1;
        catalogue.unsaved_changes = true;
        prev_subset_valid = true;
    }
    void expect_caps(uint16_t files, uint16_t subdirs, uint16_t disks) {
        EXPECT_EQ(catalogue.cap_files, files);
        EXPECT_EQ(catalogue.cap_subdirs, subdirs);
        EXPECT_EQ(catalogue.cap_disks, disks);
    }
    // The ASSERT guards the read of subdir_names[0]. In a helper it leaves only the helper, so the
    // calling test carries on after a failure.
    void expect_empty_with_root() {
        EXPECT_EQ(catalogue.disk_total, 0);
        EXPECT_EQ(catalogue.file_total, 0);
        ASSERT_EQ(catalogue.subdir_total, 1);
        EXPECT_EQ(catalogue.subdir_names[0], "Root");
        EXPECT_FALSE(catalogue.file_table[0].comment.has_value());
    }
    bool shown(const char* text) { return fake().find_row(text) != -1; }
    bool loaded_from_file() const {
        // Compares the six letters without the padding. This tells the disk from the file apart
        // from the "DISK1" of load_one_disk, which also gives a total of 1.
        return catalogue.disk_total == 1 && std::strncmp(catalogue.disk_table[0].name, "ONDISK", 6) == 0;
    }

    testing_support::TempDir dir;
};

const char* const kQuestion = "Size limits cannot be changed with a database in memory.";
const char* const kNoMemory = "Not enough memory.  Do you want to give up and return to DOS?";

}  // namespace

TEST_F(LimitsTest, StartupAndUtilityReadTheConfigurationAndAllocate) {
    struct Case {
        const char* what;
        int parameter;
        bool config_file;
        bool loads;
        bool asks_database_name;  // the configuration did not keep skip_name
    } cases[] = {
        {"start-up, configuration read", LIMITS_STARTUP, true, true, false},
        {"start-up, no configuration file", LIMITS_STARTUP, false, true, true},
        {"utility", LIMITS_UTILITY, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from defaults, otherwise the limits and loaded disk of the case before
        // would decide the result.
        reset_catalogue();
        reset_settings();
        fake().set_free_memory(100000);  // small start limits
        std::filesystem::remove(dir.host("T.CNF"));
        // Written before top_margin becomes 9, so the file carries the reset value. Reading 3
        // after the run therefore proves the file was used, and 9 that nothing replaced the
        // setting.
        if (c.config_file) testing_support::write_host_file(dir.host("T.CNF"), config_with_max_files(500));
        // The database exists in the utility case too, so an empty catalogue there comes from the
        // mode and not from a file that cannot be found.
        testing_support::write_host_file(dir.host("T.DIR"), one_disk_database());
        cnf_name = dir.dos("T.CNF");
        db_name = dir.dos("T.DIR");
        settings.top_margin = 9;  // not a start default: survives unless the file brings it
        skip_name = true;         // a second command-line parameter
        // Text that has to be gone afterwards, which shows that the call cleared the screen.
        put_text(5, "banner");
        // A key for "Configuration unchanged", Enter for the name.
        if (c.asks_database_name) fake().push_keys(" \r");

        EXPECT_EQ(run(c.parameter), 0);
        if (c.config_file)
            expect_caps(500, 600, 300);  // the file brings all three
        else
            expect_caps(1000, 200, 100);
        EXPECT_EQ(settings.top_margin, c.config_file ? 3 : 9);
        EXPECT_EQ(shown("database file name"), c.asks_database_name);
        EXPECT_EQ(loaded_from_file(), c.loads);
        if (!c.loads) expect_empty_with_root();
        EXPECT_EQ(fake().keys_pending(), 0u);
        EXPECT_FALSE(skip_name);
        EXPECT_FALSE(shown("banner"));
    }
}

// The file says 500, the settings 999 and the tables 100. Caps of 100 with settings of 999 show
// that this mode neither reads the file nor applies the settings.
TEST_F(LimitsTest, NothingParameterOnlyClearsTheSkipNameFlag) {
    load_one_disk();
    testing_support::write_host_file(dir.host("T.CNF"), config_with_max_files(500));
    cnf_name = dir.dos("T.CNF");
    settings.max_files = 999;
    skip_name = true;
    EXPECT_EQ(run(LIMITS_NOTHING), 0);
    EXPECT_FALSE(skip_name);
    expect_caps(100, 20, 10);
    EXPECT_EQ(settings.max_files, 999);
    EXPECT_EQ(catalogue.file_total, 1);
    EXPECT_EQ(catalogue.file_table[0].comment, "kept");
}

TEST_F(LimitsTest, ApplyingReallocatesOnlyChangedLimits) {
    struct Case {
        const char* what;
        int parameter;
        uint16_t files, subdirs, disks;
        bool reallocated, statistics;
    } cases[] = {
        {"unchanged", LIMITS_APPLY, 100, 20, 10, false, false},
        {"unchanged, status", LIMITS_SHOW_STATUS, 100, 20, 10, false, true},
        {"files changed", LIMITS_MENU_EXIT, 200, 20, 10, true, false},
        {"subdirectories changed", LIMITS_APPLY, 100, 30, 10, true, false},
        {"disks changed, status", LIMITS_SHOW_STATUS, 100, 20, 11, true, true},
    };
    for (const Case& c : cases) {
        release_tables();
        allocate(100, 20, 10);
        // A file entry with no disk marks the old tables: file_total falls to 0 if they are
        // rebuilt and stays 1 if not. With disk_total at 0 no question is asked, even when a limit
        // changes.
        catalogue.file_table[0].comment = "entry without a disk";
        catalogue.file_total = 1;
        prev_subset_valid = true;
        // Statistics left on the screen by an earlier case would otherwise satisfy the search for
        // them.
        scr_clear(true);
        settings.max_files = c.files;
        settings.max_subdirs = c.subdirs;
        settings.max_disks = c.disks;

        EXPECT_EQ(run(c.parameter), 0) << c.what;
        expect_caps(c.files, c.subdirs, c.disks);
        EXPECT_FALSE(shown(kQuestion)) << c.what;
        EXPECT_EQ(catalogue.file_total, c.reallocated ? 0 : 1) << c.what;
        EXPECT_EQ(prev_subset_valid, !c.reallocated) << c.what;
        EXPECT_EQ(catalogue.subdir_total, 1) << c.what;
        EXPECT_EQ(shown("bytes of (contiguous) memory remaining."), c.statistics) << c.what;
    }
}

TEST_F(LimitsTest, ChangeWithDisksInMemoryAsksFirst) {
    struct Case {
        // Enter alone counts as no, so data is erased only on an explicit yes.
        const char* keys;
        bool erased;
    } cases[] = {{"n", false}, {"\r", false}, {"y", true}};
    for (const Case& c : cases) {
        release_tables();
        load_one_disk();
        scr_clear(true);
        // Only the file limit differs from the tables, hence the expected caps 3000/20/10 after a
        // yes.
        settings.max_files = 3000;
        fake().push_keys(c.keys);
        // The count runs on across cases, so it is compared with its value before the call: this
        // question rings no bell.
        int bells = fake().bells();

        EXPECT_EQ(run(LIMITS_MENU_EXIT), 0) << c.keys;
        EXPECT_TRUE(shown(kQuestion)) << fake().screen_text();
        EXPECT_TRUE(shown("Do you want to erase data in memory?")) << fake().screen_text();
        EXPECT_EQ(fake().bells(), bells) << c.keys;
        EXPECT_EQ(fake().keys_pending(), 0u) << c.keys;
        if (c.erased) {
            expect_caps(3000, 20, 10);
            expect_empty_with_root();
            EXPECT_FALSE(prev_subset_valid);
        } else {
            expect_caps(100, 20, 10);
            EXPECT_EQ(settings.max_files, 100);  // the menu shows the old number again
            EXPECT_EQ(catalogue.disk_total, 1);
            EXPECT_EQ(catalogue.file_table[0].comment, "kept");
            EXPECT_TRUE(prev_subset_valid);
        }
    }
}

TEST_F(LimitsTest, GetDatabaseAndConfigurationReallocatesWithoutAsking) {
    struct Case {
        const char* what;
        uint16_t config_max_files;
        bool reallocated;
    } cases[] = {{"limits changed", 400, true}, {"limits unchanged", 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        release_tables();
        load_one_disk();
        testing_support::write_host_file(dir.host("MY.DIR"), one_disk_database());
        // The configuration file keeps the other limits as the tables have them.
        settings.max_subdirs = 20;
        settings.max_disks = 10;
        testing_support::write_host_file(dir.host("MY.CNF"), config_with_max_files(c.config_max_files));
        cnf_name = dir.dos("MY.CNF");
        // A name that must be replaced: the expected database name is that of the configuration
        // file with the extension DIR, here MY.DIR from MY.CNF.
        db_name = "C:\\OTHER.DIR";
        scr_clear(true);
        // The disk still in memory makes the load ask whether to merge: no.
        if (!c.reallocated) fake().push_keys("N");

        EXPECT_EQ(run(LIMITS_GET_DB_AND_CNF), 0);
        EXPECT_FALSE(shown(kQuestion));
        EXPECT_EQ(catalogue.cap_files, c.config_max_files);
        EXPECT_EQ(db_name, dir.dos("MY.DIR"));
        // Loaded without asking for the name, in place of the disk in memory.
        EXPECT_EQ(shown("Merge with in-memory database?"), !c.reallocated);
        EXPECT_FALSE(shown("database file name"));
        EXPECT_EQ(fake().keys_pending(), 0u);
        EXPECT_TRUE(loaded_from_file());
        // load_one_disk set this flag, so false shows that the load cleared it.
        EXPECT_FALSE(catalogue.unsaved_changes);
        EXPECT_FALSE(skip_name);
    }
}

TEST_F(LimitsTest, NotEnoughMemoryAsksWhetherToGiveUp) {
    allocate(100, 20, 10);
    fake().set_free_memory(100000);  // room for about 2,200 files
    settings.max_files = 40000;
    skip_name = true;
    fake().push_keys("n");
    int bells = fake().bells();

    EXPECT_EQ(run(LIMITS_MENU_EXIT), 1);
    EXPECT_TRUE(shown(kNoMemory)) << fake().screen_text();
    // The real limit is named: what the tables need and what can be had.
    const std::string need = "The tables for these limits need " +
                             std::to_string(table_bytes(40000, settings.max_subdirs, settings.max_disks)) +
                             " bytes; 100000 bytes can be had";
    EXPECT_TRUE(shown(need.c_str())) << fake().screen_text();
    EXPECT_EQ(fake().bells(), bells + 1);
    // The old 100/20/10 tables are not kept when the new ones do not fit. Callers that get 1 back
    // have no tables until a later call succeeds.
    expect_caps(0, 0, 0);
    EXPECT_TRUE(catalogue.file_table.empty());
    EXPECT_TRUE(skip_name);  // only a completed call clears it

    // Smaller limits then succeed, and statistics show the new tables.
    settings.max_files = 2000;
    EXPECT_EQ(run(LIMITS_SHOW_STATUS), 0);
    expect_caps(2000, 20, 10);
    EXPECT_EQ(catalogue.subdir_total, 1);
    EXPECT_TRUE(shown("(2000 max)"));
}

TEST_F(LimitsTest, GivingUpEndsTheProgramWithStatusOne) {
    allocate(100, 20, 10);
    fake().set_free_memory(100000);
    settings.max_subdirs = 20000;
    // Without an exit routine connected, the platform ends the process.
    program_exit_hook = nullptr;
    fake().push_keys("y");
    try {
        // The fake platform throws FakeExit where a real one would end the process, so the line
        // after the call is reached only if set_limits returned.
        run(LIMITS_APPLY);
        ADD_FAILURE() << "set_limits returned";
    } catch (const platform::FakeExit& e) {
        EXPECT_EQ(e.status, 1);
    }

    // With the program's exit connected (as the reset leaves it), that is
    // what ends it: it restores the screen, then ends the process.
    connect_program_services();
    ASSERT_NE(program_exit_hook, nullptr);
    // The second run has to fail like the first, so it relies on the 20000 limit and the 100000
    // free bytes still being in force. The capital letter checks that case does not matter in the
    // answer.
    fake().push_keys("Y");
    try {
        run(LIMITS_APPLY);
        ADD_FAILURE() << "set_limits returned";
    } catch (const platform::FakeExit& e) {
        EXPECT_EQ(e.status, 1);
    }
}
