// The ARJ reader against a minimal walk of the same header chain (prefix,
// basic header, extended header size, data skipped), in one process. The
// archive is named by TAL_BENCH_ARJ (bench/readers.sh makes one of 30,000
// members).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "indexing/names.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "bench/reader_bench.h"
#include "readers/readers.h"

namespace {

using namespace tal;

std::filesystem::path archive_path() { return bench::archive_path("TAL_BENCH_ARJ"); }

void BM_arjadd(benchmark::State& state) { bench::run_reader(state, "TAL_BENCH_ARJ", arjadd); }
BENCHMARK(BM_arjadd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Header by header with stdio: read the prefix and basic header, skip the
// check value and extended headers, seek over the data.
void BM_arjwalk(benchmark::State& state) {
    std::filesystem::path file = archive_path();
    if (file.empty()) {
        state.SkipWithError("TAL_BENCH_ARJ not set");
        return;
    }
    unsigned count = 0;
    std::vector<uint8_t> basic(2600);
    for (auto _ : state) {
        FILE* f = std::fopen(file.c_str(), "rb");
        count = 0;
        uint64_t sizes = 0;
        bool main = true;
        for (;;) {
            uint8_t prefix[4];
            if (std::fread(prefix, 1, 4, f) != 4 || prefix[0] != 0x60 || prefix[1] != 0xEA) break;
            uint16_t size = le16(prefix + 2);
            if (size == 0 || size > basic.size()) break;
            if (std::fread(basic.data(), 1, size, f) != size) break;
            uint8_t crc_ext[6];
            if (std::fread(crc_ext, 1, 6, f) != 6) break;
            long skip = le16(crc_ext + 4);
            if (skip) skip += 4;
            if (!main) {
                skip += static_cast<long>(le32(basic.data() + 12));
                sizes += le32(basic.data() + 16);
                ++count;
            }
            main = false;
            if (skip) std::fseek(f, skip, SEEK_CUR);
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sizes);
    }
    state.counters["members"] = count;
}
BENCHMARK(BM_arjwalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
