// The DOS critical-error codes the drive layer reports for disk faults (what
// DOS passed to interrupt 0x24 in the low byte of DI).
#pragma once

namespace tal::platform {

enum crit_code : int {
    CRIT_NONE = -1,  // no fault
    CRIT_WRITE_PROTECT = 0x00,
    CRIT_NOT_READY = 0x02,
    CRIT_UNKNOWN_MEDIA = 0x07,
    CRIT_SECTOR_NOT_FOUND = 0x08,
    CRIT_WRITE_FAULT = 0x0A,
    CRIT_READ_FAULT = 0x0B,
};

}  // namespace tal::platform
