// A catalogue of 1,000,000 file entries on 5,000 disks with 200,000
// subdirectories, in the large layout: save and load beside raw writes and
// reads of the same bytes, removing a disk and replacing a re-indexed one
// beside one plain pass over the file table, and the peak memory per entry
// once the catalogue is built. Prints the ratios at the end.
//
//   build-*/bench_large [--benchmark_repetitions=N ...]
//
// Without options each benchmark runs 7 repetitions, randomly interleaved,
// after a warm-up; the ratios are of the medians.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/program_state.h"
#include "bench/median_reporter.h"
#include "config/settings.h"
#include "core/catalogue.h"
#include "core/database.h"
#include "indexing/diskadd.h"
#include "platform/fake_backend.h"

namespace {

using namespace tal;
using platform::dos;
using platform::OpenMode;

constexpr uint32_t kDisks = 5000;
constexpr uint32_t kDirsPerDisk = 40;  // 200,000 subdirectories
constexpr uint32_t kFilesPerDir = 5;   // 200 entries a disk, 1,000,000 in all
constexpr uint32_t kFilesPerDisk = kDirsPerDisk * kFilesPerDir;
constexpr uint32_t kFiles = kDisks * kFilesPerDisk;
constexpr uint32_t kMiddleDisk = kDisks / 2;
constexpr size_t kBlock = 1u << 17;

std::string g_dir;  // host folder
std::string path_of(const char* leaf) { return "C:" + g_dir + "/" + leaf; }

void disk_name(char* out, uint32_t d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "VOL%-8u", d);
    std::memcpy(out, buf, 11);
    out[11] = 0;
}

// Every other directory starts with an archive and its two members; every
// tenth entry has a comment, every thirtieth a category as well.
void build_catalogue() {
    reset_program_state();
    // Room for the second copy of a disk the replacement appends, and the work slots.
    settings.max_files = kFiles + kFilesPerDisk + 1;
    settings.max_subdirs = 1 + kDisks * kDirsPerDisk + kDirsPerDisk + 1;
    settings.max_disks = kDisks + 1;
    if (!allocate_catalogue()) {
        std::fprintf(stderr, "tables cannot be allocated\n");
        std::exit(1);
    }
    make_root();
    Catalogue& c = catalogue;
    uint32_t n = 0;
    for (uint32_t d = 0; d < kDisks; ++d) {
        disk_entry& disk = c.disk_table[c.disk_total];
        disk_name(disk.name, d);
        disk.total_bytes = 1457664;
        disk.free_bytes = 1000 + d;
        disk.date_indexed = packed_date(1994, 1 + d % 12, 1 + d % 28);
        disk.file_count = kFilesPerDisk;
        disk.subdir_count = kDirsPerDisk;
        for (uint32_t s = 0; s < kDirsPerDisk; ++s) {
            const uint32_t dir = c.subdir_total;
            c.subdir_disks[dir] = c.disk_total;
            c.subdir_names[dir] = "\\PROJECTS\\SOURCES" + std::to_string(s);
            if (commit_subdir() != 0) std::exit(1);
            uint32_t archive = 0;
            for (uint32_t k = 0; k < kFilesPerDir; ++k, ++n) {
                file_entry& f = c.file_table[c.file_total];
                const bool has_archive = s % 2 == 0;
                const bool member = has_archive && k > 0 && k < 3;
                if (has_archive && k == 0) {
                    archive = c.file_total;
                    std::snprintf(f.name, sizeof f.name, "A%07u", n % 10000000);
                    std::snprintf(f.ext, sizeof f.ext, "ZIP");
                } else {
                    std::snprintf(f.name, sizeof f.name, "F%07u", n % 10000000);
                    std::snprintf(f.ext, sizeof f.ext, member ? "DOC" : "TXT");
                }
                f.size = n * 37;
                f.date = packed_date(1991, 1 + n % 12, 1 + n % 28);
                f.time = static_cast<uint16_t>(n);
                f.disk = c.disk_total | (member ? MEMBER_FLAG : 0);
                f.parent = member ? archive : dir;
                if (n % 10 == 0) f.comment = "Comment number " + std::to_string(n) + " describing this file";
                if (n % 30 == 0) f.category = "utilities";
                if (commit_file() != 0) std::exit(1);
            }
        }
        ++c.disk_total;
    }
}

