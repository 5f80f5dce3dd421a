// Disk labels: one label per selected disk, several side by side on label
// stock, laid out by the printer definition: the disk's name and space, its
// date and counts, the comments of the disk and its directories, its
// largest files as far as they fit, and the label id as the last line.
#pragma once

#include <string>
#include <vector>

namespace tal {

// A row of labels under construction: "label printable length" lines of
// the row's length, blank where nothing was written.
struct label_row {
    std::vector<std::string> lines;
    std::vector<size_t> ends;  // where each line's text ends
    int length = 0;            // characters a line may hold
    int used = 0;              // labels placed in the row
};

// Menu action 11.
void print_labels();

}  // namespace tal
