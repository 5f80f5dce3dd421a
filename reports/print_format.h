// What the reports share: the disk's space line and date-and-counts line
// (labels and covers), the columns a file listing shows and their texts. The
// numeric date styles follow date_order, which the reports set first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/catalogue.h"

namespace tal {

// "%11s  %luK, %luK free": the name, total and free bytes / 1000. Sizes are
// unsigned, so disks of 2 GB and more print as they are.
std::string disk_space_line(const disk_entry& d);
// The date indexed ("%2u-%.3s-%2u" for the style "01-Jan-87", else
// "%u/%2u/%2u" in the style's order), "  %u files" and, with
// subdirectories, ",  %u subdirs".
std::string disk_date_line(const disk_entry& d);
// A DOS date's parts (the year as two digits), and the i-th of them in
// the order the date style gives (date_order).
struct date_parts {
    unsigned year, month, day;
};
date_parts unpack_date(uint16_t date);
unsigned date_part(const date_parts& d, int i);
// A file's date column: "  %2u-%.3s-%2u" or "  %2u/%2u/%2u".
std::string file_date_column(uint16_t date);
void append_file_date(std::string& out, uint16_t date);
// A file's time column: "  %2u:%02u", with ":%02u" seconds when asked.
void append_file_time(std::string& out, uint16_t time, bool seconds);
// v right-aligned in `width` columns, padded with `pad` (%*lu, %0*lu).
void append_right(std::string& out, uint32_t v, int width, char pad);
const char* month_name(unsigned month);
// The entries as the listings read them: the entry, an .ID entry, the
// archive entry of a member (the entry itself otherwise; its subdirectory
// is the one a member shows), the disk's and a subdirectory's name (empty
// when out of range), two entries of the same name and extension.
const file_entry& entry_at(uint32_t index);
bool is_id(const file_entry& f);
uint32_t outer_entry(uint32_t index);
std::string_view disk_name(const file_entry& f);
std::string_view subdir_name(uint32_t subdir);
bool same_name(uint32_t a, uint32_t b);
// Text left-aligned in exactly `width` columns, cut when longer.
void append_column(std::string& out, std::string_view text, int width);
// The leading columns of an .ID entry in a listing, `leading` wide: the
// disk's or directory's name, after "Volume label" or "Subdirectory" where
// it fits or the name has a column of its own later in the line.
void append_id_label(std::string& out, const file_entry& f, int leading, bool volume_on, bool subdir_on);

// The columns a file listing shows, from the settings, read once a listing.
struct listing_columns {
    bool dup, size, date, time, seconds, volume, subdir, archive;
    bool comment_on[2];  // the first and second of comment and category
    bool comment_first;
    bool same_line;
    int leading;  // W: the width of the columns before the volume
};
// `volume_column` false leaves the disk's name out (the covers).
listing_columns read_listing_columns(bool volume_column);
// Sort keys whose groups get a blank line by default: extension, disk name,
// disk name as number, subdirectory, category.
constexpr bool blank_by_default(int key) { return key == 2 || key == 3 || key == 4 || key == 5 || key == 8; }

}  // namespace tal
