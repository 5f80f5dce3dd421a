// Disk selection: the file entries of every disk chosen by name pattern and
// by the date it was indexed, in catalogue order, in subset_index[0 ..
// subset_count). It shares the option list, the disk pattern and the date
// range of the file selection; it clears prev_subset_valid when it starts, so
// the file selection cannot build on its result.
#pragma once

#include <cstdint>

namespace tal {

// 0 when at least one file entry was taken; 1 when cancelled, on an error in
// the option list, or when no disk matched.
int select_disks();
bool disk_matches(uint32_t disk);

}  // namespace tal
