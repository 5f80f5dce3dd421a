/*
 * Swaps the recording handler in and out through the current backend, with the saved handler and
 * the chosen answer kept in file-level state, so only one installation exists at a time.
 */
#include "platform/crit_record.h"

#include "platform/platform.h"

namespace tal {

uint16_t crit_error = 0;

namespace {

using platform::dos;

bool installed = false;
platform::CritHandler saved_handler = nullptr;
int handler_answer = 3;

}  // namespace

int crit_record(int code) {
    // The + 1 keeps write protect, code 0, apart from no fault: it is stored as 1.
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
    // Must be read before the swap, or crit_record would be saved as its own predecessor.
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

void reset_crit_record() {
    remove_crit_handler();
    crit_error = 0;
    handler_answer = 3;
}

}  // namespace tal
