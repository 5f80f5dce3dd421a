// An export of every entry of a catalogue of 32,000 and of 1,000,000 files
// to a file, beside writing the same bytes in one call through the same file
// calls, in one run. Prints the ratios (wall and processor time) at the end.
//
//   build-*/bench_export [--benchmark_repetitions=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "reports/listing.h"

namespace {

using namespace tal;
using platform::dos;
using platform::OpenMode;

// Measures how much slower a full catalogue export is than writing the finished bytes directly.
// The main function fills the global catalogue with generated entries, runs one untimed export and
// keeps its output in g_image, which has to exist before the benchmarks run: the raw write sends
// those bytes, and both benchmarks take their throughput from its size. Each export reads its
// answers from keys queued in the fake backend beforehand. The reporter gathers a time per
// benchmark, from which the ratio is printed.
constexpr uint32_t kFiles = 1000000;

std::string g_dir;  // host folder
platform::FakeBackend* g_fake = nullptr;
// Paths for dos() and the export prompt carry the drive prefix; direct host file calls use g_dir
// without it.
std::string path_of(const char* leaf) { return "C:" + g_dir + "/" + leaf; }

void build_catalogue() {
    build_listing_catalogue(kFiles);
    for (uint32_t i = 0; i < kFiles; ++i) subset_index[i] = i;
}

// What the export of the first n entries writes, by n.
std::map<uint32_t, std::string> g_images;

void export_once(benchmark::State& state, uint32_t n) {
    const std::string path = path_of("EXPORT.CSV");
    state.PauseTiming();
    std::filesystem::remove(g_dir + "/EXPORT.CSV");
    g_fake->push_keys("E,N" + path + "\r");
    state.ResumeTiming();
    if (list_subset(3, nullptr, n, 0, nullptr) != 0) state.SkipWithError("export failed");
}

void BM_Export(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) export_once(state, n);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_images[n].size()));
}

// The same bytes in one write.
void BM_RawWrite(benchmark::State& state) {
    const std::string& image = g_images[static_cast<uint32_t>(state.range(0))];
    const std::string path = path_of("RAW.CSV");
    for (auto _ : state) {
        int h = dos().file_open(path, OpenMode::write);
        if (h < 0 || dos().file_write(h, image.data(), image.size()) != static_cast<long>(image.size()) ||
            dos().file_close(h) != 0)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

BENCHMARK(BM_RawWrite)->Arg(32000)->Arg(kFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Arg(32000)->Arg(kFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/talexportXXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_dir = tmpl;
    // The fake backend keeps the screen in memory; files are real.
    platform::FakeBackend fake;
    g_fake = &fake;
    platform::set_backend(&fake);
    build_catalogue();
    for (uint32_t n : {32000u, kFiles}) {
        std::filesystem::remove(g_dir + "/EXPORT.CSV");
        fake.push_keys("E,N" + path_of("EXPORT.CSV") + "\r");
        if (list_subset(3, nullptr, n, 0, nullptr) != 0) return 1;
        std::ifstream in(g_dir + "/EXPORT.CSV", std::ios::binary);
        g_images[n].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::printf("export: %u entries, %zu bytes\n", n, g_images[n].size());
    }

    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (uint32_t n : {32000u, kFiles}) {
        const std::string e = "BM_Export/" + std::to_string(n), w = "BM_RawWrite/" + std::to_string(n);
        if (!reporter.times.count(e) || !reporter.times.count(w)) continue;
        const auto [ew, ec] = reporter.times[e];
        const auto [ww, wc] = reporter.times[w];
        std::printf("%s / %s = %.2f wall, %.2f processor\n", e.c_str(), w.c_str(), ew / ww, wc > 0 ? ec / wc : 0.0);
    }
    benchmark::Shutdown();
    platform::set_backend(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
