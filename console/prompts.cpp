#include "console/prompts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/crit_record.h"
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

// The free space of drive 0..25, asked with the recording handler in place
// so a disk fault becomes check_drive's retry question. A caller's handler
// and the fault it recorded are put back. `fault` is the fault's DOS code +
// 1, or 0.
platform::DiskFree free_space_of(int drive, int& fault) {
    const bool mine = !crit_handler_installed();
    const uint16_t saved = crit_error;
    install_crit_handler();  // already in place: only clears crit_error
    platform::DiskFree free_space = dos().disk_free(drive);
    fault = crit_error;
    if (mine) remove_crit_handler();
    crit_error = saved;
    return free_space;
}

// One line edit: the field, where it is shown and the cursor in it.
struct line_edit {
    char* text = nullptr;
    int max_len = 0;
    int col = 0, row = 0;
    int flags = 0;
    bool form = false;
    int pos = 0;
    bool touched = false;  // false until EDIT_BLANK_FIRST's blanking is done or not needed
    bool redraw = true;    // the whole text is shown again before the next key
    uint16_t result = 0;   // the key the edit ends with
};

// The text is cut to the field; a negative column means the field starts at
// the cursor.
line_edit start_edit(int max_len, int col, int row, char* text, int flags) {
    line_edit e;
    e.text = text;
    e.max_len = std::max(max_len, 0);
    if (static_cast<int>(std::strlen(text)) > e.max_len) text[e.max_len] = 0;
    if (col < 0) scr_where(row, col);
    e.col = col;
    e.row = row;
    e.flags = flags;
    e.form = (flags & EDIT_FORM) != 0;
    e.pos = (flags & EDIT_CURSOR_AT_END) ? static_cast<int>(std::strlen(text)) : 0;
    e.touched = !(flags & EDIT_BLANK_FIRST);
    return e;
}

// Shows the whole text when it changed more than a key's rewrite covers,
// then puts the cursor in place.
void show_field(line_edit& e) {
    if (e.redraw) {
        scr_goto(e.col, e.row, true);
        scr_puts(e.text, true);
        e.redraw = false;
    }
    scr_goto(e.col + e.pos, e.row, true);
}

// What a step did with a key: not its kind of key, used it, or ends the edit
// with line_edit::result.
enum class key_use { not_mine, used, ends };

key_use end_with(line_edit& e, uint16_t key) {
    e.result = key;
    return key_use::ends;
}

// Enter (and line feed) ends the line; Ctrl-R and Esc end the edit as they
// are, Esc also setting escape_flag. The text typed is kept in every case.
key_use ending_key(line_edit& e, uint16_t key) {
    switch (key) {
    case KEY_ENTER:
    case KEY_LF: scr_newline(true); return end_with(e, KEY_ENTER);
    case KEY_CTRL_R: return end_with(e, KEY_CTRL_R);
    case KEY_ESC: escape_flag = true; return end_with(e, KEY_ESC);
    default: return key_use::not_mine;
    }
}

// Ctrl-Left stops on the delimiter just before the word (or at the start),
// Ctrl-Right just behind the delimiter after it (or at the end); a run of
// delimiters counts as one.
int word_left(const char* text, int pos) {
    --pos;
    while (pos > 0 && is_delimiter(text[pos])) --pos;
    while (pos > 0 && !is_delimiter(text[pos])) --pos;
    return pos;
}

int word_right(const char* text, int pos, int len) {
    while (pos < len && is_delimiter(text[pos])) ++pos;
    while (pos < len) {
        if (is_delimiter(text[pos++])) break;
    }
    return pos;
}

// Cursor keys move inside the text. In a form a key that cannot move (at
// the edge of the text, and Up and Down always) ends the edit, so the form
// can move to another field; elsewhere it does nothing.
key_use cursor_key(line_edit& e, uint16_t key, int len) {
    switch (key) {
    case KEY_HOME:
        if (e.form && e.pos == 0) return end_with(e, key);
        e.pos = 0;
        return key_use::used;
    case KEY_END:
        if (e.form && e.pos == len) return end_with(e, key);
        e.pos = len;
        return key_use::used;
    case KEY_UP:
    case KEY_DOWN:
        if (e.form) return end_with(e, key);
        return key_use::used;
    case KEY_LEFT:
        if (e.pos > 0)
            --e.pos;
        else if (e.form)
            return end_with(e, key);
        return key_use::used;
    case KEY_RIGHT:
        if (e.pos < len)
            ++e.pos;
        else if (e.form)
            return end_with(e, key);
        return key_use::used;
    case KEY_CTRL_LEFT:
        if (e.pos == 0) return e.form ? end_with(e, key) : key_use::used;
        e.pos = word_left(e.text, e.pos);
        return key_use::used;
    case KEY_CTRL_RIGHT:
        if (e.form && e.pos >= len) return end_with(e, key);
        e.pos = word_right(e.text, e.pos, len);
        return key_use::used;
    default: return key_use::not_mine;
    }
}

