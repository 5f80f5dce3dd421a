// The directory scanner: turns the directory tree of a drive into catalogue
// rows, or prints it as a listing without recording anything.
//
// Contract:
// - The indexing run prepares the context: the disk being indexed is
//   catalogue.disk_total (its disk_entry is committed after the scan), the
//   current subdirectory is current_subdir, stop_flag, abort_flag and
//   crit_error are clear. The scanner never creates or commits a disk_entry.
// - Rows of one directory walk: the files of the starting directory in the
//   order the platform returns them (each archive followed by its members),
//   then each subdirectory in depth-first pre-order as subdir_entry, .ID
//   entry (when made), files, subdirectories.
// - After a fault the walk ends at the next entry it reads; crit_error then
//   holds the fault and the caller reports it. A limit or out of memory
//   leaves stop_flag set; the rows made so far stay.
// - A subdirectory whose path (without the drive) is longer than the
//   catalogue keeps is reported once as too deep, with its path, and is
//   neither recorded nor entered; the walk goes on with the next one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/database.h"

namespace tal {

// FILEDIRX modes.
enum : int { FILE_PASS = 0, LABEL_MODE = 8, SUBDIR_PASS = 16 };

// Longest subdirectory path the catalogue keeps, without the drive
// ("\A\B"): what the database file holds.
constexpr size_t kMaxDirPath = DB_LINE_MAX;

// Subdirectory index under which found files are recorded.
extern uint32_t current_subdir;
// Listing line counter: lines printed since the last "--More--" pause.
extern int list_lines;

// Reads one directory. search_spec is drive, path and pattern (A:\UTIL\*.*).
// - FILE_PASS: a 2-byte marker, first byte 'F' when a file was accepted;
// - SUBDIR_PASS: the accepted subdirectory names, each ended by a NUL, the
//   list ended by an empty name;
// - LABEL_MODE: the volume label, 11 characters blank padded; nothing when
//   the disk has none, on a fault or in list mode (the label is printed).
// Nothing (for the two passes) also when memory ran out; "Out of memory in
// FILEDIRX" has then been shown.
std::optional<std::string> FILEDIRX(const char* search_spec, int mode, bool list);

// Walks the tree at path (a directory path ending in a backslash, A:\ or
// A:\UTIL\) depth first. list: print, record nothing. dirs_only: skip the
// file pass, recording only subdirectories and their .ID entries.
void talifl(const char* path, bool list, bool dirs_only);

// Writes the .ID entry of current_subdir into the work slot, uncounted.
void make_id_entry();

// Counts one listing line, pausing with "--More--" at a full screen.
void count_list_line();

void reset_scanner();  // initial state (tests)

}  // namespace tal
