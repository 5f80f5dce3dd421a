// The behaviours of the test backend that the other tests build on.
#include <gtest/gtest.h>

#include "platform/drives.h"
#include "platform/fake_backend.h"

namespace tal::platform {
namespace {

// Pins down how the fake backend turns scripted keys, clock settings, mouse events and injected
// faults into answers to DOS and BIOS calls. The fixture installs its own FakeBackend before a
// test and removes it afterwards, so code that calls dos() in between reaches that object. Tests
// prepare or inspect the fake directly and make the calls through dos(), as a program would.
class FakeBackendTest : public ::testing::Test {
protected:
    void SetUp() override { set_backend(&fake); }
    void TearDown() override { set_backend(nullptr); }
    FakeBackend fake;
};

TEST_F(FakeBackendTest, KeysComeOutAsTheDosByteStream) {
    fake.push_keys("a\r");
    fake.push_key_code(0x3b00);  // F1
    fake.push_key_code('x');
    // Five bytes from four keys: F1 has a low byte of 0 and is delivered as 0 followed by its scan
    // code 0x3b, while 'x' is one byte.
    EXPECT_EQ(fake.keys_pending(), 5u);
    EXPECT_EQ(dos().con_in_nowait(), 'a');
    EXPECT_EQ(dos().con_in_wait(), '\r');
    EXPECT_EQ(dos().con_in_wait(), 0);
    EXPECT_EQ(dos().con_in_wait(), 0x3b);
    EXPECT_TRUE(dos().bios_key_ready());
    EXPECT_EQ(dos().con_in_wait(), 'x');
    EXPECT_FALSE(dos().bios_key_ready());
    EXPECT_EQ(dos().con_in_nowait(), -1);
}

TEST_F(FakeBackendTest, BiosReadKeyJoinsExtendedKeys) {
    fake.push_key_code(0x4800);
    fake.push_keys("q");
    // The two bytes are joined again, with the scan code in the high half. The plain key after it
    // comes back as the bare character.
    EXPECT_EQ(dos().bios_read_key(), 0x4800);
    EXPECT_EQ(dos().bios_read_key(), 'q');
}

TEST_F(FakeBackendTest, WaitingWithoutKeysFailsLoudly) {
    EXPECT_DEATH(dos().con_in_wait(), "key wanted but none queued");
    EXPECT_DEATH(dos().bios_read_key(), "key wanted but none queued");
    // A single poll on an empty queue returns -1; going on polling ends the process, so a
    // forgotten key cannot hang a test. The death checks run in a child process, and the fixture's
    // own fake is not disturbed.
    EXPECT_DEATH(
        {
            while (dos().con_in_nowait() < 0) {
            }
        },
        "polling");
}

TEST_F(FakeBackendTest, ConsoleOutputLandsOnTheGrid) {
    // The sequence counts from 1, so 2;5 is row 1, column 4 on the grid. "Hi there" fills columns
    // 4 to 11 and leaves the cursor at 12, as the bell does not move it. Bold turns attribute 0x07
    // into 0x0f until the reset.
    for (char c : std::string("\x1b[2;5H\x1b[1mHi\x1b[0m there\a")) dos().con_out(static_cast<uint8_t>(c));
    EXPECT_EQ(fake.row_trim(1), "    Hi there");
    EXPECT_EQ(fake.row_text(1).size(), 80u);
    EXPECT_EQ(fake.cell(1, 4).attr, 0x0f);
    EXPECT_EQ(fake.cell(1, 7).attr, 0x07);
    EXPECT_EQ(fake.find_row("there"), 1);
    EXPECT_EQ(fake.find_row("absent"), -1);
    EXPECT_EQ(fake.bells(), 1);
    EXPECT_EQ(fake.cursor_row(), 1);
    EXPECT_EQ(fake.cursor_col(), 12);
    EXPECT_EQ(fake.con_output().substr(0, 6), "\x1b[2;5H");
    std::string screen = fake.screen_text();
    EXPECT_EQ(screen.substr(0, 14), "\n    Hi there\n");
}

TEST_F(FakeBackendTest, DirectVideoAndResize) {
    // Cells lie row by row, so on 80 columns index 81 is row 1, column 1.
    dos().video()[81] = Cell{'Z', 0x1e};
    EXPECT_EQ(fake.cell(1, 1).ch, 'Z');
    EXPECT_EQ(fake.cell(1, 1).attr, 0x1e);
    dos().video_resize(43, 132);
    EXPECT_EQ(dos().video_rows(), 43);
    EXPECT_EQ(dos().video_cols(), 132);
    EXPECT_EQ(fake.cell(1, 1).ch, ' ');
    EXPECT_EQ(fake.row_text(42).size(), 132u);
    dos().bios_set_cursor(50, 7);
    // Row 50 is held to 42, the last of 43 rows, while the recorded call keeps the 50 that was
    // asked for.
    EXPECT_EQ(fake.cursor_row(), 42);
    EXPECT_EQ(fake.cursor_sets().back(), std::make_pair(50, 7));
}

TEST_F(FakeBackendTest, ClockRollsOverAndAdvancesWhileRead) {
    fake.set_date(1999, 12, 31);
    fake.set_time(23, 59, 59, 50);
    // With no step, reading the clock does not move it. The sleep alone counts: 59.50 seconds plus
    // 600 ms is 60.10, which carries through to the next year.
    fake.set_clock_step(0);
    DosTime t = dos().get_time();
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.second, 59);
    EXPECT_EQ(t.hundredths, 50);
    dos().sleep_ms(600);
    t = dos().get_time();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 10);
    DosDate d = dos().get_date();
    EXPECT_EQ(d.year, 2000);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);

    // A loop counting changes of the seconds, as the start-up pause does,
    // ends after a few reads.
    fake.set_clock_step(500);
    int changes = 0, reads = 0, last = -1;
    // At 500 ms a read the second changes about every other time, and the first read counts as a
    // change too, so five changes take about ten reads. The limit of 1000 stops a clock that
    // stands still.
    while (changes <= 4 && reads < 1000) {
        int s = dos().get_time().second;
        ++reads;
        if (s != last) ++changes;
        last = s;
    }
    EXPECT_LT(reads, 20);
}

