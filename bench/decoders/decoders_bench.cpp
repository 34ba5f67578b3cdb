// Baseline JPEG pictures decoded by the core decoder, libjpeg-turbo and stb_image, each
// into 32-bit pixels; prints the core decoder's time over each peer's, round by round.
//   bench_decoders [PICTURE.jpg ...] [--benchmark_... flags]
// Without pictures it takes the ones made at build time: ImageMagick's seeded plasma at
// 320x240, 1024x768, 1920x1080 and 3840x2160, each 4:2:0 and 4:4:4.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "bench/ratio_reporter.h"
#include "platform/gfx/jpeg_decoder.h"
#include "peers.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

namespace {

// The core decoder into a caller's buffer, as the POST screen decodes the logo.
void BenchCoreDecoder(benchmark::State& state, const std::vector<uint8_t>* picture) {
    host::HostFirmware firmware;
    UINT32* pixels = nullptr;
    UINTN size = 0, height, trueWidth, width;
    if (DecodeJpeg(picture->data(), picture->size(), &pixels, &size, &height, &trueWidth, &width) !=
        EFI_SUCCESS) {
        state.SkipWithError("core decoder refused the picture");
        return;
    }
    FreeBuffer(pixels);
    std::vector<UINT32> buffer(size / 4);
    for (auto _ : state) {
        pixels = buffer.data();
        size = buffer.size() * 4;
        if (DecodeJpeg(picture->data(), picture->size(), &pixels, &size, &height, &trueWidth, &width) !=
            EFI_SUCCESS)
            state.SkipWithError("core decoder refused the picture");
        benchmark::DoNotOptimize(buffer.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::NoteSanitizerBuild();
    benchmark::Initialize(&argc, argv);
    static std::vector<bench::InputFile> pictures;
    if (!bench::ReadInputFiles(argc, argv, BENCH_PICTURES, "bench_decoders", &pictures))
        return 1;
    for (const bench::InputFile& picture : pictures) {
        benchmark::RegisterBenchmark(("core/" + picture.name).c_str(), BenchCoreDecoder, &picture.bytes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libjpeg-turbo/" + picture.name).c_str(), BenchLibjpegTurbo, &picture.bytes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("stb_image/" + picture.name).c_str(), BenchStbImage, &picture.bytes)
            ->Unit(benchmark::kMillisecond);
    }
    bench::CRatioReporter reporter("core");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
