// Runs every benchmark, then prints for each work the ratio of the kit's time to Cairo's,
// measured in this same run. Targets: at most 1.5 on each, below 1.0 on the compose.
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
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            std::string name = run.benchmark_name();
            size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            double perIteration = run.GetAdjustedRealTime();
            mTimes[name.substr(slash + 1)][name.substr(0, slash)] = perIteration;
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
