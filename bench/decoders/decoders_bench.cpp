// One 1024 x 768 4:2:0 baseline JPEG decoded by the core decoder, libjpeg-turbo and
// stb_image, each into 32-bit pixels; prints the core decoder's time over each peer's.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "boot/jpeg_decoder.h"
#include "platform/host/host_firmware.h"
#include "peers.h"

std::vector<uint8_t> gPicture;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

void BM_CoreDecoder(benchmark::State& state) {
    host::HostFirmware firmware;
    std::vector<UINT32> buffer(kWidth * kHeight);
    for (auto _ : state) {
        UINT32* pixels = buffer.data();
        UINTN size = buffer.size() * 4, height, trueWidth, width;
        if (DecodeJpeg(gPicture.data(), gPicture.size(), &pixels, &size, &height, &trueWidth,
                       &width) != EFI_SUCCESS)
            state.SkipWithError("core decoder refused the picture");
        benchmark::DoNotOptimize(buffer.data());
    }
}

// On a shared machine the fastest repetition is the steadiest figure.
double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

BENCHMARK(BM_CoreDecoder)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_LibjpegTurbo)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_StbImage)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

// The console report, and the time of each run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The fastest repetition when repetitions are asked for, else the one run.
        for (const Run& run : runs)
            if ((run.run_type == Run::RT_Iteration && run.iterations > 0 &&
                 !mTimes.count(run.run_name.function_name)) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min"))
                mTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void PrintRatios() const {
        auto time = [&](const char* name) {
            auto it = mTimes.find(name);
            return it == mTimes.end() ? 0.0 : it->second;
        };
        double core = time("BM_CoreDecoder");
        for (const char* peer : {"BM_LibjpegTurbo", "BM_StbImage"})
            if (time(peer) > 0)
                std::printf("core decoder / %s: %.2f\n", peer + 3, core / time(peer));
    }

private:
    std::map<std::string, double> mTimes;
};

}  // namespace

int main(int argc, char** argv) {
    const char* path = BENCH_PICTURE;
    std::ifstream in(path, std::ios::binary);
    gPicture.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (gPicture.empty()) {
        std::fprintf(stderr, "bench_decoders: cannot read %s\n", path);
        return 1;
    }
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    std::printf("note: built with AddressSanitizer; configure with -DSETUP_SANITIZE=OFF for real times\n");
#endif
#endif
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    return 0;
}
