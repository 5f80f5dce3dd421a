// The duplicate, unique and not-backed-up analyses: each narrows the subset
// that a selection left, in the preset order of its sort keys.
//
// Contract:
// - An entry is a duplicate when another entry of the subset has the same
//   name and extension (byte for byte) and, as asked, the same size and the
//   same date and time; every other entry is unique. Only the set of
//   entries kept depends on this, never on where they stand in the order.
// - The subset is left sorted by the preset keys (sort_keys and key_count
//   hold them): duplicates and unique by name, extension, date and time,
//   size, disk name, subdirectory; not backed up by name, extension, the
//   analysed disk first, date and time newest first.
// - An entry of the analysed disk is backed up when the newest entry of the
//   same name and extension on any other disk of the subset is at least as
//   new (date, then time).
// - A dropped slot holds catalogue.file_total until drop_marked closes up.
#pragma once

#include <cstdint>

namespace tal {

// The sort of the analyses with the preset keys already in sort_keys: the
// same order sort_subset gives them (equal entries in table order).
void sort_preset();

// Marks the entries of the sorted subset that the listing mode drops (5
// keeps duplicates, 6 keeps unique), by the equality described above.
void mark_duplicates(int listing_mode, bool match_date, bool match_size);
// Marks the entries of the sorted subset that are not on `disk`, have an
// empty name, or have a copy elsewhere that is as new.
void mark_backed_up(uint32_t disk);

// Asks whether date and time and whether size must match, presets the keys,
// sorts and keeps the duplicates (mode 5) or the unique entries (mode 6).
// 0 when entries are left, 1 when none are or a question was left with Esc.
int find_duplicates(int listing_mode);
// Asks for the disk to check, selects files and keeps its entries that have
// no copy as new elsewhere. 1 when the command is to stop (no name, unknown
// disk, selection refused, nothing left), 0 otherwise.
int find_unbacked();
// Closes up the marked slots, tells the count " of these match
// dup/unique/backedup criteria" and, when it is 0, waits with the return
// prompt. Returns the count.
uint32_t drop_marked();

// "MulTi-column dup/unique/no backup": asks D, U or B and runs the listing
// with mode 5, 6 or 4; any other key returns. The listing's result, or 1.
int choose_dub(int (*listing)(int listing_mode));

}  // namespace tal
