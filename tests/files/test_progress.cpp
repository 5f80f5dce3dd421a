// Progress of long runs on the status line, as the programs connect it.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "core/catalogue.h"
#include "tests/core/test_database_support.h"

namespace tal::testing_support {
namespace {

class Progress : public DbTest {};

TEST_F(Progress, ShownOnTheStatusLineAndClearedAtTheEnd) {
    ASSERT_NE(catalogue_ui.progress, nullptr);
    scr_goto(0, 5, true);
    scr_puts("before", true);
    fake.set_clock_step(0);  // the clock moves only when told
    report_progress("Loading", 65536, 200000);
    EXPECT_EQ(fake.row_trim(24), "Loading 65536 of 200000 files");
    scr_puts(" after", true);  // the output goes on where it was
    EXPECT_EQ(fake.row_trim(5), "before after");

    // Within a quarter of a second nothing is drawn again.
    fake.advance_ms(200);
    report_progress("Loading", 131072, 200000);
    EXPECT_EQ(fake.row_trim(24), "Loading 65536 of 200000 files");
    fake.advance_ms(100);
    report_progress("Indexed", 131072, 0);  // no total known
    EXPECT_EQ(fake.row_trim(24), "Indexed 131072 files");

    report_progress("Loading", 200000, 200000);
    EXPECT_EQ(fake.row_trim(24), "");
    EXPECT_EQ(fake.row_trim(5), "before after");
    // An end with nothing shown leaves the status line alone.
    scr_goto(0, 24, true);
    scr_puts("status text", true);
    report_progress("Saving", 10, 10);
    EXPECT_EQ(fake.row_trim(24), "status text");
}

}  // namespace
}  // namespace tal::testing_support
