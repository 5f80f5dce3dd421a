// Loading and saving a catalogue of 32,000 files with comments, beside
// reading and writing the same bytes raw through the same file calls, in
// one run. Prints the ratios at the end.
//
//   build-*/bench_database [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "bench/median_reporter.h"
#include "config/settings.h"
#include "core/catalogue.h"
#include "core/database.h"
#include "platform/fake_backend.h"

namespace {

using namespace tal;
using platform::dos;
using platform::OpenMode;

// Builds one synthetic catalogue in the global tables, encodes it into g_image and saves it as
// BENCH.DIR; the benchmarks then time saving and loading against raw transfers of the same number
// of bytes. main has to do this setup before any benchmark runs, because the read benchmarks open
// BENCH.DIR and the throughput figures and length checks use g_image.size(). The load benchmarks
// free the global catalogue and fill it again from the file, so a catalogue is left in place for
// whatever runs next. The reporter collects the times, from which main prints the ratios.
constexpr int kFiles = 32000;
constexpr size_t kBlock = 1u << 17;

std::string g_dir;  // host folder
// Turns a leaf name into the drive-letter form the file calls take: with g_dir "/tmp/x", "RAW.DIR"
// becomes "C:/tmp/x/RAW.DIR". g_dir must be set first.
std::string path_of(const char* leaf) { return "C:" + g_dir + "/" + leaf; }

void build_catalogue() {
    reset_program_state();
    settings.max_files = kFiles + 1;
    settings.max_subdirs = 2000;
    settings.max_disks = 200;
    if (!allocate_catalogue()) std::abort();
    make_root();
    Catalogue& c = catalogue;
    for (int d = 0; d < 100; ++d) {
        disk_entry& e = c.disk_table[c.disk_total++];
        // Six letters, three digits and two blanks make 11 characters, which with the terminator
        // need 12 bytes.
        std::snprintf(e.name, sizeof e.name, "VOLUME%03d  ", d);
        e.total_bytes = 1457664;
        e.free_bytes = 1000;
        e.date_indexed = packed_date(1992, 3, 4);
        for (int s = 0; s < 10; ++s) {
            c.subdir_disks[c.subdir_total] = static_cast<uint16_t>(d);
            // Disk d gets ten consecutive rows. The parent formula below counts on row 0 being the
            // root and on these rows starting at 1, so disk d owns rows 1 + 10d to 10 + 10d.
            c.subdir_names[c.subdir_total++] = "\\PROJECTS\\SOURCES" + std::to_string(s);
        }
    }
    for (int i = 0; i < kFiles; ++i) {
        file_entry& f = c.file_table[c.file_total++];
        // 320 files a disk: file 319 is the last on disk 0, file 31999 the last on disk 99.
        int d = i / (kFiles / 100);
        std::snprintf(f.name, sizeof f.name, "F%07d", i);
        std::snprintf(f.ext, sizeof f.ext, "TXT");
        f.size = static_cast<uint32_t>(i * 37);
        f.date = packed_date(1991, 1 + i % 12, 1 + i % 28);
        f.disk = static_cast<uint16_t>(d);
        // Every third file sits in the root. Otherwise the parent is a directory of the file's own
        // disk: i = 3205 is on disk 10 and gets 1 + 100 + 5 = 106, within that disk's rows 101 to
        // 110.
        f.parent = static_cast<uint16_t>(i % 3 ? 1 + d * 10 + i % 10 : 0);
        f.comment = "Comment number " + std::to_string(i) + " describing this file";
        if (i % 4 == 0) f.category = "utilities";
    }
}

std::string g_image;  // the catalogue in the file layout

void BM_SaveCatalogue(benchmark::State& state) {
    const std::string path = path_of("BENCH.DIR");
    for (auto _ : state) {
        if (save_catalogue_file(path, true) != SAVE_OK) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_image.size()));
}

