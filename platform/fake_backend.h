// The test backend: every service of platform.h answered from memory, with
// scripted keys, a virtual clock and faults injected on demand. Disk and file
// calls go to the real drive layer (map drives with drives::map_drive to
// temporary folders or images), after the injected faults.
//
// Use:
//     FakeBackend fake;            // 25 x 80 grid, 1994-06-15 12:00:00.00
//     set_backend(&fake);          // ... and set_backend(nullptr) after
//     fake.push_keys("abc\r");
//     fake.push_key_code(0x3b00);  // F1: the bytes 0, 0x3b
//     ... run the code under test ...
//     EXPECT_EQ(fake.row_trim(3), "Hello");
//
// Keys
//   push_keys(bytes)         append raw key bytes (DOS stream: 0 then scan
//                            code for extended keys)
//   push_key_code(code)      a key code: low byte != 0 queues that character,
//                            else 0 and the high byte (scan code)
//   keys_pending()           bytes still queued
//   push_keys_later(ms, bytes) bytes typed once `ms` of the virtual clock
//                            have passed (a key typed after a pause); a
//                            waiting read with nothing else queued moves the
//                            clock on to them
//   con_in_wait / con_in_nowait take bytes from the queue; bios_read_key
//   takes one key (char, or 0 + scan as (scan << 8)); bios_key_ready and
//   con_in_nowait never wait.
//   A waiting read with an empty queue prints "FakeBackend: key wanted but
//   none queued" on stderr and abort()s, so a test that forgets a key fails
//   at once instead of hanging; so does a program that polls an empty queue
//   (con_in_nowait / bios_key_ready / mouse) a million times in a row with
//   nothing else happening ("... keeps polling ..."; con_out,
//   bios_set_cursor, a key or a mouse event start the count again). Use
//   EXPECT_DEATH to test that a routine waits.
// Screen
//   grid()                   the VideoGrid (cells, size, cursor)
//   row_text(r)              the row's characters, full width, CP437 bytes
//   row_trim(r)              the same without trailing blanks
//   screen_text()            every row trimmed, joined with '\n'
//   find_row(text)           first row containing text, or -1
//   cell(r, c)               one Cell (character and attribute)
//   cursor_row(), cursor_col()
//   con_output()             every byte given to con_out, in order
//   ansi()                   the console driver (current SGR attribute,
//                            last ESC[=Nh mode)
//   bells()                  bell() calls plus BEL bytes written
//   refreshes()              refresh calls
//   bios_calls()             recorded bios_video (ax, bx) pairs
//   cursor_sets()            recorded bios_set_cursor (row, col) pairs
//   port_writes()            recorded port_out (port, value) pairs
//   port_in(0x3DA / 0x3BA)   alternates 0x09 / 0x00 so retrace waits end;
//                            other ports answer set_port_value (default 0)
// Clock
//   set_date(y, m, d), set_time(h, m, s, hundredths), advance_ms(ms)
//   sleep_ms(ms) advances the clock. Every get_time() returns the time and
//   then advances it by clock_step_ms (default 500, set_clock_step), so a
//   loop that waits for the seconds to change ends after a few reads. The
//   date follows midnight.
// System
//   set_env / unset_env, env() (the whole map)
//   set_free_memory(bytes)   largest_free_block (default 0x7FFFFFFF)
//   set_dos_version(major, minor) (default 5.0)
//   set_program_file(path or nullopt) (default "/usr/bin/tallyvol")
//   break_checking state; break_handler(); trigger_break() calls the
//   registered handler as an outside SIGINT would; terminate_hook()
//   exit_process(status) throws FakeExit{status}; tests catch it:
//   EXPECT_THROW(..., FakeExit). It is the only exception type the code
//   base defines; the only other one it throws itself is std::bad_alloc
//   (the catalogue's text pool when it cannot grow, fat::PageAllocator).
// Console device information
//   dev_info() (default 0x80D3), dev_info_sets() (values set, in order),
//   fail_dev_info_get(error) / fail_dev_info_set(error): later calls fail
//   with that DOS error (0 = succeed again)
// Mouse
//   set_mouse_present(bool)  mouse_reset answers 0xFFFF or 0 (default present)
//   mouse_resets()           number of resets
//   push_mouse_press(button, count = 1), push_mouse_motion(dx, dy):
//   accumulated until mouse_presses / mouse_motion read and clear them
// Command processor
//   set_run_status(status)   what run_program returns (default 0; -1 = could
//                            not start)
//   runs()                   each call: program, banner, environment then
// Printer
//   printer_open runs the real command (TALPRN of the fake environment)
//   through a pipe; set_default_printer(command or nullopt) is what stands
//   for an installed lp (default: none, so a test does not print).
// Disk faults
//   inject_crit(call, code, count = 1): the next `count` calls of the
//   Backend method `call` names (fake_call in drive_backend.h:
//   fake_call::disk_free, fake_call::file_read ..., or fake_call::any of
//   them) report critical error `code` to the handler and fail as
//   drive_backend.h describes, without reaching the drive layer.
//   clear_faults() forgets the injections that are left.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ansi_driver.h"
#include "platform/drive_backend.h"

