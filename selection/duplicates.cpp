#include "selection/duplicates.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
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

// One subset entry with its sort keys worked out once, packed so that the
// preset order is the order of four integers:
// - duplicates: a name; b extension, date and time; c size, disk name rank;
//   d subdirectory rank, table index;
// - not backed up: a name; b extension, 0 for the analysed disk (then 0)
//   or 1 and the date and time inverted (newest first); c the analysed
//   disk's own date and time (their order among themselves is free);
//   d the table index.
struct keyed {
    uint64_t a, b, c, d;
    uint32_t index() const { return static_cast<uint32_t>(d); }
    uint32_t ext() const { return static_cast<uint32_t>(b >> 32); }
};

bool keyed_less(const keyed& x, const keyed& y) {
    if (x.a != y.a) return x.a < y.a;
    if (x.b != y.b) return x.b < y.b;
    if (x.c != y.c) return x.c < y.c;
    return x.d < y.d;
}

uint64_t pack_name(const char* name) {
    uint64_t v = 0;
    int i = 0;
    for (; i < 8 && name[i]; ++i) v = v << 8 | static_cast<unsigned char>(name[i]);
    return i == 0 ? 0 : v << (8 * (8 - i));
}

uint64_t pack_ext(const char* ext) {
    uint64_t v = 0;
    int i = 0;
    for (; i < 3 && ext[i]; ++i) v = v << 8 | static_cast<unsigned char>(ext[i]);
    return i == 0 ? 0 : v << (8 * (3 - i));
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

uint32_t subset_size() { return std::min<uint32_t>(subset_count, static_cast<uint32_t>(subset_index.size())); }

// The subset as keyed entries, in its present order.
std::vector<keyed> keyed_subset(bool backup) {
    const Catalogue& c = catalogue;
    const uint32_t n = subset_size();
    std::vector<keyed> out(n);
    if (!backup) {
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
            const file_entry& home = e.is_member() ? c.file_table[home_of(at)] : e;
            const uint32_t d = home.disk_index();
            // An unknown disk sorts as an empty name, an unknown directory
            // as none, as the comparison of the listings sees them.
            const uint64_t dr = d < disks && c.disk_table[d].name[0] ? disk_rank[d] + 1 : 0;
            const uint64_t sr = !dir(home.parent).empty() ? dir_rank[home.parent] + 1 : 0;
            out[i] = {pack_name(e.name), pack_ext(e.ext) << 32 | stamp(e), uint64_t{e.size} << 32 | dr, sr << 32 | at};
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = subset_index[i];
            const file_entry& e = c.file_table[at];
            const bool mine = c.file_table[home_of(at)].disk_index() == selection.backup_disk;
            const uint64_t b = pack_ext(e.ext) << 33 | (mine ? 0 : uint64_t{1} << 32 | uint32_t{~stamp(e)});
            out[i] = {pack_name(e.name), b, mine ? stamp(e) : 0u, at};
        }
    }
    return out;
}

bool backup_preset() { return key_count == 4 && sort_keys[2].key == 12; }

void sort_keyed(std::vector<keyed>& keys) {
    scr_puts("Sorting...", true);
    scr_cursor(1);
    std::sort(keys.begin(), keys.end(), keyed_less);
    scr_newline(true);
}

// Writes the keyed entries back into the subset, each marked one as the
// impossible index file_total. `drop` gets the start and end of each run
// of one name and extension and marks in `marks`.
template <typename Runs>
void mark_runs(const std::vector<keyed>& k, bool backup, Runs drop) {
    const uint32_t n = static_cast<uint32_t>(k.size());
    std::vector<uint8_t> marks(n, 0);
    const int ext_shift = backup ? 33 : 32;
    for (uint32_t a = 0; a < n;) {
        uint32_t b = a + 1;
        while (b < n && k[b].a == k[a].a && (k[b].b >> ext_shift) == (k[a].b >> ext_shift)) ++b;
        drop(a, b, marks);
        a = b;
    }
    const uint32_t dropped = catalogue.file_total;
    for (uint32_t p = 0; p < n; ++p) subset_index[p] = marks[p] ? dropped : k[p].index();
}

