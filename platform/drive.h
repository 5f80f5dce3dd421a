// One drive: what the drive layer (drives.h) asks of a disk, whatever holds
// its files. drives.cpp keeps the drive map, takes the DOS path text apart
// and hands each call to the drive the path names; each kind of disk is one
// implementation of Drive: a host directory (drive_host.h), a FAT image
// (drive_image.h), an ISO 9660 image or a changer of images of either kind
// (drive_iso.h). A new kind of disk is a new
// implementation and one more case where drives.cpp maps a letter.
//
// Paths reach a drive as its components from the drive's root, "." and ".."
// already applied; each component is as the user wrote it (any case), and
// what it names is the drive's business. The results and `crit` are those of
// drives.h: 0 or a DOS error, DOSERR_FAIL_ON_INT24 with `crit` set to the
// critical-error code on a disk fault. `crit` is CRIT_NONE when a call is
// made and a drive only ever sets it to a fault.
//
// The calls that write have defaults that refuse (DOSERR_ACCESS_DENIED; a
// directory sync does nothing), so a read-only medium implements only the
// reading calls.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crit_codes.h"
#include "platform/platform.h"

namespace tal::platform::drives {

// DOS errors of the drive layer beside those of platform.h.
inline constexpr int DOSERR_INVALID_FUNCTION = 1;
inline constexpr int DOSERR_TOO_MANY_OPEN = 4;
inline constexpr int DOSERR_NOT_SAME_DEVICE = 17;

// Components from a drive's root.
using Path = std::vector<std::string>;

// One entry of a search, as find_first/find_next hand it out.
struct Found {
    char name[13] = {};
    uint8_t attr = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
};

// What find_first gathers: the matching entries of the whole directory, and
// a fault met after the last of them (find_next reports it after them).
struct Search {
    std::vector<Found> items;
    size_t next = 0;
    int fault = CRIT_NONE;
};

// Whether an ordinary search (not the label search) with attribute mask
// `mask` returns an entry: read-only and archive entries always, hidden,
// system and directory entries only when their bits are in the mask, label
// entries never.
inline bool wanted(uint8_t attr, uint8_t mask) {
    if (attr & ATTR_VOLUME) return false;
    return (attr & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~mask) == 0;
}

inline Found make_found(const char* name, uint8_t attr, uint16_t date, uint16_t time, uint32_t size) {
    Found f;
    std::memcpy(f.name, name, std::min<size_t>(std::strlen(name), 12));
    f.attr = attr;
    f.date = date;
    f.time = time;
    f.size = size;
    return f;
}

// The fault for a drive's root (a directory or an image file) that cannot be
// opened: gone is drive not ready, anything else a read fault.
inline int crit_of_open_errno(int e) { return (e == ENOENT || e == ENOTDIR) ? CRIT_NOT_READY : CRIT_READ_FAULT; }

// A file open on a drive. The drive layer keeps the handle's mode, position
// and read buffer; an OpenFile reads and writes at the positions it is given.
class OpenFile {
public:
    virtual ~OpenFile() = default;
    // Up to `n` bytes at `pos`: the count (short only at the end of the
    // file), or minus a DOS error.
    virtual long read_at(uint64_t pos, uint8_t* dst, size_t n, int& crit) = 0;
    // `n` bytes at `pos` (a device writes where it is): the count, fewer when
    // the disk is full, or minus a DOS error. Only files opened for writing
    // are asked.
    virtual long write_at(uint64_t /*pos*/, const uint8_t* /*src*/, size_t /*n*/, int& /*crit*/) {
        return -DOSERR_ACCESS_DENIED;
    }
    // The size, or minus a DOS error.
    virtual int64_t size() = 0;
    // Only files opened for writing are asked.
    virtual int sync(int& /*crit*/) { return 0; }
    // A hint that [offset, offset + n) may go to the disk now (no wait, no
    // error). Only files opened for writing are asked.
    virtual void start_writeback(uint64_t /*offset*/, uint64_t /*n*/) {}
    // The version of the open file (platform.h); 0 or a DOS error.
    virtual int identity(FileIdentity& /*id*/) { return DOSERR_INVALID_FUNCTION; }
    // Only files opened for writing are asked.
    virtual int set_mode_like(const FileIdentity& /*replaced*/) { return DOSERR_ACCESS_DENIED; }
    // Ends the file's use: 0, or a DOS error for a write that failed late.
    // The object is destroyed after it.
    virtual int close() { return 0; }
};

class Drive {
public:
    virtual ~Drive() = default;

