// The directory scanner against a plain readdir + fstatat walk of the same
// host trees (30,000 files in 1,500 folders, and 300,000 files in 15,000
// folders: 20 files a folder, two in each with names that need aliases),
// and the scan of a 1.44 MB FAT image of 200 files. Wall time and processor
// time (user + system of every thread of the process) are both measured;
// the ratios scan / plain walk are printed at the end from the medians. The
// repetitions (5 unless given) run interleaved, so both walks see the same
// machine state.
//   bench_scan [--benchmark_repetitions=N ...]
//   bench_scan --once DIR [ROUNDS]   scans of DIR, for strace -c -f and perf
//                                    (the best round is printed)
// TAL_BENCH_THREADS=N sets the pool threads (else as on this machine);
// TAL_BENCH_DIR=DIR makes the trees there (another filesystem) instead of /tmp.
// The image needs mkfs.fat and mcopy; without them its benchmark is left out.
// TAL_BENCH_SMALL=1 leaves the 300,000-file tree out.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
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
#include "platform/stat_pool.h"

#define PLAINWALK_NO_MAIN
#include "bench/tool_plainwalk.cpp"

namespace fs = std::filesystem;

namespace {

constexpr int kSubFolders = 29, kFilesPerFolder = 20;
constexpr int kSmallTops = 50, kLargeTops = 500;
constexpr int kSmallFiles = kSmallTops * (kSubFolders + 1) * kFilesPerFolder;
constexpr int kLargeFiles = kLargeTops * (kSubFolders + 1) * kFilesPerFolder;
fs::path g_root;
std::string g_small, g_large, g_image;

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

std::string make_tree(const char* name, int tops) {
    fs::path tree = g_root / name;
    for (int t = 0; t < tops; ++t) {
        fs::path top = tree / ("dir" + std::to_string(100 + t));
        fs::create_directories(top);
        make_files(top);
        for (int s = 0; s < kSubFolders; ++s) {
            fs::path sub = top / ("sub" + std::to_string(100 + s));
            fs::create_directory(sub);
            make_files(sub);
        }
    }
    return tree.string();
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
    tal::list_lines = -1000000;  // no --More-- pauses for the root's "No files found"
}

void map_drives() {
    tal::platform::drives::reset();
    if (!g_small.empty()) tal::platform::drives::map_drive('D', g_small);
    if (!g_large.empty()) tal::platform::drives::map_drive('F', g_large);
    if (!g_image.empty()) tal::platform::drives::map_drive('E', g_image);
}

long files_recorded() { return tal::catalogue.file_total - (tal::catalogue.subdir_total - 1); }  // less the .ID entries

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
    if (files_recorded() != expected_files) state.SkipWithError("wrong number of files recorded");
    state.counters["files"] = static_cast<double>(files_recorded());
}

void BM_scan_tree(benchmark::State& state) {
    bool large = state.range(0) == kLargeFiles;
    scan(state, large ? "F:\\" : "D:\\", state.range(0), false);
}

void BM_plain_walk(benchmark::State& state) {
    const std::string& tree = state.range(0) == kLargeFiles ? g_large : g_small;
    long entries = 0;
    for (auto _ : state) entries = plainwalk::walk(tree.c_str());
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

// Keeps every repetition's wall and processor time, for the medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double wall_ms = 0, cpu_ms = 0;
    };
    std::map<std::string, std::vector<Times>> seen;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            double unit = benchmark::GetTimeUnitMultiplier(r.time_unit);
            seen[r.run_name.function_name + "/" + r.run_name.args].push_back(
                {r.GetAdjustedRealTime() * 1e3 / unit, r.GetAdjustedCPUTime() * 1e3 / unit});
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Times> medians() const {
        std::map<std::string, Times> out;
        for (auto [name, times] : seen) {
            auto mid = [&](double Times::*field) {
                std::vector<double> v;
                for (const Times& t : times) v.push_back(t.*field);
                std::sort(v.begin(), v.end());
                return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
            };
            out[name] = {mid(&Times::wall_ms), mid(&Times::cpu_ms)};
        }
        return out;
    }
};

