/*
 * Builds the text pieces that listings are put together from: dates, times, names and fixed-width
 * columns. The append_ functions add to a string the caller owns, so a line grows column by
 * column; the others return a value or a finished string. unpack_date splits the packed date and
 * date_part picks its parts through date_order, so that order must be set before a numeric date is
 * made. read_listing_columns turns the settings into a choice of columns and adds up the widths
 * the append_ functions produce, so a width changed in one has to change in the other.
 */
#include "reports/print_format.h"

#include <cstdio>
#include <cstring>

#include "config/settings.h"

namespace tal {

namespace {

constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

}  // namespace

// Bits 9 to 15 count years from 1980, bits 5 to 8 hold the month, bits 0 to 4 the day: 3631 gives
// 7 + 80 = 87, month 1, day 15. The remainder by 100 turns the year 2000 into 0 instead of 100.
date_parts unpack_date(uint16_t date) { return {((date >> 9) + 80u) % 100u, (date >> 5) & 15u, date & 31u}; }

unsigned date_part(const date_parts& d, int i) {
    return date_order[i] == DATE_MONTH ? d.month : date_order[i] == DATE_DAY ? d.day : d.year;
}

// Four bits can also hold 0 or 13 to 15, so the range is tested before the table is read. Where
// three letters are printed, such a month shows as "ill".
const char* month_name(unsigned month) { return month >= 1 && month <= 12 ? kMonthNames[month - 1] : "illegal month"; }

std::string disk_space_line(const disk_entry& d) {
    char out[64];
    std::snprintf(out, sizeof out, "%11.11s  %luK, %luK free", d.name, static_cast<unsigned long>(d.total_bytes / 1000),
                  static_cast<unsigned long>(d.free_bytes / 1000));
    return out;
}

std::string disk_date_line(const disk_entry& d) {
    date_parts p = unpack_date(d.date_indexed);
    char out[96];
    int n = settings.date_style == 3
                ? std::snprintf(out, sizeof out, "%2u-%.3s-%2u", p.day, month_name(p.month), p.year)
                : std::snprintf(out, sizeof out, "%u/%2u/%2u", date_part(p, 0), date_part(p, 1), date_part(p, 2));
    // Writing goes on over the terminator of the date, with the room reduced by the n characters
    // already there.
    n += std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "  %lu files",
                       static_cast<unsigned long>(d.file_count));
    if (d.subdir_count != 0)
        std::snprintf(out + n, sizeof out - static_cast<size_t>(n), ",  %lu subdirs",
                      static_cast<unsigned long>(d.subdir_count));
    return out;
}

