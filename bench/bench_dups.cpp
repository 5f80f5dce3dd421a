// 1,000,000 file entries on 2,000 disks, the second thousand named as the
// first: the duplicate analysis of the whole catalogue beside std::sort of
// precomputed keys plus one grouping pass, and purging the 1,000 duplicate
// volumes beside one plain pass over the file table. Prints the ratios of
// the medians, wall time and processor time.
//
//   build-*/bench_dups [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/maintenance.h"
#include "app/program_state.h"
#include "bench/median_reporter.h"
#include "config/settings.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "platform/fake_backend.h"
#include "selection/duplicates.h"
#include "selection/sort_keys.h"

namespace {

using namespace tal;

// Fills the global catalogue with repeatable pseudo-random entries, then times duplicate finding
// and volume purging against simple peers doing comparable work. main prepares everything in a
// fixed order: the peer's keys, a snapshot without comments, one with comments, and a reference
// run that sets g_duplicates. The benchmarks share the catalogue and the subset arrays and may run
// interleaved, so those that need a particular state put it back with the timer paused. Results
// are checked against the reference count or the expected row totals, so a wrong answer is
// reported as an error and not as a time.
constexpr uint32_t kDisks = 2000;
constexpr uint32_t kDirsPerDisk = 10;
constexpr uint32_t kFilesPerDisk = 500;
constexpr uint32_t kFiles = kDisks * kFilesPerDisk;

// Points at a local of main; BM_FindDuplicates queues its key presses through it.
platform::FakeBackend* g_fake = nullptr;

// Owned copies of the tables, the text pool and the totals. File entries refer into the pool, so
// the pool bytes and the file table belong together and must be taken and restored as one set.
struct snapshot {
    std::vector<disk_entry> disks;
    std::vector<uint32_t> subdir_disks;
    std::vector<std::optional<std::string>> subdir_names;
    std::vector<file_entry> files;
    std::vector<char> texts;
    size_t garbage = 0;
    uint32_t disk_total = 0, subdir_total = 0, file_total = 0;

    void take() {
        const Catalogue& c = catalogue;
        texts.assign(c.texts.bytes, c.texts.bytes + c.texts.size);
        garbage = c.texts.garbage;
        disks = c.disk_table;
        subdir_disks = c.subdir_disks;
        subdir_names = c.subdir_names;
        files = c.file_table;
        disk_total = c.disk_total;
        subdir_total = c.subdir_total;
        file_total = c.file_total;
    }
    void restore() const {
        Catalogue& c = catalogue;
        // The pool first: growing it may pack, which rewrites the refs in
        // file_table, and those are overwritten next.
        c.texts.size = 0;
        c.texts.garbage = 0;
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!texts.empty()) {
            c.texts.reserve(texts.size());
            std::memcpy(c.texts.bytes, texts.data(), texts.size());
        }
        c.texts.size = texts.size();
        c.texts.garbage = garbage;
        c.disk_table = disks;
        c.subdir_disks = subdir_disks;
        c.subdir_names = subdir_names;
        c.file_table = files;
        // The tables are allocated to their limits and the totals say how many rows are in use, so
        // copying the tables alone would not restore the catalogue.
        c.disk_total = disk_total;
        c.subdir_total = subdir_total;
        c.file_total = file_total;
    }
} g_base, g_commented;