    // The current directory as components from the root, false when it cannot
    // be told: `shown` false gives them as path resolution takes them, true
    // as DOS shows them (8.3 names). A drive sits at its root unless it says
    // otherwise.
    virtual bool current_dir(Path& parts, bool /*shown*/) {
        parts.clear();
        return true;
    }

    // Free and total space; on a fault `crit` is set and the answer unused.
    virtual DiskFree disk_free(int& crit) = 0;
    // Gathers into `out` the entries of the directory `dir` that match
    // `pattern` (never empty) under `mask`, as find_first in drives.h
    // describes: 0 (`out.items` may stay empty), DOSERR_PATH_NOT_FOUND, or a
    // fault. With ATTR_VOLUME in `mask` it is the label search.
    virtual int find(const Path& dir, const std::string& pattern, uint8_t mask, Search& out, int& crit) = 0;
    virtual int label_find(char label[12], int& crit) = 0;
    virtual int label_create(const char /*label*/[11], int& /*crit*/) { return DOSERR_ACCESS_DENIED; }
    virtual int label_rename(const char /*old_label*/[11], const char /*new_label*/[11], int& /*crit*/) {
        return DOSERR_ACCESS_DENIED;
    }
    // Whether the disk can take a label. A drive that keeps the refusing
    // label writes above is a folder, unless it says otherwise.
    virtual LabelMedium label_medium() { return LabelMedium::folder; }
    // The next disk goes in (a changer); other drives ignore it.
    virtual void next_disk() {}
    // Called after each call of the layer that may have used the drive: a
    // drive that keeps its medium open lets go of it, unless a file still
    // open needs it.
    virtual void idle() {}

    // Opens the file `path` (never empty) names. 0 with `out` set and `pos`
    // the handle's first position (0, the end when appending), or a DOS
    // error.
    virtual int open(const Path& path, OpenMode mode, std::unique_ptr<OpenFile>& out, uint64_t& pos, int& crit) = 0;
    // Whether `path` (never empty) names anything but a directory.
    virtual bool exists(const Path& path) = 0;
    virtual int rename(const Path& /*from*/, const Path& /*to*/, int& /*crit*/) { return DOSERR_ACCESS_DENIED; }
    // `from` over `to` while `to` is the version `expected` describes, else
    // DOSERR_FILE_CHANGED with both as they were (drives.h).
    virtual int replace(const Path& /*from*/, const Path& /*to*/, const FileIdentity& /*expected*/, int& /*crit*/) {
        return DOSERR_ACCESS_DENIED;
    }
    virtual int remove(const Path& /*path*/, int& /*crit*/) { return DOSERR_ACCESS_DENIED; }
    // `link_drive` holds `link`; it may be this drive or another one. An
    // existing `link` is left alone: DOSERR_FILE_EXISTS.
    virtual int link_or_copy(const Path& /*target*/, Drive& /*link_drive*/, const Path& /*link*/, int& /*crit*/) {
        return DOSERR_ACCESS_DENIED;
    }
    // What has the name `path` now (drives.h); 0 or a DOS error.
    virtual int identity(const Path& /*path*/, FileIdentity& /*id*/) { return DOSERR_INVALID_FUNCTION; }
    // Makes the entries of the directory `path` names (or that holds the file
    // it names) durable: 0 or a DOS error.
    virtual int dir_sync(const Path& /*path*/) { return 0; }
    // The host path of what `path` names, when it is a host file.
    virtual std::optional<std::string> host_path(const Path& /*path*/) { return std::nullopt; }
};

}  // namespace tal::platform::drives