// The same bytes, written and synced in one piece.
void BM_RawWrite(benchmark::State& state) {
    const std::string path = path_of("RAW.DIR");
    for (auto _ : state) {
        // The conditions run left to right, so nothing is written to a handle that failed to open.
        // The sync and the close lie inside the timing.
        int h = dos().file_open(path, OpenMode::write);
        if (h < 0 || dos().file_write(h, g_image.data(), g_image.size()) != static_cast<long>(g_image.size()) ||
            dos().file_sync(h) != 0 || dos().file_close(h) != 0)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_image.size()));
}

void BM_LoadCatalogue(benchmark::State& state) {
    const std::string path = path_of("BENCH.DIR");
    for (auto _ : state) {
        int h = dos().file_open(path, OpenMode::read);
        in_stream in;
        if (h < 0 || !in.attach(h)) state.SkipWithError("open failed");
        // Freed inside the timing here; BM_LoadIntoEmpty leaves this cost out, so the gap between
        // the two is mostly the price of dropping the old catalogue.
        free_catalogue();
        load_info info;
        if (read_catalogue(in, info) != LOAD_OK) state.SkipWithError("load failed");
        dos().file_close(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_image.size()));
}

// Only the reading: the previous catalogue is freed outside the timing,
// after the file is opened, in the order of the program's load.
void BM_LoadIntoEmpty(benchmark::State& state) {
    const std::string path = path_of("BENCH.DIR");
    for (auto _ : state) {
        int h = dos().file_open(path, OpenMode::read);
        in_stream in;
        if (h < 0 || !in.attach(h)) state.SkipWithError("open failed");
        state.PauseTiming();
        free_catalogue();
        state.ResumeTiming();
        load_info info;
        if (read_catalogue(in, info) != LOAD_OK) state.SkipWithError("load failed");
        dos().file_close(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_image.size()));
}

// The same bytes read whole through a page-aligned block of the same size.
void BM_RawRead(benchmark::State& state) {
    const std::string path = path_of("BENCH.DIR");
    // Memory from the aligned form of operator new must go back through the matching aligned
    // delete, as it does below.
    void* block = ::operator new (kBlock, std::align_val_t{4096});
    for (auto _ : state) {
        int h = dos().file_open(path, OpenMode::read);
        size_t total = 0;
        long got;
        while ((got = dos().file_read(h, block, kBlock)) > 0) total += static_cast<size_t>(got);
        dos().file_close(h);
        // The loop ends on a read error as well as at the end of the file, so the length check is
        // what tells the two apart.
        if (total != g_image.size()) state.SkipWithError("short read");
        benchmark::DoNotOptimize(total);
    }
    ::operator delete (block, std::align_val_t{4096});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_image.size()));
}

BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadIntoEmpty)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/talbenchXXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_dir = tmpl;
    // The fake backend keeps the screen in memory; files are real.
    platform::FakeBackend fake;
    platform::set_backend(&fake);
    build_catalogue();
    out_stream out;
    encode_catalogue(out);
    g_image = out.buf;
    if (save_catalogue_file(path_of("BENCH.DIR"), true) != SAVE_OK) return 1;
    std::printf("catalogue: %d files, %zu bytes\n", kFiles, g_image.size());

    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // count() is asked first because operator[] would insert an empty record for a benchmark that
    // a filter left out. Times of 30 and 20 print 1.50.
    auto ratio = [&](const char* a, const char* b) {
        if (reporter.times.count(a) && reporter.times.count(b) && reporter.times[b].wall > 0)
            std::printf("%s / %s = %.2f\n", a, b, reporter.times[a].wall / reporter.times[b].wall);
    };
    ratio("BM_SaveCatalogue", "BM_RawWrite");
    ratio("BM_LoadCatalogue", "BM_RawRead");
    ratio("BM_LoadIntoEmpty", "BM_RawRead");
    benchmark::Shutdown();
    // Unregistered before fake goes out of scope, so no pointer to it is left behind.
    platform::set_backend(nullptr);
    std::error_code ec;
    // The error_code form does not throw, so a failed cleanup leaves the exit status at 0.
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
