/*
 * Splits DOS paths into drive, directory, name and extension, cuts the parts to DOS lengths, and
 * joins them again with gaps filled from a second path. default_path() builds on path_merge(),
 * which puts both its arguments through path_split(), so the same cuts apply throughout. The
 * current file names are kept here as globals.
 */
#include "core/filenames.h"

#include <algorithm>
#include <cstring>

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
constexpr size_t kMaxComponent = 12;
constexpr size_t kMaxName = 8;
constexpr size_t kMaxExt = 4;
constexpr size_t kMaxPath = 60;

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join(const path_parts& p) { return p.drive + p.dir + p.name + p.ext; }

}  // namespace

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
        if (parts.dir.size() < kMaxDir) parts.dir += piece.substr(0, kMaxDir - parts.dir.size());
        p = sep + 1;
    }
    // The first dot decides: "a.tar.gz" gives the name "a" and the extension ".tar".
    const char* dot = std::strchr(p, '.');
    size_t name_len = dot ? static_cast<size_t>(dot - p) : std::strlen(p);
    parts.name.assign(p, std::min(name_len, kMaxName));
    if (dot) parts.ext.assign(dot, std::min(std::strlen(dot), kMaxExt));
    return parts;
}

std::string path_merge(const char* a, const char* b) {
    path_parts pa = path_split(a), pb = path_split(b);
    path_parts r;
    // Parts are filled in one by one, so "D:X" merged with "C:\T\Y.DAT" gives "D:\T\X.DAT".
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
    // This runs even when `result` is the default itself, so that its parts are cut too.
    result = path_merge(result.c_str(), default_name ? default_name : "");
    if (result.size() > kMaxPath) result.resize(kMaxPath);
    return result;
}

}  // namespace tal
