// The duplicate, unique and not-backed-up analyses over fixed catalogues,
// and against a plain grouping reference over random ones.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "console/keyboard.h"
#include "selection/duplicates.h"
#include "selection_fixture.h"

namespace tal::test {
namespace {

// One catalogue entry in short form, filled by position in the case tables. The disk is an index
// (0 is ONE, 1 is TWO), and an entry that names no time or subdirectory gets time 0 and directory
// 0, so most rows need only four values.
struct dup_file {
    const char* name;
    uint32_t disk;
    uint32_t size;
    uint16_t date;
    uint16_t time = 0;
    uint32_t subdir = 0;
};

// The cases rely on the packed values growing with the calendar, so D1 < D2 < D3 and T1 < T2 hold
// as plain integer comparisons.
const uint16_t D1 = packed_date(1991, 1, 1), D2 = packed_date(1992, 2, 2), D3 = packed_date(1993, 3, 3);
const uint16_t T1 = packed_time(10, 0, 0), T2 = packed_time(11, 30, 0);

class DuplicatesTest : public SelectionTest {
protected:
    // The tables depend on this order: ONE becomes disk 0, TWO disk 1, and \SUB on disk 0 is the
    // directory that the rows call 1.
    void SetUp() override {
        SelectionTest::SetUp();
        add_disk("ONE", D1);
        add_disk("TWO", D2);
        add_subdir("\\SUB", 0);
    }
    uint32_t file(const dup_file& f) {
        // The -1 stands where a member would give the index of its archive, so entries made here
        // are always plain files.
        const uint32_t i = add_file({f.name, f.disk, -1, f.subdir, f.size, f.date, nullptr, nullptr});
        // add_file takes no time, so it is written into the stored entry afterwards. The analyses
        // order copies by date and time together, which makes this step matter.
        catalogue.file_table[i].time = f.time;
        return i;
    }
    void select_all() {
        std::vector<uint32_t> all(catalogue.file_total);
        for (uint32_t i = 0; i < catalogue.file_total; ++i) all[i] = i;
        set_subset(all);
    }
    // Runs the analysis on the subset with the two answers; a key for the
    // return prompt when nothing is left.
    int duplicates(int mode, bool date, bool size, bool expect_none) {
        // The answers are queued in the order the questions come, date before size. Swapping them
        // would still run, but would test the wrong requirement.
        keys({date ? "Y" : "N", size ? "Y" : "N"});
        if (expect_none) keys({" "});
        const int r = find_duplicates(mode);
        // A key left over means that a question or the return prompt did not appear, which the
        // return value alone would not show.
        EXPECT_EQ(fake.keys_pending(), 0u) << "keys left unread";
        return r;
    }
    // The subset as sorted entry indices (the order is tested elsewhere).
    std::vector<uint32_t> kept() const {
        std::vector<uint32_t> s = subset();
        std::sort(s.begin(), s.end());
        return s;
    }
    // Every neighbour pair of the subset in the order of the preset keys.
    void expect_preset_order() {
        // Uses the sort keys the analysis has left behind, so it must run after it. Equal
        // neighbours are allowed, since sort_order may return 0 for true copies.
        const std::vector<uint32_t> s = subset();
        for (size_t i = 1; i < s.size(); ++i)
            EXPECT_LE(sort_order(s[i - 1], s[i]), 0) << "entries " << s[i - 1] << " and " << s[i];
    }
};

struct DupCase {
    const char* name;
    // The files are added to a catalogue without entries, so a file's position in this list is
    // also its entry index in the list of duplicates.
    std::vector<dup_file> files;
    // The answers to the two questions: whether copies must also agree in date and time, and
    // whether they must agree in size.
    bool date, size;
    std::vector<uint32_t> duplicates;  // entries mode 5 keeps; mode 6 keeps the rest
};

// GoogleTest finds this by name and prints the case name in failure messages instead of the raw
// bytes of the struct.
void PrintTo(const DupCase& c, std::ostream* os) { *os << c.name; }

class DuplicateTable : public DuplicatesTest, public ::testing::WithParamInterface<DupCase> {};

// Checks both modes from one expected list: mode 6 must keep exactly the entries that mode 5
// drops. With five files and duplicates {1, 2, 3}, mode 5 must leave {1, 2, 3} and mode 6 {0, 4}.
TEST_P(DuplicateTable, KeepsTheDuplicatesOrTheUniqueEntries) {
    const DupCase& c = GetParam();
    for (const dup_file& f : c.files) file(f);
    std::vector<uint32_t> unique;
    for (uint32_t i = 0; i < catalogue.file_total; ++i)
        if (std::find(c.duplicates.begin(), c.duplicates.end(), i) == c.duplicates.end()) unique.push_back(i);
    for (int mode : {5, 6}) {
        SCOPED_TRACE(mode);
        const std::vector<uint32_t>& want = mode == 5 ? c.duplicates : unique;
        // The run before has cut the subset down, so each mode starts again from the whole
        // catalogue.
        select_all();
        // An empty result returns 1 and waits for a key, while a result with entries returns 0 and
        // does not wait. The count message is expected in both cases, also as "0 of these".
        EXPECT_EQ(duplicates(mode, c.date, c.size, want.empty()), want.empty() ? 1 : 0);
        EXPECT_EQ(kept(), want);
        EXPECT_NE(fake.screen_text().find(std::to_string(want.size()) + " of these match dup/unique/backedup criteria"),
                  std::string::npos)
            << fake.screen_text();
        expect_preset_order();
        // The preset has six keys whichever mode ran and whatever the two answers were.
        EXPECT_EQ(key_count, 6);
    }
}

const DupCase kDupCases[] = {
    {"different_dates_with_date_required", {{"A.TXT", 0, 10, D1}, {"A.TXT", 1, 10, D2}}, true, true, {}},
    {"different_dates_without_date", {{"A.TXT", 0, 10, D1}, {"A.TXT", 1, 10, D2}}, false, true, {0, 1}},
    {"same_date_different_time", {{"A.TXT", 0, 10, D1, T1}, {"A.TXT", 1, 10, D1, T2}}, true, false, {}},
    {"same_date_and_time", {{"A.TXT", 0, 10, D1, T1}, {"A.TXT", 1, 10, D1, T1}}, true, true, {0, 1}},
    {"different_sizes_with_size_required", {{"A.TXT", 0, 10, D1}, {"A.TXT", 1, 11, D1}}, true, true, {}},
    {"different_sizes_without_size", {{"A.TXT", 0, 10, D1}, {"A.TXT", 1, 11, D1}}, true, false, {0, 1}},
    {"nothing_required", {{"A.TXT", 0, 10, D1, T1}, {"A.TXT", 1, 99, D3, T2}}, false, false, {0, 1}},
    // Three same-size copies with three dates, other names before and after:
    // all three are duplicates, wherever they stand.
    {"three_same_size_different_dates",
     {{"AAA.TXT", 0, 1, D1}, {"A.TXT", 0, 10, D1}, {"A.TXT", 1, 10, D3}, {"A.TXT", 0, 10, D2}, {"ZZZ.TXT", 1, 2, D1}},
     false,
     true,
     {1, 2, 3}},
    // Copies of one size with a copy of another size dated between them.
    {"copies_separated_by_another_size",
     {{"A.TXT", 0, 10, D1}, {"A.TXT", 1, 20, D2}, {"A.TXT", 1, 10, D3}},
     false,
     true,
     {0, 2}},
    // The first and last entries of the subset pair only when they match.
    {"no_wrap_around", {{"A.TXT", 0, 10, D1}, {"M.TXT", 0, 5, D1}, {"Z.TXT", 1, 10, D1}}, false, true, {}},
    {"names_compared_byte_for_byte", {{"A.TXT", 0, 10, D1}, {"a.txt", 1, 10, D1}}, true, true, {}},
    {"extension_counts", {{"A.TXT", 0, 10, D1}, {"A.DOC", 1, 10, D1}, {"A", 1, 10, D1}}, true, true, {}},
    {"same_disk_copies_count", {{"A.TXT", 0, 10, D1}, {"A.TXT", 0, 10, D1, 0, 1}}, true, true, {0, 1}},
    {"one_file", {{"A.TXT", 0, 10, D1}}, true, true, {}},
};

// The case name becomes part of the test name, so it may hold only letters, digits and underscores
// and must not occur twice in the table.
INSTANTIATE_TEST_SUITE_P(Cases, DuplicateTable, ::testing::ValuesIn(kDupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Entry 1 is a member of the archive in entry 0, and entry 2 is a plain file on the other disk
// with the same name, size and date. Membership must not keep the two from counting as copies, and
// the archive itself stays out as it has no partner.
TEST_F(DuplicatesTest, MembersPairWithFilesAndSortInTheirArchivesPlace) {
    file({"DOCS.ZIP", 0, 500, D1});
    const uint32_t member = add_file({"README.TXT", 0, 0, 0, 10, D1, nullptr, nullptr});
    file({"README.TXT", 1, 10, D1, 0, 0});
    select_all();
    EXPECT_EQ(duplicates(5, true, true, false), 0);
    EXPECT_EQ(kept(), (std::vector<uint32_t>{member, 2}));
    expect_preset_order();
}

struct BackupCase {
    const char* name;
    // These entries are numbered from 1 on, in the order of the list.
    std::vector<dup_file> others;  // besides entry 0: F.TXT on disk ONE, D2 at T2
    std::vector<uint32_t> kept;    // the entries not backed up
};

void PrintTo(const BackupCase& c, std::ostream* os) { *os << c.name; }

class BackupTable : public DuplicatesTest, public ::testing::WithParamInterface<BackupCase> {};

// Each case analyses disk ONE, so only entries on disk 0 can remain. Copies on disk TWO serve as
// evidence and are never kept themselves.
TEST_P(BackupTable, KeepsOnlyFilesWithoutACopyAsNew) {
    const BackupCase& c = GetParam();
    file({"F.TXT", 0, 10, D2, T2});
    for (const dup_file& f : c.others) file(f);
    // The disk name, then every file selected.
    keys({"one\r", "\r"});
    if (c.kept.empty()) keys({" "});
    EXPECT_EQ(find_unbacked(), c.kept.empty() ? 1 : 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_EQ(kept(), c.kept);
    EXPECT_TRUE(selection.backup_check_mode);
    EXPECT_EQ(selection.backup_disk, 0u);
    EXPECT_EQ(key_count, 4);
}

// A copy counts when its date and time, taken as one value, are not earlier than the file's. A
// copy of D2 at 10:00 does not cover entry 0 of D2 at 11:30, but one of D3 at 10:00 does, although
// its time of day is earlier. One sufficient copy is enough, however many older ones stand beside
// it.
const BackupCase kBackupCases[] = {
    {"no_copy", {}, {0}},
    {"same_date_earlier_time", {{"F.TXT", 1, 10, D2, T1}}, {0}},
    {"same_date_and_time", {{"F.TXT", 1, 10, D2, T2}}, {}},
    {"later_date", {{"F.TXT", 1, 10, D3, T1}}, {}},
    {"earlier_date", {{"F.TXT", 1, 10, D1, T2}}, {0}},
    {"size_does_not_matter", {{"F.TXT", 1, 999, D2, T2}}, {}},
    {"the_newest_copy_counts", {{"F.TXT", 1, 10, D1}, {"F.TXT", 1, 10, D3}, {"F.TXT", 1, 10, D1, T1}}, {}},
    // A newer copy on the analysed disk backs up neither.
    {"copy_in_another_directory_of_the_same_disk", {{"F.TXT", 0, 10, D3, T1, 1}}, {0, 1}},
    {"another_name", {{"G.TXT", 1, 10, D3}, {"F.DOC", 1, 10, D3}}, {0}},
    {"both_copies_of_the_disk_backed_up", {{"F.TXT", 0, 10, D1, T1, 1}, {"F.TXT", 1, 10, D3}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BackupTable, ::testing::ValuesIn(kBackupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DuplicatesTest, BackupDiskNameIsMatchedWholeAfterPadding) {
    // Starts from a catalogue without ONE and TWO, so that the disks added below get the indices
    // 0, 1 and 2.
    reset_catalogue();
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    // The longer name comes first, so a search that accepted a mere prefix would stop at disk 0
    // instead of disk 1.
    add_disk("BACKUP10", D1);
    add_disk("BACKUP1", D1);
    add_disk("OTHER", D1);
    file({"F.TXT", 0, 1, D2});
    file({"G.TXT", 1, 1, D2});
    // This copy is older than entry 1 (D1 against D2), so entry 1 counts as not backed up and is
    // the whole result.
    file({"G.TXT", 2, 1, D1});
    keys({"backup1\r", "\r"});
    EXPECT_EQ(find_unbacked(), 0);
    EXPECT_EQ(selection.backup_disk, 1u);
    EXPECT_EQ(subset(), (std::vector<uint32_t>{1}));

    // A name that is only a prefix, and an empty answer or Esc.
    keys({"backup\r", " "});
    EXPECT_EQ(find_unbacked(), 1);
    EXPECT_NE(shown().find("Disk not found in database"), std::string::npos);
    // An empty answer and Esc end the command without a message to confirm, so no further key is
    // queued for them, unlike for the unknown name.
    keys({"\r"});
    EXPECT_EQ(find_unbacked(), 1);
    keys({KEY_ESC});
    EXPECT_EQ(find_unbacked(), 1);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(DuplicatesTest, ChooseDubStartsTheListingByLetter) {
    // Static because a lambda without captures cannot reach an ordinary local variable.
    static int started;
    auto listing = [](int mode) {
        started = mode;
        return 0;
    };
    // Small and capital letters both work. Any other letter, here X, must return 1 without calling
    // the listing, which leaves the 0 set before each round.
    for (auto [key, mode] : {std::pair{'B', 4}, {'d', 5}, {'U', 6}, {'X', 0}}) {
        started = 0;
        keys({std::string(1, key).c_str()});
        EXPECT_EQ(choose_dub(listing), mode ? 0 : 1);
        EXPECT_EQ(started, mode) << key;
    }
    EXPECT_NE(fake.screen_text().find("Duplicate, Unique or not Backed up: "), std::string::npos);
}

// A plain reference: count each equality key over the subset.
TEST_F(DuplicatesTest, AnalysesMatchAPlainGroupingOnRandomCatalogues) {
    // The fixed seed makes the generator give the same numbers on each run, so a round reported by
    // the trace can be repeated.
    std::mt19937 gen(20270102);
    auto rng = [&gen] { return static_cast<uint32_t>(gen()); };
    const char* names[] = {"A.TXT", "A.DOC", "B.TXT", "AB.TXT", "A"};
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        reset_catalogue();
        ASSERT_TRUE(allocate_catalogue());
        make_root();
        const uint32_t disks = 1 + rng() % 4;
        // Only three names for up to four disks, so names may repeat and the analyses have to tell
        // disks apart by index.
        for (uint32_t d = 0; d < disks; ++d) add_disk(("DISK" + std::to_string(rng() % 3)).c_str(), D1);
        add_subdir("\\X", 0);
        // Directory 1 lies on the first disk and directory 2 on the last. The file loop picks only
        // directories that belong to the file's disk, and the root for the disks between.
        add_subdir("\\Y", disks - 1);
        const uint32_t files = rng() % 40;
        // Names, sizes, dates and times come from very small ranges, so that equal keys and near
        // misses both turn up often.
        for (uint32_t i = 0; i < files; ++i) {
            const uint32_t disk = rng() % disks;
            const uint32_t at = file({names[rng() % 5], disk, 1 + rng() % 3, static_cast<uint16_t>(D1 + rng() % 3),
                                      static_cast<uint16_t>(rng() % 2),
                                      disk == 0 ? rng() % 2 : (disk == disks - 1 ? 2 * (rng() % 2) : 0)});
            // Some members of the entry before.
            if (at > 0 && rng() % 5 == 0 && !catalogue.file_table[at - 1].is_member() &&
                catalogue.file_table[at - 1].disk_index() == disk) {
                // The flag shares its field with the disk index, so it is added by OR and the disk
                // is read through disk_index(). The condition above keeps an archive on its
                // member's disk and never makes a member the archive of another.
                catalogue.file_table[at].disk |= MEMBER_FLAG;
                catalogue.file_table[at].parent = at - 1;
            }
        }
        // About a quarter of the entries stay out and the rest are shuffled, so the result may
        // depend neither on catalogue order nor on entries outside the subset.
        std::vector<uint32_t> chosen;
        for (uint32_t i = 0; i < files; ++i)
            if (rng() % 4 != 0) chosen.push_back(i);
        std::shuffle(chosen.begin(), chosen.end(), gen);
        if (chosen.empty()) continue;
        const std::vector<file_entry>& t = catalogue.file_table;

        const int mode = 5 + static_cast<int>(rng() % 2);
        const bool date = rng() % 2, size = rng() % 2;
        std::map<std::tuple<std::string, std::string, uint32_t, uint32_t>, int> counts;
        // A property that is not required becomes 0 for every entry and so no longer separates
        // them. With the size ignored, A.TXT of size 1 and A.TXT of size 3 share one key if their
        // dates agree or are ignored too.
        auto key = [&](uint32_t i) {
            return std::tuple{std::string(t[i].name), std::string(t[i].ext), size ? t[i].size : 0,
                              date ? (uint32_t{t[i].date} << 16 | t[i].time) : 0};
        };
        for (uint32_t i : chosen) ++counts[key(i)];
        std::vector<uint32_t> want;
        // Mode 5 wants the keys counted more than once and mode 6 those counted once. An entry
        // with count 1 gives false on the left, which equals the right side only in mode 6.
        for (uint32_t i : chosen)
            if ((counts[key(i)] > 1) == (mode == 5)) want.push_back(i);
        std::sort(want.begin(), want.end());
        set_subset(chosen);
        duplicates(mode, date, size, want.empty());
        EXPECT_EQ(kept(), want) << "mode " << mode << " date " << date << " size " << size;
        expect_preset_order();

        // Not backed up, on a random disk, over the same selection.
        const uint32_t disk = rng() % disks;
        std::vector<uint32_t> unbacked;
        for (uint32_t i : chosen) {
            if (t[i].disk_index() != disk || t[i].name[0] == 0) continue;
            bool copy = false;
            // Copies are searched only among the chosen entries, as the analysis sees nothing but
            // the subset.
            for (uint32_t j : chosen)
                copy = copy || (t[j].disk_index() != disk && std::string(t[j].name) == t[i].name &&
                                std::string(t[j].ext) == t[i].ext &&
                                (uint32_t{t[j].date} << 16 | t[j].time) >= (uint32_t{t[i].date} << 16 | t[i].time));
            if (!copy) unbacked.push_back(i);
        }
        std::sort(unbacked.begin(), unbacked.end());
        set_subset(chosen);
        selection.backup_disk = disk;
        // The steps after the questions are run directly, because a typed name could not pick one
        // of two disks with the same name. The keys must be in place before sort_preset, and
        // marking comes before dropping.
        sort_keys[0] = {1, 1}, sort_keys[1] = {2, 1}, sort_keys[2] = {12, 1}, sort_keys[3] = {7, -1};
        key_count = 4;
        sort_preset();
        expect_preset_order();
        mark_backed_up(disk);
        if (unbacked.empty()) keys({" "});
        drop_marked();
        EXPECT_EQ(kept(), unbacked) << "disk " << disk;
        EXPECT_EQ(fake.keys_pending(), 0u);
    }
}

}  // namespace
}  // namespace tal::test