// The peak resident set so far, in bytes.
uint64_t peak_rss() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            uint64_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// A copy of the catalogue's tables and texts, put back before each run of
// an operation that changes them.
struct snapshot {
    std::vector<disk_entry> disks;
    std::vector<uint32_t> subdir_disks;
    std::vector<std::optional<std::string>> subdir_names;
    std::vector<file_entry> files;
    uint32_t disk_total = 0, subdir_total = 0, file_total = 0;
    std::string texts;
    size_t garbage = 0;

    void take() {
        const Catalogue& c = catalogue;
        disks = c.disk_table;
        subdir_disks = c.subdir_disks;
        subdir_names = c.subdir_names;
        files = c.file_table;
        disk_total = c.disk_total;
        subdir_total = c.subdir_total;
        file_total = c.file_total;
        texts.assign(c.texts.bytes ? c.texts.bytes : "", c.texts.size);
        garbage = c.texts.garbage;
    }
    // Copies into the tables in place: their blocks stay, so the addresses do.
    void restore() const {
        Catalogue& c = catalogue;
        // The pool first: growing it may pack, which rewrites the refs in
        // file_table, and those are overwritten next.
        c.texts.size = 0;
        c.texts.garbage = 0;
        c.texts.reserve(texts.size());
        if (!texts.empty()) std::memcpy(c.texts.bytes, texts.data(), texts.size());
        c.texts.size = texts.size();
        c.texts.garbage = garbage;
        c.disk_table = disks;
        c.subdir_disks = subdir_disks;
        c.subdir_names = subdir_names;
        c.file_table = files;
        c.disk_total = disk_total;
        c.subdir_total = subdir_total;
        c.file_total = file_total;
    }
    bool current() const {
        const Catalogue& c = catalogue;
        return c.disk_total == disk_total && c.subdir_total == subdir_total && c.file_total == file_total;
    }
};

snapshot g_base;         // the built catalogue
snapshot g_reindexed;    // the same with the middle disk indexed again and committed
std::string g_image;     // g_base in the large layout
uint32_t g_carried = 0;  // comments and categories the replacement must carry

void ensure_base() {
    if (!g_base.current()) g_base.restore();
}

// A second copy of one disk's rows behind the others, as the indexing run
// leaves them: no comments yet, the disk index equal to disk_total while the
// disk is under way, then the disk entry committed.
void append_reindexed_copy(uint32_t older) {
    Catalogue& c = catalogue;
    const uint32_t disk = c.disk_total;
    const uint32_t first_dir = c.subdir_total, first_file = c.file_total;
    std::vector<uint32_t> dir_map(c.subdir_total, 0), file_map(c.file_total, 0);
    for (uint32_t j = 1; j < first_dir; ++j) {
        if (c.subdir_disks[j] != older) continue;
        dir_map[j] = c.subdir_total;
        c.subdir_disks[c.subdir_total] = disk;
        c.subdir_names[c.subdir_total] = c.subdir_names[j];
        if (commit_subdir() != 0) std::exit(1);
    }
    for (uint32_t i = 0; i < first_file; ++i) {
        const file_entry o = c.file_table[i];
        if (o.disk_index() != older) continue;
        file_map[i] = c.file_total;
        file_entry& n = c.file_table[c.file_total];
        n = file_entry{};
        std::memcpy(n.name, o.name, sizeof n.name);
        std::memcpy(n.ext, o.ext, sizeof n.ext);
        n.date = o.date;
        n.time = o.time;
        n.size = o.size;
        n.disk = disk | (o.disk & MEMBER_FLAG);
        n.parent = o.is_member() ? file_map[o.parent] : (o.parent == 0 ? 0 : dir_map[o.parent]);
        if (o.comment || o.category) ++g_carried;
        if (commit_file() != 0) std::exit(1);
    }
    c.disk_table[disk] = c.disk_table[older];
    c.disk_table[disk].date_indexed = packed_date(1996, 5, 6);
    ++c.disk_total;
}