TEST_F(FakeBackendTest, LeapDay) {
    fake.set_date(1996, 2, 28);
    fake.set_time(23, 0, 0);
    // 23:00 plus one hour is midnight on the 29th, as 1996 is a leap year. Another 24 hours lead
    // to 1 March.
    fake.advance_ms(3600 * 1000);
    EXPECT_EQ(dos().get_date().day, 29);
    fake.advance_ms(24 * 3600 * 1000);
    EXPECT_EQ(dos().get_date().month, 3);
}

TEST_F(FakeBackendTest, ExitThrowsFakeExit) {
    try {
        dos().exit_process(3);
        // Reached if the call returns. The fake throws so that the test can go on after a
        // program's exit.
        FAIL() << "exit_process returned";
    } catch (const FakeExit& e) {
        EXPECT_EQ(e.status, 3);
    }
}

TEST_F(FakeBackendTest, EnvironmentMemoryAndBreak) {
    EXPECT_FALSE(dos().get_env("TALICNF"));
    dos().set_env("TALICNF", "C:\\CNF\\");
    EXPECT_EQ(dos().get_env("TALICNF").value_or(""), "C:\\CNF\\");
    fake.unset_env("TALICNF");
    EXPECT_FALSE(dos().get_env("TALICNF"));
    fake.set_free_memory(300000);
    EXPECT_EQ(dos().largest_free_block(), 300000u);

    static int breaks = 0;
    // The counter is static so that the handler can use it without a capture, and it is cleared
    // here because it outlives a run of the test.
    breaks = 0;
    dos().set_break_handler([] { ++breaks; });
    fake.trigger_break();
    EXPECT_EQ(breaks, 1);
    dos().set_break_checking(true);
    EXPECT_TRUE(dos().break_checking());
}

TEST_F(FakeBackendTest, DeviceInformationAndItsFailures) {
    uint16_t info = 0;
    ASSERT_EQ(dos().dev_info_get(info), 0);
    EXPECT_EQ(info, 0x80D3);
    // Just the low byte is passed, as the DOS call wants the high one zero. 0xD3 with 0x20 added
    // is 0xF3, and the next read shows 0x80 still in the high byte.
    ASSERT_EQ(dos().dev_info_set(static_cast<uint16_t>((info | 0x20) & 0xff)), 0);
    ASSERT_EQ(dos().dev_info_get(info), 0);
    EXPECT_EQ(info, 0x80F3);
    fake.fail_dev_info_get(5);
    EXPECT_EQ(dos().dev_info_get(info), 5);
    fake.fail_dev_info_set(6);
    EXPECT_EQ(dos().dev_info_set(0xD3), 6);
    // The refused call is not recorded, so the earlier successful one stands alone.
    EXPECT_EQ(fake.dev_info_sets().size(), 1u);
}

