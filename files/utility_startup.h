// The start-up and the way out that talcut, taljoin and taltag share: the
// command-line options every program answers, the drive map, the banner and
// its pause, the settings and configuration file, the default names, and an
// exit that restores the screen and the Ctrl-Break state.
//
// Contract:
// - utility_options runs first: "--help" and "--version" are answered on
//   standard output before anything else (no terminal is taken) and the
//   program ends with status 0. Otherwise the drive map is set from
//   TALDRIVES and the leading "--drive L=PATH" options, which are taken out
//   of the returned arguments (the program name is not among them).
// - utility_begin saves and switches off Ctrl-Break checking, installs the
//   Ctrl-Break handler (it sets abort_flag), sets up the display from
//   TALDISP and connects the services the lower layers call.
// - utility_exit never returns: the screen is handed back, the Ctrl-Break
//   state restored, and `last_words` (if any) written on the restored
//   terminal: standard output for status 0, standard error otherwise.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tal {

struct utility_program {
    const char* name;   // "talcut"
    const char* usage;  // the text --help writes
};

std::vector<std::string> utility_options(int argc, char** argv, const utility_program& program,
                                         std::vector<std::string>& drive_messages);
void utility_begin(const std::vector<std::string>& drive_messages);
// About two seconds after the banner when TALICNF is set, four otherwise.
void utility_pause();
// Keyboard macros emptied, then the start defaults, the configuration file
// (without asking) and the size limits. 1 when the user cancelled it.
int utility_settings();
// cnf_name and db_name from the TALICNF and TALIDIR values given (nullopt:
// not set) and the current directory. Returns the current directory with a
// trailing backslash, or an empty string (after saying so when it cannot
// be read) when it is not used.
std::string default_file_names(const std::optional<std::string>& talicnf, const std::optional<std::string>& talidir);
// The same from the environment as it stands, for the companion programs.
std::string utility_default_names();

// The text the program's run ends with, written once the terminal is back.
void set_last_words(const std::string& text);
const std::string& last_words();
[[noreturn]] void utility_exit(int status);

// The two names lead to one host file: the same file now, or the same name
// once resolved (case and separators do not count), so a new file made
// under one would be found under the other.
bool same_host_file(const std::string& a, const std::string& b);

void reset_utility_startup();  // initial state (tests)

}  // namespace tal
