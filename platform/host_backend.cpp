/*
 * Answers the program's DOS-style requests with Linux calls: clock, environment, free memory,
 * screen, keys, mouse and child programs. Screen output is kept in grid_ and painted by terminal_;
 * key bytes are gathered by terminal_ into keys_, and the key calls take them from its front.
 * Terminate signals are acted on only in check_terminate(), so a loop that waits has to call it.
 * Output raises activity_, which idle_poll() compares to tell a busy program from one that merely
 * polls.
 */
#include "platform/host_backend.h"
#include "platform/printer.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <vector>

extern char** environ;

namespace tal::platform {

namespace {

Terminal* exit_terminal = nullptr;

void restore_at_exit() {
    if (exit_terminal != nullptr) exit_terminal->restore();
}

// write() may take only part of the text, so the loop goes on from the first byte not yet written.
// An interrupted call is repeated; any other failure drops the rest without a report.
void write_all(int fd, const std::string& text) {
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Every descriptor above 2 closes on exec.
void cloexec_above_stderr() {
#ifdef SYS_close_range
    // The descriptors are marked, not closed, so the child in run_program can still report a
    // failed exec through its pipe. If the kernel refuses the call, the loop below marks them
    // singly.
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = 3; fd < max; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

}  // namespace

HostBackend& host_backend() {
    // Never destroyed: the exit handler restores its terminal.
    static HostBackend* backend = new HostBackend;
    return *backend;
}

HostBackend::HostBackend() {
    // get_env, set_env and run_program work on this copy; the process's own environ stays as it
    // was.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        size_t eq = entry.find('=');
        // The split is at the first '=', so "A=b=c" gives A the value "b=c". An entry without a
        // name is skipped, and emplace keeps the first of two equal names.
        if (eq != std::string::npos && eq > 0) env_.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    exit_terminal = &terminal_;
    std::atexit(restore_at_exit);
}

// --- System -------------------------------------------------------------------

void HostBackend::dos_version(int& major, int& minor) {
    major = 5;
    minor = 0;
}

// Output that stops within 30 ms of a draw is shown by the next call of
// this kind; long work (a scan, the start-up pause) keeps making them.
void HostBackend::draw_pending() {
    if (terminal_.active()) terminal_.draw(grid_, false);
}

int HostBackend::injected_fault(fake_call) {
    draw_pending();
    return CRIT_NONE;
}

DosDate HostBackend::get_date() {
    draw_pending();
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    DosDate date;
    date.year = static_cast<uint16_t>(tm.tm_year + 1900);
    date.month = static_cast<uint8_t>(tm.tm_mon + 1);
    date.day = static_cast<uint8_t>(tm.tm_mday);
    return date;
}

DosTime HostBackend::get_time() {
    draw_pending();
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    localtime_r(&ts.tv_sec, &tm);
    DosTime time;
    time.hour = static_cast<uint8_t>(tm.tm_hour);
    time.minute = static_cast<uint8_t>(tm.tm_min);
    // A leap second can give tm_sec 60; the cap keeps the answer within 0 to 59.
    time.second = static_cast<uint8_t>(std::min(tm.tm_sec, 59));
    time.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
    return time;
}

void HostBackend::sleep_ms(unsigned ms) {
    check_terminate();
    if (terminal_.active()) terminal_.draw(grid_, true);
    // 1500 ms becomes 1 s and 500000000 ns, since nanosleep refuses a tv_nsec of a full second. It
    // writes the time left back into ts, so an interrupted sleep goes on for the remainder instead
    // of starting again.
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) check_terminate();
    check_terminate();
}

std::optional<std::string> HostBackend::get_env(const std::string& name) {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
}

void HostBackend::set_env(const std::string& name, const std::string& value) {
    // Such a name would be split differently once run_program joins it to its value as
    // "name=value", so the call is ignored.
    if (name.empty() || name.find('=') != std::string::npos) return;
    env_[name] = value;
}

uint32_t HostBackend::largest_free_block() {
    // A scan and the archive readers ask every few hundred entries; reading
    // /proc/meminfo costs more than the entries between. One reading serves
    // for a tenth of a second, unless it was low.
    using Clock = std::chrono::steady_clock;
    static std::mutex mu;
    static Clock::time_point read_at;
    static uint32_t last = 0;
    std::lock_guard lock(mu);
    auto now = Clock::now();
    // last starts at 0, so the first call reads. A low figure is never reused, so a shortage is
    // followed call by call.
    if (last >= kKeptFreeAbove && now - read_at < std::chrono::milliseconds(100)) return last;
    last = read_free_memory();
    read_at = now;
    return last;
}

uint32_t HostBackend::read_free_memory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    std::string unit;
    while (meminfo >> key >> kb) {
        std::getline(meminfo, unit);
        // The cap is applied in 64 bits, before the cast: 16000000 kB is 16384000000 bytes and is
        // answered as 0x7FFFFFFF, where a bare cast would wrap.
        if (key == "MemAvailable:") return static_cast<uint32_t>(std::min<uint64_t>(kb * 1024, 0x7FFFFFFF));
    }
    long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) {
        return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(pages) * page, 0x7FFFFFFF));
    }
    return 0x7FFFFFFF;
}

