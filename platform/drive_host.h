// A host directory as a drive (drive.h): the drive of a letter mapped to a
// directory, and the unmapped C:, which is the host root with the host
// working directory as its current directory.
//
// Paths. Each component is the same host name, else a host name whose 8.3
// name (below) it equals without regard to case, else the first host name
// (byte order) that equals it without regard to case; a last component that
// names nothing is the name of a new file as written.
//
// Entries (find first / find next): in byte order of the host names, each
// with its 8.3 name (the name upper-cased when it is a valid 8.3 name, else
// the alias BASIS~N.EXT; see short_names::assign), attributes 0x10
// directory, 0x01 when the owner may not write, 0x02 when the host name
// begins with ".", 0x20 always -- unless user.DOSATTRIB is set, whose
// read-only, hidden, system and archive bits then rule. Dates and times:
// mtime in local time clamped to 1980..2107; sizes above 0xFFFFFFFF read
// 0xFFFFFFFF. Links to files are the file; links to directories, broken
// links, FIFOs, sockets, devices and mount points (another st_dev than the
// directory's) are left out. "." and ".." are made from the directory's and
// its parent's times (attribute 0x10).
//
// What a scan reads twice is read once: a directory's name list is kept
// while its status-change time stays the same (for one second only when that
// time is under two seconds old); the host paths of the directories the last
// resolution went through are, each for a second, the start of the next
// resolution (no descriptor is kept open), and the names a listing read are,
// for a second, where the next resolution finds a subdirectory, which is
// then opened by its path (each folder of a scan is opened once; a name not
// among them, or a path that no longer opens, is looked up afresh from the
// root). When a whole directory is listed with its subdirectories (the
// scan's "*.*"), the pool threads (stat_pool.h) list those subdirectories
// and theirs ahead of the scan, in its order, and a listing asked for within
// a second of being made is taken as it is. Renames, removals, links, writes
// and remappings made through the drive layer drop all of it. So an entry
// made, changed or renamed by another program up to a second before a
// listing may be missing or shown as it was; path lookups always see it.
//
// Label: the filesystem's label when the directory is the root of a
// mounted, labelled filesystem, else none; it cannot be written. Free space:
// statvfs of the root, every product saturated at 0xFFFFFFFF.
//
// Files are read with pread at the handle's position and written with
// pwrite (write on a character device). Faults: EIO on a read or an open is
// 0x0B read fault, EIO on a write 0x0A write fault, EROFS 0x00 write
// protect; a root that has gone is 0x02 drive not ready. file_link_or_copy
// links, or where a link is impossible copies into `link` made new (0600
// until the copy is complete, then the target's mode); neither ever replaces
// or follows what has the name. A create_private open is O_EXCL|O_NOFOLLOW.
// file_replace exchanges the two names (renameat2 RENAME_EXCHANGE) and
// exchanges them back when what it took out is not the expected file, or
// renames with RENAME_NOREPLACE when no file is expected; on a filesystem
// without these it compares and then renames. Identities are fstatat
// results: device, inode, size, modification time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/drive.h"

namespace tal::platform::drives {

// The drive of the host directory `root` (an absolute path); its current
// directory is its root.
std::unique_ptr<Drive> make_host_drive(const std::string& root);
// The unmapped C:.
std::unique_ptr<Drive> make_host_root_drive();

// `path` made absolute against the host working directory; none when that
// is unknown.
std::optional<std::string> absolute_host_path(const std::string& path);

// Drops the kept resolution paths (after a write, a rename, a removal, a
// link or a remapping).
void forget_resolved_paths();
// Drops everything host drives keep: the resolution paths and the name lists
// (tests).
void forget_host_state();

}  // namespace tal::platform::drives
