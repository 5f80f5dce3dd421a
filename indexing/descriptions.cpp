#include "indexing/descriptions.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <unordered_map>

#include "config/settings.h"
#include "core/catalogue.h"
#include "platform/crit_record.h"
#include "platform/platform.h"
#include "platform/short_names.h"
#include "readers/common.h"
#include "readers/file_id.h"

namespace tal {

namespace {

using platform::dos;

// A description file larger than this is read only this far: a FILES.BBS
// of a whole CD area stays well below it.
constexpr size_t kMaxListFile = 16 * 1024 * 1024;

std::string upper(std::string_view text) { return platform::short_names::upper(text); }

bool blank(char c) { return c == ' ' || c == '\t'; }

// The lines of data up to a Ctrl-Z, without their CR LF or LF.
template <typename Fn>
void each_line(std::string_view data, Fn fn) {
    const size_t eof = data.find('\x1a');
    if (eof != std::string_view::npos) data = data.substr(0, eof);
    while (!data.empty()) {
        size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        fn(line);
    }
}

std::string_view trim_front(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim_back(std::string_view s) {
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<description> parse_files_bbs(std::string_view data) {
    std::vector<description> out;
    bool open = false;  // the last entry may take continuation lines
    each_line(data, [&](std::string_view line) {
        if (line.empty() || line.front() == ';') {
            open = false;
            return;
        }
        if (blank(line.front())) {
            std::string_view more = trim_front(line);
            // PCBoard and others mark continuation lines with | or +.
            if (!more.empty() && (more.front() == '|' || more.front() == '+')) more = trim_front(more.substr(1));
            more = trim_back(more);
            if (!open || more.empty()) return;
            std::string& text = out.back().text;
            if (!text.empty()) text += ' ';
            text.append(more);
            return;
        }
        size_t end = 0;
        while (end < line.size() && !blank(line[end])) ++end;
        std::string_view name = line.substr(0, end);
        // Anything that is not a file name heads a section.
        if (!platform::short_names::is_valid_83(name)) {
            open = false;
            return;
        }
        out.push_back({upper(name), std::string(trim_back(trim_front(line.substr(end))))});
        open = true;
    });
    return out;
}

std::vector<description> parse_descript_ion(std::string_view data) {
    std::vector<description> out;
    each_line(data, [&](std::string_view line) {
        std::string_view name;
        std::string_view rest;
        if (!line.empty() && line.front() == '"') {
            const size_t close = line.find('"', 1);
            if (close == std::string_view::npos) return;
            name = line.substr(1, close - 1);
            rest = line.substr(close + 1);
        } else {
            size_t end = 0;
            while (end < line.size() && !blank(line[end])) ++end;
            name = line.substr(0, end);
            rest = line.substr(end);
        }
        if (name.empty()) return;
        // 4DOS keeps data of other programs after a Ctrl-D.
        const size_t extra = rest.find('\x04');
        if (extra != std::string_view::npos) rest = rest.substr(0, extra);
        out.push_back({upper(name), std::string(trim_back(trim_front(rest)))});
    });
    return out;
}

namespace {

// The whole file (at most kMaxListFile bytes), or nothing when it is not
// there or a read fails.
std::optional<std::string> read_list_file(const std::string& path) {
    const int h = dos().file_open(path, platform::OpenMode::read);
    if (h < 0) return std::nullopt;
    std::string data;
    bool ok = true;
    try {
        char buf[64 * 1024];
        while (data.size() < kMaxListFile) {
            const long n = dos().file_read(h, buf, std::min(sizeof buf, kMaxListFile - data.size()));
            if (n < 0 || crit_error != 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            data.append(buf, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    dos().file_close(h);
    if (!ok) return std::nullopt;
    return data;
}

std::string dos_name(const file_entry& e) {
    std::string name = e.name;
    if (e.ext[0] != 0) {
        name += '.';
        name += e.ext;
    }
    return name;
}

// The files of one directory by name; long host names are looked up only
// when a description names a file that way.
struct directory_files {
    std::string path;  // "A:\UTIL\"
    std::vector<uint32_t> rows;
    std::unordered_map<std::string, uint32_t> by_name;
    bool long_names_known = false;

    void learn_long_names() {
        if (long_names_known) return;
        long_names_known = true;
        for (uint32_t row : rows) {
            const std::string name = dos_name(catalogue.file_table[row]);
            if (name.find('~') == std::string::npos) continue;
            std::optional<std::string> host = dos().host_path(path + name);
            if (!host) continue;
            const size_t slash = host->rfind('/');
            by_name.emplace(upper(host->substr(slash == std::string::npos ? 0 : slash + 1)), row);
        }
    }

    // Gives the descriptions to the files without a comment.
    void apply(const std::vector<description>& list) {
        for (const description& d : list) {
            auto found = by_name.find(d.name);
            if (found == by_name.end() && !platform::short_names::is_valid_83(d.name)) {
                learn_long_names();
                found = by_name.find(d.name);
            }
            if (found == by_name.end()) continue;
            file_entry& e = catalogue.file_table[found->second];
            if (e.comment) continue;
            char tidied[kMaxComment + 1];
            const size_t n = tidy_comment(d.text.data(), std::min(d.text.size(), kMaxCommentRead), tidied);
            if (n == 0) continue;
            e.comment.emplace(tidied, n);
            if (!note_described(found->second)) e.comment = std::nullopt;
        }
    }
};

}  // namespace

void apply_descriptions(uint32_t first_file, char letter) {
    const Settings& s = settings;
    if (!s.comments_from_bbs && !s.comments_from_ion) return;
    Catalogue& c = catalogue;
    try {
        std::map<uint32_t, directory_files> dirs;
        for (uint32_t i = first_file; i < c.file_total; ++i) {
            const file_entry& e = c.file_table[i];
            if (e.is_member() || e.name[0] == 0) continue;
            directory_files& d = dirs[e.parent];
            d.rows.push_back(i);
            d.by_name.emplace(dos_name(e), i);
        }
        for (auto& [parent, d] : dirs) {
            d.path = std::string(1, letter) + ":";
            if (parent != 0 && parent < c.subdir_names.size() && c.subdir_names[parent])
                d.path += *c.subdir_names[parent];
            if (d.path.back() != '\\') d.path += '\\';
            // The more exact list first; FILES.BBS fills in what is left.
            if (s.comments_from_ion) {
                if (std::optional<std::string> data = read_list_file(d.path + "DESCRIPT.ION"))
                    d.apply(parse_descript_ion(*data));
            }
            if (s.comments_from_bbs) {
                if (std::optional<std::string> data = read_list_file(d.path + "FILES.BBS"))
                    d.apply(parse_files_bbs(*data));
            }
            // A fault here costs the descriptions, not the disk.
            crit_error = 0;
        }
    } catch (const std::bad_alloc&) {
        // Descriptions are extras: without memory the files keep none.
    }
}

}  // namespace tal