void HostBackend::set_break_handler(BreakHandler handler) { install_signal_handlers(handler); }

std::optional<std::string> HostBackend::program_file() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink cuts a long path without an error, so a completely filled buffer counts as a
    // failure.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
    return std::string(buf.data(), static_cast<size_t>(n));
}

void HostBackend::exit_process(int status) {
    if (terminal_.active()) terminal_.draw(grid_, true);
    // The last draw has to come before this. std::exit then runs restore_at_exit, so restore() is
    // called twice on this path.
    terminal_.restore();
    std::fflush(nullptr);
    std::exit(status);
}

void HostBackend::check_terminate() {
    int sig = pending_terminate_signal();
    if (sig == 0 && terminal_.hung_up()) sig = SIGHUP;
    if (sig == 0) return;
    // The hook may call back into code that checks for signals; without this flag it would be
    // entered again from within itself.
    static bool exiting = false;
    if (exiting) return;  // the hook itself waits for nothing
    exiting = true;
    std::string last_word;
    if (terminate_hook_ != nullptr) last_word = terminate_hook_(sig);
    terminal_.restore();
    std::fflush(nullptr);
    if (!last_word.empty()) write_all(STDERR_FILENO, last_word + "\n");
    // SIGTERM (15) ends the program with status 143, SIGHUP (1) with 129.
    std::exit(128 + sig);
}

// --- Console --------------------------------------------------------------------

void HostBackend::need_terminal() { terminal_.start(); }

void HostBackend::con_out(uint8_t ch) {
    need_terminal();
    ++activity_;
    if (ansi_.put(grid_, ch)) terminal_.bell();
    terminal_.draw(grid_, false);
}

// True does not promise a key: both callers look at keys_ afterwards.
bool HostBackend::poll_input(int wait_ms) { return terminal_.read_input(wait_ms, keys_); }

// A program that polls in a loop (the mouse wait) gets a short idle wait
// once nothing else happens between polls, instead of spinning.
bool HostBackend::idle_poll() {
    if (activity_ != idle_seen_activity_) {
        idle_seen_activity_ = activity_;
        idle_polls_ = 0;
    }
    terminal_.draw(grid_, false);
    // The first two polls after some activity return at once; from the third on each may wait 10
    // ms.
    int wait = ++idle_polls_ > 2 ? 10 : 0;
    while (poll_input(wait)) {
        if (!keys_.empty()) return true;
        wait = 0;
    }
    return !keys_.empty();
}

// Returns only when keys_ holds a byte, so callers may take front() without a test.
void HostBackend::wait_for_key() {
    need_terminal();
    check_terminate();
    terminal_.draw(grid_, true);
    while (keys_.empty()) {
        // A bounded wait, so a terminate signal is noticed promptly.
        if (poll_input(200)) terminal_.draw(grid_, true);
        check_terminate();
    }
}

int HostBackend::con_in_nowait() {
    need_terminal();
    check_terminate();
    if (keys_.empty() && !idle_poll()) return -1;
    uint8_t b = keys_.front();
    keys_.pop_front();
    return b;
}

uint8_t HostBackend::con_in_wait() {
    wait_for_key();
    uint8_t b = keys_.front();
    keys_.pop_front();
    return b;
}

bool HostBackend::bios_key_ready() {
    need_terminal();
    check_terminate();
    return !keys_.empty() || idle_poll();
}

// An ordinary key comes back in the low byte. A 0 followed by a second byte is one key: 0, 0x3B
// gives 0x3B00.
uint16_t HostBackend::bios_read_key() {
    wait_for_key();
    uint8_t ch = keys_.front();
    keys_.pop_front();
    if (ch != 0 || keys_.empty()) return ch;
    uint8_t scan = keys_.front();
    keys_.pop_front();
    return static_cast<uint16_t>(scan << 8);
}

int HostBackend::dev_info_get(uint16_t& info) {
    info = dev_info_;
    return 0;
}

// Only the low byte can be changed: setting 0x1220 over 0x80D3 leaves 0x8020.
int HostBackend::dev_info_set(uint16_t info) {
    // The terminal is always raw underneath; only the answer is kept.
    dev_info_ = static_cast<uint16_t>((dev_info_ & 0xff00) | (info & 0xff));
    return 0;
}

// --- Video ----------------------------------------------------------------------

void HostBackend::video_resize(int rows, int cols) { grid_.resize(rows, cols); }

