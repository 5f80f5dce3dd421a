/*
 * Answers a program's keyboard, screen, clock, mouse and program-run calls from memory, so a test
 * can script the input and inspect what came out. Scripted keys wait in one byte queue, and keys
 * with a delay move into it once the virtual clock reaches them. That clock moves when it is set,
 * slept on or read for the time, or when a waiting read skips ahead to a delayed key. Polls that
 * find nothing share one counter, which output, cursor moves and consumed input reset; at its
 * limit the process aborts instead of hanging.
 */
#include "platform/fake_backend.h"

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>

namespace tal::platform {

namespace {

constexpr uint64_t ms_per_day = 24ull * 60 * 60 * 1000;
constexpr unsigned max_empty_polls = 1000000;
const std::chrono::sys_days epoch_1980 = std::chrono::sys_days{std::chrono::year{1980} / 1 / 1};

[[noreturn]] void no_key(const char* why) {
    std::fprintf(stderr, "FakeBackend: %s\n", why);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

FakeBackend::FakeBackend() {
    set_date(1994, 6, 15);
    set_time(12, 0, 0);
}

void FakeBackend::push_keys(const std::string& bytes) {
    for (char c : bytes) keys_.push_back(static_cast<uint8_t>(c));
}

void FakeBackend::push_key_code(uint16_t code) {
    if ((code & 0xff) != 0) {
        keys_.push_back(static_cast<uint8_t>(code & 0xff));
    } else {
        keys_.push_back(0);
        keys_.push_back(static_cast<uint8_t>(code >> 8));
    }
}

std::string FakeBackend::row_text(int row) const {
    std::string text;
    if (row < 0 || row >= grid_.rows) return text;
    for (int c = 0; c < grid_.cols; ++c) text += static_cast<char>(grid_.at(row, c).ch);
    return text;
}

std::string FakeBackend::row_trim(int row) const {
    std::string text = row_text(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string FakeBackend::screen_text() const {
    std::string text;
    for (int r = 0; r < grid_.rows; ++r) {
        if (r > 0) text += '\n';
        text += row_trim(r);
    }
    return text;
}

int FakeBackend::find_row(const std::string& text) const {
    for (int r = 0; r < grid_.rows; ++r) {
        if (row_text(r).find(text) != std::string::npos) return r;
    }
    return -1;
}

Cell FakeBackend::cell(int row, int col) const {
    if (row < 0 || row >= grid_.rows || col < 0 || col >= grid_.cols) return Cell{};
    return grid_.at(row, col);
}

void FakeBackend::set_date(int year, int month, int day) {
    using namespace std::chrono;
    // A day past the month's end runs on into the next month: 30 February 1994 becomes 2 March.
    // Dates before 1980 give a negative day count, which get_date turns back correctly.
    auto ymd = std::chrono::year{year} / month / day;
    days_ = static_cast<int>((sys_days{ymd} - epoch_1980).count());
}

void FakeBackend::set_time(int hour, int minute, int second, int hundredths) {
    ms_of_day_ =
        ((static_cast<uint64_t>(hour) * 60 + minute) * 60 + second) * 1000 + static_cast<uint64_t>(hundredths) * 10;
    ms_of_day_ %= ms_per_day;
}

// Time past midnight carries into the date: 23:59:59.50 plus 1000 ms is 86400500 ms, so one day is
// added and 500 ms remain. elapsed_ms_ never wraps at midnight and set_date and set_time leave it
// alone, so the due times of delayed keys survive a clock change.
void FakeBackend::advance_ms(uint64_t ms) {
    elapsed_ms_ += ms;
    ms_of_day_ += ms;
    days_ += static_cast<int>(ms_of_day_ / ms_per_day);
    ms_of_day_ %= ms_per_day;
}

DosDate FakeBackend::get_date() {
    using namespace std::chrono;
    year_month_day ymd{epoch_1980 + std::chrono::days{days_}};
    DosDate date;
    date.year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
    date.month = static_cast<uint8_t>(static_cast<unsigned>(ymd.month()));
    date.day = static_cast<uint8_t>(static_cast<unsigned>(ymd.day()));
    return date;
}

DosTime FakeBackend::get_time() {
    DosTime time;
    uint64_t ms = ms_of_day_;
    time.hour = static_cast<uint8_t>(ms / 3600000);
    time.minute = static_cast<uint8_t>(ms / 60000 % 60);
    time.second = static_cast<uint8_t>(ms / 1000 % 60);
    time.hundredths = static_cast<uint8_t>(ms / 10 % 100);
    // The step can cross midnight, so a get_date after this call may already tell the day after
    // the returned time.
    advance_ms(clock_step_ms_);
    return time;
}

void FakeBackend::dos_version(int& major, int& minor) {
    major = version_major_;
    minor = version_minor_;
}

std::optional<std::string> FakeBackend::get_env(const std::string& name) {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
}

void FakeBackend::trigger_break() {
    if (break_handler_ != nullptr) break_handler_();
}

void FakeBackend::exit_process(int status) { throw FakeExit{status}; }

void FakeBackend::idle_poll() {
    if (++empty_polls_ >= max_empty_polls) {
        no_key("program keeps polling for a key but none is queued");
    }
}

void FakeBackend::push_keys_later(uint64_t ms, const std::string& bytes) {
    uint64_t due = elapsed_ms_ + ms;
    // Keeps the due times in ascending order, since release_due_keys looks only at the front. "a"
    // after 1000 ms and then "b" after 200 ms both fall due at 1000, "a" first.
    if (!later_keys_.empty()) due = std::max(due, later_keys_.back().first);
    later_keys_.emplace_back(due, bytes);
}

void FakeBackend::release_due_keys(bool waiting) {
    // Only a waiting read with an empty queue may move the clock. The test for a future due time
    // also keeps the unsigned subtraction from wrapping.
    if (waiting && keys_.empty() && !later_keys_.empty() && later_keys_.front().first > elapsed_ms_)
        advance_ms(later_keys_.front().first - elapsed_ms_);
    while (!later_keys_.empty() && later_keys_.front().first <= elapsed_ms_) {
        for (char c : later_keys_.front().second) keys_.push_back(static_cast<uint8_t>(c));
        later_keys_.pop_front();
    }
}

uint8_t FakeBackend::take_key_byte() {
    release_due_keys(true);
    if (keys_.empty()) no_key("key wanted but none queued");
    uint8_t b = keys_.front();
    keys_.pop_front();
    empty_polls_ = 0;
    return b;
}

void FakeBackend::con_out(uint8_t ch) {
    // The raw byte is kept before the driver interprets it, so escape sequences stay visible in
    // con_output().
    con_output_ += static_cast<char>(ch);
    empty_polls_ = 0;
    if (ansi_.put(grid_, ch)) ++bells_;
}

int FakeBackend::con_in_nowait() {
    release_due_keys(false);
    if (keys_.empty()) {
        idle_poll();
        return -1;
    }
    // The queue is not empty here, so the waiting release inside take_key_byte cannot move the
    // clock.
    return take_key_byte();
}

uint8_t FakeBackend::con_in_wait() { return take_key_byte(); }

bool FakeBackend::bios_key_ready() {
    release_due_keys(false);
    if (keys_.empty()) idle_poll();
    return !keys_.empty();
}

uint16_t FakeBackend::bios_read_key() {
    uint8_t ch = take_key_byte();
    if (ch != 0) return ch;
    // Without this test the second take would skip ahead to a delayed key or abort. A 0 with a
    // byte queued behind it is read as a pair: 0, 0x3b gives 0x3b00.
    if (keys_.empty()) return 0;  // a lone 0 byte: NUL key
    return static_cast<uint16_t>(take_key_byte() << 8);
}

int FakeBackend::dev_info_get(uint16_t& info) {
    if (dev_get_error_ != 0) return dev_get_error_;
    info = dev_info_;
    return 0;
}

int FakeBackend::dev_info_set(uint16_t info) {
    if (dev_set_error_ != 0) return dev_set_error_;
    // Records the full value as passed, but only for calls that succeed.
    dev_info_sets_.push_back(info);
    // DOS keeps the device bits; only the low byte is set.
    dev_info_ = static_cast<uint16_t>((dev_info_ & 0xff00) | (info & 0xff));
    return 0;
}

void FakeBackend::video_resize(int rows, int cols) { grid_.resize(rows, cols); }

void FakeBackend::bios_set_cursor(int row, int col) {
    // The position is recorded as requested, before clamping: row 30 on a 25-row grid is logged as
    // 30 while the cursor goes to row 24.
    cursor_sets_.emplace_back(row, col);
    empty_polls_ = 0;
    grid_.cur_row = row < 0 ? 0 : (row >= grid_.rows ? grid_.rows - 1 : row);
    grid_.cur_col = col < 0 ? 0 : (col >= grid_.cols ? grid_.cols - 1 : col);
}

uint8_t FakeBackend::port_in(uint16_t port) {
    if (port == 0x3DA || port == 0x3BA) {
        // Both status ports share this flag, so reading one shifts the phase of the other.
        retrace_ = !retrace_;
        return retrace_ ? 0x09 : 0x00;
    }
    auto it = port_values_.find(port);
    return it == port_values_.end() ? 0 : it->second;
}

uint16_t FakeBackend::mouse_reset() {
    ++mouse_resets_;
    return mouse_present_ ? 0xFFFF : 0;
}

void FakeBackend::push_mouse_press(int button, int count) {
    if (button == 0 || button == 1) presses_[button] += count;
}

void FakeBackend::push_mouse_motion(int dx, int dy) {
    motion_x_ += dx;
    motion_y_ += dy;
}

int FakeBackend::mouse_presses(int button) {
    if (button != 0 && button != 1) return 0;
    int n = presses_[button];
    presses_[button] = 0;
    if (n == 0) {
        idle_poll();
    } else {
        empty_polls_ = 0;
    }
    return n;
}

void FakeBackend::mouse_motion(int16_t& dx, int16_t& dy) {
    // Motion beyond 16 bits is cut off and lost, because the totals are cleared below: 40000 reads
    // as 32767, where a bare cast would give -25536.
    auto clamp16 = [](int v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); };
    dx = clamp16(motion_x_);
    dy = clamp16(motion_y_);
    if (motion_x_ == 0 && motion_y_ == 0) {
        idle_poll();
    } else {
        empty_polls_ = 0;
    }
    motion_x_ = motion_y_ = 0;
}

int FakeBackend::run_program(const std::string& program, const std::string& banner) {
    runs_.push_back(RunCall{program, banner, env_});
    return run_status_;
}

void FakeBackend::inject_crit(fake_call call, int code, int count) { faults_.push_back(Fault{call, code, count}); }

// The earliest injection that matches and has count left wins, so an older fake_call::any is used
// up before a newer entry for the specific call. Spent entries stay in the list with count 0 and
// are passed over.
int FakeBackend::injected_fault(fake_call call) {
    for (auto& f : faults_) {
        if (f.count > 0 && (f.call == fake_call::any || f.call == call)) {
            --f.count;
            return f.code;
        }
    }
    return CRIT_NONE;
}

}  // namespace tal::platform
