// The multi-column listing (three columns) of every entry of a catalogue of
// 200,000 files to a disk file, beside the file listing of the same entries
// to a disk file, in one run: both select all files, leave them unsorted and
// write through the same output. Prints the ratios of wall and processor
// time at the end.
//
//   build-*/bench_columns [--benchmark_repetitions=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "bench/listing_catalogue.h"
#include "bench/median_reporter.h"
#include "config/settings.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "platform/fake_backend.h"
#include "reports/columns.h"
#include "reports/list_files.h"
#include "reports/printer_def.h"

namespace {

using namespace tal;

constexpr uint32_t kFiles = 200000;

std::string g_dir;
platform::FakeBackend* g_fake = nullptr;
std::string path_of(const char* leaf) { return "C:" + g_dir + "/" + leaf; }

void build_catalogue() {
    build_listing_catalogue(kFiles);
    // A plain text printer with no control strings.
    printer = printer_def{};
    printer.label_columns = printer.label_width = 1;
    printer.cover_width = 80;
    printer.cover_length = 66;
    printer_loaded = true;
}

void remove_output(const char* leaf) {
    std::error_code ec;
    std::filesystem::remove(g_dir + "/" + leaf, ec);
}

void BM_MultiColumn(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        remove_output("COLUMNS.TXT");
        // Columns, the disk file with headers, all files, unsorted.
        g_fake->push_keys("3\rD" + path_of("COLUMNS.TXT") + "\rY\r\r");
        state.ResumeTiming();
        if (list_columns(COLUMNS_LISTING) != 0) state.SkipWithError("listing failed");
    }
}

void BM_FileListing(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        remove_output("LISTING.TXT");
        // All files, unsorted, the disk file with headers.
        g_fake->push_keys("\r\rD" + path_of("LISTING.TXT") + "\rY");
        state.ResumeTiming();
        if (list_files(LIST_SELECT_SORT) != 0) state.SkipWithError("listing failed");
    }
}

BENCHMARK(BM_FileListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiColumn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/talcolumnsXXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_dir = tmpl;
    platform::FakeBackend fake;
    g_fake = &fake;
    platform::set_backend(&fake);
    build_catalogue();

    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* a = "BM_MultiColumn";
    const char* b = "BM_FileListing";
    if (reporter.times.count(a) && reporter.times.count(b) && reporter.times[b].wall > 0 && reporter.times[b].cpu > 0) {
        std::printf("BM_MultiColumn / BM_FileListing wall = %.2f\n", reporter.times[a].wall / reporter.times[b].wall);
        std::printf("BM_MultiColumn / BM_FileListing cpu = %.2f\n", reporter.times[a].cpu / reporter.times[b].cpu);
    }
    benchmark::Shutdown();
    platform::set_backend(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