// Asked of the output without starting the terminal: a program that never
// draws must not take it.
bool HostBackend::terminal_size(int& rows, int& cols) {
    struct winsize ws {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    cols = ws.ws_col;
    return true;
}

void HostBackend::bios_set_cursor(int row, int col) {
    ++activity_;
    // On 25 rows, row 30 becomes 24 and -1 becomes 0. std::clamp needs the grid to have at least
    // one row and column.
    grid_.cur_row = std::clamp(row, 0, grid_.rows - 1);
    grid_.cur_col = std::clamp(col, 0, grid_.cols - 1);
    draw_pending();
}

void HostBackend::bios_video(uint16_t ax, uint16_t) {
    // Setting a text mode (AH = 0; AL bit 7 keeps the screen) clears the
    // screen; other calls have no counterpart on a terminal.
    uint8_t mode = static_cast<uint8_t>(ax & 0xff);
    if ((ax >> 8) == 0 && !(mode & 0x80) && (mode <= 3 || mode == 7)) {
        grid_.blank();
        grid_.cur_row = grid_.cur_col = 0;
        ansi_.reset();
    }
}

uint8_t HostBackend::port_in(uint16_t port) {
    // The status port: retrace waits see both states in turn.
    if (port == 0x3DA || port == 0x3BA) {
        // Loops waiting for a bit to rise or to fall both end within two reads.
        retrace_ = !retrace_;
        return retrace_ ? 0x09 : 0x00;
    }
    return 0xFF;
}

void HostBackend::refresh(bool force) {
    need_terminal();
    ++activity_;
    check_terminate();
    terminal_.draw(grid_, force);
}

// --- Mouse -----------------------------------------------------------------------

uint16_t HostBackend::mouse_reset() {
    need_terminal();
    if (!terminal_.mouse_start()) return 0;
    // Presses and motion gathered before the reset are taken and dropped, so the program counts
    // from here.
    terminal_.take_presses(0);
    terminal_.take_presses(1);
    int dx, dy;
    terminal_.take_motion(dx, dy);
    return 0xFFFF;
}

int HostBackend::mouse_presses(int button) { return terminal_.take_presses(button); }

void HostBackend::mouse_motion(int16_t& dx, int16_t& dy) {
    int x = 0, y = 0;
    terminal_.take_motion(x, y);
    // A bare cast would turn a motion of 40000 into -25536, reversing its direction.
    dx = static_cast<int16_t>(std::clamp(x, -32768, 32767));
    dy = static_cast<int16_t>(std::clamp(y, -32768, 32767));
}

// --- Printer ---------------------------------------------------------------------

std::optional<std::string> HostBackend::default_printer() {
    if (printer::installed("lp")) return std::string("lp");
    return std::nullopt;
}

// --- Command processor -----------------------------------------------------------

int HostBackend::run_program(const std::string& program, const std::string& banner) {
    bool had_terminal = terminal_.active();
    if (had_terminal) {
        terminal_.draw(grid_, true);
        terminal_.suspend();
    }
    write_all(STDOUT_FILENO, banner);

    std::vector<std::string> env_text;
    for (const auto& [name, value] : env_) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers lead into env_text, which must be complete first: its growth could move the
    // strings. Building both before fork() spares the child any allocation.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    // The child reports a failed exec through a pipe that closes on exec.
    int report[2];
    int status = -1;
    if (pipe2(report, O_CLOEXEC) == 0) {
        // The terminal's Ctrl-C and Ctrl-\ are the child's.
        struct sigaction ignore {
        }, old_int{}, old_quit{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        // Set before fork(), so no Ctrl-C can reach this process's handler while the child runs.
        sigaction(SIGINT, &ignore, &old_int);
        sigaction(SIGQUIT, &ignore, &old_quit);

        pid_t pid = fork();
        if (pid == 0) {
            const int defaults[] = {SIGINT,  SIGQUIT, SIGHUP,  SIGTERM, SIGPIPE, SIGWINCH,
                                    SIGTSTP, SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,  SIGILL};
            // An ignored signal stays ignored across exec, so the child must undo the SIG_IGN it
            // inherited. The signal mask is inherited likewise and is emptied below.
            for (int sig : defaults) signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            cloexec_above_stderr();
            execve(path.c_str(), argv, envp.data());
            int err = errno;
            ssize_t ignored = write(report[1], &err, sizeof err);
            (void)ignored;
            // Unlike exit(), this skips restore_at_exit and the flushing of stdio buffers copied
            // from the parent.
            _exit(127);
        }
        // While this end stayed open, the read below would never see the end of the pipe after a
        // successful exec.
        close(report[1]);
        if (pid > 0) {
            int err = 0;
            ssize_t n;
            do {
                n = read(report[0], &err, sizeof err);
            } while (n < 0 && errno == EINTR);
            int wstatus = 0;
            while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
            // No bytes means that exec closed the pipe and the program ran. A whole int means that
            // exec failed, and status stays -1, as it does when pipe2 or fork fails.
            if (n != static_cast<ssize_t>(sizeof err)) {
                // An exit code of 3 is returned as 3, a death by signal 9 as 137.
                status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
            }
        }
        close(report[0]);
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
    }

    if (had_terminal) terminal_.resume();
    return status;
}

}  // namespace tal::platform