namespace tal::platform {

struct FakeExit {
    int status;
};

class FakeBackend : public DriveBackend {
public:
    struct RunCall {
        std::string program;
        std::string banner;
        std::map<std::string, std::string> env;
    };

    FakeBackend();

    // --- Script and inspection (see the comment above) -------------------
    void push_keys(const std::string& bytes);
    void push_key_code(uint16_t code);
    size_t keys_pending() const { return keys_.size(); }
    void push_keys_later(uint64_t ms, const std::string& bytes);

    VideoGrid& grid() { return grid_; }
    std::string row_text(int row) const;
    std::string row_trim(int row) const;
    std::string screen_text() const;
    int find_row(const std::string& text) const;
    Cell cell(int row, int col) const;
    int cursor_row() const { return grid_.cur_row; }
    int cursor_col() const { return grid_.cur_col; }
    const std::string& con_output() const { return con_output_; }
    const AnsiDriver& ansi() const { return ansi_; }
    int bells() const { return bells_; }
    int refreshes() const { return refreshes_; }
    const std::vector<std::pair<uint16_t, uint16_t>>& bios_calls() const { return bios_calls_; }
    const std::vector<std::pair<int, int>>& cursor_sets() const { return cursor_sets_; }
    const std::vector<std::pair<uint16_t, uint8_t>>& port_writes() const { return port_writes_; }
    void set_port_value(uint16_t port, uint8_t value) { port_values_[port] = value; }

    void set_date(int year, int month, int day);
    void set_time(int hour, int minute, int second, int hundredths = 0);
    void advance_ms(uint64_t ms);
    void set_clock_step(unsigned ms) { clock_step_ms_ = ms; }

    void unset_env(const std::string& name) { env_.erase(name); }
    const std::map<std::string, std::string>& env() const { return env_; }
    void set_free_memory(uint32_t bytes) { free_memory_ = bytes; }
    void set_dos_version(int major, int minor) { version_major_ = major, version_minor_ = minor; }
    void set_program_file(std::optional<std::string> path) { program_file_ = std::move(path); }
    BreakHandler break_handler() const { return break_handler_; }
    void trigger_break();
    TerminateHook terminate_hook() const { return terminate_hook_; }

    uint16_t dev_info() const { return dev_info_; }
    const std::vector<uint16_t>& dev_info_sets() const { return dev_info_sets_; }
    void fail_dev_info_get(int error) { dev_get_error_ = error; }
    void fail_dev_info_set(int error) { dev_set_error_ = error; }

    void set_mouse_present(bool present) { mouse_present_ = present; }
    int mouse_resets() const { return mouse_resets_; }
    void push_mouse_press(int button, int count = 1);
    void push_mouse_motion(int dx, int dy);

    void set_run_status(int status) { run_status_ = status; }
    const std::vector<RunCall>& runs() const { return runs_; }

    void set_default_printer(std::optional<std::string> command) { default_printer_ = std::move(command); }

