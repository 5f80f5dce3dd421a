// The ARJ reader against a minimal walk of the same header chain (prefix,
// basic header, extended header size, data skipped), in one process. The
// archive is named by TAL_BENCH_ARJ (bench/readers.sh makes one of 30,000
// members).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/chain_window.h"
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

std::filesystem::path archive_path() { return bench::archive_path("TAL_BENCH_ARJ"); }

void BM_arjadd(benchmark::State& state) { bench::run_reader(state, "TAL_BENCH_ARJ", arjadd); }
BENCHMARK(BM_arjadd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Header by header through read() into one page-aligned 256 KiB buffer, as
// the LZH walk does: the prefix, the basic header with the sizes and the
// name (its directory part dropped, copied out), the extended header size;
// the data skipped inside the buffer when the skip stays in it, by lseek
// otherwise. Nothing is recorded.
void BM_arjwalk(benchmark::State& state) {
    std::filesystem::path file = archive_path();
    if (file.empty()) {
        state.SkipWithError("TAL_BENCH_ARJ not set");
        return;
    }
    constexpr size_t kBuffer = 256 * 1024;
    constexpr size_t kHeaderMax = 2600 + 10;  // prefix, basic header, check value, extended size
    auto* buf = static_cast<uint8_t*>(std::aligned_alloc(4096, kBuffer));
    unsigned count = 0;
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        chain_walk::Window win{fd, buf, kBuffer};
        uint64_t pos = 0;
        count = 0;
        uint64_t check = 0;
        bool main = true;
        for (;;) {
            if (!win.cover(pos, kHeaderMax)) break;
            const size_t have = win.have;
            const size_t off = static_cast<size_t>(pos - win.buf_pos);
            if (have - off < 4) break;
            const uint8_t* h = buf + off;
            if (h[0] != 0x60 || h[1] != 0xEA) break;
            const uint16_t size = read_le16(h + 2);
            if (size == 0 || size > 2600 || have - off < 4u + size + 6u) break;
            const uint8_t* basic = h + 4;
            uint64_t skip = read_le16(basic + size + 4);
            if (skip) skip += 4;
            if (!main) {
                skip += read_le32(basic + 12);
                check += read_le32(basic + 16) + read_le32(basic + 8);
                const uint8_t* name = basic + basic[0];
                const size_t n = strnlen(reinterpret_cast<const char*>(name), size - basic[0]);
                size_t from = 0;
                for (size_t i = 0; i < n; ++i)
                    if (name[i] == '/') from = i + 1;
                char copy[2600];
                std::memcpy(copy, name + from, n - from);
                check += static_cast<uint8_t>(copy[0]) + (n - from);
                ++count;
            }
            main = false;
            pos += 4u + size + 6u + skip;
        }
        ::close(fd);
        benchmark::DoNotOptimize(check);
    }
    std::free(buf);
    state.counters["members"] = count;
}
BENCHMARK(BM_arjwalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
