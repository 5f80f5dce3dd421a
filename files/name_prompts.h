// The prompts that let the user edit the configuration and database names.
#pragma once

namespace tal {

// "Enter/edit input (0) or output (1) configuration file name or ESC:" and
// the line editor on cnf_name (at most 60 characters, upper-cased).
void get_cnf_name(int direction);
// The same for db_name.
void get_db_name(int direction);

}  // namespace tal
