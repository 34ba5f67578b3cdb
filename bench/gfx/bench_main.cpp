// Runs every benchmark, then prints for each work the ratio of the kit's time to Cairo's,
// measured in this same run. Targets: at most 1.5 on each, below 1.0 on the compose.
// On a shared machine, steadier figures come from pinning, repeating and interleaving, so
// both sides see the same load (the medians are then compared):
//   taskset -c 2 gfx_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/host/host_firmware.h"

namespace {

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With --benchmark_repetitions the median stands for the work; else the one run.
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median))
                continue;
            std::string name = run.run_name.function_name;
            size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            std::string work = name.substr(slash + 1), side = name.substr(0, slash);
            if (median || !mHaveMedian[work + side])
                mTimes[work][side] = run.GetAdjustedRealTime();
            if (median)
                mHaveMedian[work + side] = true;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %12s %12s %8s\n", "work", "kit", "cairo", "ratio");
        for (const auto& [work, sides] : mTimes) {
            auto kit = sides.find("kit"), cairo = sides.find("cairo");
            if (kit == sides.end() || cairo == sides.end())
                continue;
            std::printf("%-28s %12.3f %12.3f %8.2f\n", work.c_str(), kit->second, cairo->second,
                        kit->second / cairo->second);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> mTimes;
    std::map<std::string, bool> mHaveMedian;
};

}  // namespace

int main(int argc, char** argv) {
    // The kit allocates from the host firmware's pool, as it does from boot services.
    host::HostFirmware firmware;
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
