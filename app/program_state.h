// The program's state as a whole: every subsystem owns its records (the
// catalogue, the settings, the screen, the drive map ...) and has a reset of
// its own; this is the one place that knows all of them.
#pragma once

namespace tal {

// Connects the services that lower layers call upwards: the catalogue's
// messages and the macro screen's save question (connect_file_services),
// program_exit for set_limits' give-up, the comment editor for the indexing
// run's auto-comment step. tallyvol calls it at start.
void connect_program_services();

// Back to the state tallyvol starts in, bottom layer first: no drives
// mapped, settings, catalogue, file names, screen, keyboard, prompts,
// disk-error handler, scanner, menus and start-up state as at start, every
// hook null, then the services connected as at start. Tests, fuzz targets
// and benchmarks begin with it; the platform backend stays as it is.
void reset_program_state();

}  // namespace tal
