// The indexing run: reads disks into the catalogue one after another from
// one or two alternating drives, and the list-directory command.
//
// Contract:
// - diskadd(DISKADD_INDEX) records each disk: a disk_entry, its
//   subdirectories, files, archive members and (with "Make .ID entries")
//   .ID entries, appended at the end of the tables. An older disk of the
//   same 11-character name is replaced after its comments and categories
//   have been carried over to the corresponding new entries.
// - diskadd(DISKADD_DUMMY) records disks without their files (bootable '?',
//   file count 1); with "DummY entries include subdir tree" also their
//   subdirectories.
// - diskadd(DISKADD_LIST) lists one whole disk and records nothing.
// - A disk fault before the disk_entry exists, or in a listing, is reported
//   and ends the run with the catalogue unchanged; a fault during the scan
//   commits what was read as "Sick Disk  " and ends the run, leaving any
//   older entry of the volume untouched.
// - Returns 0 when the run ended normally (the user declined the next disk,
//   or one listing was done), 1 when it ended on a failure or a refusal.
#pragma once

#include <cstdint>

namespace tal {

enum : int { DISKADD_INDEX = 0, DISKADD_DUMMY = 1, DISKADD_LIST = 2 };

int diskadd(int mode);

// "^D list directory": all files of the first indexing drive through a
// list-all run, or the files of one directory matching a typed spec.
void list_directory();

// The comment editor in its auto-comment mode, run on the entries of each
// disk just indexed when "Auto-Comment" is on. It receives the entries in
// subset_index[0 .. count) and mode 1. Null (the default): the step is
// skipped.
extern int (*addcom_hook)(int mode, uint32_t count);

// The comments and categories of disk `older` given to the entries
// [first_new, file_total) that correspond to its entries: the same name and
// extension in the same directory (members: in an archive of the same name).
// What the indexing run does when a re-indexed disk replaces an older one;
// false when memory ran out.
bool carry_over(int older, uint32_t first_new);

}  // namespace tal
