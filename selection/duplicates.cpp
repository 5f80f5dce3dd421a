#include "selection/duplicates.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "selection/select_files.h"
#include "selection/sort_keys.h"

namespace tal {

namespace {

// One subset entry with its sort keys worked out once: the preset order is
// then a comparison of integers, in the order of the fields.
struct keyed {
    uint64_t name;  // the 8 name bytes, first byte highest (byte order)
    uint32_t ext;   // the 3 extension bytes likewise
    uint32_t k3, k4, k5, k6;
    uint32_t index;
};

bool keyed_less(const keyed& a, const keyed& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.ext != b.ext) return a.ext < b.ext;
    if (a.k3 != b.k3) return a.k3 < b.k3;
    if (a.k4 != b.k4) return a.k4 < b.k4;
    if (a.k5 != b.k5) return a.k5 < b.k5;
    if (a.k6 != b.k6) return a.k6 < b.k6;
    return a.index < b.index;
}

uint64_t pack_name(const char* name) {
    uint64_t v = 0;
    int i = 0;
    for (; i < 8 && name[i]; ++i) v = v << 8 | static_cast<unsigned char>(name[i]);
    return v << (8 * (8 - i));
}

uint32_t pack_ext(const char* ext) {
    uint32_t v = 0;
    int i = 0;
    for (; i < 3 && ext[i]; ++i) v = v << 8 | static_cast<unsigned char>(ext[i]);
    return v << (8 * (3 - i));
}

uint32_t stamp(const file_entry& e) { return uint32_t{e.date} << 16 | e.time; }

// The archive entry a member lies in; the entry itself otherwise.
uint32_t home_of(uint32_t i) {
    const std::vector<file_entry>& t = catalogue.file_table;
    while (t[i].is_member() && t[i].parent < i) i = t[i].parent;
    return i;
}

// Rank of each index in the order `less`, equal items (by `same`) sharing one.
template <typename Less, typename Same>
std::vector<uint32_t> ranks_of(uint32_t n, Less less, Same same) {
    std::vector<uint32_t> order(n), rank(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), less);
    for (uint32_t r = 0, i = 0; i < n; ++i) {
        if (i > 0 && !same(order[i - 1], order[i])) ++r;
        rank[order[i]] = r;
    }
    return rank;
}

bool is_duplicate_preset() { return key_count == 6 && sort_keys[0].key == 1 && sort_keys[2].key == 7; }

// The subset as keyed entries in the order of the preset keys in sort_keys.
std::vector<keyed> keyed_subset() {
    const Catalogue& c = catalogue;
    const uint32_t n = std::min<uint32_t>(subset_count, static_cast<uint32_t>(subset_index.size()));
    std::vector<keyed> out(n);
    if (is_duplicate_preset()) {
        const uint32_t disks = std::min<uint32_t>(c.disk_total, static_cast<uint32_t>(c.disk_table.size()));
        const uint32_t dirs = std::min<uint32_t>(c.subdir_total, static_cast<uint32_t>(c.subdir_names.size()));
        auto disk_rank = ranks_of(
            disks, [&](uint32_t a, uint32_t b) { return std::strcmp(c.disk_table[a].name, c.disk_table[b].name) < 0; },
            [&](uint32_t a, uint32_t b) { return std::strcmp(c.disk_table[a].name, c.disk_table[b].name) == 0; });
        auto dir = [&](uint32_t s) {
            return s < dirs && c.subdir_names[s] ? std::string_view(*c.subdir_names[s]) : std::string_view();
        };
        auto dir_rank = ranks_of(
            dirs, [&](uint32_t a, uint32_t b) { return dir(a) < dir(b); },
            [&](uint32_t a, uint32_t b) { return dir(a) == dir(b); });
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = subset_index[i];
            const file_entry& e = c.file_table[at];
            const file_entry& home = c.file_table[home_of(at)];
            const uint32_t d = home.disk_index();
            // An unknown disk sorts as an empty name, an unknown directory
            // as none, as the comparison of the listings sees them.
            const uint32_t dr = d < disks && c.disk_table[d].name[0] ? disk_rank[d] + 1 : 0;
            const uint32_t sr = !dir(home.parent).empty() ? dir_rank[home.parent] + 1 : 0;
            out[i] = {pack_name(e.name), pack_ext(e.ext), stamp(e), e.size, dr, sr, at};
        }
    } else {
        // Not backed up: the analysed disk's entries first, equal among
        // themselves; the others newest first.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = subset_index[i];
            const file_entry& e = c.file_table[at];
            const bool mine = c.file_table[home_of(at)].disk_index() == selection.backup_disk;
            out[i] = {pack_name(e.name), pack_ext(e.ext), mine ? 0u : 1u, mine ? 0u : ~stamp(e), 0, 0, at};
        }
    }
    return out;
}

bool same_name(const file_entry& a, const file_entry& b) {
    return std::strncmp(a.name, b.name, sizeof a.name) == 0 && std::strncmp(a.ext, b.ext, sizeof a.ext) == 0;
}

void set_keys(std::initializer_list<sort_key> keys) {
    key_count = 0;
    for (const sort_key& k : keys) sort_keys[key_count++] = k;
}

}  // namespace

void sort_preset() {
    const uint32_t n = std::min<uint32_t>(subset_count, static_cast<uint32_t>(subset_index.size()));
    scr_puts("Sorting...", true);
    scr_cursor(1);
    std::vector<keyed> keys = keyed_subset();
    std::sort(keys.begin(), keys.end(), keyed_less);
    for (uint32_t i = 0; i < n; ++i) subset_index[i] = keys[i].index;
    scr_newline(true);
}

