#include "reports/print_format.h"

#include <cstdio>

#include "config/settings.h"

namespace tal {

namespace {

constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

struct date_parts {
    unsigned year, month, day;
};

date_parts unpack(uint16_t date) { return {((date >> 9) + 80u) % 100u, (date >> 5) & 15u, date & 31u}; }

unsigned part(const date_parts& d, int i) {
    return date_order[i] == DATE_MONTH ? d.month : date_order[i] == DATE_DAY ? d.day : d.year;
}

}  // namespace

const char* month_name(unsigned month) { return month >= 1 && month <= 12 ? kMonthNames[month - 1] : "illegal month"; }

std::string disk_space_line(const disk_entry& d) {
    char out[64];
    std::snprintf(out, sizeof out, "%11.11s  %luK, %luK free", d.name, static_cast<unsigned long>(d.total_bytes / 1000),
                  static_cast<unsigned long>(d.free_bytes / 1000));
    return out;
}

std::string disk_date_line(const disk_entry& d) {
    date_parts p = unpack(d.date_indexed);
    char out[96];
    int n = settings.date_style == 3
                ? std::snprintf(out, sizeof out, "%2u-%.3s-%2u", p.day, month_name(p.month), p.year)
                : std::snprintf(out, sizeof out, "%u/%2u/%2u", part(p, 0), part(p, 1), part(p, 2));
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
    do {
        *--d = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    const int length = static_cast<int>(end - d);
    if (length < width) out.append(static_cast<size_t>(width - length), pad);
    out.append(d, static_cast<size_t>(length));
}

// Called for every entry of a listing: no formatting through printf.
void append_file_date(std::string& out, uint16_t date) {
    date_parts p = unpack(date);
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
            append_right(out, part(p, i), 2, ' ');
        }
    }
}

std::string file_date_column(uint16_t date) {
    std::string out;
    append_file_date(out, date);
    return out;
}

}  // namespace tal
