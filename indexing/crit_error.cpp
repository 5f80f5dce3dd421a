#include "indexing/crit_error.h"

#include <cstring>

#include "console/screen.h"
#include "platform/platform.h"

namespace tal {

uint16_t crit_error = 0;

namespace {

using platform::dos;

bool installed = false;
platform::CritHandler saved_handler = nullptr;
int handler_answer = 3;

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

int crit_record(int code) {
    crit_error = static_cast<uint16_t>((code & 0x7f) + 1);
    return handler_answer;
}

void install_crit_handler() {
    crit_error = 0;
    if (installed) return;
    // Fail the call from DOS 3.0 on; DOS 2 only knows ignore.
    int major = 0, minor = 0;
    dos().dos_version(major, minor);
    handler_answer = major >= 3 ? 3 : 0;
    saved_handler = dos().get_crit_handler();
    dos().set_crit_handler(crit_record);
    installed = true;
}

void remove_crit_handler() {
    if (!installed) return;
    dos().set_crit_handler(saved_handler);
    saved_handler = nullptr;
    installed = false;
}

bool crit_handler_installed() { return installed; }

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
        std::memcpy(disk->name, "Sick Disk  ", 12);
        ++catalogue.disk_total;
        catalogue.unsaved_changes = true;
        scr_puts("Volume name changed to \"Sick Disk\" in database.\n"
                 "Any previous indexing of this disk has been preserved.\n"
                 "Suggest reviewing and then deleting database entry for",
                 true);
        show_msg("volume \"Sick Disk\"", 0);
    }
    set_attr(COLOUR_NORMAL);
}

void reset_crit_error() {
    remove_crit_handler();
    crit_error = 0;
    handler_answer = 3;
}

}  // namespace tal
