// The keyboard-macro screens: 0 empties the texts (macros_init), 1 runs the
// editing screen, 2 writes the macro table from column 0 of row 14.
#pragma once

namespace tal {

// Runs screen `mode` (above; other modes do nothing). The editing screen
// shows the table, lets Alt+letter replace that letter's text and, when any
// changed, offers to save the configuration file.
void macros(int mode);
// The save question after a changed macro calls this (the configuration
// file module installs save_config here).
extern int (*save_config_hook)();

}  // namespace tal
