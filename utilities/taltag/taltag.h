// taltag: copies a database and adds the .ID entries a catalogue built
// without them lacks, one before the first file of each disk's root and of
// each subdirectory, so disks and directories can carry comments.
//
// Contract:
// - taltag_copy streams the header, the disk, subdirectory and file records
//   of `in` (its header already read into `h`) to `out` in the input's
//   layout, version 5.12, and patches the file count when .ID records were
//   added. It holds no table: memory does not grow with the input.
// - A first record of a disk's group named DUMMY_EN.TRY becomes that disk's
//   root .ID entry; an empty-named record where a .ID record would go
//   suppresses it, so a second run adds nothing.
// - A count or a raised member parent that the layout cannot hold is
//   COPY_TOO_LARGE, never a wrapped number.
// - taltag_main is the program: prompts, messages, exit status (0 after
//   "** Done **", 1 after every error or cancel).
#pragma once

#include <cstdint>

#include "files/utility_io.h"

namespace tal {

int taltag_copy(block_reader& in, const db_header& h, block_writer& out, uint32_t& added);
int taltag_main(int argc, char** argv);

}  // namespace tal
