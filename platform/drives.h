// The drive layer behind the backends: the drive map, DOS path resolution,
// the open files, and the drives themselves behind one interface (drive.h):
// host directories (drive_host.h), FAT images (drive_image.h), ISO 9660
// images and disk changers that may mix both (drive_iso.h). Both the host and the fake backend forward their disk and
// file calls here; the fake adds injected faults in front.
//
// Every call that touches a drive reports a disk fault through `crit`: it is
// set to the DOS critical-error code (0x00 write protect, 0x02 drive not
// ready, 0x08 sector not found, 0x0B read fault ...; crit_codes.h) and the
// call's DOS result is then meaningless; the backend passes the code to the
// critical-error handler and fails the call. `crit` is CRIT_NONE (-1) when
// there was none.
//
// Drives. Letters A..Z are numbered 0..25 in every call that takes a drive
// number (disk_free, label_*, next_disk). An unmapped C: is the host root
// with the host working directory as its current directory; every other
// unmapped letter does not exist. The current drive is always C:; mapped
// drives sit at their root. A mapped C: replaces the host root, and its
// current directory is its root.
//
// Paths. "L:" or none (the current drive), "\" or "/", any case. "." and
// ".." components are applied to the text before anything is looked up and
// never climb above the drive's root. What a component names is the
// drive's: on a host directory a host name or its 8.3 name, without regard
// to case, and a last component that names nothing is a new file's name as
// written (drive_host.h); on an image an 8.3 name (drive_image.h).
//
// find_first(pattern, mask) / find_next. The pattern path is a directory and a pattern
// ("A:\UTIL\*.*"); the pattern is matched DOS-fashion against the 11-byte
// blank-padded 8.3 name (see short_names.h: "*" fills its field with "?",
// "?" also matches the padding, "*" alone matches names without extension).
// The mask: read-only and archive entries always match; hidden, system and
// directory entries only when their bits are in the mask; with 0x08 in the
// mask it is the label search, which returns only the volume label (in the
// root; the label MYDISKLABEL shows as "MYDISKLA.BEL") and nothing else. "." and ".." are returned first
// for every directory but the root of a drive, as FAT stores them. The
// directory scanner skips names that begin with ".", so it sees neither.
// Which entries a directory has, in what order, with what names, attributes,
// dates and sizes, is the drive's: drive_host.h, drive_image.h.
// The whole directory is read at find_first; a fault met in its middle is
// reported by the find_next after the last entry read before it.
// Host directories keep what a scan reads twice and read a scan's next
// folders ahead of it (drive_host.h), so an entry made or changed by another
// program up to a second before a listing may be missing from it or shown
// as it was; path lookups always see it.
//
// Results. 0, or a DOS error: DOSERR_NO_MORE_FILES when nothing (more)
// matches, also for an empty pattern or a directory that leads back into its
// own ancestors on a damaged image (read as empty, so no walk goes round);
// DOSERR_PATH_NOT_FOUND for a directory that does not exist;
// DOSERR_INVALID_DRIVE for a letter that does not exist (find and label
// calls; file calls answer DOSERR_PATH_NOT_FOUND, as DOS does);
// DOSERR_ACCESS_DENIED for permissions, directories opened as files,
// special files and any write on an image but its label;
// DOSERR_FAIL_ON_INT24 with `crit` set on a disk fault. The int calls return
// 0 or a DOS error; file_open returns a handle (5 and up) or minus a DOS
// error; file_read/file_write return a count or minus a DOS error;
// file_seek returns the new position or -1 for a position before the start;
// file_rename across drives returns 17 (not same device).
// Critical-error codes: 0x00 write protect (EROFS, or an image that cannot be
// opened for writing); 0x02 drive not ready (the mapped directory or image
// has gone, an empty changer); 0x07 unknown media (a changer image that is
// not FAT); 0x08 sector not found (a read past the end of an image, a cluster
// chain that loops, leaves the disk or ends early); 0x0A write fault (EIO on
// a write); 0x0B read fault (EIO on a read).
//
// Labels. label_find gives the 11 raw bytes of the root's label (0, or
// DOSERR_NO_MORE_FILES when there is none); label_create and label_rename
// write it, on FAT images only: a host directory and an ISO image refuse
// with DOSERR_ACCESS_DENIED, and label_medium tells beforehand that they
// would. What a label is on each kind of drive, and what a write changes on
// an image: drive_host.h, drive_image.h, drive_iso.h.
//
// Files. Reads shorter than 4 KiB are served from a 4 KiB buffer per
// handle, so a line reader taking one byte at a time costs one read of the
// drive per 4 KiB; larger reads go straight into the caller's buffer. Seeks
// cost no system call. Host files are read with pread at the handle's
// position, image files through their cluster chain. file_exists is true for
// anything but a directory.
// file_link_or_copy makes `link` a hard link of `target`, or a copy where a
// link is impossible; it fails with DOSERR_FILE_EXISTS when anything has the
// name `link` (a symbolic link too, never followed). Both must be on host
// directories.
// file_replace renames `from` over `to` while `to` is the version `expected`
// describes: DOSERR_FILE_CHANGED, with both as they were, otherwise.
// file_identity and handle_identity tell a file's version (platform.h);
// drives that cannot tell answer DOSERR_INVALID_FUNCTION. file_mode_like
// sets an open host file's permission bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tal::platform::drives {

