#include "reports/listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "reports/output.h"
#include "reports/print_format.h"

namespace tal {

// One flag per position in the subset, true where a page has started. list_subset sets the flags
// as pages fill up and hands them to screen_pager.
std::vector<bool> page_marks;

namespace {

// Records between two looks at the keyboard when the report goes to a file
// or the printer; the screen looks after every record.
constexpr uint32_t kPollStride = 64;

// Shared result of format_name: both layouts need at most 12 characters and the NUL. The next call
// overwrites it, so a caller that keeps a name must copy it.
char name_buffer[16];

std::string_view comment_text(const file_entry& f, bool first, const listing_columns& c) {
    const text_ref& t = (first == c.comment_first) ? f.comment : f.category;
    return t.view();
}

// The record of a listing line in out_dest.record_text; its line count.
int listing_record(uint32_t index, int64_t previous, const listing_columns& c) {
    start_record();
    std::string& rec = out_dest.record_text;
    const file_entry& f = entry_at(index);
    if (is_id(f)) {
        append_id_label(rec, f, c.leading, c.volume, c.subdir);
    } else {
        std::string_view formatted = format_name(f.name, f.ext, settings.name_style);
        rec += formatted;
        if (formatted.size() < 12) rec.append(12 - formatted.size(), ' ');
        if (c.dup) rec += previous >= 0 && same_name(static_cast<uint32_t>(previous), index) ? '*' : ' ';
        if (c.size) append_right(rec, f.size, 8, ' ');
        if (c.date) append_file_date(rec, f.date);
        if (c.time) append_file_time(rec, f.time, c.seconds);
    }
    if (c.volume) {
        rec += "  ";
        append_column(rec, disk_name(f), std::max<int>(11, static_cast<int>(disk_name(f).size())));
    }
    int lines = 1;
    const file_entry& outer = entry_at(outer_entry(index));
    lines += put_field(subdir_name(outer.parent), 0, c.subdir, true, false, settings.width_subdir);
    std::string archive;
    if (f.is_member() && f.parent < catalogue.file_table.size()) {
        const file_entry& a = entry_at(f.parent);
        archive = format_name(a.name, a.ext, 1);
    }
    lines += put_field(archive, settings.archive_delim, c.archive, true, false, settings.width_archive);
    lines += put_field(comment_text(f, true, c), settings.comment_delim, c.comment_on[0], c.same_line, false,
                       settings.width_comment);
    lines += put_field(comment_text(f, false, c), 0, c.comment_on[1], c.same_line, false, 0);
    return lines;
}

// Writes an export record at a fixed place: the bound of a record is known
// before it is built, so the fields go in without any length checks.
struct record_writer {
    char* p;
    void put(char c) { *p++ = c; }
    // Most pieces are a few bytes: word moves, not a call.
    void put(const char* s, size_t n) {
        copy_short(p, s, n);
        p += n;
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    void put_fixed(const char* s, size_t max) {
        size_t n = 0;
        while (n < max && s[n] != 0) ++n;
        put(s, n);
    }
    // Written in place from the last digit, two digits a step: the numbers
    // are most of the work of a record.
    void put_uint(uint32_t v) {
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        const int digits = v < 10           ? 1
                           : v < 100        ? 2
                           : v < 1000       ? 3
                           : v < 10000      ? 4
                           : v < 100000     ? 5
                           : v < 1000000    ? 6
                           : v < 10000000   ? 7
                           : v < 100000000  ? 8
                           : v < 1000000000 ? 9
                                            : 10;
        char* d = p + digits;
        p = d;
        while (v >= 100) {
            const uint32_t pair = v % 100;
            v /= 100;
            d -= 2;
            d[0] = kPairs[2 * pair];
            d[1] = kPairs[2 * pair + 1];
        }
        if (v >= 10) {
            d[-2] = kPairs[2 * v];
            d[-1] = kPairs[2 * v + 1];
        } else {
            d[-1] = static_cast<char>('0' + v);
        }
    }
};

// The export record, comment and category included, with its CR LF, built
// in place in the stream's buffer; its length, 0 when the stream has failed.
size_t export_record(uint32_t index, int64_t previous, const listing_columns& c) {
    const char sep = out_dest.separator;
    const std::string_view q = out_dest.quote;
    const file_entry& f = entry_at(index);
    const std::string_view subdir = c.subdir ? subdir_name(entry_at(outer_entry(index)).parent) : std::string_view();
    const std::string_view first = c.comment_on[0] ? comment_text(f, true, c) : std::string_view();
    const std::string_view second = c.comment_on[1] ? comment_text(f, false, c) : std::string_view();
    // Fixed fields take less than 160 bytes; the texts at most twice their length.
    const size_t bound = 160 + subdir.size() + 2 * (first.size() + second.size()) + 8;
    // Twice the bound: a line end inside a text grows by a byte.
    char* const start = report_room(2 * bound + 2);
    if (!start) return 0;
    record_writer w{start};
    const bool id = is_id(f);
    if (id) {
        w.put(q);
        w.put(q);
        w.put(sep);
        w.put(q);
        w.put(".ID", 3);
        w.put(q);
        if (c.dup) w.put(sep);
        if (c.size) w.put(sep);
        if (c.date) w.put(sep), w.put(sep), w.put(sep);
        if (c.time) w.put(sep), w.put(sep);
        if (c.seconds) w.put(sep);
    } else {
        w.put(q);
        w.put_fixed(f.name, sizeof f.name - 1);
        w.put(q);
        w.put(sep);
        w.put(q);
        w.put_fixed(f.ext, sizeof f.ext - 1);
        w.put(q);
        if (c.dup) {
            w.put(sep);
            w.put(previous >= 0 && same_name(static_cast<uint32_t>(previous), index) ? '*' : ' ');
        }
        if (c.size) {
            w.put(sep);
            w.put_uint(f.size);
        }
        if (c.date) {
            date_parts d = unpack_date(f.date);
            for (int i = 0; i < 3; ++i) {
                w.put(sep);
                w.put_uint(date_part(d, i));
            }
        }
        if (c.time) {
            w.put(sep);
            w.put_uint(f.time >> 11);
            w.put(sep);
            w.put_uint((f.time >> 5) & 63u);
            if (c.seconds) {
                w.put(sep);
                w.put_uint((f.time & 31u) * 2);
            }
        }
    }
    if (c.volume) {
        w.put(sep);
        w.put('"');
        std::string_view name = disk_name(f);
        w.put(name);
        for (size_t i = name.size(); i < 11; ++i) w.put(' ');
        w.put('"');
    }
    if (c.subdir) {
        w.put(sep);
        w.put(q);
        w.put(subdir);
        w.put(q);
    }
    if (c.archive) {
        w.put(sep);
        if (f.is_member() && f.parent < catalogue.file_table.size()) {
            const file_entry& a = entry_at(f.parent);
            w.put(q);
            w.put_fixed(a.name, sizeof a.name - 1);
            w.put('.');
            w.put_fixed(a.ext, sizeof a.ext - 1);
            w.put(q);
        } else if (out_dest.quote_all) {
            w.put('"');
            w.put('"');
        }
    }
    while (w.p > start && w.p[-1] == ' ') --w.p;
    if (c.comment_on[0]) w.p = put_export_text(w.p, first);
    if (c.comment_on[1]) w.p = put_export_text(w.p, second);
    size_t length = static_cast<size_t>(w.p - start);
    // A line end inside a stored text goes out as CR LF as well, as the
    // stream writes every other one.
    size_t breaks = 0;
    for (const char* at = start;
         (at = static_cast<const char*>(std::memchr(at, '\n', length - static_cast<size_t>(at - start)))); ++at)
        ++breaks;
    if (breaks > 0) {
        char* to = start + length + breaks;
        for (char* from = start + length; from > start;) {
            *--to = *--from;
            if (*from == '\n') *--to = '\r';
        }
        length += breaks;
    }
    start[length++] = '\r';
    start[length++] = '\n';
    return length;
}

void column_headings(int& lines, const listing_columns& c, bool to_screen) {
    std::string h = "  File name ";
    if (c.dup) h += ' ';
    if (c.size) h += "    Size";
    if (c.time)
        h += c.seconds ? "     Last updated   " : "    Last updated ";
    else if (c.date)
        h += "   Updated";
    if (c.date && settings.date_style == 3) h += ' ';
    if (c.volume) h += "  Disk volume";
    if (c.subdir) h += " Subdirectory";
    scr_puts(h.c_str(), to_screen);
    scr_newline(to_screen);
    header_gap(lines, to_screen, false);
}

void new_page(int& lines, int& page, const char* title, const listing_columns& c, bool to_screen) {
    page_header(lines, page, title, to_screen);
    if (out_dest.headers) column_headings(lines, c, to_screen);
}

// Writes the listing record: the margin, its first `keep` lines without
// trailing blanks, the line end.
void print_record(int keep, bool to_screen) {
    std::string& rec = out_dest.record_text;
    // A keep of 0 writes the whole record. Otherwise the text is cut at the keep-th line break:
    // with keep 2, "a\nb\nc" becomes "a\nb". A record with fewer breaks stays as it is.
    if (keep > 0) {
        size_t at = 0;
        for (int n = 0; n < keep && at != std::string::npos; ++n) {
            at = rec.find('\n', at);
            if (at != std::string::npos && n + 1 < keep) ++at;
        }
        if (at != std::string::npos) rec.resize(at);
    }
    while (!rec.empty() && rec.back() == ' ') rec.pop_back();
    if (out_dest.margin > 0) scr_skip(out_dest.margin, to_screen);
    scr_puts(rec.c_str(), to_screen);
    scr_newline(to_screen);
}

// How many blank lines separate the groups of the first sort key.
int group_blank_lines(int listing_mode, int first_key) {
    int blanks = blank_by_default(first_key) ? 1 : 0;
    if (out_dest.export_) return 0;
    // The user is asked only for a sorted listing of modes 0 to 3 that does not go to the screen;
    // other listings take the default for the key.
    if (out_dest.to_screen || listing_mode > 3 || first_key == 0) return blanks;
    scr_puts("How many blank lines do you want when first sort key changes? ", true);
    int shown = scr_long(blanks, 0, true);
    // Steps back over the default just shown, so the answer is typed on top of it.
    scr_skip(-shown, true);
    int32_t answer = get_number(blanks, 2);
    scr_newline(true);
    return std::clamp<int32_t>(answer, 0, 99);
}

}  // namespace

const char* listing_title(int listing_mode) {
    switch (listing_mode) {
    case 0:
    case 1:
    case 2:
    case 3: return " File Listing";
    case 5: return " Duplicate File Listing";
    case 6: return " Unique File Listing";
    default: return "";
    }
}

// Style 1 gives README.TXT; any other style gives fixed columns, README padded to 9 characters and
// then TXT. The result is valid until the next call.
const char* format_name(const char* name, const char* ext, int style) {
    if (style == 1)
        std::snprintf(name_buffer, sizeof name_buffer, "%.8s.%.3s", name, ext);
    else
        std::snprintf(name_buffer, sizeof name_buffer, "%-9.8s%-3.3s", name, ext);
    return name_buffer;
}

int list_subset(int listing_mode, const char* title, uint32_t count, int first_key, first_key_test key_changed) {
    count = static_cast<uint32_t>(std::min<size_t>(count, subset_index.size()));
    if (count == 0) return 1;
    if (!title) title = listing_title(listing_mode);
    if (choose_output(listing_mode <= 2, true, true) != 0) return 1;
    set_date_order();
    const bool to_screen = out_dest.to_screen;
    const bool exporting = out_dest.export_;
    if (!key_changed) first_key = 0;
    const int blanks = group_blank_lines(listing_mode, first_key);
    const listing_columns c = read_listing_columns(true);

    page_marks.assign(count, false);
    page_marks[0] = true;
    int lines = 0, page = 1;
    new_page(lines, page, title, c, to_screen);
    if (out_dest.stream.error) {
        tell_output_error();
        finish_output(to_screen, false);
        return 0;
    }

    bool completed = false;
    int on_page = 0;  // records on the current page
    uint32_t polls = 0;
    int64_t i = 0;
    for (;;) {
        if (i >= static_cast<int64_t>(count)) {
            if (!to_screen) {
                completed = true;
                break;
            }
            int64_t at = count;
            if (screen_pager(at, page, true, page_marks) != 0) break;
            i = at + 1;
            new_page(lines, page, title, c, to_screen);
            on_page = 0;
            continue;
        }
        if (abort_flag && ask_abort(lines, to_screen)) break;
        const uint32_t index = subset_index[static_cast<size_t>(i)];
        const int64_t previous = i > 0 ? static_cast<int64_t>(subset_index[static_cast<size_t>(i - 1)]) : -1;
        // No group gap at the top of a page.
        if (blanks > 0 && first_key != 0 && on_page > 0 && key_changed(previous, index)) {
            for (int b = 0; b < blanks && lines < out_dest.page_lines; ++b) {
                scr_newline(to_screen);
                ++lines;
            }
        }
        int record_lines = 1;
        size_t export_length = 0;
        if (exporting)
            export_length = export_record(index, previous, c);
        else
            record_lines = listing_record(index, previous, c);
        int keep = 0;
        if (!record_fits(lines, record_lines, on_page, keep)) {
            page_marks[static_cast<size_t>(i)] = true;
            if (to_screen) {
                int64_t at = i;
                if (screen_pager(at, page, false, page_marks) != 0) break;
                i = at + 1;
            }
            new_page(lines, page, title, c, to_screen);
            on_page = 0;
            continue;
        }
        if (exporting)
            report_commit(export_length);
        else
            print_record(keep < record_lines ? keep : 0, to_screen);
        ++on_page;
        ++i;
        if (to_screen || polls++ % kPollStride == 0) poll_keys();
        if (out_dest.stream.error) {
            tell_output_error();
            break;
        }
    }
    finish_output(to_screen, completed);
    return 0;
}

void reset_listing() { page_marks.clear(); }

}  // namespace tal
