// Selection and sorting of catalogues of 32,000 and 1,000,000 entries, each
// beside a plain loop doing the same work, in one run:
// - select_files with two file specs and one search string (the stored
//   options 1 and 11, the answers typed in) against a loop that tests the
//   same names, extensions, comments and categories directly;
// - sort_subset by the keys 3, 5, 1, 2 (disk, subdirectory, name,
//   extension) against std::sort of precomputed (key, index) pairs that
//   give the same order, the precomputing timed too.
// Prints the ratios (wall and processor time) at the end.
//
//   build-*/bench_select [--benchmark_min_time=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "bench/median_reporter.h"
#include "config/settings.h"
#include "core/catalogue.h"
#include "core/list_node.h"
#include "core/names.h"
#include "core/subset_store.h"
#include "platform/fake_backend.h"
#include "selection/select_files.h"
#include "selection/sort_keys.h"

namespace {

using namespace tal;

// main points this at its local backend before anything is built or run, so type() can rely on it.
platform::FakeBackend* g_fake = nullptr;
// Size of the catalogue now in memory, 0 for none; build_catalogue skips its work when the same
// size is asked for again.
uint32_t g_built = 0;

void build_catalogue(uint32_t files) {
    if (g_built == files) return;
    reset_program_state();
    // The limits must cover what the loops below add: 300 disks with ten subdirectories each make
    // 3,000 besides the root.
    settings.max_files = files + 1;
    settings.max_subdirs = 4000;
    settings.max_disks = 400;
    if (!allocate_catalogue()) std::abort();
    // The root has to come first: the parent formula below counts from 1 and uses 0 for entries
    // outside the subdirectories.
    make_root();
    Catalogue& c = catalogue;
    const uint32_t disks = 300;
    for (uint32_t d = 0; d < disks; ++d) {
        disk_entry& e = c.disk_table[c.disk_total++];
        // 7919 shares no factor with 100000, so the names are distinct but out of index order:
        // disk 1 is VOL07919 and disk 13 is VOL02947.
        std::snprintf(e.name, sizeof e.name, "VOL%05u   ", (d * 7919u) % 100000u);
        for (int s = 0; s < 10; ++s) {
            c.subdir_disks[c.subdir_total] = d;
            // Only 50 different names arise, so disks share them, while the ten on one disk
            // differ.
            c.subdir_names[c.subdir_total++] = "\\PROJECTS\\SRC" + std::to_string((d * 13 + s * 7) % 50);
        }
    }
    const char* exts[] = {"TXT", "DOC", "ZIP", "EXE", "C"};
    for (uint32_t i = 0; i < files; ++i) {
        file_entry& f = c.file_table[c.file_total++];
        // Entries lie in contiguous blocks by disk: of 1,000,000, entry 500,000 is on disk 150.
        const uint32_t d = static_cast<uint32_t>(uint64_t(i) * disks / files);
        // The multiplication wraps at 32 bits and scatters the names; entry 1 becomes F4435761.
        // The remainder keeps them to eight characters, and two entries may share a name.
        std::snprintf(f.name, sizeof f.name, "F%07u", (i * 2654435761u) % 10000000u);
        std::snprintf(f.ext, sizeof f.ext, "%s", exts[i % 5]);
        f.size = i * 37;
        f.disk = d;
        // Entries divisible by three go to the root. On disk 2 an entry ending in 7 gets 1 + 20 +
        // 7 = 28, within that disk's slots 21 to 30.
        f.parent = i % 3 ? 1 + d * 10 + i % 10 : 0;
        // Only the comment of every eighth entry can match the search string, and only if case is
        // ignored.
        if (i % 4 == 0) f.comment = (i % 8 == 0) ? "an abc comment" : "something else";
        if (i % 6 == 0) f.category = "Misc";
    }
    g_built = files;
}

void type(const char* keys) { g_fake->push_keys(keys); }

// --- Selection -----------------------------------------------------------------

void BM_SelectFiles(benchmark::State& state) {
    build_catalogue(static_cast<uint32_t>(state.range(0)));
    uint32_t kept = 0;
    for (auto _ : state) {
        selection.select_options[0] = 1;
        selection.select_options[1] = 11;
        selection.option_count = 2;
        // Queued anew each round because the answers are used up: two specs, an empty line, one
        // search string, an empty line.
        type("*.TXT\rF1*.*\r\rABC\r\r");
        if (select_files(1) != 0) std::abort();
        kept = subset_count;
    }
    state.counters["kept"] = kept;
}

// Folds only the text, so `what` must already be upper case. Adding n to `at`, not subtracting it
// from the size, keeps a text shorter than n from wrapping the unsigned bound.
bool upper_contains(std::string_view text, const char* what, size_t n) {
    for (size_t at = 0; at + n <= text.size(); ++at) {
        size_t i = 0;
        while (i < n && ascii_upper(text[at + i]) == what[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

void BM_PlainSelect(benchmark::State& state) {
    build_catalogue(static_cast<uint32_t>(state.range(0)));
    uint32_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        const Catalogue& c = catalogue;
        for (uint32_t i = 0; i < c.file_total; ++i) {
            const file_entry& f = c.file_table[i];
            // Stands for *.TXT or F1*.*; the generated names are all upper case, so no folding is
            // needed.
            const bool spec = std::strcmp(f.ext, "TXT") == 0 || (f.name[0] == 'F' && f.name[1] == '1');
            if (!spec) continue;
            const bool hit = upper_contains(f.name, "ABC", 3) || upper_contains(f.ext, "ABC", 3) ||
                             (f.comment && upper_contains(f.comment.view(), "ABC", 3)) ||
                             (f.category && upper_contains(f.category.view(), "ABC", 3));
            // Overwrites the front of subset_index but leaves subset_count alone; the sort
            // benchmarks call fill_subset before they use either.
            if (hit) subset_index[kept++] = i;
        }
        benchmark::DoNotOptimize(kept);
    }
    // Should equal the counter of BM_SelectFiles for the same size, which shows that both did the
    // same selection.
    state.counters["kept"] = kept;
}

// --- Sorting ---------------------------------------------------------------------

void set_sort_keys() {
    // This order must stay the one pair_less compares in, or check_same_order aborts.
    const int keys[] = {3, 5, 1, 2};
    key_count = 4;
    for (int i = 0; i < 4; ++i) sort_keys[i] = sort_key{static_cast<uint16_t>(keys[i]), 1};
}

// Restores catalogue order before each sort; otherwise later rounds would time input that is
// already sorted.
void fill_subset() {
    subset_count = catalogue.file_total;
    for (uint32_t i = 0; i < subset_count; ++i) subset_index[i] = i;
}

void BM_SortSubset(benchmark::State& state) {
    build_catalogue(static_cast<uint32_t>(state.range(0)));
    set_sort_keys();
    for (auto _ : state) {
        state.PauseTiming();
        fill_subset();
        state.ResumeTiming();
        if (sort_subset(SORT_AS_SET) != 0) std::abort();
    }
}

struct pair_key {
    uint32_t disk_rank, subdir_rank;
    // Name in bytes 0 to 7, extension from byte 8, zeros after each, so that a shorter name sorts
    // before a longer one it begins. Entry 1 holds F4435761DOC and one zero.
    char name_ext[12];
    uint32_t index;
};

// The rank of each disk and subdirectory name, then one fixed key per entry.
std::vector<pair_key> precompute() {
    const Catalogue& c = catalogue;
    std::vector<uint32_t> disk_rank(c.disk_total), subdir_rank(c.subdir_total);
    {
        std::vector<uint32_t> d(c.disk_total);
        for (uint32_t i = 0; i < d.size(); ++i) d[i] = i;
        std::sort(d.begin(), d.end(),
                  [&](uint32_t a, uint32_t b) { return std::strcmp(c.disk_table[a].name, c.disk_table[b].name) < 0; });
        for (uint32_t r = 0, i = 0; i < d.size(); ++i) {
            // Equal names must share a rank so that the next key decides: names A, A, B get 0, 0,
            // 1.
            if (i > 0 && std::strcmp(c.disk_table[d[i - 1]].name, c.disk_table[d[i]].name) != 0) ++r;
            disk_rank[d[i]] = r;
        }
        // The map drops repeated names and keeps the rest in byte order, so SRC10 ranks before
        // SRC2. Ranks can be given only once all names are in.
        std::map<std::string, uint32_t> names;
        for (uint32_t i = 0; i < c.subdir_total; ++i) names.emplace(c.subdir_names[i].value_or(""), 0);
        uint32_t r = 0;
        for (auto& [name, rank] : names) rank = r++;
        for (uint32_t i = 0; i < c.subdir_total; ++i) subdir_rank[i] = names[c.subdir_names[i].value_or("")];
    }
    std::vector<pair_key> keys(subset_count);
    for (uint32_t k = 0; k < subset_count; ++k) {
        const uint32_t i = subset_index[k];
        const file_entry& f = c.file_table[i];
        pair_key& p = keys[k];
        p.disk_rank = disk_rank[f.disk_index()];
        // Works as a direct index because build_catalogue gives every entry a subdirectory number
        // as parent.
        p.subdir_rank = subdir_rank[f.parent];
        std::memset(p.name_ext, 0, sizeof p.name_ext);
        std::memcpy(p.name_ext, f.name, std::strlen(f.name));
        std::memcpy(p.name_ext + 8, f.ext, std::strlen(f.ext));
        p.index = i;
    }
    return keys;
}

// The index is not compared, so entries alike in disk, subdirectory, name and extension may end in
// either order.
bool pair_less(const pair_key& a, const pair_key& b) {
    if (a.disk_rank != b.disk_rank) return a.disk_rank < b.disk_rank;
    if (a.subdir_rank != b.subdir_rank) return a.subdir_rank < b.subdir_rank;
    return std::memcmp(a.name_ext, b.name_ext, sizeof a.name_ext) < 0;
}

void BM_StdSortPairs(benchmark::State& state) {
    build_catalogue(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        fill_subset();
        state.ResumeTiming();
        std::vector<pair_key> keys = precompute();
        std::sort(keys.begin(), keys.end(), pair_less);
        // Writing the order back is timed too, so both sorts leave their result in subset_index.
        for (uint32_t k = 0; k < subset_count; ++k) subset_index[k] = keys[k].index;
    }
}

// Both sorts give the same order (up to entries that compare equal).
void check_same_order(uint32_t files) {
    build_catalogue(files);
    set_sort_keys();
    fill_subset();
    sort_subset(SORT_AS_SET);
    // Copied out because fill_subset is about to overwrite the first result.
    std::vector<uint32_t> ours(subset_index.begin(), subset_index.begin() + subset_count);
    fill_subset();
    std::vector<pair_key> keys = precompute();
    std::sort(keys.begin(), keys.end(), pair_less);
    for (uint32_t k = 0; k < subset_count; ++k) {
        // Compares by key, not by index, since tied entries may be swapped between the two sorts.
        if (compare_files(ours[k], keys[k].index) != 0) {
            std::fprintf(stderr, "orders differ at %u\n", k);
            std::abort();
        }
    }
}

// The sizes alternate from one benchmark to the next, so each change of size rebuilds the
// catalogue, outside the timed loops.
BENCHMARK(BM_SelectFiles)->Arg(32000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSelect)->Arg(32000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortSubset)->Arg(32000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortPairs)->Arg(32000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    platform::FakeBackend fake;
    g_fake = &fake;
    platform::set_backend(&fake);
    // Runs before any timing, so differing orders abort the program instead of yielding a
    // meaningless ratio.
    check_same_order(32000);
    // Forces the first benchmark to build afresh even when it asks for the same 32,000 entries.
    g_built = 0;
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b, int n) {
        const std::string x = std::string(a) + "/" + std::to_string(n), y = std::string(b) + "/" + std::to_string(n);
        // A benchmark left out by a command-line filter has no entry, and its ratio is skipped.
        // The names must match the registered ones, as in BM_SortSubset/32000.
        if (!reporter.times.count(x) || !reporter.times.count(y)) return;
        const auto [xw, xc] = reporter.times[x];
        const auto [yw, yc] = reporter.times[y];
        // Above 1 means the first took longer: 30 ms against 20 ms prints 1.50. A zero processor
        // time prints 0.00 instead of dividing.
        std::printf("%s / %s = %.2f wall, %.2f processor\n", x.c_str(), y.c_str(), xw / yw, yc > 0 ? xc / yc : 0.0);
    };
    for (int n : {32000, 1000000}) {
        ratio("BM_SelectFiles", "BM_PlainSelect", n);
        ratio("BM_SortSubset", "BM_StdSortPairs", n);
    }
    // Detached before `fake` goes out of scope, so no pointer to it outlives main.
    platform::set_backend(nullptr);
    return 0;
}
