/*
 * Carries a report from the choice of its destination to the closing of its stream, with page
 * breaks, field layout and export quoting in between. choose_output fills out_dest and, unless the
 * screen was picked, opens a stream and installs stream_sink as the report sink. Text then runs
 * through stream_sink and put_bytes into the buffer that flush_stream writes out, while
 * report_room and report_commit let a caller build bytes in that buffer directly. finish_output or
 * reset_output must follow, so that close_stream writes the remaining bytes and puts the earlier
 * sink back.
 */
#include "reports/output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/filenames.h"
#include "platform/platform.h"
#include "reports/print_format.h"

namespace tal {

OutDest out_dest;

namespace {

using platform::dos;

// Indexed by put_field's style, which is clamped to 0 .. 3 before use; style 0 adds nothing.
constexpr const char* kOpen[4] = {"", "(", "<", "["};
constexpr const char* kClose[4] = {"", ")", ">", "]"};

// The sink the console had before the report opened its stream.
report_sink console_sink = nullptr;

void flush_stream() {
    report_stream& s = out_dest.stream;
    if (s.used == 0) return;
    long put = s.printer ? dos().printer_write(s.handle, s.buffer.data(), s.used)
                         : dos().file_write(s.handle, s.buffer.data(), s.used);
    // A short write counts as a failure just like a negative result. The waiting bytes are dropped
    // either way, so a failed block is not written a second time.
    if (put != static_cast<long>(s.used)) s.error = true;
    s.used = 0;
}

// Needs a buffer of non-zero size: each pass copies what fits and flushes when the buffer is full,
// so text longer than the buffer goes out in several writes.
void put_bytes(const char* text, size_t n) {
    report_stream& s = out_dest.stream;
    while (n > 0) {
        if (s.used == s.buffer.size()) {
            flush_stream();
            // A stream that failed takes nothing more; the report stops at its next check.
            if (s.error) return;
        }
        size_t take = std::min(n, s.buffer.size() - s.used);
        std::memcpy(s.buffer.data() + s.used, text, take);
        s.used += take;
        text += take;
        n -= take;
    }
}

// DOS text output: each "\n" goes out as CR LF.
void stream_sink(const char* text, size_t n) {
    if (out_dest.stream.error) return;
    while (n > 0) {
        // "A\nB" becomes three pieces: "A", then CR LF, then "B". A newline at the very end leaves
        // n at 0 and ends the loop.
        const void* nl = std::memchr(text, '\n', n);
        size_t chunk = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : n;
        put_bytes(text, chunk);
        if (!nl) return;
        put_bytes("\r\n", 2);
        text += chunk + 1;
        n -= chunk + 1;
    }
}

}  // namespace

char* report_room(size_t n) {
    report_stream& s = out_dest.stream;
    if (!s.open || s.error) return nullptr;
    if (s.buffer.size() - s.used < n) {
        flush_stream();
        if (s.error) return nullptr;
        // Growing comes after the flush, when nothing is waiting, so the returned pointer is then
        // the start of the buffer. The pointer must be taken after the resize, which may move the
        // storage.
        if (s.buffer.size() < n) s.buffer.resize(n);
    }
    return s.buffer.data() + s.used;
}

void report_commit(size_t k) {
    report_stream& s = out_dest.stream;
    // The sum is capped at the buffer size, so used cannot pass the end even if k is larger than
    // the room that was asked for.
    s.used = std::min(s.buffer.size(), s.used + k);
}

namespace {

// Does nothing when no stream is open, so it can be called again at any point. The error flag is
// left standing after the close, because finish_output reads it afterwards.
void close_stream() {
    report_stream& s = out_dest.stream;
    if (!s.open) return;
    if (!s.error) flush_stream();
    s.used = 0;
    int rc = s.printer ? dos().printer_close(s.handle) : dos().file_close(s.handle);
    // A failing close is recorded like a failing write, since an error may first show up there.
    if (rc != 0) s.error = true;
    s.open = false;
    s.handle = -1;
    // The buffer is large; it is not kept between reports.
    std::vector<char>().swap(s.buffer);
    set_report_sink(console_sink);
    console_sink = nullptr;
}

// The answer to "Enter disk file name: ", checked; nothing for Esc.
std::optional<std::string> ask_file_name() {
    for (;;) {
        scr_puts("\nEnter disk file name: ", true);
        std::optional<std::string> typed = getname(60, false, "");
        if (!typed) {
            // Esc and an entry that yields no name both come back empty; escape_flag tells them
            // apart, and without Esc the question is asked again.
            if (escape_flag) return std::nullopt;
            continue;
        }
        char name[64] = {};
        std::snprintf(name, sizeof name, "%s", typed->c_str());
        // Any result but 0 from confirm_overwrite leads back to the file name question.
        if (confirm_overwrite(name) == 0) return std::string(name);
    }
}

void write_blanks(int n, bool to_screen) {
    if (n > 0) scr_skip(n, to_screen);
}

void write_newlines(int n, bool to_screen) {
    for (int i = 0; i < n; ++i) scr_newline(to_screen);
}

}  // namespace

int choose_output(bool screen_only, bool screen_size, bool allow_export) {
    OutDest& o = out_dest;
    // The close has to precede the reset: assigning a fresh OutDest would lose the open handle and
    // the waiting bytes, and leave stream_sink installed.
    close_stream();
    o = OutDest{};
    // Lines left for headers and records: paper of 66 lines with margins of 3 and 3 gives 60.
    o.page_lines = static_cast<int>(settings.paper_length) - settings.top_margin - settings.bottom_margin;
    o.margin = settings.left_margin;
    o.line_width = static_cast<int>(settings.paper_width) - o.margin;

    std::string name;
    // With screen_only no question is asked, and this value takes the first pass straight into the
    // screen branch.
    uint8_t key = 'S';
    for (;;) {
        if (!screen_only) {
            scr_puts(allow_export ? "Output to Printer, Screen, Disk or Export (P/S/D/E)? "
                                  : "Output to Printer, Screen or Disk (P/S/D)? ",
                     true);
            key = get_letter(0xFF);
        }
        o.headers = true;
        o.export_ = false;
        if (key == KEY_ESC) return 1;
        if (key == 'P') {
            name = "PRN";
            break;
        }
        if (key == 'S') {
            o.margin = 0;
            if (screen_size) {
                o.page_lines = screen.rows - 1;
                o.line_width = screen.cols - 1;
            }
            break;
        }
        if (key == 'D' || (key == 'E' && allow_export)) {
            if (key == 'E') {
                o.export_ = true;
                o.headers = false;
                o.margin = 0;
                o.page_lines = 63000;
                scr_puts("Enter character to use as field separator (comma, space, tab, etc): ", true);
                uint16_t sep = 0;
                do {
                    sep = get_key();
                } while ((sep & 0xFF) == 0);
                if (sep == KEY_ESC) return 1;
                o.separator = static_cast<char>(sep & 0xFF);
                scr_putc(o.separator, true);
                scr_newline(true);
                scr_puts("Put quotes around all strings? ", true);
                o.quote_all = ask_yes_no(0) == 1;
                o.quote = o.quote_all ? "\"" : "";
            }
            std::optional<std::string> typed = ask_file_name();
            if (!typed) return 1;
            name = *typed;
            if (key == 'D') {
                scr_puts("Do you want headers in disk file? (Y/N) ", true);
                o.headers = ask_yes_no(1) == 1;
                // With no margin configured there is nothing to leave out, so the question is
                // skipped.
                if (o.margin != 0) {
                    scr_puts("Do you want left margin allowance in disk file? (Y/N) ", true);
                    if (ask_yes_no(o.headers ? 1 : 0) == 0) o.margin = 0;
                }
            }
            break;
        }
    }
    o.dest = static_cast<char>(key);
    o.to_screen = key == 'S';
    if (o.to_screen) {
        abort_flag = false;
        return 0;
    }
    // Worked out again because the answers above may have set the margin to 0: paper 80 wide with
    // a margin of 8 gives 72 columns, and 80 once the margin is dropped.
    o.line_width = static_cast<int>(settings.paper_width) - o.margin;
    if (key != 'P' && check_drive(name.c_str()) != 0) return 1;
    int handle = key == 'P' ? dos().printer_open() : dos().file_open(name, platform::OpenMode::write);
    if (handle < 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Unable to open %s for output", name.c_str());
        show_msg(text, 0);
        return 1;
    }
    report_stream& s = o.stream;
    s.open = true;
    s.printer = key == 'P';
    s.handle = handle;
    s.error = s.error_told = false;
    s.buffer.assign(REPORT_BUFFER, 0);
    s.used = 0;
    // The present sink is saved before it is replaced, since close_stream restores it from here.
    // The buffer already has its size at this point, which put_bytes relies on.
    console_sink = current_report_sink();
    set_report_sink(stream_sink);
    abort_flag = false;
    return 0;
}

// On entry lines is the count used on the page just finished and page is the number to print. On
// return page is already the next number, which screen_pager takes into account.
void page_header(int& lines, int& page, const char* title, bool to_screen) {
    const OutDest& o = out_dest;
    if (to_screen) scr_clear(true);
    // Without headers there is no page break either, but the counters still move on for the
    // caller.
    if (!o.headers) {
        lines = 0;
        ++page;
        return;
    }
    if (!to_screen) {
        int n = 0;
        if (o.dest == 'P' && settings.pause_pages) {
            ready_printer();
            n = settings.top_margin;
        } else if (page == 1) {
            n = settings.top_margin;
        } else if (settings.use_form_feeds) {
            scr_putc('\f', false);
            n = settings.top_margin;
        } else {
            n = settings.paper_length - lines;
        }
        write_newlines(n, false);
    }

    path_parts parts = path_split(db_name.c_str());
    std::string text = parts.name + parts.ext;
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text += title ? title : "";
    unsigned month = today[1];
    const char* month_text = month_name(month);
    unsigned year = today[0] % 100u, day = today[2];
    char date[48];
    // Style 3 gives "  5-Mar-24"; the other styles place the three numbers by date_order, as in "
    // 3/ 5/24". The leading width of 3 keeps a blank between title and date, and one-digit values
    // are padded with a blank, not a zero.
    if (settings.date_style == 3) {
        std::snprintf(date, sizeof date, "%3u-%.3s-%2u", day, month_text, year);
    } else {
        unsigned parts3[3] = {};
        for (int i = 0; i < 3; ++i)
            parts3[i] = date_order[i] == DATE_MONTH ? month : date_order[i] == DATE_DAY ? day : year;
        std::snprintf(date, sizeof date, "%3u/%2u/%2u", parts3[0], parts3[1], parts3[2]);
    }
    text += date;
    write_blanks(o.margin, to_screen);
    scr_puts(text.c_str(), to_screen);
    // A title longer than the line pushes "page" on instead of going back.
    write_blanks(std::max(0, o.line_width - static_cast<int>(text.size()) - 8), to_screen);
    char number[16];
    std::snprintf(number, sizeof number, "page%4d", page);
    scr_puts(number, to_screen);
    scr_newline(to_screen);
    lines = 0;
    header_gap(lines, to_screen, true);
    ++page;
}

// The newline ending the header line itself is the caller's to write. The screen gets no blank
// lines, so lines rises by 1 there; in a stream with one configured blank line it rises by 2.
// After the title the margin is written too, ready for the next header line.
void header_gap(int& lines, bool to_screen, bool after_title) {
    ++lines;
    if (to_screen) return;
    int n = after_title ? settings.blank_between_headers : settings.blank_after_headers;
    write_newlines(n, false);
    lines += n;
    if (after_title) write_blanks(out_dest.margin, false);
}

// With 60 lines to a page and 58 used, a 3-line record is refused if the page already holds a
// record. On a page with only 3 header lines, a 70-line record is accepted with keep at 57,
// because refusing it would repeat on every new page.
bool record_fits(int& lines, int record_lines, int on_page, int& keep) {
    keep = record_lines;
    if (lines + record_lines <= out_dest.page_lines) {
        lines += record_lines;
        return true;
    }
    if (on_page > 0) return false;
    keep = std::max(1, out_dest.page_lines - lines);
    lines += keep;
    return true;
}

int screen_pager(int64_t& index, int& page, bool at_end, const std::vector<bool>& marks) {
    // page has already moved past the page on display, so a value below 3 means the first page is
    // showing and there is nothing to go back to.
    if (at_end && page < 3) {
        return_prompt();
        return 1;
    }
    // The keyboard swaps the keys themselves; only their names change here.
    const char* back = settings.invert_pgupdn ? "PgDn" : "PgUp";
    const char* forward = settings.invert_pgupdn ? "PgUp" : "PgDn";
    std::string prompt;
    if (at_end)
        prompt = std::string("---End: ") + back;
    else if (page < 3)
        prompt = std::string("---Top: ") + forward;
    else
        prompt = std::string("---") + back + "/" + forward;
    prompt += " or Q for menu---";
    set_attr(COLOUR_HIGHLIGHT);
    scr_puts(prompt.c_str(), true);
    set_attr(COLOUR_NORMAL);
    for (;;) {
        uint16_t key = get_key();
        if (key == KEY_ESC || key == 'Q' || key == 'q') return 1;
        if (key == KEY_HOME) {
            page = 1;
            // The index is left one before the wanted entry in each case, because the caller's
            // loop steps it forward: -1 resumes at entry 0.
            index = -1;
            return 0;
        }
        // Going back lowers page by 2, as it stands one ahead of the display. With marks at 0, 20
        // and 40, index 40 and page 3, the first search stops at 20 and the second at 0; index
        // becomes -1 and page 1 is shown again.
        if (key == KEY_PGUP && page >= 3) {
            page -= 2;
            // At the end index equals the count of entries, one past the last mark; the loop steps
            // down before it reads a mark.
            int64_t j = std::min<int64_t>(index, static_cast<int64_t>(marks.size()));
            // The first entry of the page on the screen, then that of the page before it.
            do {
                --j;
            } while (j > 0 && !marks[static_cast<size_t>(j)]);
            if (j > 0) {
                do {
                    --j;
                } while (j > 0 && !marks[static_cast<size_t>(j)]);
            }
            index = std::max<int64_t>(j, 0) - 1;
            return 0;
        }
        if (key == KEY_PGDN && !at_end) {
            index -= 1;
            return 0;
        }
    }
}

// The question goes to the console even while a stream is open. A refusal clears abort_flag so
// that the report can go on, and on the screen also wipes the prompt from the line where output
// continues.
bool ask_abort(int lines, bool to_screen) {
    if (!to_screen) scr_next_line();
    scr_puts("Abort printing (Y/N)? ", true);
    if (ask_yes_no(2) == 1) return true;
    abort_flag = false;
    if (to_screen) {
        scr_goto(0, lines, true);
        scr_clear_eol(true);
    }
    return false;
}

void start_record() {
    out_dest.record_text.clear();
    out_dest.line_start = 0;
    out_dest.line_len = 0;
    out_dest.line_mark = 0;
}

int put_field(const char* text, int style, bool enabled, bool same_line, bool fit, int width) {
    return put_field(text ? std::string_view(text) : std::string_view(), style, enabled, same_line, fit, width);
}

// Works out the columns the field takes, then shortens it or moves it to a continuation line if it
// would pass line_width, and finally appends it padded to exactly that size. An empty field that
// asks for its own line adds nothing.
int put_field(std::string_view text_view, int style, bool enabled, bool same_line, bool fit, int width) {
    OutDest& o = out_dest;
    std::string& rec = o.record_text;
    if (!enabled) return 0;
    // This setting turns wrapping on overflow into shortening; fields with same_line false still
    // start a line of their own.
    if (settings.truncate_lines) fit = true;
    style = std::clamp(style, 0, 3);
    const char* text = text_view.data();
    int text_len = static_cast<int>(std::min<size_t>(text_view.size(), 0x7fffffff));
    int field = 0;
    if (text_len == 0) {
        if (!same_line) return 0;
    } else {
        // Two leading blanks separate fields, and a delimiter pair takes two columns more: "ABC"
        // in style 1 needs 7, as "  (ABC)".
        field = text_len + 2 + (style != 0 ? 2 : 0);
    }
    // Delimiters count inside a fixed width: "ABC" in style 1 with width 4 gets 6 columns and
    // comes out as "  (ABC".
    if (width > 0) field = width + 2;

    int started = 0;
    auto shorten = [&](int excess) {
        if (excess <= 0) return;
        field -= excess;
        // Text shrinks along with the field so that the closing delimiter of a variable field
        // survives. Ten characters in style 1 take 14 columns; an excess of 4 leaves 10 columns
        // with 6 characters between the delimiters.
        text_len = std::max(0, text_len - excess);
    };
    auto continuation = [&]() {
        // Trailing blanks are removed no further than the start of the current line, so earlier
        // lines of the record stay as they are.
        fit = true;  // a field is never wrapped twice
        while (rec.size() > o.line_start && rec.back() == ' ') rec.pop_back();
        rec += '\n';
        o.line_start = rec.size();
        // The indent of 4 counts as used columns but the margin does not, matching line_width,
        // which already excludes it.
        o.line_len = 4;
        rec.append(static_cast<size_t>(o.margin + 4), ' ');
        ++started;
        shorten(o.line_len + field - o.line_width);
    };
    if (!same_line) {
        continuation();
    } else {
        // Picks up text that the caller appended to record_text directly since the last put_field;
        // without this such columns would be missing from the overflow test.
        o.line_len += static_cast<int>(rec.size() - o.line_mark);
        int excess = o.line_len + field - o.line_width;
        if (excess > 0) {
            if (fit)
                shorten(excess);
            else
                continuation();
        }
    }
    // Shortening can bring the field to 0 or below when the line is already full; then nothing is
    // appended.
    if (field > 0) {
        size_t begin = rec.size();
        rec += "  ";
        if (text_len > 0) {
            rec += kOpen[style];
            rec.append(text, static_cast<size_t>(text_len));
            rec += kClose[style];
        }
        // The field is cut at its width, so a cut text loses its closing delimiter.
        if (rec.size() - begin > static_cast<size_t>(field)) rec.resize(begin + static_cast<size_t>(field));
        rec.append(begin + static_cast<size_t>(field) - rec.size(), ' ');
        o.line_len += field;
    }
    o.line_mark = rec.size();
    return started;
}

// The separator comes first, so a field written here cannot open a record. The text a"b becomes
// ,"a""b" with a comma as separator. The worst case, all double quotes, takes 2 * size + 3 bytes,
// and no terminating zero is written.
char* put_export_text(char* out, std::string_view text) {
    const OutDest& o = out_dest;
    *out++ = o.separator;
    const size_t n = text.size();
    if (n > 0) {
        const char* t = text.data();
        const char* quote = static_cast<const char*>(std::memchr(t, '"', n));
        if (o.quote_all || quote || std::memchr(t, o.separator, n)) {
            *out++ = '"';
            // Copied in runs up to each double quote, which is doubled.
            while (quote) {
                // The run includes the quote found, so the single quote written after it makes the
                // pair.
                const size_t run = static_cast<size_t>(quote - t) + 1;
                std::memcpy(out, t, run);
                out += run;
                *out++ = '"';
                t += run;
                quote = static_cast<const char*>(std::memchr(t, '"', static_cast<size_t>(text.data() + n - t)));
            }
            const size_t rest = static_cast<size_t>(text.data() + n - t);
            std::memcpy(out, t, rest);
            out += rest;
            *out++ = '"';
        } else {
            copy_short(out, t, n);
            out += n;
        }
    } else if (o.quote_all) {
        *out++ = '"';
        *out++ = '"';
    }
    return out;
}

void export_text(const char* text, bool to_screen) {
    std::string_view view = text ? std::string_view(text) : std::string_view();
    std::string field(2 * view.size() + 3, 0);
    // The string is first made as large as the worst case and then cut to the length really
    // written.
    field.resize(static_cast<size_t>(put_export_text(field.data(), view) - field.data()));
    if (to_screen)
        scr_puts(field.c_str(), true);
    else
        report_write(field.data(), field.size());
}

void tell_output_error() {
    report_stream& s = out_dest.stream;
    if (s.error_told) return;
    // Marked before the message is shown; choose_output clears the mark when it opens a new
    // stream.
    s.error_told = true;
    show_msg("Output error (full disk?)", 0);
}

void finish_output(bool to_screen, bool completed) {
    OutDest& o = out_dest;
    if (!to_screen && o.stream.open) {
        // The form feed travels through the stream and so must be written before the close.
        if (completed && o.headers && !settings.pause_pages && settings.use_form_feeds) scr_putc('\f', false);
        close_stream();
        if (o.stream.error) tell_output_error();
    }
    // Covers a stream left open when to_screen is true; after the branch above it does nothing.
    close_stream();
    o.to_screen = true;
}

void reset_output() {
    close_stream();
    out_dest = OutDest{};
}

}  // namespace tal
