// The ZIP reader against a minimal walk of the same central directory, in
// one process. The archive is named by TAL_BENCH_ZIP (bench/readers.sh
// makes one of 30,000 members).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/reader_bench.h"
#include "config/settings.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/names.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "platform/le_fields.h"
#include "readers/readers.h"

namespace {

using namespace tal;

std::filesystem::path archive_path() { return bench::archive_path("TAL_BENCH_ZIP"); }

void BM_zipadd(benchmark::State& state) { bench::run_reader(state, "TAL_BENCH_ZIP", zipadd); }
BENCHMARK(BM_zipadd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same walk as tool_zipwalk: end record, one read of the directory,
// the 46-byte headers stepped through. Its buffers outlive the iterations,
// as in the one-archive tool: allocated anew, the 2 MB directory buffer came
// from fresh pages or not depending on what earlier benchmarks left in the
// heap, and the walk took 0.3 or 1.1 ms from one process to the next.
void BM_zipwalk(benchmark::State& state) {
    std::filesystem::path file = archive_path();
    if (file.empty()) {
        state.SkipWithError("TAL_BENCH_ZIP not set");
        return;
    }
    unsigned count = 0;
    std::vector<uint8_t> buf;
    std::vector<uint8_t> dir;
    for (auto _ : state) {
        FILE* f = std::fopen(file.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        long size = std::ftell(f);
        long tail = size < 65557 ? size : 65557;
        buf.resize(static_cast<size_t>(tail));
        std::fseek(f, size - tail, SEEK_SET);
        if (std::fread(buf.data(), 1, buf.size(), f) != buf.size()) state.SkipWithError("read");
        long end = -1;
        for (long i = tail - 22; i >= 0; --i) {
            if (std::memcmp(&buf[static_cast<size_t>(i)], "PK\5\6", 4) == 0) {
                end = size - tail + i;
                break;
            }
        }
        uint32_t dir_size = read_le32(&buf[static_cast<size_t>(end - (size - tail)) + 12]);
        dir.resize(dir_size);
        std::fseek(f, end - static_cast<long>(dir_size), SEEK_SET);
        if (std::fread(dir.data(), 1, dir.size(), f) != dir.size()) state.SkipWithError("read");
        std::fclose(f);
        count = 0;
        uint64_t sizes = 0;
        for (size_t p = 0; p + 46 <= dir.size() && std::memcmp(&dir[p], "PK\1\2", 4) == 0;) {
            sizes += read_le32(&dir[p + 24]);
            ++count;
            p += 46 + read_le16(&dir[p + 28]) + read_le16(&dir[p + 30]) + read_le16(&dir[p + 32]);
        }
        benchmark::DoNotOptimize(sizes);
    }
    state.counters["members"] = count;
}
BENCHMARK(BM_zipwalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
