// A FAT image as a drive (drive.h), read through fat_image.h: the drive of a
// letter mapped to a FAT12, FAT16 or FAT32 image file (a hard-disk image
// uses its first FAT partition), and the disk changer, whose images go into
// the drive one after the other.
//
// Paths. Each component is an 8.3 name, matched without regard to case.
//
// Entries (find first / find next): the on-disk entries in order with their
// real 8.3 names, attributes, dates, times and sizes; long-name, deleted and
// label entries left out, "." and ".." the real entries. The label search
// returns the label entry of the root. A directory that leads back into its
// own ancestors on a damaged image reads as empty, so no walk goes round.
//
// Labels. label_find gives the 11 raw bytes of the root's label entry.
// label_create fails with DOSERR_ACCESS_DENIED when a label exists or the
// root is full; label_rename needs `old_label` to match the label ("?"
// matches any byte), else DOSERR_FILE_NOT_FOUND. Both write the root entry
// and the boot-sector label (and the FAT32 backup boot sector's), nothing
// else; the new entry is dated with the host clock. Free space: from the
// FAT, every product saturated at 0xFFFFFFFF.
//
// Files are read through their cluster chain, runs of consecutive clusters
// in one read; every other write is refused (DOSERR_ACCESS_DENIED).
//
// The image file is not kept open between calls (so its medium can be
// unmounted); only its boot sector and FAT are kept, and mounted again when
// the file changes. Open files keep theirs open.
//
// Faults: 0x02 drive not ready (the image has gone, an empty changer), 0x07
// unknown media (a changer image that is not FAT), 0x08 sector not found (a
// read past the end of the image, a cluster chain that loops, leaves the
// disk or ends early), 0x0B read fault; a label write that cannot open the
// image for writing is 0x00 write protect.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/drive.h"

namespace tal::platform::drives {

// The drive of the image file `path` (an absolute path).
std::unique_ptr<Drive> make_image_drive(const std::string& path);
// A changer of `images` (absolute paths, in the order they go in): the
// first is in the drive, next_disk puts in the next one, and after the last
// the drive is empty.
std::unique_ptr<Drive> make_changer_drive(std::vector<std::string> images);

// True when the file at `path` can be read and holds no FAT volume, so it is
// refused as an image; a file that cannot be read is a fault of the drive
// when it is used.
bool is_unknown_media(const std::string& path);

}  // namespace tal::platform::drives
