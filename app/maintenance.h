// The commands that change the catalogue as a whole: renaming a disk,
// removing disks by name or by the label of the disk in the indexing
// drive, removing all disks, and removing the disks whose names repeat.
//
// Contract:
// - Names are typed up to 11 characters and compared blank padded.
// - The catalogue is consistent after every command; each removal clears
//   prev_subset_valid and sets unsaved_changes.
// - purge_dups keeps of every set of disks sharing a name the one indexed
//   last, then the one with most files, then the first in the table, and
//   removes the others in one pass over the tables.
#pragma once

namespace tal {

// upper: names are typed in upper case (else mixed case).
void rename_disk(bool upper);
void remove_disks();
void clear_database();
// The number of disks removed.
int purge_dups();

}  // namespace tal