// Names repeat across disks (about three copies each), with sizes and
// dates that match for some copies and not for others.
void build_catalogue() {
    reset_program_state();
    settings.max_files = kFiles + 1;
    // The root, 20,000 directories and one spare row, 20,002 in all.
    settings.max_subdirs = 1 + kDisks * kDirsPerDisk + 1;
    settings.max_disks = kDisks + 1;
    if (!allocate_catalogue()) {
        std::fprintf(stderr, "tables cannot be allocated\n");
        std::exit(1);
    }
    make_root();
    Catalogue& c = catalogue;
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so every run builds the same catalogue
    // and g_duplicates is repeatable. The shift drops the low bits, which repeat with short
    // periods when the modulus is a power of two.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (uint32_t d = 0; d < kDisks; ++d) {
        disk_entry& disk = c.disk_table[c.disk_total++];
        // Disks d and d + 1000 get the same name, padded to 11 characters.
        std::snprintf(disk.name, sizeof disk.name, "VOL%-8u", d % (kDisks / 2));
        // Two disks of one name are always two years apart: disk 7 is dated 1990 and disk 1007 is
        // dated 1992. That makes the lower-numbered one the older copy.
        disk.date_indexed = packed_date(1990 + d / 500, 1 + d % 12, 1 + d % 28);
        disk.file_count = kFilesPerDisk;
        disk.subdir_count = kDirsPerDisk;
        const uint32_t first_dir = c.subdir_total;
        for (uint32_t s = 0; s < kDirsPerDisk; ++s) {
            char path[24];
            std::snprintf(path, sizeof path, "\\DIR%u", s);
            c.subdir_names[c.subdir_total] = std::string(path);
            c.subdir_disks[c.subdir_total++] = d;
        }
        for (uint32_t f = 0; f < kFilesPerDisk; ++f) {
            file_entry& e = c.file_table[c.file_total];
            // Extension, base size, year, month and time all follow from n, so entries with equal
            // n differ at most in the size bump and the day. For n = 100: F0000100.ZIP, size 1003
            // or 1004, May 1991 on day 1 or 2, at 4:40. A million draws from 330,000 values give
            // about three copies of a name.
            const uint32_t n = next() % 330000;
            std::snprintf(e.name, sizeof e.name, "F%07u", n);
            std::snprintf(e.ext, sizeof e.ext, "%s", n % 3 == 0 ? "TXT" : n % 3 == 1 ? "ZIP" : "EXE");
            e.size = 1000 + n % 97 + (next() % 4 == 0 ? 1 : 0);
            e.date = packed_date(1991 + n % 20, 1 + n % 12, 1 + next() % 2);
            e.time = packed_time(n % 24, n % 60, 0);
            e.disk = d;
            // Every third file lies in the root, row 0; the others are spread over the disk's own
            // ten rows, which start at first_dir.
            e.parent = f % 3 == 0 ? 0 : first_dir + f % kDirsPerDisk;
            ++c.file_total;
        }
    }
}

// The analysis and the peer both overwrite the subset, so the full selection has to be rebuilt
// before each analysis.
void select_everything() {
    for (uint32_t i = 0; i < catalogue.file_total; ++i) subset_index[i] = i;
    subset_count = catalogue.file_total;
}

uint32_t g_duplicates = 0;  // what the analysis keeps, for the peer's check

// "Duplicate files" after selecting everything: both questions answered Y.
void BM_FindDuplicates(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A completed purge leaves half the rows, so the total alone shows that the full catalogue
        // has to come back.
        if (catalogue.file_total != kFiles) g_base.restore();
        select_everything();
        g_fake->push_keys("YY");
        state.ResumeTiming();
        if (find_duplicates(5) != 0) {
            state.SkipWithError("nothing left");
            break;
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        if (subset_count != g_duplicates) {
            state.SkipWithError("result differs between runs");
            break;
        }
        // The timer must be running again when the body ends, because the next pass starts with
        // PauseTiming.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFiles));
}

// The peer: keys worked out beforehand, std::sort, one pass that keeps the
// entries equal to a neighbour.
struct peer_key {
    // Name and extension are packed with the first character in the highest byte, so comparing
    // integers orders them as comparing the characters would.
    uint64_t name;
    uint32_t ext, stamp, size, index;
    bool operator<(const peer_key& o) const {
        if (name != o.name) return name < o.name;
        if (ext != o.ext) return ext < o.ext;
        if (stamp != o.stamp) return stamp < o.stamp;
        if (size != o.size) return size < o.size;
        // The index breaks ties, which makes the sorted order unique. same() leaves it out, or no
        // two entries would ever count as duplicates.
        return index < o.index;
    }
    bool same(const peer_key& o) const { return name == o.name && ext == o.ext && stamp == o.stamp && size == o.size; }
};
std::vector<peer_key> g_peer_keys;

void BM_PeerSortAndGroup(benchmark::State& state) {
    std::vector<peer_key> keys;
    for (auto _ : state) {
        state.PauseTiming();
        // Sorting changes the keys in place, so each pass needs a fresh unsorted copy. From the
        // second pass on, the assignment can reuse the vector's storage.
        keys = g_peer_keys;
        state.ResumeTiming();
        std::sort(keys.begin(), keys.end());
        uint32_t kept = 0;
        const size_t n = keys.size();
        // After the sort equal keys are adjacent, so looking one place either way finds every
        // member of a group. Keys A A B C C keep four entries and drop B; the bounds tests cover
        // the first and last key.
        for (size_t i = 0; i < n; ++i)
            if ((i > 0 && keys[i].same(keys[i - 1])) || (i + 1 < n && keys[i].same(keys[i + 1])))
                subset_index[kept++] = keys[i].index;
        subset_count = kept;
        benchmark::ClobberMemory();
        state.PauseTiming();
        if (kept != g_duplicates) {
            state.SkipWithError("the peer finds another set");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFiles));
}

void BM_PlainPass(benchmark::State& state) {
    // Once is enough, since the pass only reads.
    g_base.restore();
    for (auto _ : state) {
        const file_entry* t = catalogue.file_table.data();
        const uint32_t n = catalogue.file_total;
        uint64_t sum = 0;
        // Summed in 64 bits; the sum goes to DoNotOptimize so that the loop is not removed.
        for (uint32_t i = 0; i < n; ++i) sum += uint64_t{t[i].disk} + t[i].parent;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFiles));
}

