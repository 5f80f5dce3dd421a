// talcut: splits one database into two by the disks the user marks on a
// full-screen grid: marked disks go to the second output, the others to
// the first, every record renumbered so each output stands on its own.
//
// Contract:
// - cut_input reads the header's disk records into `disks` (only they are
//   held in memory); cut_copy then streams the subdirectory and file
//   records to the two outputs by `dest` (0 first, 1 second), writes both
//   headers and patches their counts. Indices that would run below 0 or a
//   record naming a disk that does not exist are COPY_READ_ERROR.
// - mark_disks runs the marking screen on `disks` and `dest`: 1 for "W"
//   (write), 0 for "A" (abort).
// - talcut_main is the program; no output file exists until "W", and both
//   take their names only when both are complete. Exit status 0 after
//   "** Done **", 1 after every error, cancel or abort.
#pragma once

#include <cstdint>
#include <vector>

#include "files/utility_io.h"

namespace tal {

struct cut_disk {
    uint8_t raw[28];  // the record as read
    db_disk d;
};

int cut_input(block_reader& in, const db_header& h, std::vector<cut_disk>& disks);
int cut_copy(block_reader& in, const db_header& h, const std::vector<cut_disk>& disks, const std::vector<uint8_t>& dest,
             block_writer* out[2]);
// The display order of the grid by sort order 0..3.
void sort_disks(const std::vector<cut_disk>& disks, int order, std::vector<uint32_t>& display);
int mark_disks(const std::vector<cut_disk>& disks, std::vector<uint8_t>& dest);
int talcut_main(int argc, char** argv);

}  // namespace tal