// The replacement as commit_disk runs it once the new disk is counted.
bool replace_older(uint32_t older, uint32_t first_new) {
    if (!carry_over(static_cast<int>(older), first_new)) return false;
    char old_name[12];
    std::memcpy(old_name, catalogue.disk_table[older].name, sizeof old_name);  // the table moves
    return remove_disk(old_name, "replaced ", static_cast<int>(older)) == 0;
}

// --- Save and load -----------------------------------------------------------

void BM_LargeSave(benchmark::State& state) {
    ensure_base();
    const std::string path = path_of("LARGE.DIR");
    const std::string backup = backup_name_for(path);
    for (auto _ : state) {
        out_stream out;
        encode_catalogue(out, db_layout::large);
        if (out.buf.size() != g_image.size()) state.SkipWithError("encoding differs");
        durable_write how;
        how.backup = &backup;
        if (write_file_durably(path, out.buf, how) != SAVE_OK) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_image.size()));
}

// The encoding alone, to memory: how much of the save is not the file's.
void BM_LargeEncode(benchmark::State& state) {
    ensure_base();
    for (auto _ : state) {
        out_stream out;
        encode_catalogue(out, db_layout::large);
        if (out.buf.size() != g_image.size()) state.SkipWithError("encoding differs");
        benchmark::DoNotOptimize(out.buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_image.size()));
}

// The same bytes, written and synced in one piece.
void BM_LargeRawWrite(benchmark::State& state) {
    const std::string path = path_of("RAW.DIR");
    for (auto _ : state) {
        int h = dos().file_open(path, OpenMode::write);
        if (h < 0 || dos().file_write(h, g_image.data(), g_image.size()) != static_cast<long>(g_image.size()) ||
            dos().file_sync(h) != 0 || dos().file_close(h) != 0)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_image.size()));
}

// Only the reading: the previous catalogue is freed outside the timing,
// after the file is opened, in the order of the program's load.
void BM_LargeLoad(benchmark::State& state) {
    const std::string path = path_of("LARGE.DIR");
    for (auto _ : state) {
        int h = dos().file_open(path, OpenMode::read);
        in_stream in;
        if (h < 0 || !in.attach(h)) state.SkipWithError("open failed");
        state.PauseTiming();
        free_catalogue();
        state.ResumeTiming();
        load_info info;
        if (read_catalogue(in, info) != LOAD_OK || !info.large || catalogue.file_total != kFiles)
            state.SkipWithError("load failed");
        dos().file_close(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_image.size()));
}

// The same bytes read whole through a page-aligned block of the same size.
void BM_LargeRawRead(benchmark::State& state) {
    const std::string path = path_of("LARGE.DIR");
    void* block = ::operator new (kBlock, std::align_val_t{4096});
    for (auto _ : state) {
        int h = dos().file_open(path, OpenMode::read);
        size_t total = 0;
        long got;
        while ((got = dos().file_read(h, block, kBlock)) > 0) total += static_cast<size_t>(got);
        dos().file_close(h);
        if (total != g_image.size()) state.SkipWithError("short read");
        benchmark::DoNotOptimize(total);
    }
    ::operator delete (block, std::align_val_t{4096});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_image.size()));
}

// --- Changing the tables ---------------------------------------------------------

// The floor for anything that visits every entry: each entry's disk and
// parent read and summed.
void BM_PlainPass(benchmark::State& state) {
    ensure_base();
    for (auto _ : state) {
        const file_entry* t = catalogue.file_table.data();
        const uint32_t n = catalogue.file_total;
        uint64_t sum = 0;
        for (uint32_t i = 0; i < n; ++i) sum += uint64_t{t[i].disk} + t[i].parent;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * catalogue.file_total));
}