void mark_sorted_duplicates(const std::vector<keyed>& k, int listing_mode, bool match_date, bool match_size) {
    const bool keep_duplicates = listing_mode == 5;
    // The equality key beyond name and extension.
    auto key_of = [&](const keyed& x) -> uint64_t {
        return (match_size ? x.c >> 32 << 32 : 0) | (match_date ? static_cast<uint32_t>(x.b) : 0);
    };
    std::vector<std::pair<uint64_t, uint32_t>> group;  // (key, position) in one run
    mark_runs(k, false, [&](uint32_t a, uint32_t b, std::vector<uint8_t>& marks) {
        auto set = [&](uint32_t p, bool twice) { marks[p] = twice != keep_duplicates; };
        const uint32_t run = b - a;
        if (run == 1) {
            set(a, false);
        } else if (!match_date && !match_size) {
            for (uint32_t p = a; p < b; ++p) set(p, true);
        } else if (run == 2) {
            const bool equal = key_of(k[a]) == key_of(k[a + 1]);
            set(a, equal);
            set(a + 1, equal);
        } else {
            // Copies need not stand next to each other in the listing order
            // (size only: the dates come between), so count them by key.
            group.clear();
            for (uint32_t p = a; p < b; ++p) group.emplace_back(key_of(k[p]), p);
            std::sort(group.begin(), group.end());
            for (size_t g = 0; g < group.size();) {
                size_t h = g + 1;
                while (h < group.size() && group[h].first == group[g].first) ++h;
                for (size_t q = g; q < h; ++q) set(group[q].second, h - g > 1);
                g = h;
            }
        }
    });
}

void mark_sorted_backed_up(const std::vector<keyed>& k) {
    mark_runs(k, true, [&](uint32_t a, uint32_t b, std::vector<uint8_t>& marks) {
        // The analysed disk's entries come first; the first other entry is
        // the newest copy elsewhere.
        uint32_t first_other = a;
        while (first_other < b && (k[first_other].b >> 32 & 1) == 0) ++first_other;
        const bool copy = first_other < b;
        const uint32_t newest = copy ? ~static_cast<uint32_t>(k[first_other].b) : 0;
        for (uint32_t p = a; p < b; ++p) {
            const bool mine = p < first_other;
            marks[p] = !mine || k[p].a == 0 || (copy && newest >= static_cast<uint32_t>(k[p].c));
        }
    });
}

void set_keys(std::initializer_list<sort_key> keys) {
    key_count = 0;
    for (const sort_key& k : keys) sort_keys[key_count++] = k;
}

}  // namespace

void sort_preset() {
    std::vector<keyed> keys = keyed_subset(backup_preset());
    sort_keyed(keys);
    for (size_t i = 0; i < keys.size(); ++i) subset_index[i] = keys[i].index();
}

void mark_duplicates(int listing_mode, bool match_date, bool match_size) {
    mark_sorted_duplicates(keyed_subset(false), listing_mode, match_date, match_size);
}

void mark_backed_up(uint32_t disk) {
    const uint32_t saved = selection.backup_disk;
    selection.backup_disk = disk;
    std::vector<keyed> keys = keyed_subset(true);
    selection.backup_disk = saved;
    mark_sorted_backed_up(keys);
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
    // Sorted and marked from the keys in hand, without reading the table
    // again in the new order. The subset is rewritten only at the end.
    try {
        std::vector<keyed> keys = keyed_subset(false);
        sort_keyed(keys);
        mark_sorted_duplicates(keys, listing_mode, match_date, match_size);
    } catch (const std::bad_alloc&) {
        show_msg("Out of memory in find_duplicates", 0);
        return 1;
    }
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
    try {
        std::vector<keyed> keys = keyed_subset(true);
        sort_keyed(keys);
        mark_sorted_backed_up(keys);
    } catch (const std::bad_alloc&) {
        show_msg("Out of memory in find_unbacked", 0);
        return 1;
    }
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
