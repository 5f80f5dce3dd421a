// The database file as the user saves and loads it: the name prompt, the
// questions and the messages around the codec of core/database.h.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tal {

// The database file as this program last loaded or saved it: a save asks
// before it replaces a file of that name that has changed since.
struct database_seen_record {
    std::string name;  // empty: none
    platform::FileIdentity identity;
};
extern database_seen_record database_seen;

// Action 17 "Write database to disk": asks for the name, saves durably
// (keeping the .BAK when make_bak is on) and clears unsaved_changes on
// success; every failure is told and leaves the files as they were. A file
// that has changed since it was loaded or saved is replaced only when the
// user says so, and a change made while saving stops the save.
void save_database();

// gettal (parameter pointer): 0 load or merge db_name (asking for the name
// unless skip_name), 1 first a configuration file, then its database.
// 0 loaded, 1 refused, cancelled or failed (the catalogue as before a merge,
// or empty with Root).
int gettal(const int* parameter);

// The volume listing's duplicate-name check (by volume name, listing mode 2),
// run after a merge. Installed by the program; null = skipped.
extern void (*duplicate_volumes_hook)();

// Called after save_database has saved db_name. Installed by the program
// (the stale emergency copy goes); null = nothing.
extern void (*database_saved_hook)();

}  // namespace tal
