// Reading an LZH chain of 30,000 members into the catalogue against the
// minimal header-chain walk of tool_lzhwalk.cpp, in one run; prints the
// ratio of the fastest repetitions (so leave out
// --benchmark_report_aggregates_only). Both read the same file through the
// page cache after a warm-up.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/program_state.h"
#include "config/settings.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/names.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "readers/readers.h"

#define TAL_LZHWALK_NO_MAIN
#include "bench/tool_lzhwalk.cpp"

namespace {

constexpr int kMembers = 30000;
std::filesystem::path dir;
tal::platform::FakeBackend* fake = nullptr;

void set_up() {
    using namespace tal;
    // Own to this process: a second run at the same time rewrites its archive.
    dir = std::filesystem::temp_directory_path() / ("tal_bench_lzh_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    if (!lzhwalk::make((dir / "CHAIN.LZH").c_str(), kMembers)) std::abort();
    fake = new platform::FakeBackend;
    platform::set_backend(fake);
    reset_program_state();
    platform::drives::map_drive('B', dir.string());
    settings.max_files = 32000;
    settings.max_subdirs = 4;
    settings.max_disks = 2;
    if (!allocate_catalogue()) std::abort();
    make_root();
}

void BM_lzhadd(benchmark::State& state) {
    using namespace tal;
    for (auto _ : state) {
        state.PauseTiming();
        free_catalogue();
        make_root();
        state.ResumeTiming();
        file_entry& e = catalogue.file_table[catalogue.file_total];
        e = file_entry{};
        split_name("CHAIN.LZH", e.name, e.ext);
        commit_file();
        lzhadd("B:\\*.*", "CHAIN.LZH", 1);
        if (catalogue.file_total != kMembers + 1) state.SkipWithError("members missing");
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}

void BM_lzhwalk(benchmark::State& state) {
    const std::string path = (dir / "CHAIN.LZH").string();
    for (auto _ : state) {
        long n = lzhwalk::walk(path.c_str());
        if (n != kMembers) state.SkipWithError("walk failed");
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}

// Short repetitions of each, alternating, so that both see the same load.
BENCHMARK(BM_lzhwalk)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(8);
BENCHMARK(BM_lzhadd)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(8);
BENCHMARK(BM_lzhwalk)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(8);
BENCHMARK(BM_lzhadd)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(8);

// Keeps the fastest repetition of each benchmark for the ratio: on a shared
// machine the minimum is the least disturbed figure.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the ratio line is read by bench/readers.sh.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            double& best = times[r.run_name.function_name];
            const double t = r.GetAdjustedRealTime();
            if (best == 0 || t < best) best = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    set_up();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double add = reporter.times["BM_lzhadd"];
    const double walk = reporter.times["BM_lzhwalk"];
    if (add > 0 && walk > 0)
        std::printf("lzhadd %.3f ms / minimal walk %.3f ms, %d members: %.2fx\n", add, walk, kMembers, add / walk);
    std::filesystem::remove_all(dir);
    return 0;
}
