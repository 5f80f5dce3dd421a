// The emergency copy: when SIGHUP or SIGTERM ends the program while the
// catalogue holds unsaved changes, the catalogue is written in the database
// format beside db_name with the extension .SAV, before the terminal is
// restored and the process exits. The next start tells the user about it.
#pragma once

#include <string>

namespace tal {

// The name of the emergency copy of a database: extension .SAV, or .$AV
// when the database itself is called *.SAV (it is never written over).
std::string emergency_name(const std::string& database);

// Installs the platform's terminate hook (programs call it at start).
void install_emergency_copy();

// The hook's work: writes the copy when there is something unsaved.
// 0 written, 1 nothing to write, 2 the write failed.
int write_emergency_copy();

// At start-up, once db_name is known: tells the user when an emergency copy
// from an earlier run lies beside db_name and how to load it. Returns 1 when
// it told something.
int report_emergency_copy();

}  // namespace tal
