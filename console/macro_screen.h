// The keyboard-macro screens: 0 allocates the store, 1 runs the editing
// screen, 2 writes the macro table from column 0 of row 14.
#pragma once

namespace tal {

void macros(int mode);
// The save question after a changed macro calls this (the configuration
// file module installs save_config here).
extern int (*save_config_hook)();

}  // namespace tal
