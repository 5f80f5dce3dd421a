// taljoin: merges two databases of either layout into a new one without
// loading them: the first input, then the second with its disk,
// subdirectory and file references renumbered, an optional common category
// per input for the files that have none, and a warning for every disk
// name both inputs use.
//
// Contract:
// - join_layout chooses the output's layout from the sums alone: standard
//   when disks, subdirectories and files each stay at most 16383, large
//   otherwise; sums the large layout cannot hold are COPY_TOO_LARGE.
// - join_copy writes the whole output: header, disks (the names into
//   `names` when it is not null, 11 characters each), subdirectories (the
//   second input's Root dropped; an input without any subdirectory record
//   is taken as Root alone, so no count or index underflows), files. Both
//   inputs' headers are already read.
// - taljoin_main is the program: prompts, questions, messages, exit status
//   (0 after "** Done **", 1 after every error or cancel).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/utility_io.h"

namespace tal {

struct join_input {
    block_reader* in = nullptr;
    db_header h;
    std::optional<std::string> category;  // the common category
    bool read_failed = false;             // set when this input ended early
};

int join_layout(const db_header& a, const db_header& b, db_layout& layout);
int join_copy(join_input& a, join_input& b, db_layout layout, block_writer& out, std::vector<char>* names);
// The names (11 characters each) that occur more than once, each once, in
// byte order.
std::vector<std::string> duplicate_names(const std::vector<char>& names);
int taljoin_main(int argc, char** argv);

}  // namespace tal
