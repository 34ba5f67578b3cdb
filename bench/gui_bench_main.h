// The main of the benchmarks that draw toolkit scenes: the board's text font (DejaVu Sans)
// registered under kGuiBenchFontGuid, the registered benchmarks run with the ratio report,
// and the toolkit and its fonts released. The caller makes the host firmware and registers
// its benchmarks first.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/gfx/typeface.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_state.h"

namespace bench {

constexpr const char* kGuiBenchFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr EFI_GUID kGuiBenchFontGuid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};

// `program` names the program in messages; `ours` is the benchmark side that is ours.
inline int RunGuiBenchmarks(int argc, char** argv, const char* program, const char* ours) {
    std::ifstream file(kGuiBenchFont, std::ios::binary);
    std::vector<UINT8> font((std::istreambuf_iterator<char>(file)), {});
    SkTypeface* typeface = nullptr;
    if (IsError(SkTypeface::CreateFromData(font.data(), font.size(), 0, &typeface))) {
        std::fprintf(stderr, "%s: no font at %s\n", program, kGuiBenchFont);
        return 2;
    }
    AddGuiFont(&kGuiBenchFontGuid, typeface);
    typeface->unref();
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter(ours);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ResetToolkit();
    ReleaseGuiFonts();
    ResetFontHost();
    return 0;
}

}  // namespace bench
