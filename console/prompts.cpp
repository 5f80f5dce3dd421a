#include "console/prompts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/platform.h"

namespace tal {

bool insert_mode = false;
bool bad_number = false;

namespace {

using platform::dos;

bool is_delimiter(char c) { return c != 0 && std::strchr(" .,;-\\/", c) != nullptr; }

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// Rewrites the text from pos on, optionally with one blank after it (for
// a text that became shorter).
void rewrite_from(int col, int row, const char* text, int pos, bool blank_after) {
    scr_goto(col + pos, row, true);
    scr_puts(text + pos, true);
    if (blank_after) scr_putc(' ', true);
}

void remove_at(char* text, int pos) { std::memmove(text + pos, text + pos + 1, std::strlen(text + pos)); }

// check_drive's critical-error handler: records the fault for the one
// free-space query it is installed for.
int drive_fault = 0;
int record_drive_fault(int code) {
    drive_fault = (code & 0x7F) + 1;
    return 3;  // fail the call
}

}  // namespace

uint16_t edit_line(int max_len, int col, int row, char* text, int flags) {
    escape_flag = false;
    max_len = std::max(max_len, 0);
    if (static_cast<int>(std::strlen(text)) > max_len) text[max_len] = 0;
    const bool form = (flags & EDIT_FORM) != 0;
    int pos = (flags & EDIT_CURSOR_AT_END) ? static_cast<int>(std::strlen(text)) : 0;
    bool touched = !(flags & EDIT_BLANK_FIRST);
    if (col < 0) scr_where(row, col);

    bool redraw = true;
    for (;;) {
        if (redraw) {
            scr_goto(col, row, true);
            scr_puts(text, true);
            redraw = false;
        }
        scr_goto(col + pos, row, true);
        int len = static_cast<int>(std::strlen(text));
        if (len > 0) touched = true;
        uint16_t key = get_key();
        uint8_t ch = static_cast<uint8_t>(key & 0xFF);
        if (flags & EDIT_UPPER) ch = upper(ch);

        switch (key) {
        case KEY_ENTER:
        case KEY_LF: scr_newline(true); return KEY_ENTER;
        case KEY_CTRL_R: return KEY_CTRL_R;
        case KEY_ESC: escape_flag = true; return KEY_ESC;
        case KEY_HOME:
            if (form && pos == 0) return key;
            pos = 0;
            continue;
        case KEY_END:
            if (form && pos == len) return key;
            pos = len;
            continue;
        case KEY_UP:
        case KEY_DOWN:
            if (form) return key;
            continue;
        case KEY_LEFT:
            if (pos > 0) --pos;
            else if (form) return key;
            continue;
        case KEY_RIGHT:
            if (pos < len) ++pos;
            else if (form) return key;
            continue;
        case KEY_CTRL_LEFT:
            if (pos == 0) {
                if (form) return key;
                continue;
            }
            --pos;
            while (pos > 0 && is_delimiter(text[pos])) --pos;
            while (pos > 0 && !is_delimiter(text[pos])) --pos;
            continue;
        case KEY_CTRL_RIGHT:
            if (form && pos >= len) return key;
            while (pos < len && is_delimiter(text[pos])) ++pos;
            while (pos < len) {
                if (is_delimiter(text[pos++])) break;
            }
            continue;
        case KEY_INS:
            insert_mode = !insert_mode;
            show_insert(insert_mode, col + pos, row);
            continue;
        case KEY_DEL:
            if (pos < len) {
                remove_at(text, pos);
                rewrite_from(col, row, text, pos, true);
            }
            continue;
        case KEY_CTRL_END:
            text[pos] = 0;
            scr_blank(len - pos, true);
            continue;
        default: break;
        }

        if (!touched) {
            scr_blank(max_len, true);
            touched = true;
        }

        if (ch == 0) {
            if (flags & EDIT_RETURN_EXTENDED) return key;
            int n = (flags & EDIT_MACROS) ? macro_index(key) : -1;
            const char* macro = n >= 0 ? macro_text(n) : "";
            if (*macro) {
                for (int room = max_len - len; room > 0 && *macro; --room, ++macro) {
                    text[len++] = static_cast<char>((flags & EDIT_UPPER) ? upper(static_cast<uint8_t>(*macro))
                                                                         : *macro);
                }
                text[len] = 0;
                pos = len;
                redraw = true;
                continue;
            }
            if (flags & EDIT_IGNORE_UNUSED) {
                beep();
                continue;
            }
            return key;
        }
        if (ch == KEY_BACKSPACE) {
            if (pos > 0) {
                --pos;
                remove_at(text, pos);
                rewrite_from(col, row, text, pos, true);
            }
            continue;
        }
        if (ch < 0x20) {
            if (flags & EDIT_IGNORE_UNUSED) {
                beep();
                continue;
            }
            return ch;
        }
        if (pos >= max_len) {
            beep();
            continue;
        }
        if (insert_mode) {
            insert_char(text, static_cast<char>(ch), pos, max_len);
            rewrite_from(col, row, text, pos, false);
        } else {
            if (pos == len) text[pos + 1] = 0;
            text[pos] = static_cast<char>(ch);
            scr_putc(static_cast<char>(ch), true);
        }
        ++pos;
    }
}

void show_insert(bool mode, int col, int row) {
    int saved = screen.attr_class;
    set_attr(2);
    scr_goto(std::max(screen.cols - 13, 0), screen.rows - 1, true);
    scr_puts(mode ? " INSERT  ON " : " INSERT OFF ", true);
    set_attr(saved);
    scr_goto(col, row, true);
}

void insert_char(char* text, char ch, int pos, int max_len) {
    if (pos < 0 || pos >= max_len) return;
    int len = static_cast<int>(std::strlen(text));
    if (pos > len) pos = len;
    int new_len = std::min(len + 1, max_len);
    for (int i = new_len - 1; i > pos; --i) text[i] = text[i - 1];
    text[pos] = ch;
    text[new_len] = 0;
}

std::optional<std::string> getname(int max_len, bool upper_case, const char* default_text) {
    screen.below_menu = true;
    max_len = std::max(max_len, 0);
    char* buf = new (std::nothrow) char[static_cast<size_t>(max_len) + 1];
    if (!buf) {
        show_msg("Out of memory in getname", 0);
        escape_flag = true;
        return std::nullopt;
    }
    size_t copied = default_text ? std::min(std::strlen(default_text), static_cast<size_t>(max_len)) : 0;
    if (copied) std::memcpy(buf, default_text, copied);
    buf[copied] = 0;
    int flags = EDIT_MACROS | EDIT_BLANK_FIRST | EDIT_IGNORE_UNUSED | (upper_case ? EDIT_UPPER : 0);
    if (edit_line(max_len, -1, 0, buf, flags) == KEY_ESC) {
        int row = 0, col = 0;
        scr_where(row, col);
        if (screen.cols - col < 24) scr_newline(true);
        scr_line("*** Command aborted ***", true);
        buf[0] = 0;
    }
    std::optional<std::string> result;
    if (buf[0]) result = std::string(buf);
    delete[] buf;
    return result;
}

int32_t get_number(int32_t default_value, int max_len) {
    bad_number = false;
    max_len = std::clamp(max_len, 0, 511);
    scratch[0] = 0;
    edit_line(max_len, -1, 0, scratch, EDIT_MACROS | EDIT_BLANK_FIRST | EDIT_IGNORE_UNUSED);
    const char* p = scratch;
    while (*p == ' ') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t value = 0;
    bool digits = false, overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        value = value * 10 + (*p - '0');
        if (value > INT64_C(0x80000000)) overflow = true, value = INT64_C(0x80000000);
    }
    if (!negative && value > INT32_MAX) overflow = true;
    if (digits && !overflow) return static_cast<int32_t>(negative ? -value : value);
    if (scratch[0]) {
        beep();
        bad_number = true;
    }
    return default_value;
}

