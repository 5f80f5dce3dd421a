// Leaving the program and handing the console to the command processor.
#pragma once

namespace tal {

// Restores the screen and the Ctrl-Break state and ends the process.
[[noreturn]] void program_exit(int status);
// 0 save the Ctrl-Break checking state and switch checking off,
// 1 switch it off, 2 restore the saved state.
void break_check(int mode);
// Undoes the program's console and video changes.
void leave_screen();
void push_to_dos();
// Parameter 0 asks, 1 is the quick quit.
void return_to_dos(const int* parameter);

}  // namespace tal
