// File-name rules shared by all programs, and the current configuration and
// database names. The prompts that edit the names are in files/name_prompts.h.
#pragma once

#include <optional>
#include <string>

namespace tal {

struct path_parts {
    std::string drive;  // "C:" or empty
    std::string dir;    // at most 64 characters, separators as typed
    std::string name;   // at most 8
    std::string ext;    // at most 4, the dot included
};

path_parts path_split(const char* path);
std::string path_merge(const char* a, const char* b);
// At most 60 characters. A null override or base counts as absent.
std::string default_path(const char* override_path, const char* base, const char* default_name);

// Whether a name given on the command line, in the environment or at a name
// prompt is a host path rather than a DOS name: "~" or "~/...", "./...",
// "../...", an absolute "/..." path, or a name with a component that is no
// DOS name (longer than 8.3, characters DOS names cannot hold; a blank in an
// otherwise valid 8.3 name leaves it a DOS name).
// The partial names ".EXT" are DOS names; a name with a drive letter is one
// unless a component is no DOS name ("C:\\HOME\\ME\\CATALOGUES-2026\\"), when
// it is given again by the 8.3 names of what it names on its drive.
bool is_host_path(const std::string& text);
// Turns the host path `text` into the DOS path of the same file (at most 60
// characters) in `dos`. Returns an empty string, or the message that says
// why the path cannot be given as a DOS name.
std::string host_path_to_dos(const std::string& text, std::string& dos);

extern std::string cnf_name;  // at most 60 characters
extern std::string db_name;
extern bool skip_name;  // next database load takes db_name without asking

// Both names empty, skip_name off: the initial state.
void reset_file_names();

}  // namespace tal