// Ins toggles insert mode (and its indicator), Del removes the character at
// the cursor, Ctrl-End cuts the text at the cursor.
key_use editing_key(line_edit& e, uint16_t key, int len) {
    switch (key) {
    case KEY_INS:
        insert_mode = !insert_mode;
        show_insert(insert_mode, e.col + e.pos, e.row);
        return key_use::used;
    case KEY_DEL:
        if (e.pos < len) {
            remove_at(e.text, e.pos);
            rewrite_from(e.col, e.row, e.text, e.pos, true);
        }
        return key_use::used;
    case KEY_CTRL_END:
        e.text[e.pos] = 0;
        scr_blank(len - e.pos, true);
        return key_use::used;
    default: return key_use::not_mine;
    }
}

// With EDIT_BLANK_FIRST an empty field may show something else until the
// first key that is not a cursor or editing key: that key blanks it.
void blank_before_first_key(line_edit& e) {
    if (e.touched) return;
    scr_blank(e.max_len, true);
    e.touched = true;
}

// Appends the Alt+letter macro's text (as much as fits) and puts the cursor
// at the end; false when macros are off or the key names no macro or an
// empty one.
bool insert_macro(line_edit& e, uint16_t key, int len) {
    int n = (e.flags & EDIT_MACROS) ? macro_index(key) : -1;
    const char* macro = n >= 0 ? macro_text(n) : "";
    if (!*macro) return false;
    for (int room = e.max_len - len; room > 0 && *macro; --room, ++macro) {
        e.text[len++] = static_cast<char>((e.flags & EDIT_UPPER) ? upper(static_cast<uint8_t>(*macro)) : *macro);
    }
    e.text[len] = 0;
    e.pos = len;
    e.redraw = true;
    return true;
}

// A key the edit has no use for beeps with EDIT_IGNORE_UNUSED, else it ends
// the edit.
key_use unused_key(line_edit& e, uint16_t key) {
    if (e.flags & EDIT_IGNORE_UNUSED) {
        beep();
        return key_use::used;
    }
    return end_with(e, key);
}

// A printable character overtypes, or with insert mode on is inserted
// (dropping the last character of a full field); at the end of a full field
// it beeps.
void put_char(line_edit& e, uint8_t ch, int len) {
    if (e.pos >= e.max_len) {
        beep();
        return;
    }
    if (insert_mode) {
        insert_char(e.text, static_cast<char>(ch), e.pos, e.max_len);
        rewrite_from(e.col, e.row, e.text, e.pos, false);
    } else {
        if (e.pos == len) e.text[e.pos + 1] = 0;
        e.text[e.pos] = static_cast<char>(ch);
        scr_putc(static_cast<char>(ch), true);
    }
    ++e.pos;
}

// Every other key: extended keys (macros, or returned with
// EDIT_RETURN_EXTENDED before macros are looked at), Backspace, control
// characters and the characters typed. `ch` is the key's character,
// upper-cased with EDIT_UPPER.
key_use typed_key(line_edit& e, uint16_t key, uint8_t ch, int len) {
    if (ch == 0) {
        if (e.flags & EDIT_RETURN_EXTENDED) return end_with(e, key);
        if (insert_macro(e, key, len)) return key_use::used;
        return unused_key(e, key);
    }
    if (ch == KEY_BACKSPACE) {
        if (e.pos > 0) {
            --e.pos;
            remove_at(e.text, e.pos);
            rewrite_from(e.col, e.row, e.text, e.pos, true);
        }
        return key_use::used;
    }
    if (ch < 0x20) return unused_key(e, ch);
    put_char(e, ch, len);
    return key_use::used;
}

}  // namespace

uint16_t edit_line(int max_len, int col, int row, char* text, int flags) {
    escape_flag = false;
    line_edit e = start_edit(max_len, col, row, text, flags);
    for (;;) {
        show_field(e);
        int len = static_cast<int>(std::strlen(e.text));
        if (len > 0) e.touched = true;
        uint16_t key = get_key();
        uint8_t ch = static_cast<uint8_t>(key & 0xFF);
        if (flags & EDIT_UPPER) ch = upper(ch);

        key_use use = ending_key(e, key);
        if (use == key_use::not_mine) use = cursor_key(e, key, len);
        if (use == key_use::not_mine) use = editing_key(e, key, len);
        if (use == key_use::not_mine) {
            blank_before_first_key(e);
            use = typed_key(e, key, ch, len);
        }
        if (use == key_use::ends) return e.result;
    }
}

void show_insert(bool mode, int col, int row) {
    colour_index saved = screen.attr_class;
    set_attr(COLOUR_STATUS);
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
        platform::DiskFree free_space;  // no such letter: answered like an invalid drive
        int fault = 0;
        if (drive >= 0 && drive < 26) free_space = free_space_of(drive, fault);
        if (fault != 0) {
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
}

}  // namespace tal
