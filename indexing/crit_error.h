// Disk fault handling while a disk is read. The recording handler replaces
// the interactive abort/retry/fail question: it only notes which fault
// happened and lets the failing call return; the indexing code checks
// crit_error after each disk call and reports the fault in its own words.
//
// Contract:
// - install_crit_handler clears crit_error and puts the recording handler in
//   place, saving the previous one; installing again while it is in place
//   only clears crit_error (the saved handler is kept).
// - remove_crit_handler puts the saved handler back; a no-op when the
//   recording handler is not installed. Every way out of disk reading calls
//   it, so a fault elsewhere meets the previous handler again.
// - crit_record is the handler itself: it stores the code's low 7 bits plus
//   one in crit_error and answers 3 (fail) from DOS 3.0 on, 0 (ignore)
//   before. It touches nothing else.
// - report_disk_error removes the handler and tells the fault. With `sick`
//   set, `disk` is the entry the indexing run set up at disk_total: it is
//   renamed "Sick Disk  " and committed with every row the scan recorded.
#pragma once

#include <cstdint>

#include "core/catalogue.h"

namespace tal {

// DOS critical-error code + 1 of the last fault since installation; 0 = none.
extern uint16_t crit_error;

void install_crit_handler();
void remove_crit_handler();
bool crit_handler_installed();
int crit_record(int code);
// Reason text for a crit_error value; values above 16 read as 15 ("Unknown").
const char* crit_reason(unsigned value);
void report_disk_error(bool sick, disk_entry* disk);

void reset_crit_error();  // initial state (tests)

}  // namespace tal
