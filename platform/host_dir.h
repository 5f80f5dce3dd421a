// Host directories as DOS disks: the entries of one directory with their
// 8.3 names and DOS attributes, name lookup without regard to case, the
// filesystem label and free space.
#pragma once

#include <sys/stat.h>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tal::platform::host_dir {

// The names of one directory ("." and ".." left out) in byte order, each
// with the 8.3 name it has on the drive. Every name takes part in the
// aliasing, whatever it is, so an alias never depends on a stat.
struct Names {
    std::vector<std::string> host;
    std::vector<std::string> short83;
};
// 0, or the errno of the failure.
int read_names(int dir_fd, Names& out);

// The same, kept while the directory's status-change time stays the same:
// for good when that time is more than two seconds old (any later change
// moves it on), else for one second (a change within the same clock tick
// would not). Path lookups and a scan then read each directory once.
// Null with `err` set on failure.
// `settled` tells which of the two it is; `reread` reads it anew.
// `known` is the directory's fstat when the caller has it.
std::shared_ptr<const Names> names_of(int dir_fd, int& err, bool* settled = nullptr, bool reread = false,
                                      const struct stat* known = nullptr);
// Drops what names_of keeps (tests).
void forget_names();

// The host name that a DOS path component names in `dir_fd`: the same host
// name, else the entry whose 8.3 name is the component upper-cased, else the
// first host name equal to it without regard to case.
std::optional<std::string> lookup(int dir_fd, const std::string& component);

// What lookup answers, from names already read (no system call; the
// caller knows they are recent): the same host name, else the entry whose
// 8.3 name is the component upper-cased, else the first host name equal to
// it without regard to case.
std::optional<std::string> lookup_in(const Names& names, const std::string& component);

struct Entry {
    // Into the names the listing was made from (names_out), or a literal for
    // "." and "..": valid while those names are kept.
    std::string_view host_name;
    char name[13] = {};  // 8.3
    uint8_t attr = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t size = 0;
};

// The entries of the directory open as `dir_fd` (host path `dir_path`)
// whose 8.3 name matches the DOS `pattern`, in host-name order, "." and ".."
// first when `with_dots`. Left out: symbolic links to directories, broken
// links, FIFOs, sockets, devices, and entries on another filesystem than the
// directory (mount points). Returns 0 or an errno; an EIO while reading
// entries ends the listing with `fault` = CRIT_READ_FAULT after the entries
// read (else it is CRIT_NONE).
// user.DOSATTRIB is asked for only on filesystems that keep user
// attributes (asked once a filesystem, until forget_names; a "not
// supported" met later ends the asking there too), and only of entries
// whose attribute names include it.
// The entries' stat and attribute calls may run on the stat_pool threads;
// what is returned is what one thread would return.
// `names_out` receives the names the listing was made from: the entries'
// host names point into them.
// Listings may run on several threads at once.
// `parent_known`, when given, is the parent's stat for "..".
int list(int dir_fd, const std::string& dir_path, const std::string& pattern, bool with_dots, std::vector<Entry>& out,
         int& fault, std::shared_ptr<const Names>& names_out, const struct stat* known = nullptr,
         const struct stat* parent_known = nullptr);

// The stat call that list makes for each entry, ::fstatat unless a test puts
// in one that fails (null: ::fstatat again). It may be called on several
// threads at once. Returns the one before.
using StatCall = int (*)(int dir_fd, const char* name, struct stat* st, int flags);
StatCall set_stat_call(StatCall call);

// Samba's user.DOSATTRIB value: the text form "0x21" (also the prefix of
// Samba's newer binary form) or the older binary form (version word, then the
// attribute). False when the value is neither.
bool parse_dosattrib(const uint8_t* value, size_t size, uint8_t& attr);

// Local date and time in the DOS directory format, clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
void dos_datetime(time_t t, uint16_t& date, uint16_t& time);

// The label of the filesystem when `dir_path` is the root of a mounted,
// labelled filesystem (from /dev/disk/by-label), blank-padded to 11.
std::optional<std::string> fs_label(const std::string& dir_path);

// statvfs of the directory; every product saturated at 0xFFFFFFFF. Returns 0
// or an errno.
int disk_free(const std::string& dir_path, DiskFree& out);

}  // namespace tal::platform::host_dir
