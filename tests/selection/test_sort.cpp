/*
 * Tests the sort at three levels: the dialogue that reads sort keys, hand-made catalogues whose
 * right order is written out, and random catalogues checked against a slower reference. The sorter
 * takes its input from globals, so a test fills the catalogue, sets sort_keys with key_count, and
 * where needed selection.backup_disk or disk_order, before it calls the sort. The entries to sort
 * go in through set_subset, sort_subset reorders them in place, and subset() reads them back. The
 * reference turns an entry into a list of items and sorts those lists, sharing only small helpers
 * such as label_number with the program.
 */
#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "selection_fixture.h"

namespace tal::test {
namespace {

// A signed number becomes a magnitude and a direction, so -7 is stored as key 7 with direction -1.
// Zero has no sign and gets direction 1. There is no bounds check: the list must fit sort_keys.
void set_keys(std::initializer_list<int> keys) {
    key_count = 0;
    for (int k : keys) {
        sort_keys[key_count].key = static_cast<uint16_t>(k < 0 ? -k : k);
        sort_keys[key_count].direction = static_cast<int16_t>(k < 0 ? -1 : 1);
        ++key_count;
    }
}

// Undoes the split made by set_keys: key 7 with direction -1 comes back as -7, and 0 stays 0.
std::vector<int> keys_now() {
    std::vector<int> out;
    for (int i = 0; i < key_count; ++i) out.push_back(sort_keys[i].key * sort_keys[i].direction);
    return out;
}

// --- The key dialogue ---------------------------------------------------------

struct DialogueCase {
    const char* name;
    int mode;
    // In place before the dialogue opens, so a cancelled dialogue can be seen to leave them alone.
    std::vector<int> preset;
    Script keys;
    // 0 when keys were accepted, 1 when the dialogue ended without a sort.
    int result;
    std::vector<int> expected;  // the keys stored afterwards
    // Text that must still be on the screen at the end; null skips that check.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DialogueCase. A failure then prints the case name instead of raw bytes.
void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class SortDialogue : public SelectionTest, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(SortDialogue, StoresTheKeysOrComplains) {
    const DialogueCase& c = GetParam();
    key_count = 0;
    for (int k : c.preset) {
        sort_keys[key_count++] = sort_key{static_cast<uint16_t>(k < 0 ? -k : k), static_cast<int16_t>(k < 0 ? -1 : 1)};
    }
    // The whole script is queued first because sort_subset reads its keys while it runs.
    keys(c.keys);
    EXPECT_EQ(sort_subset(c.mode), c.result);
    // A dialogue that ends too early leaves keys in the queue, which the result code alone might
    // not reveal.
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_EQ(keys_now(), c.expected);
    if (c.message) {
        EXPECT_NE(shown().find(c.message), std::string::npos) << shown();
    }
}

// The limit is 12 keys, presets included: 11 presets plus -12 and 0 make 13. In thirteen_keys the
// last two also repeat 1 and 2, yet the complaint expected is the one about the number. A sign
// does not make a key different, so 7,-7 is a duplicate. Cases with a complaint end in Esc or a
// corrected line, since the dialogue stays open after an error.
const DialogueCase kDialogueCases[] = {
    {"two_keys", SORT_ASK, {}, {"1,-7\r"}, 0, {1, -7}, nullptr},
    {"blanks_and_commas", SORT_ASK, {}, {" 3  ,, 1 \r"}, 0, {3, 1}, nullptr},
    {"zero_first_is_unsorted", SORT_ASK, {}, {"0,1\r"}, 0, {0, 1}, nullptr},
    {"empty_line_is_unsorted", SORT_ASK, {}, {"\r"}, 0, {0}, nullptr},
    {"ctrl_r_is_unsorted", SORT_ASK, {5}, {"3", KEY_CTRL_R}, 0, {0}, nullptr},
    {"esc_keeps_the_keys", SORT_ASK, {5}, {"3", KEY_ESC}, 1, {5}, nullptr},
    {"duplicate", SORT_ASK, {4}, {"7,-7\r", KEY_ESC}, 1, {4}, "Duplicate sort option 7"},
    {"illegal_13", SORT_ASK, {}, {"13\r", KEY_ESC}, 1, {}, "Illegal sort option 13"},
    {"illegal_minus_12", SORT_ASK, {}, {"-12\r", KEY_ESC}, 1, {}, "Illegal sort option -12"},
    {"thirteen_keys", SORT_ASK, {}, {"1,2,3,4,5,6,7,8,9,10,11,-1,-2\r", KEY_ESC}, 1, {}, "Too many sort keys"},
    {"bad_piece_waits", SORT_ASK, {}, {"1,x\r", " ", KEY_ESC}, 1, {}, "Error, bad sort option x"},
    {"error_keeps_the_line", SORT_ASK, {}, {"13\r", KEY_CTRL_END, "-6\r"}, 0, {-6}, "Illegal sort option 13"},
    {"preset_and_more", SORT_ADD_TO_PRESET, {-3}, {"1\r"}, 0, {-3, 1}, "-3,"},
    {"preset_kept_on_ctrl_r", SORT_ADD_TO_PRESET, {3, 7}, {"1", KEY_CTRL_R}, 0, {3, 7}, nullptr},
    {"preset_counts_for_duplicates", SORT_ADD_TO_PRESET, {3}, {"-3\r", KEY_ESC}, 1, {3}, "Duplicate sort option 3"},
    {"preset_counts_for_too_many",
     SORT_ADD_TO_PRESET,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     {"-12,0\r", KEY_ESC},
     1,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     "Too many sort keys"},
    {"nothing_at_all_says_what", SORT_ADD_TO_PRESET, {}, {KEY_CTRL_R, " "}, 1, {}, "What?"},
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, SortDialogue, ::testing::ValuesIn(kDialogueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Enter alone accepts the default text already in the field. Without a default the same key stores
// a single 0, as in empty_line_is_unsorted.
TEST_F(SelectionTest, DefaultSortKeysStartTheField) {
    std::strcpy(settings.default_sort_keys, "2,-6");
    keys({"\r"});
    ASSERT_EQ(sort_subset(SORT_ASK), 0);
    EXPECT_EQ(keys_now(), std::vector<int>({2, -6}));
}

// --- Orders on a catalogue ----------------------------------------------------

class SortOrder : public SelectionTest {
protected:
    std::vector<std::string> sorted_names(std::initializer_list<int> keys) {
        set_keys(keys);
        std::vector<uint32_t> all;
        for (uint32_t i = 0; i < catalogue.file_total; ++i) all.push_back(i);
        set_subset(all);
        // EXPECT, not ASSERT: the ASSERT macros return without a value and so do not compile in a
        // function that returns one.
        EXPECT_EQ(sort_subset(SORT_AS_SET), 0);
        std::vector<std::string> out;
        for (uint32_t i : subset()) out.push_back(label(i));
        return out;
    }
    // The disk index tells apart files of one name on two disks. An .ID entry has an empty name
    // and its label therefore starts with the dot.
    static std::string label(uint32_t i) {
        const file_entry& e = catalogue.file_table[i];
        return std::string(e.name) + "." + e.ext + "@" + std::to_string(e.disk_index());
    }
};

TEST_F(SortOrder, IdEntriesComeFirstInBothDirections) {
    fixed_catalogue();
    for (int key : {1, -1, 2, -2}) {
        std::vector<std::string> names = sorted_names({key});
        ASSERT_EQ(names.size(), 13u);
        // Only the first three characters are compared, as the order of the two .ID entries
        // between themselves is not fixed here.
        EXPECT_EQ(names[0].substr(0, 3), ".ID") << key;
        EXPECT_EQ(names[1].substr(0, 3), ".ID") << key;
    }
    std::vector<std::string> up = sorted_names({1});
    EXPECT_EQ(up[2], "A.TXT@0");
    EXPECT_EQ(up.back(), "X.BAS@2");
    std::vector<std::string> down = sorted_names({-1});
    // Reversal starts after the .ID entries: X.BAS moves from the last place to index 2, not to
    // index 0.
    EXPECT_EQ(down[2], "X.BAS@2");
}

TEST_F(SortOrder, ArchiveDirectlyBeforeItsOwnMembers) {
    // Two archives of one name on two disks: the member of one and the
    // other archive compare by name, the very case the pairwise test gets
    // inconsistent on.
    add_disk("ONE", 0);
    add_disk("TWO", 0);
    // The third value is the index of the archive that holds the file, or -1 for none, so the
    // order of these calls matters: the numbers at the right are the indices used below.
    add_file({"ZZ.ZIP", 0, -1, 0, 1, 0, nullptr, nullptr});    // 0
    add_file({"AA.TXT", 0, -1, 0, 1, 0, nullptr, nullptr});    // 1
    add_file({"PACK.ZIP", 0, -1, 0, 1, 0, nullptr, nullptr});  // 2
    add_file({"A.TXT", 0, 2, 0, 1, 0, nullptr, nullptr});      // 3
    add_file({"Z.TXT", 0, 2, 0, 1, 0, nullptr, nullptr});      // 4
    add_file({"PACK.ZIP", 1, -1, 0, 1, 0, nullptr, nullptr});  // 5
    add_file({"B.TXT", 1, 5, 0, 1, 0, nullptr, nullptr});      // 6
    add_file({"Y.TXT", 1, 5, 0, 1, 0, nullptr, nullptr});      // 7
    add_file({".ID", 1, -1, 0, 0, 0, nullptr, nullptr});       // 8
    for (int key : {1, -1}) {
        // Keys 10 and 11 compare the archive's name and extension, which ties both PACK.ZIP files
        // and their four members. Only the name key is left to separate them, and it must not mix
        // the two groups.
        std::vector<std::string> names = sorted_names({10, 11, key});
        ASSERT_EQ(names.size(), 9u);
        EXPECT_EQ(names[0], ".ID@1");
        // Each PACK.ZIP followed by its own members, in the key's direction.
        auto at = std::find(names.begin(), names.end(), "PACK.ZIP@0") - names.begin();
        auto at1 = std::find(names.begin(), names.end(), "PACK.ZIP@1") - names.begin();
        // If the archive is not found, at equals the size and this stops the test before names[at
        // + 2] reads past the end.
        ASSERT_LT(at + 2, static_cast<long>(names.size()));
        ASSERT_LT(at1 + 2, static_cast<long>(names.size()));
        EXPECT_EQ(names[at + 1], key > 0 ? "A.TXT@0" : "Z.TXT@0");
        EXPECT_EQ(names[at + 2], key > 0 ? "Z.TXT@0" : "A.TXT@0");
        EXPECT_EQ(names[at1 + 1], key > 0 ? "B.TXT@1" : "Y.TXT@1");
        EXPECT_EQ(names[at1 + 2], key > 0 ? "Y.TXT@1" : "B.TXT@1");
    }
    // The pairwise test itself: the archive first whatever the direction.
    set_keys({10, 11, -1});
    EXPECT_LT(compare_files(2, 3), 0);
    EXPECT_GT(compare_files(4, 2), 0);
    EXPECT_LT(compare_files(4, 3), 0);
    // ... and the member against the other archive by name, as designed.
    set_keys({10, 11, 1});
    // File 3 follows its archive 2 but precedes 5, and 6 follows its archive 5 but precedes 2, as
    // B comes before PACK. That gives the circle 2, 3, 5, 6, 2, so a sort cannot rely on these
    // pairwise answers alone.
    EXPECT_LT(compare_files(3, 5), 0);
    EXPECT_GT(compare_files(4, 5), 0);
}

TEST_F(SortOrder, DiskNameAsNumber) {
    add_disk("DISK10", 0);
    add_disk("DISK9", 0);
    add_disk("BACKUP", 0);
    add_file({"F.A", 0, -1, 0, 1, 0, nullptr, nullptr});
    add_file({"F.B", 1, -1, 0, 1, 0, nullptr, nullptr});
    add_file({"F.C", 2, -1, 0, 1, 0, nullptr, nullptr});
    // Key 4 compares the numbers 0, 9 and 10. Key 3 compares text, where DISK10 precedes DISK9
    // because the character 1 is below 9.
    EXPECT_EQ(sorted_names({4}), std::vector<std::string>({"F.C@2", "F.B@1", "F.A@0"}));
    EXPECT_EQ(sorted_names({3}), std::vector<std::string>({"F.C@2", "F.A@0", "F.B@1"}));
    EXPECT_EQ(sorted_names({-4}), std::vector<std::string>({"F.A@0", "F.B@1", "F.C@2"}));
}

TEST_F(SortOrder, CommentsAbsentFirstAndWithoutCase) {
    add_disk("D", 0);
    add_file({"P.1", 0, -1, 0, 1, 0, "abc", nullptr});
    add_file({"Q.1", 0, -1, 0, 1, 0, nullptr, nullptr});
    add_file({"R.1", 0, -1, 0, 1, 0, "ABD", nullptr});
    add_file({"S.1", 0, -1, 0, 1, 0, "ABC", nullptr});
    std::vector<std::string> up = sorted_names({9, 1});
    EXPECT_EQ(up, std::vector<std::string>({"Q.1@0", "P.1@0", "S.1@0", "R.1@0"}));
    // Reversing key 9 also moves the missing comment to the end. P and S still tie on it, and key
    // 1, not reversed, keeps P first.
    std::vector<std::string> down = sorted_names({-9, 1});
    EXPECT_EQ(down, std::vector<std::string>({"R.1@0", "P.1@0", "S.1@0", "Q.1@0"}));
    set_keys({9});
    EXPECT_EQ(compare_files(0, 3), 0);
}

TEST_F(SortOrder, SizeDateAndTheBackupDiskFirst) {
    add_disk("D0", 0);
    add_disk("D1", 0);
    add_file({"A.1", 0, -1, 0, 30, packed_date(1990, 1, 1), nullptr, nullptr});
    add_file({"B.1", 1, -1, 0, 10, packed_date(1991, 1, 1), nullptr, nullptr});
    add_file({"C.1", 1, -1, 0, 20, packed_date(1990, 1, 1), nullptr, nullptr});
    // C.1 has the same date as A.1, so only this time makes it the later of the two under key 7.
    catalogue.file_table[2].time = 5;
    EXPECT_EQ(sorted_names({6}), std::vector<std::string>({"B.1@1", "C.1@1", "A.1@0"}));
    EXPECT_EQ(sorted_names({-7}), std::vector<std::string>({"B.1@1", "C.1@1", "A.1@0"}));
    EXPECT_EQ(sorted_names({7}), std::vector<std::string>({"A.1@0", "C.1@1", "B.1@1"}));
    selection.backup_disk = 1;
    std::vector<std::string> backup_first = sorted_names({12, 6});
    // Only the last place is checked: the two files on the backup disk compare equal, so either
    // may come first.
    EXPECT_EQ(backup_first.back(), "A.1@0");
    // Both on the backup disk: equal at once, the size never looked at.
    set_keys({12, 6});
    EXPECT_EQ(compare_files(1, 2), 0);
    EXPECT_LT(compare_files(1, 0), 0);
}

TEST_F(SortOrder, UnsortedAndTinySubsets) {
    fixed_catalogue();
    // A zero as the first key leaves the subset in the order given, whatever follows it.
    set_keys({0, 1});
    set_subset({5, 2, 9});
    ASSERT_EQ(sort_subset(SORT_AS_SET), 0);
    EXPECT_EQ(subset(), std::vector<uint32_t>({5, 2, 9}));
    // A zero further on does not switch sorting off: 2,5 is still turned into 5,2 by key 1.
    set_keys({1, 0, 2});
    set_subset({5});
    ASSERT_EQ(sort_subset(SORT_AS_SET), 0);
    EXPECT_EQ(subset(), std::vector<uint32_t>({5}));
    set_subset({5, 2});
    ASSERT_EQ(sort_subset(SORT_AS_SET), 0);
    EXPECT_EQ(subset(), std::vector<uint32_t>({5, 2}));  // COMMAND before DATA
    set_subset({2, 5});
    ASSERT_EQ(sort_subset(SORT_AS_SET), 0);
    EXPECT_EQ(subset(), std::vector<uint32_t>({5, 2}));
}

TEST_F(SortOrder, FirstKeyChange) {
    fixed_catalogue();
    set_keys({3});
    // With -1 as the first argument there is no earlier entry to differ from, so the answer is
    // false.
    EXPECT_FALSE(first_key_changed(-1, 1));
    EXPECT_FALSE(first_key_changed(1, 2));
    EXPECT_TRUE(first_key_changed(6, 7));
    // With a leading zero there is no sorted key to watch, so the pair that gave true under key 3
    // now gives false.
    set_keys({0, 3});
    EXPECT_FALSE(first_key_changed(6, 7));
}

TEST(LabelNumber, DigitRunAfterTheLetters) {
    EXPECT_EQ(label_number("DISK9      "), 9);
    EXPECT_EQ(label_number("DISK10     "), 10);
    EXPECT_EQ(label_number("BACKUP     "), 0);
    // Only the first run of digits counts: A1B2 gives 1, not 12 or 2.
    EXPECT_EQ(label_number("A1B2       "), 1);
    EXPECT_EQ(label_number(""), 0);
    // Too large a number stops at INT32_MAX instead of wrapping; 2147483646, one below the limit,
    // must still come out exactly.
    EXPECT_EQ(label_number("D99999999999999999999"), INT32_MAX);
    EXPECT_EQ(label_number("2147483647"), INT32_MAX);
    EXPECT_EQ(label_number("2147483646"), 2147483646);
}

TEST_F(SelectionTest, DiskOrders) {
    add_disk("B9", packed_date(1990, 1, 1), 500);   // 0
    add_disk("A10", packed_date(1992, 1, 1), 100);  // 1
    add_disk("C9", packed_date(1992, 1, 1), 500);   // 2
    add_disk("A10", packed_date(1992, 1, 1), 100);  // 3
    catalogue.disk_table[3].file_count = 5;
    // By name so that the two A10 disks need no particular order, except
    // in order 4.
    auto order = [](int o) {
        // compare_disks receives just two indices, so the chosen order has to reach it through
        // this global.
        disk_order = o;
        std::vector<uint32_t> d = {0, 1, 2, 3};
        qsort_indices(d.data(), 4, compare_disks);
        std::string names;
        // Exactly three characters are taken, so the blank padding shows up in the expected text
        // as "B9 ".
        for (uint32_t i : d) names += std::string(catalogue.disk_table[i].name, 3) + "|";
        return names;
    };
    EXPECT_EQ(order(0), "A10|A10|B9 |C9 |");
    // Larger values of the third argument come first, 500 before 100, and equal ones go by name.
    // Order 2 likewise puts the later date first, while order 3 puts the number 9 before 10.
    EXPECT_EQ(order(1), "B9 |C9 |A10|A10|");
    EXPECT_EQ(order(2), "A10|A10|C9 |B9 |");
    EXPECT_EQ(order(3), "B9 |C9 |A10|A10|");
    disk_order = 4;
    std::vector<uint32_t> d = {0, 1, 2, 3};
    qsort_indices(d.data(), 4, compare_disks);
    EXPECT_EQ(d, std::vector<uint32_t>({3, 1, 0, 2}));
    EXPECT_GT(compare_disks(1, 3), 0);  // fewer files
}

// --- The sort against a plain reference -----------------------------------------

// The order built as a tuple per entry, compared item by item: the .ID
// flag before a name key whatever the direction, and where keys 10 and 11
// came before a name key, the archive's tuple for the keys left, the
// archive's index, member or not, then the entry's own tuple.
struct item {
    // Compared before str. Most items use one of the two and leave the other at its default, where
    // it ties; categories and comments use both, a presence flag here and the text in str.
    int64_t num = 0;
    std::string str;
    int dir = 1;
    bool operator==(const item&) const = default;
};
using tuple_key = std::vector<item>;

// Subtracting the two comparisons gives -1, 0 or 1 without the overflow that subtracting the
// numbers could cause. The direction of a serves for both, since items reached at one position
// come from the same key: 10 against 9 with direction -1 gives -1, so 10 goes first.
int item_compare(const item& a, const item& b) {
    int r = (a.num > b.num) - (a.num < b.num);
    if (r == 0) r = (a.str > b.str) - (a.str < b.str);
    return r * a.dir;
}

// The first item that differs decides. If one list is the start of the other, the shorter goes
// first.
bool tuple_less(const tuple_key& a, const tuple_key& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        int r = item_compare(a[i], b[i]);
        if (r != 0) return r < 0;
    }
    return a.size() < b.size();
}

// An entry outside an archive is its own home. The is_member test must come before parent is
// followed, because for other entries parent is a subdirectory index, not a file index.
uint32_t home(uint32_t i) {
    while (catalogue.file_table[i].is_member()) i = catalogue.file_table[i].parent;
    return i;
}

// Folding case makes abc and ABC tie. The caller keeps a missing text apart from an empty one with
// its own flag.
std::string upper_text(const text_ref& t) {
    std::string s(t.view());
    for (char& c : s) c = ascii_upper(c);
    return s;
}

// Appends the items of entry e for the keys from index from onwards. The counter tells how many of
// keys 10 and 11 have been passed; the value 3 marks an inner call that must not split the tuple
// again.
void build_tuple(uint32_t e, int from, int counter, tuple_key& out) {
    const file_entry& f = catalogue.file_table[e];
    const uint32_t h = home(e);
    const file_entry& hf = catalogue.file_table[h];
    const bool named = f.name[0] != 0;
    for (int k = from; k < key_count; ++k) {
        const int key = sort_keys[k].key, dir = sort_keys[k].direction;
        if (key < 1 || key > 12) continue;
        if (key == 1 || key == 2 || key == 10 || key == 11) {
            // Direction 1 is fixed here, so a nameless entry precedes named ones even under a
            // reversed key. It gets no further item for this key.
            out.push_back({named ? 1 : 0, "", 1});
            if (!named) continue;
        }
        // With keys 10, 11, -1 the archive at index 2 ends in its own name items, 2, 0 and its
        // name items again; its member A.TXT ends in the archive's name items, 2, 1 and its own.
        // The index keeps archives of one name apart, and 0 before 1 puts the archive ahead of its
        // members in either direction.
        if ((key == 1 || key == 2) && counter == 2) {
            build_tuple(h, k, 3, out);
            out.push_back({h, "", 1});
            out.push_back({f.is_member() ? 1 : 0, "", 1});
            build_tuple(e, k, 3, out);
            return;
        }
        // Disk and subdirectory are taken from the home entry, because a member's own parent field
        // holds the index of its archive.
        const auto& disk = catalogue.disk_table[hf.disk_index()];
        const auto& sub = catalogue.subdir_names[hf.parent];
        switch (key) {
        case 1: out.push_back({0, f.name, dir}); break;
        case 2: out.push_back({0, f.ext, dir}); break;
        case 3: out.push_back({0, disk.name, dir}); break;
        case 4: out.push_back({label_number(disk.name), "", dir}); break;
        case 5: out.push_back({0, sub.value_or(""), dir}); break;
        case 6: out.push_back({f.size, "", dir}); break;
        // The date sits above the 16 bits of time, so one comparison ranks date first. Widening
        // before the shift keeps a large date from overflowing an int.
        case 7: out.push_back({(int64_t(f.date) << 16) | f.time, "", dir}); break;
        case 8: out.push_back({f.category ? 1 : 0, upper_text(f.category), dir}); break;
        case 9: out.push_back({f.comment ? 1 : 0, upper_text(f.comment), dir}); break;
        case 10: out.push_back({0, hf.name, dir}), ++counter; break;
        case 11: out.push_back({0, hf.ext, dir}), ++counter; break;
        case 12: {
            const bool on = hf.disk_index() == selection.backup_disk;
            out.push_back({on ? 0 : 1, "", 1});
            // The list ends here, so later keys cannot separate two entries on the backup disk. In
            // an inner call this ends only that call's part, and the caller still adds its items.
            if (on) return;
            break;
        }
        }
    }
}

TEST_F(SelectionTest, SortMatchesThePlainReferenceOnRandomCatalogues) {
    std::mt19937 rng(12345);
    // Gives 0 to n - 1. n must be above zero, as it is the divisor.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // DISK9 stands here twice, and the lists are short, so that ties are frequent and later keys
    // get to decide.
    const char* disk_names[] = {"DISK9", "DISK10", "BACKUP", "A", "DISK9"};
    const char* names[] = {"A", "B", "AB", "ZIP", "a"};
    const char* exts[] = {"TXT", "ZIP", "", "DOC"};
    const char* texts[] = {nullptr, "", "abc", "ABC", "x", "Abd"};
    for (int round = 0; round < 300; ++round) {
        reset_catalogue();
        ASSERT_TRUE(allocate_catalogue());
        make_root();
        const int disks = 1 + pick(4);
        for (int d = 0; d < disks; ++d) add_disk(disk_names[pick(5)], static_cast<uint16_t>(pick(3)));
        // Together with the root this makes four subdirectories, matching the pick(4) used for
        // files below. Two share one path.
        for (int s = 0; s < 3; ++s) add_subdir(s == 0 ? "\\X" : "\\Y", 0);
        // Can be 0, so an empty catalogue is sorted now and then. The last 50 rounds go up to 379
        // files.
        const int files = pick(round < 250 ? 40 : 380);
        int archive = -1;
        for (int i = 0; i < files; ++i) {
            const uint32_t disk = static_cast<uint32_t>(pick(disks));
            const int kind = pick(10);
            char name[16];
            if (kind == 0) {
                std::snprintf(name, sizeof name, ".ID");
                archive = -1;
            } else {
                std::snprintf(name, sizeof name, "%s.%s", names[pick(5)], exts[pick(4)]);
            }
            // Kinds 6 to 9 become members, but only once an archive has been chosen.
            const bool member = kind >= 6 && archive >= 0;
            entry_spec s{name,
                         member ? catalogue.file_table[archive].disk_index() : disk,
                         member ? archive : -1,
                         static_cast<uint32_t>(pick(4)),
                         static_cast<uint32_t>(pick(4)),
                         static_cast<uint16_t>(pick(3)),
                         texts[pick(6)],
                         texts[pick(6)]};
            const uint32_t at = add_file(s);
            // Only entries that are not members can become the archive, so nesting stays one level
            // deep.
            if (!member && kind != 0 && pick(3) == 0) archive = static_cast<int>(at);
        }
        // Keys: often 10 and 11 before a name key; sometimes the backup key.
        std::vector<int> pool = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        std::shuffle(pool.begin(), pool.end(), rng);
        // One to five keys from a shuffled pool, so none occurs twice.
        std::vector<int> chosen(pool.begin(), pool.begin() + 1 + pick(5));
        // Half the rounds force the hard case of 10 and 11 ahead of name key 1. The three are
        // removed first so that putting them back cannot create duplicates.
        if (pick(2)) {
            chosen.erase(
                std::remove_if(chosen.begin(), chosen.end(), [](int k) { return k == 10 || k == 11 || k == 1; }),
                chosen.end());
            chosen.insert(chosen.begin() + pick(static_cast<int>(chosen.size()) + 1), 1);
            chosen.insert(chosen.begin(), 11);
            chosen.insert(chosen.begin(), 10);
        }
        // Key 12 is missing from the pool and goes in here, in about one round in five, at any
        // position including the end.
        if (pick(5) == 0) chosen.insert(chosen.begin() + pick(static_cast<int>(chosen.size()) + 1), 12);
        selection.backup_disk = static_cast<uint32_t>(pick(disks));
        key_count = 0;
        for (int k : chosen)
            sort_keys[key_count++] = sort_key{static_cast<uint16_t>(k), pick(2) ? int16_t(1) : int16_t(-1)};

        std::vector<uint32_t> order(catalogue.file_total);
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        // The input is shuffled so that the sort cannot pass merely by leaving entries in
        // catalogue order.
        std::shuffle(order.begin(), order.end(), rng);
        set_subset(order);
        ASSERT_EQ(sort_subset(SORT_AS_SET), 0);

        std::vector<std::pair<tuple_key, uint32_t>> ref;
        for (uint32_t i : order) {
            tuple_key t;
            build_tuple(i, 0, 0, t);
            ref.push_back({t, i});
        }
        std::stable_sort(ref.begin(), ref.end(),
                         [](const auto& a, const auto& b) { return tuple_less(a.first, b.first); });
        // sort_subset packs the keys; the comparison sort it falls back on
        // when memory is short must give the same order.
        std::vector<uint32_t> by_comparison = order;
        qsort_indices(by_comparison.data(), static_cast<uint32_t>(by_comparison.size()), sort_order);
        for (const std::vector<uint32_t>& got : {subset(), by_comparison}) {
            ASSERT_EQ(got.size(), ref.size());
            for (size_t i = 0; i < got.size(); ++i) {
                tuple_key t;
                build_tuple(got[i], 0, 0, t);
                // Tuples are compared, not indices: entries with equal tuples may stand in either
                // order, and both are right.
                ASSERT_TRUE(t == ref[i].first) << "round " << round << " position " << i;
            }
            std::vector<uint32_t> sorted_got = got;
            std::sort(sorted_got.begin(), sorted_got.end());
            // Equal tuples could hide one entry listed twice and another dropped, so the sorted
            // result must be exactly 0, 1, 2 and so on.
            for (uint32_t i = 0; i < sorted_got.size(); ++i) ASSERT_EQ(sorted_got[i], i) << "entries lost or doubled";
        }
    }
}

}  // namespace
}  // namespace tal::test
