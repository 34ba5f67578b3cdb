// The POST logo's draw against the graphics kit's plain blit of the same pixels.
//   bench_post_logo [LOGO.jpg ...] [--benchmark_... flags]
// "post/<logo>": DrawImage as the logo hook calls it for the native logo: decode, scale into
// 40% of a 1920 x 1080 screen, place at 38.2% of its height, blit to the host GOP.
// "kit/<logo>": the kit's drawBitmap of the already decoded logo, at its own size, onto a
// 1920 x 1080 bitmap: the floor of putting those pixels on a screen.
// "post/scale-<logo>": the kit's bilinear scaler on the decoded logo into the 40% box, beside
// "scalar/scale-<logo>", the same formula one channel at a time (the scaler before SSE2).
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
#include "platform/gfx/image_scale.h"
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

// The logo decoded once, outside the timed loop; empty (and the run skipped) when it does not.
std::vector<uint32_t> DecodeLogo(benchmark::State& state, const std::vector<uint8_t>* logo, UINTN* width,
                                 UINTN* height) {
    UINT32* pixels = nullptr;
    UINTN size = 0, trueWidth = 0;
    if (DecodeJpeg(logo->data(), logo->size(), &pixels, &size, height, &trueWidth, width) != EFI_SUCCESS) {
        state.SkipWithError("the logo did not decode");
        return {};
    }
    std::vector<uint32_t> picture(pixels, pixels + *width * *height);
    FreeBuffer(pixels);
    return picture;
}

void BenchKitBlit(benchmark::State& state, const std::vector<uint8_t>* logo) {
    host::HostFirmware firmware;
    UINTN height = 0, width = 0;
    std::vector<uint32_t> picture = DecodeLogo(state, logo, &width, &height);
    if (picture.empty())
        return;
    // Opaque pixels: the decoder leaves the fourth byte 0, the kit reads it as alpha.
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

// The per-channel loop the SSE2 scaler replaced, for the ratio.
void ScaleScalar(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* source, UINTN sourceWidth, UINTN sourceHeight,
                 EFI_GRAPHICS_OUTPUT_BLT_PIXEL* destination, UINTN destinationWidth, UINTN destinationHeight) {
    const UINT64 stepX = destinationWidth > 1 ? ((sourceWidth - 1) << 8) / (destinationWidth - 1) : 0;
    const UINT64 stepY = destinationHeight > 1 ? ((sourceHeight - 1) << 8) / (destinationHeight - 1) : 0;
    for (UINTN row = 0; row < destinationHeight; row++) {
        const UINT64 fy = row * stepY;
        const UINTN y0 = UINTN(fy >> 8);
        const UINTN y1 = y0 + 1 < sourceHeight ? y0 + 1 : y0;
        const UINT32 wy = UINT32(fy & 0xFF);
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* top = source + y0 * sourceWidth;
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bottom = source + y1 * sourceWidth;
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out = destination + row * destinationWidth;
        for (UINTN column = 0; column < destinationWidth; column++) {
            const UINT64 fx = column * stepX;
            const UINTN x0 = UINTN(fx >> 8);
            const UINTN x1 = x0 + 1 < sourceWidth ? x0 + 1 : x0;
            const UINT32 wx = UINT32(fx & 0xFF);
            auto mix = [&](UINT8 a, UINT8 b, UINT8 c, UINT8 d) {
                const UINT32 upper = a * (256 - wx) + b * wx;
                const UINT32 lower = c * (256 - wx) + d * wx;
                return UINT8((upper * (256 - wy) + lower * wy) >> 16);
            };
            out[column].Blue = mix(top[x0].Blue, top[x1].Blue, bottom[x0].Blue, bottom[x1].Blue);
            out[column].Green = mix(top[x0].Green, top[x1].Green, bottom[x0].Green, bottom[x1].Green);
            out[column].Red = mix(top[x0].Red, top[x1].Red, bottom[x0].Red, bottom[x1].Red);
        }
    }
}

template <bool kSse2>
void BenchScale(benchmark::State& state, const std::vector<uint8_t>* logo) {
    host::HostFirmware firmware;
    UINTN height = 0, width = 0;
    const std::vector<uint32_t> picture = DecodeLogo(state, logo, &width, &height);
    if (picture.empty())
        return;
    // The box the logo hook scales into: 40% of the screen, the picture's aspect kept.
    const UINTN boxWidth = kScreenWidth * 4 / 10, boxHeight = kScreenHeight * 4 / 10;
    UINTN outWidth = boxWidth, outHeight = height * boxWidth / width;
    if (outHeight > boxHeight) {
        outHeight = boxHeight;
        outWidth = width * boxHeight / height;
    }
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> out(outWidth * outHeight);
    const auto* source = reinterpret_cast<const EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(picture.data());
    for (auto _ : state) {
        if (kSse2)
            ScaleImageBilinear(source, width, height, out.data(), outWidth, outHeight);
        else
            ScaleScalar(source, width, height, out.data(), outWidth, outHeight);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(double(outWidth * outHeight),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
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
        benchmark::RegisterBenchmark(("post/scale-" + logo.name).c_str(), BenchScale<true>, &logo.bytes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("scalar/scale-" + logo.name).c_str(), BenchScale<false>, &logo.bytes)
            ->Unit(benchmark::kMillisecond);
    }
    bench::CRatioReporter reporter("post");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
