// The recording critical-error handler: while a disk is read it replaces the
// interactive abort/retry/fail question, only notes which fault happened and
// lets the failing call return; the caller checks crit_error after each disk
// call and reports the fault in its own words.
//
// Contract:
// - install_crit_handler clears crit_error and puts the recording handler in
//   place, saving the previous one; installing again while it is in place
//   only clears crit_error (the saved handler is kept).
// - remove_crit_handler puts the saved handler back; a no-op when the
//   recording handler is not installed.
// - crit_record is the handler itself: it stores the code's low 7 bits plus
//   one in crit_error and answers 3 (fail) from DOS 3.0 on, 0 (ignore)
//   before. It touches nothing else.
#pragma once

#include <cstdint>

namespace tal {

// DOS critical-error code + 1 of the last fault since installation; 0 = none.
extern uint16_t crit_error;

void install_crit_handler();
void remove_crit_handler();
bool crit_handler_installed();
int crit_record(int code);

void reset_crit_record();  // not installed, no fault (the initial state)

// The recording handler for one piece of work: installed for it, unless a
// caller has it in place already (then only crit_error is cleared), and
// removed after it only when installed here.
struct crit_handler_scope {
    bool mine = !crit_handler_installed();
    crit_handler_scope() {
        if (mine)
            install_crit_handler();
        else
            crit_error = 0;
    }
    ~crit_handler_scope() {
        if (mine) remove_crit_handler();
    }
    crit_handler_scope(const crit_handler_scope&) = delete;
    crit_handler_scope& operator=(const crit_handler_scope&) = delete;
};

}  // namespace tal
