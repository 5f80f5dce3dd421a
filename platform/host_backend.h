// The Linux backend: system services from the host, disks and files through
// the drive layer, the console on the terminal (terminal.h).
//
// - The terminal is taken on the first screen or key use (console output,
//   refresh, key reads, the mouse), so a program that only writes to
//   standard output runs without one; when the screen is needed and there is
//   no terminal, the program says so and ends with status 1.
// - The grid is drawn before every key wait and pause and, during output,
//   at most every 30 ms: console output, cursor moves, clock reads and disk
//   calls draw it when 30 ms have passed since the last draw.
// - Ctrl-C is the key 3. An outside SIGINT calls the Ctrl-Break handler.
//   SIGHUP or SIGTERM is noticed at the next key wait, refresh or pause:
//   the terminate hook runs, the terminal is restored, the hook's line (if
//   any) is written to standard error and the program ends with status
//   128 + signal. Fatal signals restore the terminal and take
//   their default action. exit_process restores the terminal.
// - The mouse reports only after mouse_reset() (the program asks for it when
//   "Use Mouse" is on); it stays on until the program ends, and is off while
//   a child program runs.
// - The printer's default command is lp when it is in PATH.
// - run_program: fork and exec of {program} (no shell), with the backend's
//   environment (set_env changes it), descriptors 0-2 only, the terminal
//   handed over for the duration.
#pragma once

#include <deque>
#include <map>

#include "platform/ansi_driver.h"
#include "platform/drive_backend.h"
#include "platform/terminal.h"

namespace tal::platform {

class HostBackend : public DriveBackend {
public:
    HostBackend();

    void dos_version(int& major, int& minor) override;
    DosDate get_date() override;
    DosTime get_time() override;
    void sleep_ms(unsigned ms) override;
    std::optional<std::string> get_env(const std::string& name) override;
    void set_env(const std::string& name, const std::string& value) override;
    uint32_t largest_free_block() override;
    // A reading of this much or more is kept for a moment.
    static constexpr uint32_t kKeptFreeAbove = 64u << 20;
    bool break_checking() override { return break_checking_; }
    void set_break_checking(bool on) override { break_checking_ = on; }
    void set_break_handler(BreakHandler handler) override;
    void set_terminate_hook(TerminateHook hook) override { terminate_hook_ = hook; }
    std::optional<std::string> program_file() override;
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
    bool terminal_size(int& rows, int& cols) override;
    void bios_set_cursor(int row, int col) override;
    void bios_video(uint16_t ax, uint16_t bx) override;
    uint8_t port_in(uint16_t port) override;
    void port_out(uint16_t, uint8_t) override {}
    void refresh(bool force) override;
    void bell() override { terminal_.bell(); }

    uint16_t mouse_reset() override;
    int mouse_presses(int button) override;
    void mouse_motion(int16_t& dx, int16_t& dy) override;

    int run_program(const std::string& program, const std::string& banner) override;

protected:
    int injected_fault(fake_call call) override;
    std::optional<std::string> default_printer() override;

private:
    static uint32_t read_free_memory();
    void draw_pending();
    void need_terminal();
    void check_terminate();
    // Key bytes without waiting (idle_wait_ms > 0: wait that long at most).
    bool poll_input(int idle_wait_ms);
    bool idle_poll();
    void wait_for_key();

    VideoGrid grid_;
    AnsiDriver ansi_;
    Terminal terminal_;
    std::deque<uint8_t> keys_;
    std::map<std::string, std::string> env_;
    bool break_checking_ = false;
    TerminateHook terminate_hook_ = nullptr;
    uint16_t dev_info_ = 0x80D3;
    bool retrace_ = false;
    unsigned activity_ = 0, idle_seen_activity_ = 0;
    int idle_polls_ = 0;
};

// The one host backend of the process; dos() answers it until a program
// or test installs another.
HostBackend& host_backend();

}  // namespace tal::platform
