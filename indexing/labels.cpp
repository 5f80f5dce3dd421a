/*
 * Reads, shows and writes disk volume labels through the platform's DOS layer. Writing goes in a
 * fixed order: refuse media that take no label, ask for the name, check the drive, read the old
 * label, then rename or create. Each label read runs inside a crit_handler_scope, and crit_error
 * is tested straight after it, before the result is used.
 */
#include "indexing/labels.h"

#include "config/settings.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "indexing/crit_error.h"
#include "indexing/scanner.h"
#include "platform/crit_record.h"
#include "platform/platform.h"

namespace tal {

namespace {

using platform::dos;

// Works for either letter case: 'A' (0x41) and 'a' (0x61) both mask to 1, giving drive 0.
int drive_of(const char* path) { return (static_cast<unsigned char>(path[0]) & 0x1F) - 1; }


}  // namespace

std::string pad_volume_name(const std::string& name) {
    // Cuts before padding, so the result is 11 characters for any input: "WORK" gains seven
    // blanks, and an empty name becomes eleven.
    std::string padded = name.substr(0, 11);
    padded.resize(11, ' ');
    return padded;
}

bool label_refused(int drive) {
    switch (dos().label_medium(drive)) {
    case platform::LabelMedium::writable: return false;
    case platform::LabelMedium::folder: show_msg("A folder cannot take a volume label", 0); return true;
    case platform::LabelMedium::cdrom: show_msg("A CD-ROM image cannot take a volume label", 0); return true;
    }
    // Reached only for a medium the switch does not list, which counts as writable.
    return false;
}

std::optional<std::string> write_label(const char* root_path) {
    // Tested before the prompt, so nobody types a name the disk cannot take.
    if (label_refused(drive_of(root_path))) return std::nullopt;
    scr_puts("\nEnter desired volume name: ", true);
    std::optional<std::string> typed = getname(11, true, "");
    if (!typed) return std::nullopt;
    std::string name = pad_volume_name(*typed);
    if (check_drive(root_path) != 0) return std::nullopt;

    crit_handler_scope scope;
    std::optional<std::string> old = FILEDIRX(root_path, LABEL_MODE, false);
    if (crit_error != 0) {
        // Writing blind after a failed read could add a second label entry.
        report_disk_error(false, nullptr);
        return std::nullopt;
    }
    int drive = drive_of(root_path);
    // An existing entry is renamed, not joined by a second one.
    if (old) {
        if (dos().label_rename(drive, old->c_str(), name.c_str()) == 0) {
            scr_puts("Volume label changed to ", true);
            scr_puts(name.c_str(), true);
            scr_puts("\n", true);
            return name;
        }
        show_msg("Unable to change volume name", 0);
        return std::nullopt;
    }
    if (dos().label_create(drive, name.c_str()) == 0) {
        scr_puts("New volume label ", true);
        scr_puts(name.c_str(), true);
        scr_puts(" written\n", true);
        return name;
    }
    show_msg("Unable to write volume name", 0);
    return std::nullopt;
}

int read_label(const char* pattern, std::optional<std::string>* label) {
    crit_handler_scope scope;
    *label = FILEDIRX(pattern, LABEL_MODE, false);
    // An empty label alone is ambiguous: with 0 returned the disk is unlabelled, with 1 the read
    // failed.
    if (crit_error != 0) {
        report_disk_error(false, nullptr);
        *label = std::nullopt;
        return 1;
    }
    return 0;
}

void label_disk() {
    const drive_setting& drive = settings.label_drive;
    if (check_drive(drive.pattern) != 0) return;
    {
        // The inner block ends this scope before write_label opens its own.
        crit_handler_scope scope;
        std::optional<std::string> label = FILEDIRX(drive.pattern, LABEL_MODE, false);
        if (crit_error != 0) {
            report_disk_error(false, nullptr);
            return;
        }
        if (label) {
            scr_puts("\nVolume name: ", true);
            scr_puts(label->c_str(), true);
        } else {
            scr_puts("\nDisk is not labeled", true);
        }
    }
    write_label(drive.root);
}

}  // namespace tal
