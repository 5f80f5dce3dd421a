// Volume labels: writing a disk's label and the "Label disk" command. The
// label read is FILEDIRX in LABEL_MODE (scanner.h).
#pragma once

#include <optional>
#include <string>

namespace tal {

// When the disk in `drive` (0 = A) cannot take a label (a host folder, a
// CD-ROM image), says so and returns true; the caller asks something else.
bool label_refused(int drive);

// Asks for a name and writes it as the label of the drive of root_path
// (A:\), renaming the label entry when the disk has one. Returns the new
// 11-character blank-padded name, or nothing when the user gave no name,
// the drive check was cancelled, the disk cannot take a label
// (label_refused) or the disk refused the write.
std::optional<std::string> write_label(const char* root_path);

// "Label disk": shows the current label of the labeling drive, then asks
// for a new one.
void label_disk();

// Reads the label of the disk in the drive of `pattern` (A:\*.*) into
// *label (nothing when the disk has none): 0, or 1 after a disk error,
// which has been told.
int read_label(const char* pattern, std::optional<std::string>* label);

// Pads a name with blanks to the 11 characters of a volume name.
std::string pad_volume_name(const std::string& name);

}  // namespace tal
