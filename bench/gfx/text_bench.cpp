// 10,000 cached glyphs: the kit's drawText over its glyph cache beside Cairo's
// cairo_show_glyphs with a FreeType font face, both drawing the same DejaVu Sans text at
// 11 pixels in 80 lines of 125 glyphs. Both caches are warm before timing starts; the kit
// also maps characters to glyphs and works out pen positions on every call, while Cairo is
// handed ready glyph ids and positions.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/glyph_cache.h"
#include "platform/gfx/typeface.h"

namespace {

// Measures how fast the kit and Cairo draw the same block of small text once their glyph caches
// are filled. Lines builds the text and FontData supplies the font bytes to both sides. Each
// benchmark sets up a white screen, font and colour, draws everything once untimed, then repeats
// that same drawing in the timed loop. Both report glyphs processed, so the results also read as a
// rate.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kLines = 80;
constexpr int kGlyphsPerLine = 125;
constexpr double kTextSize = 11;
// The last baseline is 10 + 79 * 9.5 = 760.5, so all 80 lines start within the 768-pixel height.
constexpr double kLinePitch = 9.5;
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Read once and kept until exit: FreeType does not copy a memory font, so the bytes must outlive
// the face made from them. If the file cannot be opened the vector is empty, and making a face
// from it is what reports the failure.
std::vector<UINT8>& FontData() {
    static std::vector<UINT8> data = [] {
        std::ifstream file(kFont, std::ios::binary);
        return std::vector<UINT8>(std::istreambuf_iterator<char>(file), {});
    }();
    return data;
}

// Setup-screen text: letters, digits and punctuation, 125 characters a line.
std::vector<std::string> Lines() {
    const std::string words =
        "Boot Option Priorities  CPU Configuration  SATA Mode AHCI  Fan Speed 1450 RPM  Memory 3200 MHz "
        "Secure Boot Enabled  Restore Defaults (F9)  Save & Exit Setup  Network Stack  USB Legacy Support ";
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; i++) {
        std::string line;
        for (size_t k = static_cast<size_t>(i) * 7; line.size() < kGlyphsPerLine; k++)
            line += words[k % words.size()];
        lines.push_back(line);
    }
    return lines;
}

void KitGlyphs(benchmark::State& state) {
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0xFFFFFFFF);
    SkBitmap target;
    target.setConfig(SkBitmap::kARGB_8888_Config, kWidth, kHeight);
    target.setPixels(pixels.data());
    SkCanvas canvas(target);
    SkTypeface* typeface = nullptr;
    // On failure the benchmark is marked as skipped with an error, and the run goes on to the
    // others.
    if (IsError(SkTypeface::CreateFromData(FontData().data(), FontData().size(), 0, &typeface))) {
        state.SkipWithError("font");
        return;
    }
    SkPaint paint;
    // Matches the grey antialiasing chosen on the Cairo side.
    paint.setAntiAlias(true);
    paint.setTypeface(typeface);
    paint.setTextSize(static_cast<SkScalar>(kTextSize));
    paint.setColor(SkColorSetRGB(0x20, 0x20, 0x30));
    std::vector<std::string> lines = Lines();
    // Shared by the warm-up and the timed loop, so the glyphs timed are exactly those already
    // drawn. Lines start at x = 8 with the same baselines as in CairoGlyphs.
    auto drawAll = [&] {
        for (int i = 0; i < kLines; i++)
            canvas.drawText(lines[i].data(), lines[i].size(), 8, static_cast<SkScalar>(10 + i * kLinePitch), paint);
    };
    drawAll();  // fills the glyph cache
    for (auto _ : state) {
        drawAll();
        benchmark::DoNotOptimize(pixels.data());
    }
    // 80 * 125 = 10,000 glyphs a round, spaces included.
    state.SetItemsProcessed(state.iterations() * kLines * kGlyphsPerLine);
    typeface->unref();
    ResetFontHost();
}

void CairoGlyphs(benchmark::State& state) {
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0xFFFFFFFF);
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(target);
    FT_Library library;
    FT_Face face;
    // The order matters: the face needs an initialised library, and || stops before the second
    // call if the first fails.
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, FontData().data(), static_cast<FT_Long>(FontData().size()), 0, &face) != 0) {
        state.SkipWithError("font");
        return;
    }
    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_set_font_face(cr, fontFace);
    cairo_set_font_size(cr, kTextSize);
    // Face, size and options must all be set before the scaled font is fetched below, because
    // Cairo builds it from the settings in force. It belongs to the context, so it is not
    // destroyed here.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x20 / 255.0, 0x30 / 255.0);

    // Glyph ids and positions from Cairo's own text-to-glyphs, done once.
    cairo_scaled_font_t* scaledFont = cairo_get_scaled_font(cr);
    std::vector<std::vector<cairo_glyph_t>> runs;
    for (int i = 0; i < kLines; i++) {
        const std::string line = Lines()[i];
        // A null pointer asks Cairo to allocate the array, which is then ours to free.
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        cairo_scaled_font_text_to_glyphs(scaledFont, 8, 10 + i * kLinePitch, line.data(), static_cast<int>(line.size()),
                                         &glyphs, &count, nullptr, nullptr, nullptr);
        // The glyphs are copied into the run first, since the next line frees Cairo's array.
        runs.emplace_back(glyphs, glyphs + count);
        cairo_glyph_free(glyphs);
    }
    auto drawAll = [&] {
        // One call for each line, 80 in all, like the kit's 80 drawText calls.
        for (const std::vector<cairo_glyph_t>& run : runs)
            cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
        // Completes pending drawing inside the measured time.
        cairo_surface_flush(target);
    };
    drawAll();  // fills Cairo's glyph cache
    for (auto _ : state) {
        drawAll();
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines * kGlyphsPerLine);
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_font_face_destroy(fontFace);
    cairo_surface_destroy(target);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

BENCHMARK(KitGlyphs)->Name("kit/glyphs_10000_cached")->Unit(benchmark::kMillisecond);
BENCHMARK(CairoGlyphs)->Name("cairo/glyphs_10000_cached")->Unit(benchmark::kMillisecond);

}  // namespace
