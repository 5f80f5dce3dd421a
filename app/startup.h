// Program entry of tallyvol: start-up, the command line, the main loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tal {

extern uint16_t dos_version;  // major * 100 + minor

int tallyvol_main(int argc, char** argv);
// cnf_name and db_name from the current directory, TALICNF, TALIDIR and the
// command-line parameters (drive options already taken out).
void set_file_names(const std::vector<std::string>& params);
void menu_check();
// Verifies the program file against the checksum recorded at build time.
// Returns 0 when it matches; writes its report on the screen.
int program_self_check();

void reset_startup();  // initial state (tests)

}  // namespace tal