    void inject_crit(fake_call call, int code, int count = 1);
    void clear_faults() { faults_.clear(); }

    // --- Backend --------------------------------------------------------
    void dos_version(int& major, int& minor) override;
    DosDate get_date() override;
    DosTime get_time() override;
    void sleep_ms(unsigned ms) override { advance_ms(ms); }
    std::optional<std::string> get_env(const std::string& name) override;
    void set_env(const std::string& name, const std::string& value) override { env_[name] = value; }
    uint32_t largest_free_block() override { return free_memory_; }
    bool break_checking() override { return break_checking_; }
    void set_break_checking(bool on) override { break_checking_ = on; }
    void set_break_handler(BreakHandler handler) override { break_handler_ = handler; }
    void set_terminate_hook(TerminateHook hook) override { terminate_hook_ = hook; }
    std::optional<std::string> program_file() override { return program_file_; }
    [[noreturn]] void exit_process(int status) override;

    void con_out(uint8_t ch) override;
    int con_in_nowait() override;
    uint8_t con_in_wait() override;
    bool bios_key_ready() override;
    uint16_t bios_read_key() override;
    int dev_info_get(uint16_t& info) override;
    int dev_info_set(uint16_t info) override;

    Cell* video() override { return grid_.cells.data(); }
    int video_rows() override { return grid_.rows; }
    int video_cols() override { return grid_.cols; }
    void video_resize(int rows, int cols) override;
    void bios_set_cursor(int row, int col) override;
    void bios_video(uint16_t ax, uint16_t bx) override { bios_calls_.emplace_back(ax, bx); }
    uint8_t port_in(uint16_t port) override;
    void port_out(uint16_t port, uint8_t value) override { port_writes_.emplace_back(port, value); }
    void refresh(bool) override { ++refreshes_; }
    void bell() override { ++bells_; }

    uint16_t mouse_reset() override;
    int mouse_presses(int button) override;
    void mouse_motion(int16_t& dx, int16_t& dy) override;

    int run_program(const std::string& program, const std::string& banner) override;

protected:
    int injected_fault(fake_call call) override;
    std::optional<std::string> default_printer() override { return default_printer_; }

private:
    struct Fault {
        fake_call call;
        int code;
        int count;
    };
    uint8_t take_key_byte();
    void idle_poll();

    std::deque<uint8_t> keys_;
    unsigned empty_polls_ = 0;
    VideoGrid grid_;
    AnsiDriver ansi_;
    std::string con_output_;
    int bells_ = 0, refreshes_ = 0;
    std::vector<std::pair<uint16_t, uint16_t>> bios_calls_;
    std::vector<std::pair<int, int>> cursor_sets_;
    std::vector<std::pair<uint16_t, uint8_t>> port_writes_;
    std::map<uint16_t, uint8_t> port_values_;
    bool retrace_ = false;

    int days_ = 0;  // since 1980-01-01
    uint64_t ms_of_day_ = 0;
    unsigned clock_step_ms_ = 500;
    uint64_t elapsed_ms_ = 0;                                   // virtual time since construction
    std::deque<std::pair<uint64_t, std::string>> later_keys_;  // due at elapsed_ms_, in order
    void release_due_keys(bool waiting);

    std::map<std::string, std::string> env_;
    uint32_t free_memory_ = 0x7FFFFFFF;
    int version_major_ = 5, version_minor_ = 0;
    std::optional<std::string> program_file_ = std::string("/usr/bin/tallyvol");
    bool break_checking_ = false;
    BreakHandler break_handler_ = nullptr;
    TerminateHook terminate_hook_ = nullptr;

    uint16_t dev_info_ = 0x80D3;
    std::vector<uint16_t> dev_info_sets_;
    int dev_get_error_ = 0, dev_set_error_ = 0;

    bool mouse_present_ = true;
    int mouse_resets_ = 0;
    int presses_[2] = {};
    int motion_x_ = 0, motion_y_ = 0;

    int run_status_ = 0;
    std::vector<RunCall> runs_;

    std::vector<Fault> faults_;
    std::optional<std::string> default_printer_;
};

}  // namespace tal::platform
