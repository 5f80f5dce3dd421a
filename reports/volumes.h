// The volume listing: one line per disk (name, free and total bytes, files,
// subdirectories, date indexed, bootable), optionally with the comment and
// category of the disk's own .ID entry.
//
// Contract:
// - VOLUMES_FULL asks the sort order and whether comments are wanted and
//   may go to any destination; VOLUMES_QUICK and VOLUMES_DUPLICATES ask
//   nothing, go to the screen and sort by the disk_order their caller set.
// - VOLUMES_DUPLICATES lists only the disks whose name another disk has.
// - The full listing keeps the disks' comment slots in an array of its own,
//   and clears prev_subset_valid as the listing always has.
#pragma once

namespace tal {

enum : int { VOLUMES_FULL = 0, VOLUMES_QUICK = 1, VOLUMES_DUPLICATES = 2 };

void list_volumes(int listing_mode);
// The page header and, with headers on, the column headings.
void volume_header(bool duplicate_check, int& lines, int& page, bool to_screen);
// The duplicate-name check a merge ends with: by name, mode 2.
void check_duplicate_volumes();

}  // namespace tal