bool setup_catalogue() {
    if (const char* t = std::getenv("TAL_BENCH_THREADS"))
        tal::platform::stat_pool::set_threads(static_cast<size_t>(std::atoi(t)));
    tal::reset_program_state();
    map_drives();
    tal::settings.max_files = 400000;
    tal::settings.max_subdirs = 20000;
    tal::settings.max_disks = 10;
    if (!tal::allocate_catalogue()) return false;
    tal::make_root();
    return true;
}

double cpu_seconds() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Scans of a folder given on the command line.
int scan_once(const char* dir, int rounds) {
    QuietHost host;
    tal::platform::set_backend(&host);
    g_small = fs::absolute(dir).string();
    if (!setup_catalogue()) return 1;
    double wall = 1e30, cpu = 1e30;
    for (int i = 0; i < rounds; ++i) {
        fresh_catalogue();
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpu_seconds();
        tal::talifl("D:\\", false, false);
        cpu = std::min(cpu, cpu_seconds() - c0);
        wall = std::min(wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("%ld files, %u subdirectories: %.1f ms wall, %.1f ms processor\n", files_recorded(),
                tal::catalogue.subdir_total - 1, wall * 1e3, cpu * 1e3);
    tal::release_tables();
    tal::platform::set_backend(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--once") == 0)
        return scan_once(argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 1);
    const char* parent = std::getenv("TAL_BENCH_DIR");
    std::string tmpl = std::string(parent && *parent ? parent : "/tmp") + "/tal_bench_scan_XXXXXX";
    if (!mkdtemp(tmpl.data())) return 1;
    g_root = tmpl;
    const char* small_only = std::getenv("TAL_BENCH_SMALL");
    const bool with_large = !(small_only && *small_only && std::strcmp(small_only, "0") != 0);
    g_small = make_tree("tree", kSmallTops);
    if (with_large) g_large = make_tree("large", kLargeTops);
    make_image();

    QuietHost host;
    tal::platform::set_backend(&host);
    if (!setup_catalogue()) return 1;

    // Wall time, and the processor time of the whole process (the scan's
    // helper threads included).
    auto add = [](const char* name, void (*fn)(benchmark::State&), long files, int iterations) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(files)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    };
    add("BM_plain_walk", BM_plain_walk, kSmallFiles, 5);
    add("BM_scan_tree", BM_scan_tree, kSmallFiles, 5);
    if (with_large) {
        add("BM_plain_walk", BM_plain_walk, kLargeFiles, 1);
        add("BM_scan_tree", BM_scan_tree, kLargeFiles, 1);
    }
    benchmark::RegisterBenchmark("BM_scan_image", BM_scan_image)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5", mix = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) given |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!given) args.insert(args.begin() + 1, {reps.data(), mix.data()});
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    // Warm-up: every tree in the cache, every table touched once.
    plainwalk::walk(g_small.c_str());
    if (with_large) plainwalk::walk(g_large.c_str());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto m = reporter.medians();
    std::fflush(stdout);
    std::printf("\n");  // after the reporter's last colour sequence
    for (long files : {static_cast<long>(kSmallFiles), static_cast<long>(kLargeFiles)}) {
        std::string key = "/" + std::to_string(files);
        if (!m.count("BM_scan_tree" + key) || !m.count("BM_plain_walk" + key)) continue;
        const auto& s = m["BM_scan_tree" + key];
        const auto& w = m["BM_plain_walk" + key];
        std::printf(
            "scan of %ld files: wall %.1f ms / plain walk %.1f ms = %.2f (limit 1.2); processor %.1f ms / %.1f ms = "
            "%.2f (limit 1.5)\n",
            files, s.wall_ms, w.wall_ms, s.wall_ms / w.wall_ms, s.cpu_ms, w.cpu_ms, s.cpu_ms / w.cpu_ms);
    }
    if (m.count("BM_scan_image/"))
        std::printf("scan of a 1.44 MB image of 200 files: %.2f ms (limit 20 ms)\n", m["BM_scan_image/"].wall_ms);

    tal::release_tables();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