// Forgets every mapping and open file (tests).
void reset();
// Maps a letter to a host directory, a FAT or ISO 9660 image or a pattern of
// images.
// Returns an empty string, or a message saying why the entry was refused.
std::string map_drive(char letter, const std::string& host_path);
// Parses TALDRIVES (entries "L=PATH" separated by ';') and then the leading
// "--drive L=PATH" / "--drive=L=PATH" options of args (removed from args);
// args[0] is taken for the program name and kept unless it is such an
// option; the first other argument ends the options. Later entries replace
// earlier ones, so the command line wins. One message per refused entry.
std::vector<std::string> configure(const std::optional<std::string>& taldrives, std::vector<std::string>& args);
const DriveMapping* mapping(char letter);

int current_drive();
std::optional<std::string> current_dir();
DiskFree disk_free(int drive, int& crit);
int find_first(const std::string& pattern, uint8_t attr_mask, FindData& dta, int& crit);
int find_next(FindData& dta, int& crit);
int label_find(int drive, char label[12], int& crit);
int label_create(int drive, const char label[11], int& crit);
int label_rename(int drive, const char old_label[11], const char new_label[11], int& crit);
// Whether the disk in the drive can take a label; writable for a letter that
// does not exist (the write then says so).
LabelMedium label_medium(int drive);
void next_disk(int drive);

int file_open(const std::string& path, OpenMode mode, int& crit);
long file_read(int handle, void* buf, size_t n, int& crit);
long file_write(int handle, const void* buf, size_t n, int& crit);
int64_t file_seek(int handle, int64_t offset, Whence whence);
int64_t file_size(int handle);
int file_sync(int handle, int& crit);
void file_start_writeback(int handle, uint64_t offset, uint64_t n);
int file_close(int handle);
bool file_exists(const std::string& path);
int file_rename(const std::string& from, const std::string& to, int& crit);
int file_replace(const std::string& from, const std::string& to, const FileIdentity& expected, int& crit);
int file_remove(const std::string& path, int& crit);
int file_link_or_copy(const std::string& target, const std::string& link, int& crit);
int file_identity(const std::string& path, FileIdentity& id);
int handle_identity(int handle, FileIdentity& id);
int file_mode_like(int handle, const FileIdentity& replaced);
int dir_sync(const std::string& path);
std::optional<std::string> host_path(const std::string& dos_path);

}  // namespace tal::platform::drives
