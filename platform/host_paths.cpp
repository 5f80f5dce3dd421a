/*
 * Turns a host path into a DOS path that reaches it through a drive letter. dos_form splits the
 * path into components and tries the letters whose root is a leading part of them. For each, walk
 * descends from that root one directory at a time, exchanging host names for 8.3 names. The
 * shortest result that fits the length limit wins; without one, the result code gives a reason.
 */
#include "platform/host_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/drives.h"
#include "platform/host_dir.h"
#include "platform/short_names.h"

namespace tal::platform::drives {

namespace {

// Purely textual: "/a/./b/../c/" gives a, c. A ".." drops the component before it without
// following symbolic links, and is ignored at the root.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    return parts;
}

// Owns one descriptor, negative for none; copying is barred because two owners would close it
// twice.
class DirFd {
public:
    explicit DirFd(int fd) : fd_(fd) {}
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    ~DirFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The 8.3 name of the host name `host` in the directory open as `dir`.
std::optional<std::string> short_name_in(int dir, const std::string& host) {
    int err = 0;
    auto names = host_dir::names_of(dir, err);
    if (!names) return std::nullopt;
    for (size_t i = 0; i < names->host.size(); ++i)
        if (names->host[i] == host) return names->short83[i];
    return std::nullopt;
}

// The components below `root` in DOS form, or why they have none.
HostPathResult walk(const std::string& root, const std::vector<std::string>& parts, bool folder_form,
                    std::string& out) {
    out.clear();
    DirFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Once set, nothing further down is looked up, and the remaining components must already be
    // valid 8.3 names.
    bool gone = dir.get() < 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::optional<std::string> host = gone ? std::nullopt : host_dir::lookup(dir.get(), parts[i]);
        std::optional<std::string> name83 = host ? short_name_in(dir.get(), *host) : std::nullopt;
        if (!name83) {
            // Nothing by that name (or a folder we may not read): the name as written.
            if (!short_names::is_valid_83(parts[i]))
                return last && !folder_form ? HostPathResult::long_new_name : HostPathResult::missing_folder;
            name83 = parts[i];
        }
        out += "\\" + *name83;
        if (!last || folder_form) {
            int sub = gone || !host ? -1 : ::openat(dir.get(), host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub < 0) gone = true;
            // The parent is closed only now, since openat resolved the name relative to it.
            dir.reset(sub);
        }
    }
    if (parts.empty() || folder_form) out += "\\";
    return HostPathResult::ok;
}

}  // namespace

HostPathResult dos_form(const std::string& host, size_t max_length, std::string& dos, std::string& folder) {
    const bool folder_form = !host.empty() && host.back() == '/';
    const std::vector<std::string> parts = components(host);
    folder = "/";
    // A file path leaves out its last component: "/a/b.txt" gives "/a", "/a/b/" gives "/a/b".
    // Adding 1 on the left avoids unsigned wraparound when there are no components.
    for (size_t i = 0; i + (folder_form ? 0 : 1) < parts.size(); ++i) folder += (i ? "/" : "") + parts[i];

    HostPathResult best = HostPathResult::no_drive;
    std::string best_dos;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const DriveMapping* map = mapping(letter);
        std::vector<std::string> root;
        if (map) {
            if (map->kind != DriveMapping::Kind::directory) continue;
            root = components(map->host_path);
        } else if (letter != 'C') {
            continue;
        }
        // Whole components are compared, so root /home/u does not match /home/user. The size test
        // must come first, or std::equal could read past parts.
        if (root.size() > parts.size() || !std::equal(root.begin(), root.end(), parts.begin())) continue;
        std::string root_path = "/";
        for (size_t i = 0; i < root.size(); ++i) root_path += (i ? "/" : "") + root[i];
        std::string tail;
        HostPathResult r =
            walk(root_path, std::vector<std::string>(parts.begin() + static_cast<long>(root.size()), parts.end()),
                 folder_form, tail);
        if (r != HostPathResult::ok) {
            // A success outranks too_long, which outranks a failure from walk; among those
            // failures the last letter's stays.
            if (best != HostPathResult::ok && best != HostPathResult::too_long) best = r;
            continue;
        }
        std::string candidate = std::string(1, letter) + ":" + tail;
        if (candidate.size() > max_length) {
            if (best != HostPathResult::ok) best = HostPathResult::too_long;
            continue;
        }
        // On equal length the earlier letter stays.
        if (best != HostPathResult::ok || candidate.size() < best_dos.size()) best_dos = candidate;
        best = HostPathResult::ok;
    }
    // On failure dos is left untouched, while folder is already set.
    if (best == HostPathResult::ok) dos = best_dos;
    return best;
}

}  // namespace tal::platform::drives
