/*
 * Holds the list of sort keys, reads it from a typed line and puts the entries of subset_index in
 * that order. sort_subset drives the work: parse_sort_keys checks the line, build_ranks turns disk
 * and subdirectory names into numbers, and sort_by_packed_keys sorts entries as plain 64-bit
 * words. When that returns false, qsort_indices takes over with sort_order as its comparison. Both
 * ways must give the same order of unequal entries, so a changed key rule has to go into
 * order_from and field_step as well as into key_packer. compare_files walks the same keys with a
 * narrower archive rule for first_key_changed.
 */
#include "selection/sort_keys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/names.h"
#include "core/subset_store.h"
#include "selection/select_files.h"

namespace tal {

// The first key_count entries are in use, most important first. A first key of 0 means unsorted.
sort_key sort_keys[MAX_SORT_KEYS];
int key_count = 0;
// Chooses the rule in compare_disks, 1 to 4; any other value gives plain name order.
int disk_order = 0;

namespace {

constexpr const char* kSortText =
    "\nAvailable sorting options (change sign for decreasing order):\n"
    "   1 - filename             7 - date and time\n"
    "   2 - extension            8 - category\n"
    "   3 - disk name            9 - comment\n"
    "   4 - disk name as number  10 - archive file name\n"
    "   5 - subdirectory         11 - archive file extension\n"
    "   6 - size\n"
    "Enter/edit options separated by commas (none for unsorted) or ";

// strcmp and compare promise just a sign, so the value is brought to -1, 0 or 1 before callers
// multiply it by a direction.
int sign(int v) { return (v > 0) - (v < 0); }

int byte_compare(const char* a, const char* b) { return sign(std::strcmp(a, b)); }

int view_compare(std::string_view a, std::string_view b) { return sign(a.compare(b)); }

// Bytes are compared unsigned, so those from 128 up come after ASCII. When one text is the start
// of the other, the shorter goes first: "ab" against "ABC" gives -1.
int upper_compare(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(ascii_upper(a[i]));
        const auto y = static_cast<unsigned char>(ascii_upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return sign(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

template <typename T>
int number_compare(T a, T b) {
    // Two tests instead of a - b, which would wrap for unsigned values: 1u - 2u is a large
    // positive number.
    return (a > b) - (a < b);
}

// The archive entry a member lies in; the entry itself otherwise.
uint32_t home_of(uint32_t i) {
    // A member may lie in an archive that is itself a member, so the walk climbs to the outermost
    // one. The test parent < i makes the index fall at each step, so the loop ends even when a
    // parent points at itself or forward.
    const std::vector<file_entry>& t = catalogue.file_table;
    while (t[i].is_member() && t[i].parent < i) i = t[i].parent;
    return i;
}

// An index outside the disk table counts as an empty name, which sorts first and has the number 0.
const char* disk_name(uint32_t file) {
    const uint32_t d = catalogue.file_table[file].disk_index();
    return d < catalogue.disk_table.size() ? catalogue.disk_table[d].name : "";
}

// Takes a home index, not a member's: parent is the enclosing entry for a member, but the
// subdirectory index for an entry on the disk itself.
std::string_view subdir_of(uint32_t home) {
    const uint32_t s = catalogue.file_table[home].parent;
    const auto& names = catalogue.subdir_names;
    return s < names.size() && names[s] ? std::string_view(*names[s]) : std::string_view();
}

// During sort_subset: the rank of every disk name and subdirectory name in
// byte order (equal names, equal ranks) and the number in each disk name, so
// a comparison by keys 3, 4 and 5 compares two integers.
struct rank_cache {
    bool active = false;
    std::vector<uint32_t> disk_rank, subdir_rank;
    std::vector<int32_t> disk_number;
} ranks;

// Sorts the indices by name and then numbers them, stepping the rank when the name differs from
// the one before. The names B, A, B give the order 1, 0, 2 (the two B in either order) and the
// ranks 1, 0, 1.
template <typename Less, typename Same>
void fill_ranks(std::vector<uint32_t>& rank, uint32_t n, Less less, Same same) {
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), less);
    rank.assign(n, 0);
    for (uint32_t r = 0, i = 0; i < n; ++i) {
        if (i > 0 && !same(order[i - 1], order[i])) ++r;
        rank[order[i]] = r;
    }
}

void build_ranks() {
    const Catalogue& c = catalogue;
    // The smaller of the recorded total and the table's real size, so that no rank is built from a
    // slot outside the table.
    const uint32_t disks = std::min<uint32_t>(c.disk_total, static_cast<uint32_t>(c.disk_table.size()));
    const uint32_t subdirs = std::min<uint32_t>(c.subdir_total, static_cast<uint32_t>(c.subdir_names.size()));
    auto disk = [&](uint32_t i) { return c.disk_table[i].name; };
    auto sub = [&](uint32_t i) {
        // A missing name counts as empty here just as in subdir_of, so ranks and direct comparison
        // agree.
        return c.subdir_names[i] ? std::string_view(*c.subdir_names[i]) : std::string_view();
    };
    fill_ranks(
        ranks.disk_rank, disks, [&](uint32_t a, uint32_t b) { return std::strcmp(disk(a), disk(b)) < 0; },
        [&](uint32_t a, uint32_t b) { return std::strcmp(disk(a), disk(b)) == 0; });
    fill_ranks(
        ranks.subdir_rank, subdirs, [&](uint32_t a, uint32_t b) { return sub(a) < sub(b); },
        [&](uint32_t a, uint32_t b) { return sub(a) == sub(b); });
    ranks.disk_number.resize(disks);
    for (uint32_t i = 0; i < disks; ++i) ranks.disk_number[i] = label_number(disk(i));
    // Set last: if memory runs out earlier, ranked_step still sees false and ignores the
    // half-built tables.
    ranks.active = true;
}

void drop_ranks() { ranks = rank_cache{}; }

// The cached form of keys 3, 4 and 5; false when it does not apply.
bool ranked_step(int key, uint32_t ha, uint32_t hb, int& r) {
    // A false return is no failure; field_step then compares the names themselves, which gives the
    // same order more slowly.
    if (!ranks.active) return false;
    const file_entry& A = catalogue.file_table[ha];
    const file_entry& B = catalogue.file_table[hb];
    if (key == 5) {
        if (A.parent >= ranks.subdir_rank.size() || B.parent >= ranks.subdir_rank.size()) return false;
        r = number_compare(ranks.subdir_rank[A.parent], ranks.subdir_rank[B.parent]);
        return true;
    }
    const uint32_t da = A.disk_index(), db = B.disk_index();
    if (da >= ranks.disk_rank.size() || db >= ranks.disk_rank.size()) return false;
    r = key == 3 ? number_compare(ranks.disk_rank[da], ranks.disk_rank[db])
                 : number_compare(ranks.disk_number[da], ranks.disk_number[db]);
    return true;
}

// An entry without a text goes before one with a text, and two without are equal. A decreasing
// direction turns this round as well, since the caller applies it to the result.
int text_compare(const text_ref& a, const text_ref& b) {
    if (!a) return b ? -1 : 0;
    if (!b) return 1;
    return upper_compare(a.view(), b.view());
}

// next means a tie on this key, so the following key is tried; result means r decides; equal ends
// the comparison as a tie although keys remain.
enum class step { next, result, equal };

// One key of the comparison of a and b (homes ha, hb), the .ID rule and
// the archive rule left to the caller. Sets r for step::result.
step field_step(int key, uint32_t a, uint32_t b, uint32_t ha, uint32_t hb, int& counter, int& r) {
    const std::vector<file_entry>& t = catalogue.file_table;
    const file_entry& A = t[a];
    const file_entry& B = t[b];
    // Keys 3 to 5 look at the homes, so a member sorts by the disk and subdirectory of its
    // archive.
    if (key >= 3 && key <= 5 && ranked_step(key, ha, hb, r)) return r != 0 ? step::result : step::next;
    switch (key) {
    case 1: r = byte_compare(A.name, B.name); break;
    case 2: r = byte_compare(A.ext, B.ext); break;
    case 3: r = byte_compare(disk_name(ha), disk_name(hb)); break;
    case 4: r = number_compare(label_number(disk_name(ha)), label_number(disk_name(hb))); break;
    case 5: r = view_compare(subdir_of(ha), subdir_of(hb)); break;
    case 6: r = number_compare(A.size, B.size); break;
    case 7:
        r = number_compare(A.date, B.date);
        if (r == 0) r = number_compare(A.time, B.time);
        break;
    case 8: r = text_compare(A.category, B.category); break;
    case 9: r = text_compare(A.comment, B.comment); break;
    case 10:
    case 11:
        // Counts ties on the archive's name and extension. A counter of 2 tells the caller that
        // both tied, which is when a following key 1 or 2 groups the entries by archive.
        r = key == 10 ? byte_compare(t[ha].name, t[hb].name) : byte_compare(t[ha].ext, t[hb].ext);
        if (r == 0) ++counter;
        break;
    default: return step::next;
    }
    return r != 0 ? step::result : step::next;
}

// 0 when the .ID rule does not decide: r set, or skip when both are .ID.
enum class id_rule { none, decided, skip };
id_rule apply_id_rule(const file_entry& A, const file_entry& B, int& r) {
    const bool ea = A.name[0] == 0, eb = B.name[0] == 0;
    if (ea && eb) return id_rule::skip;
    // The entry with the empty name goes first. Callers return this r as it is, without the
    // direction, so it stays first under a decreasing key too.
    if (ea != eb) {
        r = ea ? -1 : 1;
        return id_rule::decided;
    }
    return id_rule::none;
}

bool on_backup_disk(uint32_t home) { return catalogue.file_table[home].disk_index() == selection.backup_disk; }

// Key 12: the disk under the backup check first, no direction; both there
// makes the entries equal at once.
step backup_step(uint32_t ha, uint32_t hb, int& r) {
    const bool x = on_backup_disk(ha), y = on_backup_disk(hb);
    if (x && y) return step::equal;
    if (x || y) {
        r = x ? -1 : 1;
        return step::result;
    }
    return step::next;
}

bool is_key_id_ruled(int key) { return key == 1 || key == 2 || key == 10 || key == 11; }

// The keys from `from` on, as sort_order compares them; counter as the
// earlier keys left it.
int order_from(int from, uint32_t a, uint32_t b, int counter) {
    const std::vector<file_entry>& t = catalogue.file_table;
    const uint32_t ha = home_of(a), hb = home_of(b);
    for (int k = from; k < key_count; ++k) {
        const int key = sort_keys[k].key;
        if (key < 1 || key > 12) continue;
        int r = 0;
        if (is_key_id_ruled(key)) {
            // Comes before the archive grouping: an entry with an empty name is placed, or the key
            // skipped, before archives are looked at. key_packer::encode follows the same order.
            id_rule id = apply_id_rule(t[a], t[b], r);
            if (id == id_rule::decided) return r;
            if (id == id_rule::skip) continue;
        }
        if ((key == 1 || key == 2) && counter == 2) {
            // Moving the counter past 2 keeps this block from running again, both for a later key
            // 1 or 2 and in the call below, which starts again at the same key k.
            counter = 3;
            // Whole archives first, as their archive entries compare by the
            // keys left, then each archive before its members.
            r = order_from(k, ha, hb, counter);
            if (r != 0) return r;
            if (ha != hb) return ha < hb ? -1 : 1;
            const bool am = t[a].is_member(), bm = t[b].is_member();
            if (am != bm) return am ? 1 : -1;
        }
        if (key == 12) {
            step s = backup_step(ha, hb, r);
            if (s == step::equal) return 0;
            if (s == step::result) return r;
            continue;
        }
        if (field_step(key, a, b, ha, hb, counter, r) == step::result) return r * sort_keys[k].direction;
    }
    return 0;
}

// --- Packed keys ------------------------------------------------------------------
// Every entry's keys packed, most significant bit first, into a few 64-bit
// words whose order as unsigned numbers is sort_order's: each key becomes a
// field of fixed width (a name as its bytes, a disk or subdirectory as the
// rank of its name, a comment as the rank of its text without case), the
// .ID rule a bit in front of it that ignores the direction, a decreasing key
// its field inverted. Where the archives group, the archive's own fields for
// the keys left, its index and a member bit come first. Key 12 ends the
// fields of an entry on the backup disk with zeros, so two such entries are
// equal from there on. The words are then sorted as plain numbers, one pass
// over the catalogue instead of a comparison that walks the keys each time.

constexpr int kMaxWords = 8;

// Ranks of the comments or categories of the entries being sorted, by
// upper_compare: 0 none, 1 up for a text.
struct text_ranks {
    std::vector<uint32_t> rank;  // by file index
    uint32_t count = 0;
};

// The number of bits that hold values up to largest: 5 gives 3, and 0 gives 0. A field of width 0
// is left out, which is right when every entry has the same rank.
int bits_for(uint64_t largest) {
    int bits = 0;
    while (bits < 64 && (largest >> bits) != 0) ++bits;
    return bits;
}

// Packs the characters from the top byte down and fills up with zeros, so a shorter name goes
// before a longer one that starts with it, as in strcmp. "AB" with max 3 gives 0x414200.
uint64_t name_bits(const char* s, size_t max) {
    uint64_t v = 0;
    size_t i = 0;
    for (; i < max && s[i] != 0; ++i) v = v << 8 | static_cast<uint8_t>(s[i]);
    // With max 8 and an empty name the shift would be 64 bits, which C++ leaves undefined, so that
    // case returns 0 directly.
    return max - i >= 8 ? 0 : v << (8 * (max - i));
}

struct key_packer {
    int fire = -1;  // the position where the archives group, or -1
    int disk_bits = 0, subdir_bits = 0;
    text_ranks category, comment;

    // The extra 1 for keys 1, 2, 10 and 11 is the .ID bit. These widths must match what encode
    // writes bit for bit, or fields of different entries would no longer line up.
    int field_width(int key) const {
        switch (key) {
        case 1:
        case 10: return 1 + 64;
        case 2:
        case 11: return 1 + 24;
        case 3: return disk_bits;
        case 5: return subdir_bits;
        case 4:
        case 6:
        case 7: return 32;
        case 8: return bits_for(category.count);
        case 9: return bits_for(comment.count);
        case 12: return 1;
        default: return 0;
        }
    }

    // Bits of the keys [from, key_count), grouping at `group` (or -1).
    int width(int from, int group) const {
        // At the grouping key the archive's fields for the keys left are added, then 32 bits for
        // its index and 1 for the member bit. For the keys 10, 11, 1 the group is at position 2:
        // 65 + 25 + 65 for the entry plus 65 + 33 for the group make 253 bits, which fit in four
        // words.
        int bits = 0;
        for (int k = from; k < key_count; ++k) {
            bits += field_width(sort_keys[k].key);
            if (k == group) bits += width(k, -1) + 32 + 1;
        }
        return bits;
    }

    // Bit 0 is the top bit of words[0]. put ORs its bits in, so the words must start as zeros, and
    // moving bit forward without writing leaves a zero field.
    struct writer {
        uint64_t* words;
        int bit = 0;
        void put(uint64_t v, int n) {
            while (n > 0) {
                const int room = 64 - bit % 64;
                const int take = std::min(room, n);
                // Splits a field at a word border, high part first. At bit 60 a 10-bit value puts
                // its top 4 bits at the end of one word and the other 6 at the top of the next. A
                // take of 64 is handled apart because a shift by 64 is undefined.
                const uint64_t part = (take == 64 ? v : v >> (n - take)) & (take == 64 ? ~0ull : (1ull << take) - 1);
                words[bit / 64] |= part << (room - take);
                bit += take;
                n -= take;
            }
        }
    };

    // Inverting inside the field's width reverses its order: in 3 bits the ranks 1 and 5 become 6
    // and 2. The mask keeps the inverted high bits out of the neighbouring fields.
    static void put_directed(writer& w, uint64_t v, int n, int direction) {
        if (n <= 0) return;
        const uint64_t mask = n == 64 ? ~0ull : (1ull << n) - 1;
        w.put(direction < 0 ? ~v & mask : v & mask, n);
    }

    // The fields of entry x for the keys [from, key_count).
    void encode(uint32_t x, int from, int group, writer& w) const {
        const std::vector<file_entry>& t = catalogue.file_table;
        const file_entry& X = t[x];
        const uint32_t h = home_of(x);
        const file_entry& H = t[h];
        // Worked out before anything is written, because key 12 may jump to this end. In the
        // nested call for the archive it is the end of the archive's part, not of the whole entry.
        const int end = w.bit + width(from, group);
        for (int k = from; k < key_count; ++k) {
            const int key = sort_keys[k].key, dir = sort_keys[k].direction;
            const bool named = X.name[0] != 0;
            if (is_key_id_ruled(key)) {
                // 0 puts an entry with an empty name before a named one. It goes in through put,
                // not put_directed, so the direction has no effect on it.
                w.put(named ? 1 : 0, 1);
                if (!named) {
                    // Leaves the rest of the field, and of the group if it is here, as zeros. Two
                    // such entries then tie on this key, and the later fields still start at the
                    // same bit as in named entries.
                    w.bit += field_width(key) - 1 + (k == group ? width(k, -1) + 33 : 0);
                    continue;
                }
            }
            if (k == group) {
                // The same order of tests as in order_from: the archives by the keys left, then
                // the archive's index so that tied archives do not mix, then 0 for the archive and
                // 1 for its members. The group of -1 stops the nested call from grouping again.
                encode(h, k, -1, w);
                w.put(h, 32);
                w.put(X.is_member() ? 1 : 0, 1);
            }
            const int n = field_width(key);
            switch (key) {
            case 1: put_directed(w, name_bits(X.name, 8), 64, dir); break;
            case 2: put_directed(w, name_bits(X.ext, 3), 24, dir); break;
            case 10: put_directed(w, name_bits(H.name, 8), 64, dir); break;
            case 11: put_directed(w, name_bits(H.ext, 3), 24, dir); break;
            case 3: put_directed(w, ranks.disk_rank[H.disk_index()], n, dir); break;
            case 4:
                // Flipping the sign bit makes signed numbers keep their order when compared as
                // unsigned ones.
                put_directed(w, static_cast<uint32_t>(ranks.disk_number[H.disk_index()]) ^ 0x80000000u, 32, dir);
                break;
            case 5: put_directed(w, ranks.subdir_rank[H.parent], n, dir); break;
            case 6: put_directed(w, X.size, 32, dir); break;
            // The date fills the upper half, so the time matters just when the dates tie, as in
            // field_step.
            case 7: put_directed(w, uint32_t{X.date} << 16 | X.time, 32, dir); break;
            case 8: put_directed(w, category.rank[x], n, dir); break;
            case 9: put_directed(w, comment.rank[x], n, dir); break;
            case 12:
                if (on_backup_disk(h)) {
                    w.put(0, 1);
                    // Jumps over the remaining fields, which stay zero, so later keys cannot
                    // separate two entries on the backup disk. After a nested call the outer one
                    // goes on writing from the right bit.
                    w.bit = end;
                    return;
                }
                w.put(1, 1);
                break;
            default: break;
            }
        }
    }
};

// The archive-grouping position, counting as sort_order counts for two
// named entries that tie on every key before it.
int grouping_position() {
    // The keys 10, 11, 2 give position 2, while 10, 1 gives -1 because just one archive key comes
    // first. One position can serve for all pairs: where two named entries differ on an earlier
    // key, that earlier field has already decided.
    int counter = 0;
    for (int k = 0; k < key_count; ++k) {
        const int key = sort_keys[k].key;
        if ((key == 1 || key == 2) && counter == 2) return k;
        if (key == 10 || key == 11) ++counter;
    }
    return -1;
}

void rank_texts(text_ranks& out, const text_ref file_entry::*field, const uint32_t* e, uint32_t count) {
    const std::vector<file_entry>& t = catalogue.file_table;
    std::vector<std::pair<std::string_view, uint32_t>> texts;
    auto add = [&](uint32_t i) {
        const text_ref& r = t[i].*field;
        if (r) texts.push_back({r.view(), i});
    };
    for (uint32_t k = 0; k < count; ++k) {
        add(e[k]);
        // encode also needs the archive's rank when it writes the group. An archive added several
        // times does no harm, as equal texts get the same rank.
        if (t[e[k]].is_member()) add(home_of(e[k]));
    }
    std::sort(texts.begin(), texts.end(),
              [](const auto& a, const auto& b) { return upper_compare(a.first, b.first) < 0; });
    out.rank.assign(t.size(), 0);
    uint32_t r = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        // The first text gets rank 1, leaving 0 for entries without one. Texts that differ just in
        // case share a rank, so "Games" and "GAMES" tie.
        if (i == 0 || upper_compare(texts[i - 1].first, texts[i].first) != 0) ++r;
        out.rank[texts[i].second] = r;
    }
    out.count = r;
}

template <int W>
struct packed_entry {
    uint64_t words[W];
    uint32_t position;  // in the subset before the sort: ties keep it
};

template <int W>
bool packed_less(const packed_entry<W>& a, const packed_entry<W>& b) {
    for (int i = 0; i < W; ++i) {
        if (a.words[i] != b.words[i]) return a.words[i] < b.words[i];
    }
    return a.position < b.position;
}

template <int W>
void sort_packed(const key_packer& packer, uint32_t* e, uint32_t count) {
    std::vector<packed_entry<W>> entries(count);
    for (uint32_t k = 0; k < count; ++k) {
        // The buffer has the full kMaxWords words and starts as zeros, as the writer needs; the
        // first W are kept, so W must cover the packer's width.
        uint64_t words[kMaxWords] = {};
        key_packer::writer w{words};
        packer.encode(e[k], 0, packer.fire, w);
        std::copy(words, words + W, entries[k].words);
        entries[k].position = k;
    }
    std::sort(entries.begin(), entries.end(), packed_less<W>);
    // The last allocation comes before the first write to e, so running out of memory leaves the
    // subset untouched. The copy is needed because e is overwritten while the old order is still
    // being read.
    std::vector<uint32_t> before(e, e + count);
    for (uint32_t k = 0; k < count; ++k) e[k] = before[entries[k].position];
}

// false when the packed keys do not apply (an entry outside the tables, keys
// wider than kMaxWords words, no memory); the subset is then as it was.
bool sort_by_packed_keys(uint32_t* e, uint32_t count) {
    const Catalogue& c = catalogue;
    bool uses[13] = {};
    for (int k = 0; k < key_count; ++k) {
        if (sort_keys[k].key <= 12) uses[sort_keys[k].key] = true;
    }
    const bool by_disk = uses[3] || uses[4], by_subdir = uses[5];
    // Checks each entry before any packing, because encode reads the rank tables without testing
    // the index. Disk and subdirectory are checked just when a key uses them.
    for (uint32_t k = 0; k < count; ++k) {
        if (e[k] >= c.file_table.size()) return false;
        if (!by_disk && !by_subdir) continue;
        const file_entry& h = c.file_table[home_of(e[k])];
        if (by_disk && h.disk_index() >= ranks.disk_rank.size()) return false;
        if (by_subdir && h.parent >= ranks.subdir_rank.size()) return false;
    }
    try {
        key_packer packer;
        packer.fire = grouping_position();
        packer.disk_bits =
            bits_for(ranks.disk_rank.empty() ? 0 : *std::max_element(ranks.disk_rank.begin(), ranks.disk_rank.end()));
        packer.subdir_bits = bits_for(
            ranks.subdir_rank.empty() ? 0 : *std::max_element(ranks.subdir_rank.begin(), ranks.subdir_rank.end()));
        if (uses[8]) rank_texts(packer.category, &file_entry::category, e, count);
        if (uses[9]) rank_texts(packer.comment, &file_entry::comment, e, count);
        // Rounds up to whole words: 65 bits need (65 + 63) / 64 = 2.
        const int words = (packer.width(0, packer.fire) + 63) / 64;
        switch (words) {
        // No bits at all happens, for example, when key 3 is alone and every disk has the same
        // name. The entries then keep their order through the position.
        case 0:
        case 1: sort_packed<1>(packer, e, count); return true;
        case 2: sort_packed<2>(packer, e, count); return true;
        case 3: sort_packed<3>(packer, e, count); return true;
        case 4: sort_packed<4>(packer, e, count); return true;
        // Five words use the six-word form, and seven below use the eight-word form. The spare
        // word is zero in every entry and does not change the order.
        case 5:
        case 6: sort_packed<6>(packer, e, count); return true;
        case 7:
        case 8: sort_packed<8>(packer, e, count); return true;
        default: return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool piece_end(char c) { return c == ',' || c == ' ' || c == 0; }

}  // namespace

// Unlike order_from, it does not bring whole archives together: after ties on keys 10 and 11 it
// just puts an archive before its own members, and other pairs go on to be compared by the key
// itself.
int compare_files(uint32_t a, uint32_t b) {
    const std::vector<file_entry>& t = catalogue.file_table;
    const uint32_t ha = home_of(a), hb = home_of(b);
    int counter = 0;
    for (int k = 0; k < key_count; ++k) {
        const int key = sort_keys[k].key;
        if (key < 1 || key > 12) continue;
        int r = 0;
        if (is_key_id_ruled(key)) {
            id_rule id = apply_id_rule(t[a], t[b], r);
            if (id == id_rule::decided) return r;
            if (id == id_rule::skip) continue;
        }
        if ((key == 1 || key == 2) && counter == 2) {
            counter = 3;
            if (t[a].is_member() && !t[b].is_member() && ha == b) return 1;
            if (t[b].is_member() && !t[a].is_member() && hb == a) return -1;
        }
        if (key == 12) {
            step s = backup_step(ha, hb, r);
            if (s == step::equal) return 0;
            if (s == step::result) return r;
            continue;
        }
        if (field_step(key, a, b, ha, hb, counter, r) == step::result) return r * sort_keys[k].direction;
    }
    return 0;
}

int sort_order(uint32_t a, uint32_t b) { return order_from(0, a, b, 0); }

// A negative previous stands for no earlier entry and gives false, as does an unsorted list. The
// comparison runs through all the keys, so a difference on a later key also gives true.
bool first_key_changed(int64_t previous, uint32_t current) {
    if (previous < 0 || key_count < 1 || sort_keys[0].key == 0) return false;
    return compare_files(static_cast<uint32_t>(previous), current) != 0;
}

// Reads the first run of digits: "DISK0042B7" gives 42, and a name without digits gives 0.
int32_t label_number(const char* name) {
    const char* p = name;
    while (*p && !(*p >= '0' && *p <= '9')) ++p;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // The cap is applied after each digit, so a long run of digits stays at INT32_MAX and
        // cannot overflow the 64-bit value.
        if (value > INT32_MAX) value = INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

int compare_disks(uint32_t a, uint32_t b) {
    const disk_entry& A = catalogue.disk_table[a];
    const disk_entry& B = catalogue.disk_table[b];
    int r = 0;
    switch (disk_order) {
    // B and A are swapped here and for the dates and file counts below, so the largest value comes
    // first. Ties in orders 1 to 3 are settled by name at the end.
    case 1: r = number_compare(B.free_bytes, A.free_bytes); break;
    case 2: r = number_compare(B.date_indexed, A.date_indexed); break;
    case 3: r = number_compare(label_number(A.name), label_number(B.name)); break;
    case 4:
        r = byte_compare(A.name, B.name);
        if (r == 0) r = number_compare(B.date_indexed, A.date_indexed);
        if (r == 0) r = number_compare(B.file_count, A.file_count);
        // The index is the last resort, so two different disks never compare as equal in this
        // order.
        if (r == 0) r = number_compare(a, b);
        break;
    default: break;
    }
    return r != 0 ? r : byte_compare(A.name, B.name);
}

void qsort_indices(uint32_t* e, uint32_t count, int (*compare)(uint32_t, uint32_t)) {
    // Also keeps count - 1 below from wrapping when the count is 0.
    if (count < 2) return;
    // The smaller side is always taken next, so at most 33 ranges wait
    // for a 32-bit count.
    constexpr int kStack = 40;
    struct range {
        uint32_t low, high;
    } stack[kStack];
    int top = 0;
    stack[top++] = {0, count - 1};
    bool told = false;
    while (top > 0) {
        const range r = stack[--top];
        const uint32_t low = r.low, high = r.high;
        // Ranges of up to six entries are left as they are; the insertion pass at the end puts
        // them in order.
        if (high - low < 6) continue;
        // Taking the middle entry as pivot splits a list that is already sorted into even halves.
        std::swap(e[low + (high - low) / 2], e[low]);
        const uint32_t pivot = e[low];
        uint32_t i = low + 1, j = high;
        // Both scans use a strict comparison and stop at entries equal to the pivot, so a long run
        // of ties is shared between the two sides instead of falling on one. When the loop ends,
        // e[j] is not above the pivot and can change places with it.
        for (;;) {
            while (i < j && compare(e[i], pivot) < 0) ++i;
            while (j >= i && compare(pivot, e[j]) < 0) --j;
            if (i >= j) break;
            std::swap(e[i], e[j]);
            ++i;
            --j;
            if (i > j) break;
        }
        std::swap(e[low], e[j]);
        // When j is 0, j - 1 wraps round, but has_left is then false and that range is not used.
        range left{low, j - 1}, right{j + 1, high};
        const bool has_left = low + 1 < j, has_right = j + 1 < high;
        const bool left_larger = (j - low) > (high - j);
        const range* order[2] = {left_larger ? &left : &right, left_larger ? &right : &left};
        const bool has[2] = {left_larger ? has_left : has_right, left_larger ? has_right : has_left};
        for (int s = 0; s < 2; ++s) {
            if (!has[s]) continue;
            // A range that finds no room is dropped from the quicksort but is still put in order
            // by the insertion pass, just more slowly. The message appears once.
            if (top == kStack) {
                if (!told) show_msg("qsort failure", 0);
                told = true;
                continue;
            }
            stack[top++] = *order[s];
        }
    }
    // Runs over the whole array. After the partitioning an entry is normally within a few places
    // of its own, so the inner loop is short. The strict test leaves equal neighbours where they
    // are.
    for (uint32_t p = 1; p < count; ++p) {
        for (uint32_t q = p; q > 0 && compare(e[q - 1], e[q]) > 0; --q) std::swap(e[q - 1], e[q]);
    }
}

// Returns 0, 1 for too many keys, 2 for a piece that is no number, or 3 for a duplicate or illegal
// key. The first `preset` keys are taken from keys and the typed ones follow. keys and *count are
// written just on success, so after an error the caller's list is as it was.
int parse_sort_keys(const char* line, sort_key* keys, int preset, int* count, std::string* error) {
    int32_t raw[MAX_SORT_KEYS];
    int n = preset;
    for (int i = 0; i < preset; ++i) raw[i] = keys[i].key * keys[i].direction;
    char text[128];
    for (const char* p = line;;) {
        while (*p == ',' || *p == ' ') ++p;
        if (*p == 0) break;
        const char* start = p;
        while (!piece_end(*p)) ++p;
        if (n >= MAX_SORT_KEYS) {
            *error = "Too many sort keys";
            return 1;
        }
        const char* q = start;
        const bool negative = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        int32_t value = 0;
        int digits = 0;
        // Stops after nine digits, so the value always fits in 32 bits. A tenth digit leaves q
        // short of p and the piece is refused, as are "3x" and a lone "-".
        for (; q < p && *q >= '0' && *q <= '9' && digits < 9; ++q, ++digits) value = value * 10 + (*q - '0');
        if (q != p || digits == 0) {
            std::snprintf(text, sizeof text, "Error, bad sort option %.*s", static_cast<int>(p - start), start);
            *error = text;
            return 2;
        }
        raw[n++] = negative ? -value : value;
    }
    // An empty answer without preset keys becomes the single key 0, which means unsorted. With
    // preset keys they stand alone.
    if (n == 0) raw[n++] = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t key = raw[i] < 0 ? -raw[i] : raw[i];
        for (int j = 0; j < i; ++j) {
            // Signs are ignored, so "3,-3" is a duplicate.
            if ((raw[j] < 0 ? -raw[j] : raw[j]) == key) {
                std::snprintf(text, sizeof text, "Duplicate sort option %d", static_cast<int>(key));
                *error = text;
                return 3;
            }
        }
        // Preset keys are exempt, so a caller can set key 12, which cannot be typed.
        if (i >= preset && key > 11) {
            std::snprintf(text, sizeof text, "Illegal sort option %d", static_cast<int>(raw[i]));
            *error = text;
            return 3;
        }
    }
    for (int i = 0; i < n; ++i) {
        keys[i].key = static_cast<uint16_t>(raw[i] < 0 ? -raw[i] : raw[i]);
        keys[i].direction = static_cast<int16_t>(raw[i] < 0 ? -1 : 1);
    }
    *count = n;
    return 0;
}

int sort_subset(int mode) {
    if (mode != SORT_AS_SET) {
        // SORT_ADD_TO_PRESET keeps the stored keys in front and shows them as a fixed prefix; in
        // the other asking modes the typed list replaces them.
        const int preset = mode == SORT_ADD_TO_PRESET ? std::min(key_count, MAX_SORT_KEYS) : 0;
        char prefix[MAX_SORT_KEYS * 16 + 1] = {};
        for (int i = 0; i < preset; ++i) {
            char one[16];
            std::snprintf(one, sizeof one, "%d,", sort_keys[i].key * sort_keys[i].direction);
            std::strcat(prefix, one);
        }
        // The prefix and the answer share one row of 79 columns, and at least one column is left
        // for typing.
        const int width = std::max(1, 79 - static_cast<int>(std::strlen(prefix)));
        char line[80];
        // Filled once, outside the loop, so a refused answer is still there to be edited.
        std::snprintf(line, sizeof line, "%s", settings.default_sort_keys);
        sort_key keys[MAX_SORT_KEYS];
        for (;;) {
            // Works on a copy, so leaving the question early does not touch the stored keys.
            std::copy(sort_keys, sort_keys + preset, keys);
            scr_strings(true, 3, kSortText, "ESC", ":\n");
            scr_puts(prefix, true);
            const uint16_t key = edit_line(width, -1, 0, line, EDIT_MACROS | EDIT_IGNORE_UNUSED);
            int count = preset;
            if (key == KEY_ENTER) {
                std::string error;
                int bad = parse_sort_keys(line, keys, preset, &count, &error);
                if (bad != 0) {
                    show_msg(error.c_str(), bad == 2 ? 0 : MSG_NO_WAIT);
                    continue;
                }
            } else {
                // After any key but Enter, SORT_ASK goes on unsorted with the single key 0, and
                // the other mode goes on with its preset keys alone. With none to use it shows
                // "What?" and returns 1.
                if (mode == SORT_ASK) {
                    keys[0] = sort_key{};
                    count = 1;
                }
                // Tested before the keys are stored, so a cancelled question leaves the earlier
                // list in force.
                if (escape_flag) return 1;
                if (count == 0) {
                    say_what(0);
                    return 1;
                }
            }
            std::copy(keys, keys + count, sort_keys);
            key_count = count;
            break;
        }
    }
    // Unsorted counts as success, and the subset keeps the order it has.
    if (key_count < 1 || sort_keys[0].key == 0) return 0;
    scr_puts("Sorting...", true);
    scr_cursor(1);
    const uint32_t count = std::min<uint32_t>(subset_count, static_cast<uint32_t>(subset_index.size()));
    bool sorted = false;
    // Running out of memory in build_ranks is not an error: sorted stays false and the comparison
    // sort runs without the ranks.
    try {
        build_ranks();
        sorted = sort_by_packed_keys(subset_index.data(), count);
    } catch (const std::bad_alloc&) {
    }
    // Short of memory for the packed keys: the comparison sort in place.
    if (!sorted) qsort_indices(subset_index.data(), count, sort_order);
    // The ranks describe the catalogue as it was at this sort. Once dropped, later calls of
    // compare_files read the names themselves.
    drop_ranks();
    scr_newline(true);
    return 0;
}

void reset_sort_keys() {
    for (sort_key& k : sort_keys) k = sort_key{};
    key_count = 0;
    disk_order = 0;
}

}  // namespace tal
