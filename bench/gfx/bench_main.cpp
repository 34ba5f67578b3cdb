// Runs every benchmark, then prints for each work the ratio of the kit's time to Cairo's
// (and to the memcpy floor), measured round by round in this same run.
//   gfx_bench [--frames=WxH,WxH...] [--benchmark_... flags]
// The frame-sized works (the ten-layer compose, one full-frame source-over and a frame's
// memcpy) run at each size given; by default 1024x768, 1920x1080 and 2560x1440. Steady
// figures on a shared machine: pinned to one core, five or more interleaved rounds:
//   taskset -c 2 gfx_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/ratio_reporter.h"
#include "platform/host/host_firmware.h"

void RegisterFrameBenchmarks(int width, int height);

int main(int argc, char** argv) {
    // The kit allocates from the host firmware's pool, as it does from boot services.
    host::HostFirmware firmware;
    std::string frames = "1024x768,1920x1080,2560x1440";
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0)
            frames = argv[i] + 9;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    for (size_t pos = 0; pos < frames.size();) {
        size_t end = frames.find(',', pos);
        std::string size = frames.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? frames.size() : end + 1;
        int width = 0, height = 0;
        if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width < 64 || height < 64) {
            std::fprintf(stderr, "gfx_bench: frame size %s is not WxH (64x64 or more)\n", size.c_str());
            return 2;
        }
        RegisterFrameBenchmarks(width, height);
    }
    benchmark::Initialize(&argc, argv);
    bench::CRatioReporter reporter("kit");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
