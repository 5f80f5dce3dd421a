// The directory scanner against a plain readdir + fstatat walk of the same
// host tree (30,000 files in 1,500 folders), and the scan of a 1.44 MB FAT
// image of 200 files. Prints the ratio scan / plain walk at the end, from
// the fastest repetition of each; the repetitions (5 unless given) run
// interleaved, so both walks see the same machine state.
//   bench_scan [--benchmark_repetitions=N ...]
// The image needs mkfs.fat and mcopy; without them its benchmark is left out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "config/settings.h"
#include "core/catalogue.h"
#include "indexing/crit_error.h"
#include "indexing/scanner.h"
#include "platform/drives.h"
#include "platform/host_backend.h"

#define PLAINWALK_NO_MAIN
#include "bench/tool_plainwalk.cpp"

namespace fs = std::filesystem;

namespace {

constexpr int kTopFolders = 50, kSubFolders = 29, kFilesPerFolder = 20;
fs::path g_root;
std::string g_tree, g_image;

void make_files(const fs::path& dir) {
    for (int i = 0; i < kFilesPerFolder; ++i) {
        char name[32];
        // Mostly 8.3 names, a few that need aliases.
        if (i < kFilesPerFolder - 2)
            std::snprintf(name, sizeof name, "file%02d.txt", i);
        else
            std::snprintf(name, sizeof name, "Long file name %d.text", i);
        std::ofstream(dir / name) << name;
    }
}

void make_tree() {
    fs::path tree = g_root / "tree";
    for (int t = 0; t < kTopFolders; ++t) {
        fs::path top = tree / ("dir" + std::to_string(100 + t));
        fs::create_directories(top);
        make_files(top);
        for (int s = 0; s < kSubFolders; ++s) {
            fs::path sub = top / ("sub" + std::to_string(100 + s));
            fs::create_directory(sub);
            make_files(sub);
        }
    }
    g_tree = tree.string();
}

// 200 files in four folders of a fresh 1.44 MB image.
void make_image() {
    fs::path src = g_root / "img";
    for (int d = 0; d < 4; ++d) {
        fs::path dir = src / ("DIR" + std::to_string(d));
        fs::create_directories(dir);
        for (int i = 0; i < 50; ++i) std::ofstream(dir / ("F" + std::to_string(i) + ".TXT")) << i;
    }
    std::string img = (g_root / "floppy.img").string();
    std::string cmd = "mkfs.fat -C '" + img + "' 1440 -n BENCH >/dev/null 2>&1 && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" +
                      img + "' '" + src.string() + "'/DIR* ::/ >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) g_image = img;
}

void fresh_catalogue() {
    tal::free_catalogue();
    tal::make_root();
    tal::current_subdir = 0;
    tal::stop_flag = false;
    tal::crit_error = 0;
    tal::list_lines = 1;  // as the indexing run sets it for each disk
}

void map_drives() {
    tal::platform::drives::reset();
    tal::platform::drives::map_drive('D', g_tree);
    if (!g_image.empty()) tal::platform::drives::map_drive('E', g_image);
}

// remount: map the drives afresh before each scan, so that the image is
// opened and its FAT read inside the timed scan.
void scan(benchmark::State& state, const char* root, long expected_files, bool remount) {
    for (auto _ : state) {
        state.PauseTiming();
        fresh_catalogue();
        if (remount) map_drives();
        state.ResumeTiming();
        tal::talifl(root, false, false);
        benchmark::DoNotOptimize(tal::catalogue.file_total);
    }
    long files = tal::catalogue.file_total - (tal::catalogue.subdir_total - 1);  // less the .ID entries
    if (files != expected_files) state.SkipWithError("wrong number of files recorded");
    state.counters["files"] = static_cast<double>(files);
}

void BM_scan_tree(benchmark::State& state) {
    scan(state, "D:\\", static_cast<long>(kTopFolders) * (kSubFolders + 1) * kFilesPerFolder, false);
}

void BM_plain_walk(benchmark::State& state) {
    long entries = 0;
    for (auto _ : state) entries = plainwalk::walk(g_tree.c_str());
    state.counters["entries"] = static_cast<double>(entries);
}

void BM_scan_image(benchmark::State& state) {
    if (g_image.empty()) {
        state.SkipWithError("mkfs.fat or mcopy missing");
        for (auto _ : state) {
        }
        return;
    }
    scan(state, "E:\\", 200, true);
}

// The host backend with the console switched off: the scan's few lines
// ("No files found in D:\*.*" for the root) need no terminal.
class QuietHost : public tal::platform::HostBackend {
public:
    void con_out(uint8_t) override {}
    void refresh(bool) override {}
};

// Keeps the fastest repetition of each benchmark, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> best_ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            double ms = r.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            std::string name = r.run_name.function_name;
            auto it = best_ms.find(name);
            if (it == best_ms.end() || ms < it->second) best_ms[name] = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/tal_bench_scan_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_root = tmpl;
    make_tree();
    make_image();

    QuietHost host;
    tal::platform::set_backend(&host);
    tal::reset_program_state();
    map_drives();
    tal::settings.max_files = 32767;
    tal::settings.max_subdirs = 16383;
    tal::settings.max_disks = 10;
    if (!tal::allocate_catalogue()) return 1;
    tal::make_root();

    // Alternate the two walks of the tree, so both see the same cache state.
    benchmark::RegisterBenchmark("BM_plain_walk", BM_plain_walk)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("BM_scan_tree", BM_scan_tree)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("BM_scan_image", BM_scan_image)->Unit(benchmark::kMillisecond)->Iterations(20);
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5", mix = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) given |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!given) args.insert(args.begin() + 1, {reps.data(), mix.data()});
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    plainwalk::walk(g_tree.c_str());  // warm-up
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto& best = reporter.best_ms;
    if (best.count("BM_scan_tree") && best.count("BM_plain_walk"))
        std::printf("scan of %d files: %.1f ms, plain walk: %.1f ms, ratio %.2f (limit 1.5)\n",
                    kTopFolders * (kSubFolders + 1) * kFilesPerFolder, best["BM_scan_tree"], best["BM_plain_walk"],
                    best["BM_scan_tree"] / best["BM_plain_walk"]);
    if (best.count("BM_scan_image"))
        std::printf("scan of a 1.44 MB image of 200 files: %.2f ms (limit 20 ms)\n", best["BM_scan_image"]);

    tal::release_tables();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