uint8_t get_letter(uint8_t default_letter) {
    if (default_letter != 0xFF) {
        scr_putc(static_cast<char>(default_letter), true);
        scr_skip(-1, true);
    }
    uint8_t answer = 0;
    for (;;) {
        uint16_t key = get_key();
        if (key == KEY_UP || key == KEY_DOWN || key == KEY_LEFT || key == KEY_RIGHT) continue;
        if (key == KEY_ENTER) {
            answer = default_letter;
        } else if (key == KEY_ESC) {
            answer = KEY_ESC;
        } else {
            uint8_t ch = static_cast<uint8_t>(key & 0xFF);
            answer = upper(ch);
            if (ch < 0x20) {
                scr_putc('^', true);
                scr_putc(static_cast<char>(ch + 0x40), true);
            } else {
                scr_putc(static_cast<char>(ch), true);
            }
        }
        break;
    }
    scr_newline(true);
    return answer;
}

int ask_yes_no(int default_answer) {
    uint8_t offered = default_answer == 0 ? 'N' : default_answer == 1 ? 'Y' : ' ';
    for (;;) {
        uint8_t answer = get_letter(offered);
        if (answer == 'Y') return 1;
        if (answer == 'N') return 0;
        scr_puts("\nY or N answer required: ", true);
    }
}

