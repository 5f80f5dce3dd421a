// Host paths given where a DOS name is expected (the command line, the
// environment, a name prompt): the DOS path that names the same file
// through the drive map.
#pragma once

#include <cstddef>
#include <string>

namespace tal::platform::drives {

enum class HostPathResult {
    ok,
    too_long,        // no drive gives a DOS path of at most max_length characters
    missing_folder,  // a folder on the way does not exist and has no DOS name
    long_new_name,   // the file does not exist and its name is no 8.3 name
    no_drive,        // no drive holds the path (C: mapped elsewhere)
};

// `host` is an absolute host path; "." and ".." are applied to its text and
// a trailing "/" makes it a folder (the DOS path then ends with "\").
// Each drive mapped to a host folder that holds the path is tried, and the
// unmapped C: (the host root): from there every existing component is given
// by its 8.3 name on that drive, a component that names nothing keeps its
// name as written when that is a valid 8.3 name (a new file is created with
// the name as written). The shortest result is `dos`. `folder` is the host
// folder of the file (or the folder itself), for a message.
HostPathResult dos_form(const std::string& host, size_t max_length, std::string& dos, std::string& folder);

}  // namespace tal::platform::drives