void append_right(std::string& out, uint32_t v, int width, char pad) {
    char digits[12];
    char* end = digits + sizeof digits;
    char* d = end;
    // Digits are stored from the back of the buffer. Testing after the first pass gives 0 its one
    // digit; a 32-bit value has at most 10, so 12 places are enough.
    do {
        *--d = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    const int length = static_cast<int>(end - d);
    // A number wider than the column is written whole and pushes what follows to the right.
    if (length < width) out.append(static_cast<size_t>(width - length), pad);
    out.append(d, static_cast<size_t>(length));
}

// Called for every entry of a listing: no formatting through printf.
void append_file_date(std::string& out, uint16_t date) {
    date_parts p = unpack_date(date);
    out += "  ";
    if (settings.date_style == 3) {
        append_right(out, p.day, 2, ' ');
        out += '-';
        out.append(month_name(p.month), 3);
        out += '-';
        append_right(out, p.year, 2, ' ');
    } else {
        for (int i = 0; i < 3; ++i) {
            if (i > 0) out += '/';
            append_right(out, date_part(p, i), 2, ' ');
        }
    }
}

void append_file_time(std::string& out, uint16_t time, bool seconds) {
    out += "  ";
    append_right(out, time >> 11, 2, ' ');
    out += ':';
    append_right(out, (time >> 5) & 63u, 2, '0');
    if (seconds) {
        // Seconds are stored in steps of two: 28074 unpacks to 13, 45 and 10, shown as 13:45:20.
        out += ':';
        append_right(out, (time & 31u) * 2, 2, '0');
    }
}

std::string file_date_column(uint16_t date) {
    std::string out;
    append_file_date(out, date);
    return out;
}

const file_entry& entry_at(uint32_t index) { return catalogue.file_table[index]; }

bool is_id(const file_entry& f) { return !f.is_member() && f.name[0] == 0; }

// Climbs through the parents of members. A parent must have a smaller index than its member, so
// each step goes down and the loop ends even when the links form a ring.
uint32_t outer_entry(uint32_t index) {
    uint32_t at = index;
    while (entry_at(at).is_member() && entry_at(at).parent < at) at = entry_at(at).parent;
    return at;
}

std::string_view disk_name(const file_entry& f) {
    uint32_t d = f.disk_index();
    if (d >= catalogue.disk_table.size()) return {};
    const char* name = catalogue.disk_table[d].name;
    return std::string_view(name, strnlen(name, 11));
}

std::string_view subdir_name(uint32_t subdir) {
    if (subdir >= catalogue.subdir_names.size() || !catalogue.subdir_names[subdir]) return {};
    return *catalogue.subdir_names[subdir];
}

bool same_name(uint32_t a, uint32_t b) {
    const file_entry& x = entry_at(a);
    const file_entry& y = entry_at(b);
    return std::strncmp(x.name, y.name, sizeof x.name) == 0 && std::strncmp(x.ext, y.ext, sizeof x.ext) == 0;
}

void append_column(std::string& out, std::string_view text, int width) {
    if (width <= 0) return;
    size_t w = static_cast<size_t>(width);
    if (text.size() >= w) {
        out.append(text.substr(0, w));
    } else {
        out.append(text);
        out.append(w - text.size(), ' ');
    }
}

void append_id_label(std::string& out, const file_entry& f, int leading, bool volume_on, bool subdir_on) {
    int w = leading;
    bool disk_id = f.parent == 0;
    std::string_view name = disk_id ? disk_name(f) : subdir_name(f.parent);
    bool column_on = disk_id ? volume_on : subdir_on;
    // The label takes 12 columns and a blank one more. An 11-character disk name therefore needs
    // 24, and a directory name of 8 needs 21, since 8 + 12 must be less than w.
    bool label = disk_id ? (w > 23 || volume_on) : (static_cast<int>(name.size()) + 12 < w || subdir_on);
    if (label) {
        out += disk_id ? "Volume label" : "Subdirectory";
        w -= 12;
    }
    if (column_on) {
        append_column(out, "", w);
    } else {
        if (label) {
            out += ' ';
            w -= 1;
        }
        append_column(out, name, w);
    }
}

listing_columns read_listing_columns(bool volume_column) {
    listing_columns c{};
    c.dup = settings.show_dup_flag != 0;
    c.size = settings.show_size != 0;
    c.date = settings.show_date != 0;
    c.time = c.date && settings.show_time != 0;
    c.seconds = c.time && settings.show_seconds != 0;
    c.volume = volume_column && settings.show_volume != 0;
    c.subdir = settings.show_subdir != 0;
    c.archive = settings.show_archive != 0;
    c.comment_first = settings.comments_first != 0;
    c.comment_on[0] = (c.comment_first ? settings.show_comment : settings.show_category) != 0;
    c.comment_on[1] = (c.comment_first ? settings.show_category : settings.show_comment) != 0;
    c.same_line = settings.comment_same_line != 0;
    // The terms are the widths written elsewhere: a date is 11 wide with a month name and 10 in
    // numbers, a time 7, seconds 3. With all of them on, the sum is 42.
    c.leading = 12 + (c.dup ? 1 : 0) + (c.size ? 8 : 0) + (c.date ? (settings.date_style == 3 ? 11 : 10) : 0) +
                (c.time ? 7 : 0) + (c.seconds ? 3 : 0);
    return c;
}

}  // namespace tal
