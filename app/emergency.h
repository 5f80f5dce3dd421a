// The emergency copy: when SIGHUP or SIGTERM ends the program while the
// catalogue holds unsaved changes, the catalogue is written in the database
// format beside db_name with the extension .SAV -- where that cannot be
// written, in the working folder, else in the home folder -- before the
// terminal is restored and the process exits. The next start tells the user
// about a copy beside the database and offers to load it; once the database
// has been saved normally, the copy goes.
#pragma once

#include <string>

namespace tal {

// The name of the emergency copy of a database: extension .SAV, or .$AV
// when the database itself is called *.SAV (it is never written over).
std::string emergency_name(const std::string& database);

// Installs the platform's terminate hook and the hook that follows a normal
// save (programs call it at start).
void install_emergency_copy();

// The hook's work: writes the copy when there is something unsaved.
// 0 written, 1 nothing to write, 2 the write failed everywhere.
// `written` (when given) gets the DOS name of the copy written.
int write_emergency_copy(std::string* written = nullptr);

// At start-up, after the pause and before the database is loaded: tells of
// a copy beside db_name and asks whether to load it. Yes: db_name names the
// copy (to be loaded without asking) until adopt_emergency_copy, which the
// caller runs after the load. Returns true for yes.
bool offer_emergency_copy();
// After the load offer_emergency_copy asked for: when the copy was loaded,
// db_name names the database again and the copy's contents count as unsaved
// changes to it. Otherwise db_name is the database's again, nothing loaded.
void adopt_emergency_copy();

// After a normal save of db_name: a copy beside it that was loaded in this
// run is removed; one that was not is renamed with its date
// (NAME-YYYYMMDD.SAV) so it is kept but no longer announced.
void retire_emergency_copy();

void reset_emergency_copy();  // initial state (tests)

}  // namespace tal