TEST_F(FakeBackendTest, MouseCountersClearWhenRead) {
    EXPECT_EQ(dos().mouse_reset(), 0xFFFF);
    fake.push_mouse_press(0, 2);
    fake.push_mouse_motion(100, -20);
    fake.push_mouse_motion(51, 0);
    EXPECT_EQ(dos().mouse_presses(0), 2);
    EXPECT_EQ(dos().mouse_presses(0), 0);
    EXPECT_EQ(dos().mouse_presses(1), 0);
    int16_t dx = 0, dy = 0;
    dos().mouse_motion(dx, dy);
    // Movements add up until they are read, 100 + 51 = 151, and reading sets both directions to
    // zero.
    EXPECT_EQ(dx, 151);
    EXPECT_EQ(dy, -20);
    dos().mouse_motion(dx, dy);
    EXPECT_EQ(dx, 0);
    fake.set_mouse_present(false);
    EXPECT_EQ(dos().mouse_reset(), 0);
    EXPECT_EQ(fake.mouse_resets(), 2);
}

TEST_F(FakeBackendTest, RunProgramIsRecorded) {
    dos().set_env("PS1", "$ ");
    fake.set_run_status(-1);
    EXPECT_EQ(dos().run_program("/bin/sh", "Type EXIT to return"), -1);
    ASSERT_EQ(fake.runs().size(), 1u);
    EXPECT_EQ(fake.runs()[0].program, "/bin/sh");
    EXPECT_EQ(fake.runs()[0].banner, "Type EXIT to return");
    EXPECT_EQ(fake.runs()[0].env.at("PS1"), "$ ");
}

TEST_F(FakeBackendTest, VideoCallsAndPortsAreRecorded) {
    dos().bios_video(3, 0);
    dos().port_out(0x3D9, 0x30);
    EXPECT_EQ(fake.bios_calls().back(), std::make_pair(uint16_t{3}, uint16_t{0}));
    EXPECT_EQ(fake.port_writes().back(), std::make_pair(uint16_t{0x3D9}, uint8_t{0x30}));
    // Retrace waits on the status port see both states.
    uint8_t a = dos().port_in(0x3DA), b = dos().port_in(0x3DA);
    // Bits 0 and 3 are the display and vertical retrace bits of the CGA status port. They must
    // differ between two reads, or a loop waiting for a change would never end.
    EXPECT_NE(a & 0x09, b & 0x09);
}

int crit_codes[4];
int crit_calls = 0;
// Counts each call but stores just the first four codes, to stay inside the array. The returned 3
// is the DOS answer "fail", which makes the interrupted call return an error.
int record_crit(int code) {
    if (crit_calls < 4) crit_codes[crit_calls] = code;
    ++crit_calls;
    return 3;
}

TEST_F(FakeBackendTest, InjectedCriticalErrorsReachTheHandlerAndFailTheCall) {
    drives::reset();
    crit_calls = 0;
    dos().set_crit_handler(record_crit);
    EXPECT_EQ(dos().get_crit_handler(), &record_crit);

    fake.inject_crit(fake_call::disk_free, 0x02);
    EXPECT_EQ(dos().disk_free(0).sectors_per_cluster, 0xFFFFu);
    fake.inject_crit(fake_call::file_open, 0x0B);
    EXPECT_EQ(dos().file_open("A:\\X.DAT", OpenMode::read), -DOSERR_FAIL_ON_INT24);
    // Good for two calls of whatever kind, here the search and then the label lookup.
    fake.inject_crit(fake_call::any, 0x00, 2);
    FindData dta;
    EXPECT_EQ(dos().find_first("A:\\*.*", 0x37, dta), DOSERR_FAIL_ON_INT24);
    char label[12] = {};
    EXPECT_EQ(dos().label_find(0, label), DOSERR_FAIL_ON_INT24);
    ASSERT_EQ(crit_calls, 4);
    EXPECT_EQ(crit_codes[0], 0x02);
    EXPECT_EQ(crit_codes[1], 0x0B);
    EXPECT_EQ(crit_codes[2], 0x00);
    EXPECT_EQ(crit_codes[3], 0x00);

    // Used up: the next call reaches the drive layer, where an unmapped
    // drive A does not exist.
    EXPECT_EQ(dos().disk_free(0).sectors_per_cluster, 0xFFFFu);
    EXPECT_EQ(crit_calls, 4);

    // An injection for another call does not fire.
    fake.inject_crit(fake_call::file_write, 0x00);
    // The result is the same as for an injected fault, since A: is not mapped. The unchanged count
    // of handler calls is what tells them apart.
    EXPECT_EQ(dos().disk_free(0).sectors_per_cluster, 0xFFFFu);
    EXPECT_EQ(crit_calls, 4);
    fake.clear_faults();
    dos().set_crit_handler(nullptr);
}

}  // namespace
}  // namespace tal::platform
