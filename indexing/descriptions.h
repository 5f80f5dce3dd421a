// Descriptions kept beside the files: a FILES.BBS list ("NAME.EXT  text",
// continuation lines indented, ';' comment lines and headers skipped) and a
// 4DOS DESCRIPT.ION ("name text", long names in double quotes). When the
// settings ask for them, they become the comments of the files of their
// directory that have none, tidied and cut like an archive comment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tal {

struct description {
    std::string name;  // upper-cased ASCII letters
    std::string text;  // as in the file, continuation lines joined by a blank
};

std::vector<description> parse_files_bbs(std::string_view data);
std::vector<description> parse_descript_ion(std::string_view data);

// The files indexed from first_file on (this disk, on drive letter) that
// have no comment get the descriptions of their directory's DESCRIPT.ION
// and FILES.BBS, as the settings say. Disk faults while reading those
// files lose only the descriptions.
void apply_descriptions(uint32_t first_file, char letter);

}  // namespace tal
