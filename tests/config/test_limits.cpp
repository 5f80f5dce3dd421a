/*
 * Runs set_limits with its different parameters and checks when it reads the configuration,
 * reallocates the catalogue tables, asks the user and loads the database. It reallocates when the
 * limits in the settings differ from the capacities of the tables, and asks first if disks are in
 * memory, except when a new database is to be loaded anyway. Hooks replace the configuration
 * reader, the loader and the program exit, and record their calls in the shared hook_log. Queued
 * keys answer the questions, so they must be pushed before the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/prompts.h"
#include "core/catalogue.h"
#include "tests/core/tal_fixture.h"

using namespace tal;

namespace {

// What the hooks saw.
struct HookLog {
    std::vector<int> getconf_calls;
    int getconf_result = 0;
    uint16_t config_max_files = 0;  // a value the configuration file brings, 0 none
    std::vector<int> load_calls;
    // These three are copies taken while the loader runs. set_limits changes the flags around that
    // call, so looking at the globals afterwards would not show what the loader met.
    bool skip_at_load = false;
    bool unsaved_at_load = false;
    uint16_t disks_at_load = 0;
    std::vector<int> exit_calls;
} hook_log;

// Changes the settings during the call, as reading a file would, so that set_limits has to compare
// the limits after it and not before. A result of 0 stands for a configuration that was read, 1
// for one that failed.
int fake_getconf(int parameter) {
    hook_log.getconf_calls.push_back(parameter);
    if (hook_log.config_max_files) settings.max_files = hook_log.config_max_files;
    return hook_log.getconf_result;
}

// Loads nothing, so the tables stay as set_limits left them and can be checked after it returns. A
// second call would overwrite the three copies but add to load_calls.
int fake_load(int parameter) {
    hook_log.load_calls.push_back(parameter);
    hook_log.skip_at_load = skip_name;
    hook_log.unsaved_at_load = catalogue.unsaved_changes;
    hook_log.disks_at_load = catalogue.disk_total;
    return 0;
}

// Returns to its caller, unlike a real exit, so the test can see what set_limits does after the
// hook.
void fake_exit(int status) { hook_log.exit_calls.push_back(status); }

class LimitsTest : public TalFixture {
protected:
    void SetUp() override {
        TalFixture::SetUp();
        // hook_log is a global, and without this a test would still see the calls of the one
        // before.
        hook_log = HookLog{};
        reset_prompts();
    }
    void TearDown() override {
        reset_prompts();
        TalFixture::TearDown();
    }

    int run(int parameter) { return set_limits(&parameter); }

    // A loaded catalogue: one disk with a file, tables 100/20/10.
    void load_one_disk() {
        allocate(100, 20, 10);
        // Copies 12 bytes: the name padded with spaces to 11 characters, and its NUL.
        std::memcpy(catalogue.disk_table[0].name, "DISK1      ", 12);
        catalogue.disk_total = 1;
        catalogue.file_table[0].comment = "kept";
        catalogue.file_total = 1;
        // Set so that a test can tell whether set_limits clears it before the load.
        catalogue.unsaved_changes = true;
        prev_subset_valid = true;
    }
    void expect_caps(uint16_t files, uint16_t subdirs, uint16_t disks) {
        EXPECT_EQ(catalogue.cap_files, files);
        EXPECT_EQ(catalogue.cap_subdirs, subdirs);
        EXPECT_EQ(catalogue.cap_disks, disks);
    }
    // An empty catalogue still has one subdirectory, Root. The comment of file 0 is checked too,
    // because setting the counts to zero without renewing the tables would leave the old text
    // there.
    void expect_empty_with_root() {
        EXPECT_EQ(catalogue.disk_total, 0);
        EXPECT_EQ(catalogue.file_total, 0);
        ASSERT_EQ(catalogue.subdir_total, 1);
        EXPECT_EQ(catalogue.subdir_names[0], "Root");
        EXPECT_FALSE(catalogue.file_table[0].comment.has_value());
    }
    bool shown(const char* text) { return fake().find_row(text) != -1; }
};

const char* const kQuestion = "Size limits cannot be changed with a database in memory.";
const char* const kNoMemory = "Not enough memory.  Do you want to give up and return to DOS?";

}  // namespace

TEST_F(LimitsTest, StartupAndUtilityReadTheConfigurationAndAllocate) {
    // The loader sees skip_name still set only when a configuration was read. If reading failed or
    // no reader is installed, the flag is already cleared by the time of the load. The utility
    // start loads nothing, and the flag is clear at the end in each row.
    struct Case {
        const char* what;
        int parameter;
        bool with_getconf;
        int getconf_result;
        bool loads;
        bool skip_at_load;
    } cases[] = {
        {"start-up, configuration read", LIMITS_STARTUP, true, 0, true, true},
        {"start-up, configuration failed", LIMITS_STARTUP, true, 1, true, false},
        {"start-up, no reader installed", LIMITS_STARTUP, false, 0, true, false},
        {"utility", LIMITS_UTILITY, true, 0, false, false},
    };
    for (const Case& c : cases) {
        reset_catalogue();
        reset_settings();
        hook_log = HookLog{};
        hook_log.getconf_result = c.getconf_result;
        hook_log.config_max_files = 500;
        getconf_hook = c.with_getconf ? fake_getconf : nullptr;
        load_database_hook = fake_load;
        fake().set_free_memory(100000);  // small start limits
        settings.top_margin = 9;         // not a start default: survives
        skip_name = true;                // a second command-line parameter
        put_text(5, "banner");

        EXPECT_EQ(run(c.parameter), 0) << c.what;
        EXPECT_EQ(hook_log.getconf_calls, c.with_getconf ? std::vector<int>{1} : std::vector<int>{}) << c.what;
        // With 100000 bytes free the start limits are 1000, 200 and 100. The configuration
        // replaces only the first, with 500, so 1000 remains where no reader is installed.
        uint16_t files = c.with_getconf ? 500 : 1000;
        expect_caps(files, 200, 100);
        EXPECT_EQ(settings.top_margin, 9) << c.what;
        expect_empty_with_root();
        EXPECT_EQ(hook_log.load_calls, c.loads ? std::vector<int>{0} : std::vector<int>{}) << c.what;
        if (c.loads) {
            EXPECT_EQ(hook_log.skip_at_load, c.skip_at_load) << c.what;
        }
        EXPECT_FALSE(skip_name) << c.what;
        EXPECT_FALSE(shown("banner")) << c.what;
    }
}

TEST_F(LimitsTest, NothingParameterOnlyClearsTheSkipNameFlag) {
    load_one_disk();
    getconf_hook = fake_getconf;
    load_database_hook = fake_load;
    // Differs from the capacity of 100, so a call that applied the limits would reallocate and
    // lose the file. The hooks are installed for the same reason: to show that they are not
    // called.
    settings.max_files = 999;
    skip_name = true;
    EXPECT_EQ(run(LIMITS_NOTHING), 0);
    EXPECT_FALSE(skip_name);
    expect_caps(100, 20, 10);
    EXPECT_EQ(settings.max_files, 999);
    EXPECT_EQ(catalogue.file_total, 1);
    EXPECT_TRUE(hook_log.getconf_calls.empty());
    EXPECT_TRUE(hook_log.load_calls.empty());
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
        // A file but no disk: the question depends on disks in memory, so a change here goes
        // through unasked. The entry also shows whether the tables were renewed, as its count
        // falls from 1 to 0 only then.
        catalogue.file_table[0].comment = "entry without a disk";
        catalogue.file_total = 1;
        prev_subset_valid = true;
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
        // Whether statistics appear depends on the parameter alone, with or without a
        // reallocation.
        EXPECT_EQ(shown("bytes of (contiguous) memory remaining."), c.statistics) << c.what;
    }
}

TEST_F(LimitsTest, ChangeWithDisksInMemoryAsksFirst) {
    struct Case {
        const char* keys;
        bool erased;
    } cases[] = {{"n", false}, {"\r", false}, {"y", true}};
    // Enter counts as no, so the data is erased only on an explicit y.
    for (const Case& c : cases) {
        release_tables();
        load_one_disk();
        scr_clear(true);
        settings.max_files = 3000;
        fake().push_keys(c.keys);
        int bells = fake().bells();

        EXPECT_EQ(run(LIMITS_MENU_EXIT), 0) << c.keys;
        EXPECT_TRUE(shown(kQuestion)) << fake().screen_text();
        EXPECT_TRUE(shown("Do you want to erase data in memory?")) << fake().screen_text();
        // This question is asked without a bell, unlike the one about memory further down. The
        // empty key queue after it shows that one key was enough.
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
    } cases[] = {{"limits changed", 400, true}, {"limits unchanged", 0, false}};
    // The reader brings 400 against a capacity of 100 in the first row and leaves the limits alone
    // in the second.
    for (const Case& c : cases) {
        release_tables();
        load_one_disk();
        hook_log = HookLog{};
        hook_log.config_max_files = c.config_max_files;
        getconf_hook = fake_getconf;
        load_database_hook = fake_load;
        cnf_name = "C:\\CFG\\MY.CNF";
        db_name = "C:\\OTHER.DIR";
        scr_clear(true);

        EXPECT_EQ(run(LIMITS_GET_DB_AND_CNF), 0) << c.what;
        EXPECT_FALSE(shown(kQuestion)) << c.what;
        EXPECT_EQ(hook_log.getconf_calls, std::vector<int>{1}) << c.what;
        EXPECT_EQ(catalogue.cap_files, c.reallocated ? 400 : 100) << c.what;
        // The database takes its path and name from the configuration file, with .DIR as
        // extension: MY.CNF in C:\CFG gives MY.DIR there, and OTHER.DIR is dropped.
        EXPECT_EQ(db_name, "C:\\CFG\\MY.DIR") << c.what;
        ASSERT_EQ(hook_log.load_calls, std::vector<int>{0}) << c.what;
        EXPECT_TRUE(hook_log.skip_at_load) << c.what;
        // Cleared in both rows, though load_one_disk set it. Without a reallocation the old disk
        // is still in memory when the loader starts, so the cleared flag is the only sign that its
        // changes are given up.
        EXPECT_FALSE(hook_log.unsaved_at_load) << c.what;
        EXPECT_EQ(hook_log.disks_at_load, c.reallocated ? 0 : 1) << c.what;
        EXPECT_FALSE(skip_name) << c.what;
    }
}

TEST_F(LimitsTest, NotEnoughMemoryAsksWhetherToGiveUp) {
    allocate(100, 20, 10);
    settings.max_files = 40000;
    skip_name = true;
    fake().push_keys("n");
    int bells = fake().bells();

    EXPECT_EQ(run(LIMITS_MENU_EXIT), 1);
    EXPECT_TRUE(shown(kNoMemory)) << fake().screen_text();
    EXPECT_EQ(fake().bells(), bells + 1);
    // The old tables are gone by the time the new ones fail, and they are not brought back. After
    // a result of 1 the capacities are 0 and the catalogue has no tables until a later call
    // succeeds.
    expect_caps(0, 0, 0);
    EXPECT_TRUE(catalogue.file_table.empty());
    EXPECT_TRUE(skip_name);  // only a completed call clears it

    // Smaller limits then succeed, and statistics show the new tables.
    settings.max_files = 2000;
    // Recovers without outside help: the capacities are 0, so they differ from the settings and
    // the tables are allocated anew, with Root in place again.
    EXPECT_EQ(run(LIMITS_SHOW_STATUS), 0);
    expect_caps(2000, 20, 10);
    EXPECT_EQ(catalogue.subdir_total, 1);
    EXPECT_TRUE(shown("(2000 max)"));
}

TEST_F(LimitsTest, GivingUpEndsTheProgramWithStatusOne) {
    allocate(100, 20, 10);
    settings.max_subdirs = 20000;
    fake().push_keys("y");
    try {
        run(LIMITS_APPLY);
        ADD_FAILURE() << "set_limits returned";
    } catch (const platform::FakeExit& e) {
        EXPECT_EQ(e.status, 1);
    }

    // With the program's exit installed, that is what ends it.
    program_exit_hook = fake_exit;
    // The limit of 20000 is still set and the tables are still missing, so the second call fails
    // in the same way and asks again. A capital Y is accepted as well.
    fake().push_keys("Y");
    // The hook is called once with status 1. Since fake_exit returns, the backend's own exit
    // follows, and control does not come back from set_limits in either case.
    EXPECT_THROW(run(LIMITS_APPLY), platform::FakeExit);
    EXPECT_EQ(hook_log.exit_calls, std::vector<int>{1});
}