void mark_duplicates(int listing_mode, bool match_date, bool match_size) {
    const std::vector<file_entry>& t = catalogue.file_table;
    const uint32_t n = std::min<uint32_t>(subset_count, static_cast<uint32_t>(subset_index.size()));
    const uint32_t dropped = catalogue.file_total;
    const bool keep_duplicates = listing_mode == 5;
    // The equality key beyond name and extension.
    auto key_of = [&](uint32_t at) -> uint64_t {
        const file_entry& e = t[at];
        return (match_size ? uint64_t{e.size} << 32 : 0) | (match_date ? stamp(e) : 0);
    };
    std::vector<uint8_t> twice(n, 0);
    std::vector<std::pair<uint64_t, uint32_t>> group;  // (key, position) of one name's run
    for (uint32_t a = 0; a < n;) {
        uint32_t b = a + 1;
        while (b < n && same_name(t[subset_index[a]], t[subset_index[b]])) ++b;
        const uint32_t run = b - a;
        if (run == 1) {
            // alone: unique
        } else if (!match_date && !match_size) {
            std::fill(twice.begin() + a, twice.begin() + b, 1);
        } else if (run == 2) {
            const uint8_t equal = key_of(subset_index[a]) == key_of(subset_index[a + 1]) ? 1 : 0;
            twice[a] = twice[a + 1] = equal;
        } else {
            // Copies need not stand next to each other in the listing order
            // (size only: the dates come between), so count them by key.
            group.clear();
            for (uint32_t p = a; p < b; ++p) group.emplace_back(key_of(subset_index[p]), p);
            std::sort(group.begin(), group.end());
            for (size_t g = 0; g < group.size();) {
                size_t h = g + 1;
                while (h < group.size() && group[h].first == group[g].first) ++h;
                if (h - g > 1)
                    for (size_t q = g; q < h; ++q) twice[group[q].second] = 1;
                g = h;
            }
        }
        a = b;
    }
    for (uint32_t p = 0; p < n; ++p)
        if ((twice[p] != 0) != keep_duplicates) subset_index[p] = dropped;
}

void mark_backed_up(uint32_t disk) {
    const std::vector<file_entry>& t = catalogue.file_table;
    const uint32_t n = std::min<uint32_t>(subset_count, static_cast<uint32_t>(subset_index.size()));
    const uint32_t dropped = catalogue.file_total;
    auto mine = [&](uint32_t at) { return t[home_of(at)].disk_index() == disk; };
    for (uint32_t a = 0; a < n;) {
        uint32_t b = a + 1;
        while (b < n && same_name(t[subset_index[a]], t[subset_index[b]])) ++b;
        // The newest copy elsewhere: the first entry of another disk, as the
        // order puts them newest first behind the analysed disk's entries.
        std::optional<uint32_t> newest;
        for (uint32_t p = a; p < b && !newest; ++p)
            if (!mine(subset_index[p])) newest = stamp(t[subset_index[p]]);
        for (uint32_t p = a; p < b; ++p) {
            const file_entry& e = t[subset_index[p]];
            if (!mine(subset_index[p]) || e.name[0] == 0 || (newest && *newest >= stamp(e))) subset_index[p] = dropped;
        }
        a = b;
    }
}

uint32_t drop_marked() {
    const uint32_t n = std::min<uint32_t>(subset_count, static_cast<uint32_t>(subset_index.size()));
    const uint32_t dropped = catalogue.file_total;
    uint32_t kept = 0;
    for (uint32_t p = 0; p < n; ++p)
        if (subset_index[p] != dropped) subset_index[kept++] = subset_index[p];
    subset_count = kept;
    char text[64];
    std::snprintf(text, sizeof text, "\n%u of these match dup/unique/backedup criteria", kept);
    scr_puts(text, true);
    if (kept == 0) return_prompt();
    return kept;
}

int find_duplicates(int listing_mode) {
    scr_puts("Require matching date and time before files are considered duplicates: ", true);
    const bool match_date = ask_yes_no(1) == 1;
    scr_puts("Require matching size before files are considered duplicates: ", true);
    const bool match_size = ask_yes_no(1) == 1;
    set_keys({{1, 1}, {2, 1}, {7, 1}, {6, 1}, {3, 1}, {5, 1}});
    sort_preset();
    mark_duplicates(listing_mode, match_date, match_size);
    return drop_marked() == 0 ? 1 : 0;
}

int find_unbacked() {
    scr_puts("Enter name (no wildcards) of disk to check for backups: ", true);
    std::optional<std::string> typed = getname(11, true, "");
    if (!typed || typed->empty()) return 1;
    char name[12];
    std::snprintf(name, sizeof name, "%-11.11s", typed->c_str());
    const Catalogue& c = catalogue;
    uint32_t disk = 0;
    while (disk < c.disk_total && std::strncmp(c.disk_table[disk].name, name, 11) != 0) ++disk;
    if (disk >= c.disk_total) {
        show_msg("Disk not found in database", 0);
        return 1;
    }
    selection.backup_disk = disk;
    selection.backup_check_mode = true;
    if (select_files(0) != 0) return 1;
    set_keys({{1, 1}, {2, 1}, {12, 1}, {7, -1}});
    sort_preset();
    mark_backed_up(disk);
    return drop_marked() == 0 ? 1 : 0;
}

int choose_dub(int (*listing)(int listing_mode)) {
    scr_next_line();
    scr_puts("\fD\tuplicate, \fU\tnique or not \fB\tacked up: ", true);
    const uint8_t letter = get_letter(0xFF);
    const int mode = letter == 'B' ? 4 : letter == 'D' ? 5 : letter == 'U' ? 6 : 0;
    if (mode == 0 || !listing) return 1;
    return listing(mode);
}

}  // namespace tal