int check_drive(const char* path) {
    auto& d = dos();
    d.disk_reset();
    int drive = (path && path[0] && path[1] == ':') ? (static_cast<uint8_t>(path[0]) & 0x1F) - 1 : d.current_drive();
    char letter = static_cast<char>('A' + drive);  // '@'..'_' for any first character
    char message[80];
    for (;;) {
        platform::DiskFree free_space;
        if (drive >= 0 && drive < 26) {
            platform::CritHandler previous = d.get_crit_handler();
            drive_fault = 0;
            d.set_crit_handler(record_drive_fault);
            free_space = d.disk_free(drive);
            d.set_crit_handler(previous);
        } else {
            drive_fault = 0;  // no such letter: answered like an invalid drive
        }
        if (drive_fault != 0) {
            std::snprintf(message, sizeof message, "Error reading drive %c:, is disk properly inserted?\n", letter);
            show_msg(message, MSG_NO_WAIT);
            scr_puts("Hit Y to retry, N to cancel operation: ", true);
            if (ask_yes_no(2)) continue;
            return 1;
        }
        if (free_space.sectors_per_cluster == 0xFFFF) {
            std::snprintf(message, sizeof message, "Invalid drive mode letter %c:", letter);
            show_msg(message, 0);
            return 1;
        }
        d.disk_reset();
        return 0;
    }
}

int blank_in_name(char* name) {
    trim_blanks(name);
    if (std::strchr(name, ' ')) {
        show_msg("You don't really want a blank in the middle\nof the file name do you?", MSG_NO_BEEP);
        return 1;
    }
    return 0;
}

int confirm_overwrite(char* name) {
    if (blank_in_name(name) || check_drive(name)) return 1;
    int handle = dos().file_open(name, platform::OpenMode::read);
    if (handle < 0) return 0;
    dos().file_close(handle);
    scr_strings(true, 3, "File ", name, " already exists, OK to overwrite it (Y/N)? ");
    return ask_yes_no(2) == 1 ? 0 : 1;
}

char* read_line(char* buf, int size, int handle, bool strip_high) {
    if (size <= 0) return nullptr;
    auto& d = dos();
    const bool seekable = d.file_seek(handle, 0, platform::Whence::cur) >= 0;
    uint8_t chunk[512];
    int kept = 0;
    for (;;) {
        // Never more than the line can still take, so only an early line
        // feed leaves bytes to give back.
        size_t want = seekable ? std::min(sizeof chunk, static_cast<size_t>(size - kept)) : 1;
        long got = d.file_read(handle, chunk, want);
        if (got <= 0) {
            buf[kept] = 0;
            return nullptr;
        }
        for (long k = 0; k < got; ++k) {
            uint8_t b = strip_high ? static_cast<uint8_t>(chunk[k] & 0x7F) : chunk[k];
            bool line_done = false;
            if (b == '\n') {
                buf[kept] = 0;
                line_done = true;
            } else {
                buf[kept++] = static_cast<char>(b);
                if (kept == size) {
                    buf[size - 1] = 0;
                    line_done = true;
                }
            }
            if (line_done) {
                if (k + 1 < got) d.file_seek(handle, -(got - k - 1), platform::Whence::cur);
                return buf;
            }
        }
    }
}

void ready_printer() {
    show_msg("Ready printer", MSG_STATUS | MSG_NO_BEEP);
    scr_cr();
    scr_clear_eol(true);
}

void more_prompt() {
    show_msg("--More--", MSG_STATUS | MSG_NO_BEEP);
    scr_clear(true);
}

uint16_t return_prompt() {
    show_msg("Hit any key to return to menu...", MSG_STATUS | MSG_NO_BEEP | MSG_NO_WAIT);
    return get_key();
}

void reset_prompts() {
    insert_mode = false;
    bad_number = false;
    drive_fault = 0;
}

}  // namespace tal
