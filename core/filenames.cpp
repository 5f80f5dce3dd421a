/*
 * Takes DOS paths apart into drive, directory, name and extension, fills gaps in one path from
 * another, and turns host paths into DOS ones. path_split clips each part to its DOS width,
 * path_merge picks part by part between two split paths, and default_path chains merges so that an
 * override wins over a base and a base over a default. On the host side, is_host_path tells by
 * form alone whether text is a host path, and host_path_to_dos does the conversion through the
 * platform's drives. The file names kept here are shared state that reset_file_names clears
 * together.
 */
#include "core/filenames.h"

#include <algorithm>
#include <cstring>

#include "platform/drive_host.h"
#include "platform/host_paths.h"
#include "platform/platform.h"
#include "platform/short_names.h"

namespace tal {

std::string cnf_name;
std::string db_name;
bool skip_name = false;

void reset_file_names() {
    cnf_name.clear();
    db_name.clear();
    skip_name = false;
}

namespace {

constexpr size_t kMaxDir = 64;
// Eight characters, the dot and three more; kMaxExt likewise counts the dot.
constexpr size_t kMaxComponent = 12;
constexpr size_t kMaxName = 8;
constexpr size_t kMaxExt = 4;
constexpr size_t kMaxPath = 60;

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join(const path_parts& p) { return p.drive + p.dir + p.name + p.ext; }

// rfind from position 0 can match only at the very start, so the rest of the text is not searched.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A partial name that gives only the extension, as ".DIR".
bool is_extension_only(const std::string& part) {
    // The X stands in for the absent name, so the 8.3 check judges the extension alone.
    return part.size() >= 2 && part.size() <= 4 && part[0] == '.' && platform::short_names::is_valid_83("X" + part);
}

// A component a DOS name cannot hold (the 60-character fields would cut it).
bool has_long_component(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find_first_of("\\/", i);
        if (j == std::string::npos) j = text.size();
        // A blank inside a name that is otherwise a DOS name is the DOS
        // name's fault, told as such where the name is used.
        std::string part = text.substr(i, j - i);
        for (char& c : part)
            if (c == ' ') c = '_';
        // Only the final component may be a bare extension: ".DIR" passes, while in ".DIR\A" it
        // counts as a folder name and makes the text long.
        const bool last = j == text.size();
        if (!part.empty() && part != "." && part != ".." && !platform::short_names::is_valid_83(part) &&
            !(last && is_extension_only(part)))
            return true;
        i = j + 1;
    }
    return false;
}

}  // namespace

bool is_host_path(const std::string& text) {
    if (text.empty()) return false;
    const bool drive = text.size() >= 2 && text[1] == ':';
    // After a drive letter a leading slash proves nothing, so "C:/DATA" stays a DOS path and only
    // a long component makes it a host one.
    if (drive) return has_long_component(text.substr(2));
    if (text == "~" || text == "." || text == ".." || starts_with(text, "~/") || starts_with(text, "./") ||
        starts_with(text, "../") || text[0] == '/')
        return true;
    return has_long_component(text);
}

// Returns an empty string on success, with the result in `dos`, else the message to show. The text
// must not be empty, as its last character is read.
std::string host_path_to_dos(const std::string& text, std::string& dos) {
    std::string path = text;
    // A DOS name with components no DOS name holds: the host file it names
    // on its drive, given again by 8.3 names.
    if (text.size() >= 2 && text[1] == ':') {
        std::optional<std::string> host = platform::dos().host_path(text);
        if (!host) return text + ": not found on a drive that holds host folders";
        const char last = text.back();
        path = *host + (last == '\\' || last == '/' ? "/" : "");
    }
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path == "~" || starts_with(path, "~/")) {
        std::optional<std::string> home = platform::dos().get_env("HOME");
        if (!home || home->empty() || (*home)[0] != '/') return text + ": HOME is not set to a folder";
        path = *home + "/" + path.substr(1);
    }
    // Noted before the path is made absolute, because "." or ".." no longer shows in the result;
    // the slash is then put back if it is lacking.
    const bool folder_form = path.back() == '/' || path == "~" || path == "." || path == ".." ||
                             (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) ||
                             (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
    std::optional<std::string> absolute = platform::drives::absolute_host_path(path);
    if (!absolute) return text + ": the working directory is unknown";
    path = *absolute;
    if (folder_form && path.back() != '/') path += '/';
    std::string folder;
    switch (platform::drives::dos_form(path, kMaxPath, dos, folder)) {
    case platform::drives::HostPathResult::ok: return "";
    case platform::drives::HostPathResult::too_long:
        return text + " is too long for a 60-character name\nMap its folder as a drive, e.g. --drive D=" + folder;
    case platform::drives::HostPathResult::missing_folder: return "Folder " + folder + " not found";
    case platform::drives::HostPathResult::long_new_name:
        return text + " does not exist: a new file needs a DOS name (8 characters, a dot and 3)";
    case platform::drives::HostPathResult::no_drive: break;
    }
    return text + " is on no drive\nMap its folder as a drive, e.g. --drive D=" + folder;
}

// "C:\DATA\LONGFILENAME.TEXT" gives "C:", "\DATA\", "LONGFILE" and ".TEX"; null gives four empty
// parts.
path_parts path_split(const char* path) {
    path_parts parts;
    if (!path) return parts;
    const char* p = path;
    if (std::strlen(p) >= 2 && p[1] == ':') {
        parts.drive.assign(p, 2);
        p += 2;
    }
    // Every component followed by a separator belongs to the directory.
    for (;;) {
        const char* sep = p;
        while (*sep && !is_separator(*sep)) ++sep;
        if (!*sep) break;
        std::string piece(p, std::min<size_t>(static_cast<size_t>(sep - p), kMaxComponent));
        piece += *sep;
        // A full directory takes no more text, but the scan goes on so that the name after the
        // last separator is still found.
        if (parts.dir.size() < kMaxDir) parts.dir += piece.substr(0, kMaxDir - parts.dir.size());
        p = sep + 1;
    }
    const char* dot = std::strchr(p, '.');
    size_t name_len = dot ? static_cast<size_t>(dot - p) : std::strlen(p);
    parts.name.assign(p, std::min(name_len, kMaxName));
    // The dot stays in the extension, so "NOTES." has the extension "." and path_merge does not
    // fill in another.
    if (dot) parts.ext.assign(dot, std::min(std::strlen(dot), kMaxExt));
    return parts;
}

// A directory is taken whole from one side, never joined: "D:NEW" with "C:\OLD\A.DB" gives
// "D:\OLD\NEW.DB".
std::string path_merge(const char* a, const char* b) {
    path_parts pa = path_split(a), pb = path_split(b);
    path_parts r;
    r.drive = pa.drive.empty() ? pb.drive : pa.drive;
    r.dir = pa.dir.empty() ? pb.dir : pa.dir;
    r.name = pa.name.empty() ? pb.name : pa.name;
    r.ext = pa.ext.empty() ? pb.ext : pa.ext;
    return join(r);
}

std::string default_path(const char* override_path, const char* base, const char* default_name) {
    std::string result;
    if (override_path)
        result = path_merge(override_path, base ? base : override_path);
    else if (base)
        result = base;
    else
        result = default_name ? default_name : "";
    result = path_merge(result.c_str(), default_name ? default_name : "");
    // Clipped parts can still add up to 2 + 64 + 8 + 4 = 78 characters, so the end may be cut
    // here.
    if (result.size() > kMaxPath) result.resize(kMaxPath);
    return result;
}

}  // namespace tal
