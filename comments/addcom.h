// The comment editor: steps through the entries of the subset one at a
// time, forwards or backwards, and gives each a comment and a category,
// typed, copied from the last one saved (the copy buffer) or deleted. .ID
// entries are file entries too, so disks and directories get theirs here.
//
// Contract:
// - addcom(ADDCOM_MENU) asks for a selection and a sort first;
//   addcom(ADDCOM_AUTO, count) works on subset_index[0 .. count) as given
//   (the indexing run's new entries).
// - A saved text takes effect in the catalogue at once and sets
//   unsaved_changes; it is stored before the old one is released, so a
//   store that runs out of memory leaves the old text ("Out of memory in
//   addcom" ends the editor). Texts are at most 64 characters.
// - Returns 0 when the editor ran, 1 when there were no disks or the
//   selection was cancelled.
#pragma once

#include <cstdint>

namespace tal {

enum : int { ADDCOM_MENU = 0, ADDCOM_AUTO = 1 };

int addcom(int mode, uint32_t count = 0);

// Help shown below the editor: function keys (0) or the macro list (1);
// kept from one use of the editor to the next.
extern int addcom_help_mode;

void reset_addcom();  // initial state (tests)

}  // namespace tal
