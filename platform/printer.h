// The printer device "PRN" on a Linux host: a pipe to a spool command (lp,
// or the words of TALPRN), started without a shell. Both backends open the
// printer through here (DriveBackend::printer_open).
//
// - The command runs with its standard input the read end of the pipe and
//   its output and errors sent to /dev/null (the screen belongs to the
//   program); it inherits no other descriptor of ours. SIGPIPE is ignored
//   from the first open on, so a command that ends early makes writes fail
//   instead of ending the program.
// - Handles are small non-negative integers of their own, apart from the
//   file handles of the drive layer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tal::platform::printer {

// Blank-separated words of a command text (no quoting: it is not a shell).
std::vector<std::string> split_words(const std::string& text);
// Whether `program` is an executable file in one of the PATH folders.
bool installed(const std::string& program);
// Starts argv[0] (looked up in PATH when it has no slash) with argv; a handle,
// or minus a DOS error (2 when the command cannot be started).
int open(const std::vector<std::string>& argv);
// Bytes written (fewer when the command has gone), or minus a DOS error.
long write(int handle, const void* buf, size_t n);
// Ends the print job: closes the pipe and waits for the command, at most
// CLOSE_WAIT_MS. 0 when it ended with status 0 (or was still running then),
// else DOSERR_ACCESS_DENIED (5).
int close(int handle);
constexpr int CLOSE_WAIT_MS = 30000;

}  // namespace tal::platform::printer
