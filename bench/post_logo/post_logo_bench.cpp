// The POST logo's draw against the graphics kit's plain blit of the same pixels.
//   bench_post_logo [LOGO.jpg ...] [--benchmark_... flags]
// "post/<logo>": DrawImage as the logo hook calls it for the native logo: decode, scale into
// 40% of a 1920 x 1080 screen, place at 38.2% of its height, blit to the host GOP.
// "kit/<logo>": the kit's drawBitmap of the already decoded logo, at its own size, onto a
// 1920 x 1080 bitmap: the floor of putting those pixels on a screen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "bench/ratio_reporter.h"
#include "platform/gfx/jpeg_decoder.h"
#include "boot/post_screen/post_logo.h"
#include "boot/post_screen/post_screen.h"
#include "platform/gfx/canvas.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_graphics.h"
#include "platform/lib/memory.h"

namespace {

constexpr UINT32 kScreenWidth = 1920;
constexpr UINT32 kScreenHeight = 1080;

void BenchPostLogo(benchmark::State& state, const std::vector<uint8_t>* logo) {
    host::HostFirmware firmware;
    host::HostGraphicsOutput gop({{kScreenWidth, kScreenHeight}});
    FindGraphicsOutput();
    for (auto _ : state) {
        gLogoScaleToFit = 1;
        gLogoBoxCount = 1;
        UINTN width = 0, height = 0;
        if (DrawImage(logo->data(), logo->size(), kPlaceCenterTop, 0, 0, FALSE, &width, &height) != EFI_SUCCESS)
            state.SkipWithError("the logo was not drawn");
        benchmark::DoNotOptimize(gop.Pixels().data());
    }
    gLogoBoxCount = 0;
    gGraphicsOutput = nullptr;
}

void BenchKitBlit(benchmark::State& state, const std::vector<uint8_t>* logo) {
    host::HostFirmware firmware;
    UINT32* pixels = nullptr;
    UINTN size = 0, height = 0, trueWidth = 0, width = 0;
    if (DecodeJpeg(logo->data(), logo->size(), &pixels, &size, &height, &trueWidth, &width) != EFI_SUCCESS) {
        state.SkipWithError("the logo did not decode");
        return;
    }
    // Opaque pixels: the decoder leaves the fourth byte 0, the kit reads it as alpha.
    std::vector<uint32_t> picture(pixels, pixels + width * height);
    FreeBuffer(pixels);
    for (uint32_t& p : picture)
        p |= 0xFF000000u;
    std::vector<uint32_t> screen(size_t(kScreenWidth) * kScreenHeight);
    SkBitmap source, target;
    source.setConfig(SkBitmap::kARGB_8888_Config, int(width), int(height));
    source.setPixels(picture.data());
    target.setConfig(SkBitmap::kARGB_8888_Config, int(kScreenWidth), int(kScreenHeight));
    target.setPixels(screen.data());
    SkCanvas canvas(target);
    const SkScalar left = SkScalar(int(kScreenWidth - width) / 2), top = SkScalar(int(kScreenHeight - height) / 2);
    for (auto _ : state) {
        canvas.drawBitmap(source, left, top);
        benchmark::DoNotOptimize(screen.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::NoteSanitizerBuild();
    benchmark::Initialize(&argc, argv);
    static std::vector<bench::InputFile> logos;
    if (!bench::ReadInputFiles(argc, argv, BENCH_LOGOS, "bench_post_logo", &logos))
        return 1;
    for (const bench::InputFile& logo : logos) {
        benchmark::RegisterBenchmark(("post/" + logo.name).c_str(), BenchPostLogo, &logo.bytes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("kit/" + logo.name).c_str(), BenchKitBlit, &logo.bytes)
            ->Unit(benchmark::kMillisecond);
    }
    bench::CRatioReporter reporter("post");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
