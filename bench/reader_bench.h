// What the reader benchmarks share: the archive named by an environment
// variable, and one reader run into a fresh catalogue per iteration, the
// archive's own entry committed first as the scanner would.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program_state.h"
#include "config/settings.h"
#include "core/catalogue.h"
#include "core/names.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "readers/readers.h"

namespace tal::bench {

inline std::filesystem::path archive_path(const char* variable) {
    const char* p = std::getenv(variable);
    return p ? std::filesystem::absolute(p) : std::filesystem::path();
}

// state.range(0) is the "Extract archive comments" setting.
inline void run_reader(benchmark::State& state, const char* variable, reader_routine reader) {
    std::filesystem::path file = archive_path(variable);
    if (file.empty()) {
        state.SkipWithError((std::string(variable) + " not set").c_str());
        return;
    }
    platform::FakeBackend fake;
    platform::set_backend(&fake);
    reset_program_state();
    platform::drives::map_drive('B', file.parent_path().string());
    settings.max_files = 32767;
    settings.extract_comments = static_cast<uint16_t>(state.range(0));
    if (!allocate_catalogue()) {
        state.SkipWithError("no catalogue");
        return;
    }
    std::string name = file.filename().string();
    for (auto _ : state) {
        state.PauseTiming();
        free_catalogue();
        make_root();
        file_entry& e = catalogue.file_table[0];
        e = file_entry{};
        split_name(name.c_str(), e.name, e.ext);
        commit_file();
        state.ResumeTiming();
        reader("B:\\*.*", name.c_str(), 1);
    }
    state.counters["members"] = catalogue.file_total - 1;
    free_catalogue();
    platform::set_backend(nullptr);
}

}  // namespace tal::bench
