/*
 * Puts a recorded disk fault into words and, when a scan was cut short, keeps what it had read.
 * The reason is looked up in a fixed table by crit_error, so the fault must still be recorded when
 * the report is made.
 */
#include "indexing/crit_error.h"

#include <cstring>

#include "console/screen.h"

namespace tal {

namespace {

// Indexed by crit_error (DOS code + 1); entry 0 is never shown.
const char* const kReasons[17] = {
    "",
    "Write protect",
    "Unknown unit",
    "Drive not ready",
    "Unknown command",
    "CRC",
    "Bad request",
    "Seek",
    "Unknown media type",
    "Sector not found",
    "Printer out of paper (\?\?\?)",
    "Write fault",
    "Read fault",
    "General failure",
    "Unknown",
    "Unknown",
    "Invalid disk change",
};

}  // namespace

const char* crit_reason(unsigned value) {
    if (value > 16) value = 15;
    return kReasons[value];
}

void report_disk_error(bool sick, disk_entry* disk) {
    remove_crit_handler();
    set_attr(COLOUR_HIGHLIGHT);
    scr_puts(crit_reason(crit_error), true);
    scr_puts(" error reading disk.\n", true);
    if (!sick || disk == nullptr) {
        show_msg("", 0);
    } else {
        // Eleven characters, padded with blanks, and the terminating zero make the 12 bytes.
        std::memcpy(disk->name, "Sick Disk  ", 12);
        // Rows of the scan already carry this index as their disk, so counting the entry is what
        // makes them valid.
        ++catalogue.disk_total;
        catalogue.unsaved_changes = true;
        scr_puts(
            "Volume name changed to \"Sick Disk\" in database.\n"
            "Any previous indexing of this disk has been preserved.\n"
            "Suggest reviewing and then deleting database entry for",
            true);
        show_msg("volume \"Sick Disk\"", 0);
    }
    set_attr(COLOUR_NORMAL);
}

void reset_crit_error() { reset_crit_record(); }

}  // namespace tal
