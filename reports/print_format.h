// Texts shared by the printed disk reports (labels and covers): the disk's
// space line, its date-and-counts line, and a file's date column. The
// numeric date styles follow date_order, which the reports set first.
#pragma once

#include <cstdint>
#include <string>

#include "core/catalogue.h"

namespace tal {

// "%11s  %luK, %luK free": the name, total and free bytes / 1000. Sizes are
// unsigned, so disks of 2 GB and more print as they are.
std::string disk_space_line(const disk_entry& d);
// The date indexed ("%2u-%.3s-%2u" for the style "01-Jan-87", else
// "%u/%2u/%2u" in the style's order), "  %u files" and, with
// subdirectories, ",  %u subdirs".
std::string disk_date_line(const disk_entry& d);
// A file's date column: "  %2u-%.3s-%2u" or "  %2u/%2u/%2u".
std::string file_date_column(uint16_t date);
void append_file_date(std::string& out, uint16_t date);
// v right-aligned in `width` columns, padded with `pad` (%*lu, %0*lu).
void append_right(std::string& out, uint32_t v, int width, char pad);
const char* month_name(unsigned month);

}  // namespace tal