void BM_RemoveDisk(benchmark::State& state) {
    char name[12];
    disk_name(name, kMiddleDisk);
    for (auto _ : state) {
        state.PauseTiming();
        g_base.restore();
        state.ResumeTiming();
        if (remove_disk(name, "removed ", 0) != 0) state.SkipWithError("disk not found");
        benchmark::ClobberMemory();
        state.PauseTiming();
        const Catalogue& c = catalogue;
        if (c.file_total != kFiles - kFilesPerDisk || c.disk_total != kDisks - 1 ||
            c.subdir_total != g_base.subdir_total - kDirsPerDisk)
            state.SkipWithError("wrong rows removed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFiles));
}

void BM_ReplaceDisk(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        g_reindexed.restore();
        state.ResumeTiming();
        if (!replace_older(kMiddleDisk, kFiles)) state.SkipWithError("replacement failed");
        benchmark::ClobberMemory();
        state.PauseTiming();
        const Catalogue& c = catalogue;
        uint32_t carried = 0;
        for (uint32_t i = c.file_total - kFilesPerDisk; i < c.file_total; ++i)
            if (c.file_table[i].comment || c.file_table[i].category) ++carried;
        if (c.file_total != kFiles || c.disk_total != kDisks || carried != g_carried)
            state.SkipWithError("replacement wrong");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFiles));
}

BENCHMARK(BM_LargeRawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeRawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceDisk)->Unit(benchmark::kMillisecond);

// One load of the saved file into the emptied catalogue, which must encode
// to the same bytes again.
bool load_round_trip() {
    int h = dos().file_open(path_of("LARGE.DIR"), OpenMode::read);
    in_stream in;
    if (h < 0 || !in.attach(h)) return false;
    free_catalogue();
    load_info info;
    const int result = read_catalogue(in, info);
    dos().file_close(h);
    if (result != LOAD_OK || !info.large) return false;
    out_stream again;
    encode_catalogue(again, db_layout::large);
    return again.buf == g_image;
}

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/talbenchXXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_dir = tmpl;
    // The fake backend keeps the screen in memory; files are real.
    platform::FakeBackend fake;
    platform::set_backend(&fake);

    const uint64_t before = peak_rss();
    const auto t0 = std::chrono::steady_clock::now();
    build_catalogue();
    const uint64_t peak = peak_rss();
    const double build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("catalogue: %u files, %u subdirectories, %u disks, built in %.0f ms\n", catalogue.file_total,
                catalogue.subdir_total, catalogue.disk_total, build_ms);
    std::printf("peak memory: %.1f MiB after building, %.1f MiB before\n", static_cast<double>(peak) / (1 << 20),
                static_cast<double>(before) / (1 << 20));
    std::printf("peak memory per entry: %llu bytes\n", static_cast<unsigned long long>(peak / kFiles));

    if (catalogue_layout() != db_layout::large) return 1;
    g_base.take();
    out_stream out;
    encode_catalogue(out, db_layout::large);
    g_image = std::move(out.buf);
    if (g_image.compare(0, 9, "TALLYBIG\n") != 0) return 1;
    durable_write how;
    if (write_file_durably(path_of("LARGE.DIR"), g_image, how) != SAVE_OK) return 1;
    std::printf("file: %zu bytes in the large layout\n", g_image.size());

    if (!load_round_trip()) {
        std::fprintf(stderr, "the saved file does not load back as saved\n");
        return 1;
    }
    g_base.restore();
    append_reindexed_copy(kMiddleDisk);
    g_reindexed.take();
    g_base.restore();

    // The defaults first, so options given override them.
    std::vector<char*> args{argv[0]};
    char reps[] = "--benchmark_repetitions=7", mix[] = "--benchmark_enable_random_interleaving=true",
         warm[] = "--benchmark_min_warmup_time=0.2";
    args.insert(args.end(), {reps, mix, warm});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) {
        if (reporter.times.count(a) && reporter.times.count(b) && reporter.times[b].wall > 0)
            std::printf("%s / %s = %.2f\n", a, b, reporter.times[a].wall / reporter.times[b].wall);
    };
    ratio("BM_LargeSave", "BM_LargeRawWrite");
    ratio("BM_LargeEncode", "BM_LargeRawWrite");
    ratio("BM_LargeLoad", "BM_LargeRawRead");
    ratio("BM_RemoveDisk", "BM_PlainPass");
    ratio("BM_ReplaceDisk", "BM_PlainPass");
    benchmark::Shutdown();
    platform::set_backend(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