// "Purge duplicate Volumes": the 1,000 older copies go; state.range(0) 1:
// every tenth entry has a comment, whose texts then go too.
void BM_PurgeDups(benchmark::State& state) {
    // A reference, so choosing the snapshot copies nothing; restore() does the copying with the
    // timer paused.
    const snapshot& from = state.range(0) ? g_commented : g_base;
    for (auto _ : state) {
        state.PauseTiming();
        from.restore();
        state.ResumeTiming();
        if (purge_dups() != static_cast<int>(kDisks / 2)) {
            state.SkipWithError("wrong number purged");
            break;
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        // 1,000 disks of 500 entries must be gone. In the commented case the pool's live bytes,
        // size less garbage, must also have dropped below the snapshot's size.
        if (catalogue.file_total != kFiles / 2 || catalogue.disk_total != kDisks / 2 ||
            (state.range(0) && catalogue.texts.size - catalogue.texts.garbage >= from.texts.size())) {
            state.SkipWithError("wrong rows removed");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFiles));
}

BENCHMARK(BM_FindDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerSortAndGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);
// The argument becomes part of the reported name, which is why main asks for "BM_PurgeDups/0" and
// "BM_PurgeDups/1".
BENCHMARK(BM_PurgeDups)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    platform::FakeBackend fake;
    g_fake = &fake;
    platform::set_backend(&fake);
    build_catalogue();
    // The peer's keys, from the same entries in the same catalogue order.
    g_peer_keys.resize(kFiles);
    for (uint32_t i = 0; i < kFiles; ++i) {
        const file_entry& e = catalogue.file_table[i];
        uint64_t name = 0;
        // The generated names have exactly eight characters and the extensions three, so these
        // loops never run past a terminator. The cast stops a negative char from spreading its
        // sign bits over the key.
        for (int k = 0; k < 8; ++k) name = name << 8 | static_cast<unsigned char>(e.name[k]);
        uint32_t ext = 0;
        for (int k = 0; k < 3; ++k) ext = ext << 8 | static_cast<unsigned char>(e.ext[k]);
        // The date fills the high half, so stamps order by date first and then by time.
        g_peer_keys[i] = {name, ext, uint32_t{e.date} << 16 | e.time, e.size, i};
    }
    // Taken before the comments are added; the next two steps give every tenth entry, 100,000 in
    // all, a comment for the second snapshot.
    g_base.take();
    for (uint32_t i = 0; i < kFiles; i += 10) catalogue.file_table[i].comment = "a comment of this file";
    g_commented.take();
    g_base.restore();
    select_everything();
    fake.push_keys("YY");
    // The untimed reference run, on the uncommented catalogue; both benchmarks compare their
    // counts with its result.
    find_duplicates(5);
    g_duplicates = subset_count;

    std::vector<char*> args{argv[0]};
    char reps[] = "--benchmark_repetitions=7", mix[] = "--benchmark_enable_random_interleaving=true",
         warm[] = "--benchmark_min_warmup_time=0.2";
    // The defaults go before the user's arguments, so an option given on the command line is
    // parsed later and wins.
    args.insert(args.end(), {reps, mix, warm});
    args.insert(args.end(), argv + 1, argv + argc);
    // Counted before the closing null is appended, as argc does not include it.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) {
        if (reporter.times.count(a) && reporter.times.count(b) && reporter.times[b].wall > 0 &&
            reporter.times[b].cpu > 0)
            std::printf("%s / %s = %.2f wall, %.2f processor\n", a, b, reporter.times[a].wall / reporter.times[b].wall,
                        reporter.times[a].cpu / reporter.times[b].cpu);
    };
    std::printf("duplicates kept: %u of %u entries\n", g_duplicates, kFiles);
    ratio("BM_FindDuplicates", "BM_PeerSortAndGroup");
    ratio("BM_PurgeDups/0", "BM_PlainPass");
    ratio("BM_PurgeDups/1", "BM_PlainPass");
    benchmark::Shutdown();
    platform::set_backend(nullptr);
    return 0;
}
