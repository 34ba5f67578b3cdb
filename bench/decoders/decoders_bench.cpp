// Baseline JPEG pictures decoded by the core decoder, libjpeg-turbo and stb_image, each
// into 32-bit pixels; prints the core decoder's time over each peer's, round by round.
//   bench_decoders [PICTURE.jpg ...] [--benchmark_... flags]
// Without pictures it takes the ones made at build time: ImageMagick's seeded plasma at
// 320x240, 1024x768, 1920x1080 and 3840x2160, each 4:2:0 and 4:4:4.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "boot/jpeg_decoder.h"
#include "peers.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

namespace {

struct Picture {
    std::string name;
    std::vector<uint8_t> bytes;
};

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

std::string Split(const std::string& list, size_t* pos) {
    size_t end = list.find(';', *pos);
    std::string item = list.substr(*pos, end == std::string::npos ? std::string::npos : end - *pos);
    *pos = end == std::string::npos ? list.size() : end + 1;
    return item;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    std::printf("note: built with AddressSanitizer; use the bench preset for real times\n");
#endif
#endif
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> paths;
    for (int i = 1; i < argc; i++)
        paths.push_back(argv[i]);
    if (paths.empty())
        for (size_t pos = 0; pos < std::string(BENCH_PICTURES).size();)
            paths.push_back(Split(BENCH_PICTURES, &pos));

    static std::vector<Picture> pictures;
    pictures.reserve(paths.size());
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            std::fprintf(stderr, "bench_decoders: cannot read %s\n", path.c_str());
            return 1;
        }
        pictures.push_back({path.substr(path.find_last_of('/') + 1), std::move(bytes)});
    }
    for (const Picture& picture : pictures) {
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
