// Disk faults as the indexing run tells them. The recording handler itself
// (install_crit_handler, crit_error ...) is in platform/crit_record.h.
//
// Contract:
// - report_disk_error removes the handler and tells the fault. With `sick`
//   set, `disk` is the entry the indexing run set up at disk_total: it is
//   renamed "Sick Disk  " and committed with every row the scan recorded.
#pragma once

#include <cstdint>

#include "core/catalogue.h"
#include "platform/crit_record.h"

namespace tal {

// Reason text for a crit_error value; values above 16 read as 15 ("Unknown").
const char* crit_reason(unsigned value);
void report_disk_error(bool sick, disk_entry* disk);

void reset_crit_error();  // initial state (tests)

}  // namespace tal
