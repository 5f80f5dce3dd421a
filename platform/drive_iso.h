// An ISO 9660 image (a CD-ROM) as a drive (drive.h), read through libcdio's
// ISO 9660 library, which reads the volume descriptors, the Joliet tree and
// Rock Ridge names. An image is one when it has "CD001" at sector 16.
//
// Names. Rock Ridge names are preferred, then Joliet, then the plain ISO
// names, whose version (";1") and trailing dot are dropped. Each directory's
// names get 8.3 names as host folders do (short_names::assign, in on-disk
// order): a name valid as 8.3 once upper-cased keeps it, the rest get
// BASIS~N.EXT. A path component may be the 8.3 name or the long one, without
// regard to case.
//
// Entries (find first / find next): on-disk order, "." and ".." first except
// in the root. Files are 0x21 (read-only, archive), directories 0x11, plus
// 0x02 where the record's existence bit hides it. Dates and times are the
// directory record's, its time-zone offset applied, in local time, clamped
// to 1980-01-01 .. 2107-12-31 23:59:58. A file recorded in several extents
// is one entry with their sizes summed (find gives at most 0xFFFFFFFF; an
// open file has its whole size). Associated files (a Macintosh resource fork
// beside the file of the same name) are left out.
//
// Label: the primary volume identifier, upper-cased, characters DOS cannot
// hold replaced by "_", blank-padded to 11; none when it is blank. It cannot
// be written (label_medium: cdrom). Space: the volume space size in 2 KiB
// blocks, free 0, products saturated at 0xFFFFFFFF.
//
// Hostile images: a directory whose extent lies outside the image, or whose
// records are malformed, is a fault (0x08 sector not found); a directory
// that is one of its own ancestors, or deeper than 64 levels, reads as empty;
// a file read past the end of the image is 0x08, and so is every directory
// once directories twice the size of the image have been read (records that
// point at ever other extents). An image that the library
// cannot open is 0x07 unknown media; an image that has gone, 0x02.
//
// The image is not kept open between calls; the directories read are kept
// until the image file changes. Reading a directory reads every directory
// under it too, while the image and the library are open, so a walk of the
// disk from its root opens them once; its calls after the first only look
// at the image file's status.
#pragma once

#include <memory>
#include <string>

#include "platform/drive.h"

namespace tal::platform::drives {

// True when the file at `path` has the ISO 9660 signature at sector 16.
bool is_iso_image(const std::string& path);

// The drive of the ISO image at `path` (an absolute path).
std::unique_ptr<Drive> make_iso_drive(const std::string& path);

// The drive for one image file: ISO 9660 or FAT (drive_image.h).
std::unique_ptr<Drive> make_disk_image_drive(const std::string& path);

// A changer of `images` that may mix ISO and FAT images: the first is in
// the drive, next_disk puts in the next one, after the last the drive is
// empty (0x02 drive not ready).
std::unique_ptr<Drive> make_mixed_changer_drive(std::vector<std::string> images);

}  // namespace tal::platform::drives
