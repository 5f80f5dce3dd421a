// The file viewer of the comment editor: pages through a catalogued file on
// the disk in the first indexing drive, as text, in the rows below the
// editor's display (14 .. rows - 2, the prompt on the last row).
//
// Contract:
// - The disk is checked by its volume label (a disk without one is taken on
//   trust); archive members are refused. Every refusal is told on the
//   bottom line without a beep and waits for a key.
// - Every byte of the file is shown: a line wider than the screen goes on
//   in the next screen line, a last line without a line end is shown.
//   Control characters and runs of blanks are tidied as in archive
//   comments.
// - Returns when the user presses F10 or the file cannot be shown; the
//   caller redraws what the viewer covered (rows 14 on).
#pragma once

#include <cstdint>
#include <string>

namespace tal {

void view_file(uint32_t index);

// The path of a file entry on the drive of root (A:\): the subdirectory's
// name and the 8.3 name ("A:\UTIL\README.TXT"; a name without extension
// has no dot).
std::string entry_path(uint32_t index, const char* root);

}  // namespace tal
