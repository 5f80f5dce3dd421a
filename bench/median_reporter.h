// The console reporter of the benchmarks that print ratios: each
// benchmark's median (its one run when no repetitions are asked for), wall
// and processor time, by name ("BM_X", or "BM_X/ARG" with an argument).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace tal::bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double wall = 0, cpu = 0;
    };
    std::map<std::string, Times> times;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name == "median")
                times[name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace tal::bench
