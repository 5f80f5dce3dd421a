// The size limits applied to the catalogue's tables, the start defaults and
// the statistics screen: set_limits runs the start-up order (defaults, the
// configuration file, the tables, the database) and every later change of
// the limits, with the questions and messages that go with them.
#pragma once

namespace tal {

// set_limits parameters.
enum : int {
    LIMITS_STARTUP = 0,
    LIMITS_APPLY = 1,
    LIMITS_NOTHING = 2,
    LIMITS_GET_DB_AND_CNF = 3,
    LIMITS_UTILITY = 4,
    LIMITS_MENU_EXIT = 5,
    LIMITS_SHOW_STATUS = 6
};

// Start defaults, reading the configuration file (cnf_name, without asking),
// applying the size limits, the first database load (gettal). Returns 0, or
// 1 when the tables could not be allocated and the user chose not to give up
// (the catalogue then has no tables: cap_files = 0).
int set_limits(const int* parameter);

// The values marked as start defaults, the large or small size limits by
// free memory, the exception list COMMAND.COM, drive A; forgets the tables
// and clears the screen.
void set_start_defaults();

// The statistics screen: counts against the limits, the free memory and the
// database name, written below the menu.
void show_statistics();

// Ends the program when the user gives up for lack of memory; the program
// installs its exit routine. Null ends the process through the platform.
extern void (*program_exit_hook)(int status);

}  // namespace tal
