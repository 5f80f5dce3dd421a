// The drive layer behind the backends: the drive map, DOS path resolution,
// host-directory drives, FAT image drives and disk changers. Both the host
// and the fake backend forward their disk and file calls here; the fake adds
// injected faults in front.
//
// Every call that touches a drive reports a disk fault through `crit`: it is
// set to the DOS critical-error code (0x00 write protect, 0x02 drive not
// ready, 0x08 sector not found, 0x0B read fault ...) and the call's DOS
// result is then meaningless; the backend passes the code to the
// critical-error handler and fails the call. `crit` is -1 when there was none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tal::platform::drives {

// Forgets every mapping and open file (tests).
void reset();
// Maps a letter to a host directory, a FAT image or a pattern of images.
// Returns an empty string, or a message saying why the entry was refused.
std::string map_drive(char letter, const std::string& host_path);
// Parses TALDRIVES (entries "L=PATH" separated by ';') and then the leading
// "--drive L=PATH" / "--drive=L=PATH" options of args (removed from args).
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
void next_disk(int drive);

int file_open(const std::string& path, OpenMode mode, int& crit);
long file_read(int handle, void* buf, size_t n, int& crit);
long file_write(int handle, const void* buf, size_t n, int& crit);
int64_t file_seek(int handle, int64_t offset, Whence whence);
int64_t file_size(int handle);
int file_sync(int handle, int& crit);
int file_close(int handle);
bool file_exists(const std::string& path);
int file_rename(const std::string& from, const std::string& to, int& crit);
int file_remove(const std::string& path, int& crit);
int file_link_or_copy(const std::string& target, const std::string& link, int& crit);
int dir_sync(const std::string& path);
std::optional<std::string> host_path(const std::string& dos_path);

}  // namespace tal::platform::drives
