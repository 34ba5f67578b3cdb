// Compose, round rectangles and a scaled picture: the kit and Cairo on the same pixels.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "platform/gfx/canvas.h"

namespace {

// Times the same drawing work in the kit and in Cairo, with a plain memcpy as a lower bound, over
// pixel buffers that either renderer can wrap. Inputs come from fixed seeds or formulas, so both
// sides draw the same shapes and colours. Each benchmark makes its own screen, wraps it, prepares
// sources before the timed loop and only draws inside it. Works of fixed size use the constants
// below and register themselves at startup; frame-sized works share one Frame per size and are
// registered by RegisterFrameBenchmarks, which has to run before the benchmarks do.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// One screen of pixels both renderers can use: premultiplied A R G B words.
struct Surface {
    std::vector<uint32_t> pixels;
    int width, height;
    // The vector zero-fills its words, so a new surface starts fully transparent. The cast widens
    // the product before it is multiplied out.
    Surface(int w, int h) : pixels(static_cast<size_t>(w) * h), width(w), height(h) {}
    // The returned bitmap points into `pixels`, so this Surface must outlive it and the vector
    // must not be resized meanwhile.
    SkBitmap Bitmap() {
        SkBitmap bitmap;
        bitmap.setConfig(SkBitmap::kARGB_8888_Config, width, height);
        bitmap.setPixels(pixels.data());
        return bitmap;
    }
    // Cairo borrows the pixels too, and the caller must destroy the returned handle. A stride of
    // width * 4 is valid because each ARGB32 pixel is one aligned 32-bit word.
    cairo_surface_t* Cairo() {
        return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32,
                                                   width, height, width * 4);
    }
};

// A layer like the toolkit's: transparent around panels, opaque panels, translucent shadows
// and glass.
Surface MakeLayer(int width, int height, int seed) {
    Surface layer(width, height);
    std::mt19937 random(seed);
    for (int i = 0; i < 6; i++) {
        // Panel sizes scale with the frame: at 1024x768 a panel is 150 to 449 wide and 100 to 299
        // high, at 2048 wide it is 300 to 898. Multiplying before dividing keeps the integer maths
        // from rounding the factor to zero.
        int w = width * (150 + int(random() % 300)) / 1024, h = height * (100 + int(random() % 200)) / 768;
        // The modulus keeps the panel inside the frame and needs w < width and h < height, which
        // the size factors above ensure.
        int x = int(random() % unsigned(width - w)), y = int(random() % unsigned(height - h));
        // Panels 0 and 3 are opaque; the other four get an alpha of 60 to 209.
        unsigned alpha = (i % 3 == 0) ? 255 : 60 + random() % 150;
        uint32_t color = SkPreMultiplyARGB(alpha, random() % 256, random() % 256, random() % 256);
        // Pixels are overwritten, not blended, so where panels overlap the later one wins, even a
        // translucent one over an opaque one.
        for (int yy = y; yy < y + h; yy++)
            for (int xx = x; xx < x + w; xx++)
                layer.pixels[static_cast<size_t>(yy) * width + xx] = color;
    }
    return layer;
}

// A frame of translucent pixels only (alpha 1..254): no span can be skipped or copied.
Surface MakeTranslucentFrame(int width, int height) {
    Surface frame(width, height);
    std::mt19937 random(11);
    for (uint32_t& p : frame.pixels)
        p = SkPreMultiplyARGB(1 + random() % 254, random() % 256, random() % 256, random() % 256);
    return frame;
}

// The source pixels for one frame size, built once and only read by the benchmarks that share it.
// The seeds 1 to 10 make the layers differ. With eleven surfaces, a 1920x1080 frame holds 11 *
// 8,294,400 bytes, about 91 MB.
struct Frame {
    int width, height;
    std::vector<Surface> layers;
    Surface translucent;
    Frame(int w, int h) : width(w), height(h), translucent(MakeTranslucentFrame(w, h)) {
        for (int i = 0; i < 10; i++)
            layers.push_back(MakeLayer(w, h, i + 1));
    }
};

// The ten layers over black, every other one with a paint alpha of 200.
void KitCompose(benchmark::State& state, Frame* frame) {
    Surface screen(frame->width, frame->height);
    SkBitmap target = screen.Bitmap();
    SkCanvas canvas(target);
    std::vector<SkBitmap> layers;
    for (Surface& layer : frame->layers)
        layers.push_back(layer.Bitmap());
    SkPaint alpha;
    alpha.setAlpha(200);
    for (auto _ : state) {
        // Clearing belongs to the timed work and starts each round from the same black screen; the
        // Cairo side clears inside its loop as well.
        target.eraseColor(SK_ColorBLACK);
        for (size_t i = 0; i < layers.size(); i++)
            canvas.drawBitmap(layers[i], 0, 0, i % 2 ? &alpha : nullptr);
        benchmark::DoNotOptimize(screen.pixels.data());
    }
}

// Cairo's counterpart of KitCompose: same layers, same order, and the odd ones (1, 3, 5, 7, 9) at
// the same alpha, given as 200 / 255.
void CairoCompose(benchmark::State& state, Frame* frame) {
    Surface screen(frame->width, frame->height);
    cairo_surface_t* target = screen.Cairo();
    cairo_t* cr = cairo_create(target);
    std::vector<cairo_surface_t*> layers;
    for (Surface& layer : frame->layers)
        layers.push_back(layer.Cairo());
    for (auto _ : state) {
        // SOURCE replaces the old pixels instead of blending with them. The operator stays set in
        // the context, so OVER has to be put back before the layers and SOURCE again in the next
        // round.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        for (size_t i = 0; i < layers.size(); i++) {
            cairo_set_source_surface(cr, layers[i], 0, 0);
            if (i % 2)
                cairo_paint_with_alpha(cr, 200 / 255.0);
            else
                cairo_paint(cr);
        }
        // Flushing inside the loop makes Cairo finish any pending drawing to the pixels within the
        // measured time.
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(screen.pixels.data());
    }
    // This releases Cairo's handles only; the layer pixels still belong to the Frame and serve
    // later runs.
    for (cairo_surface_t* layer : layers)
        cairo_surface_destroy(layer);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

// One translucent frame over the screen. The screen starts opaque and stays opaque, so
// every round does the same work.
void KitSrcOver(benchmark::State& state, Frame* frame) {
    Surface screen(frame->width, frame->height);
    SkBitmap target = screen.Bitmap();
    target.eraseColor(SK_ColorBLACK);
    SkCanvas canvas(target);
    SkBitmap source = frame->translucent.Bitmap();
    for (auto _ : state) {
        canvas.drawBitmap(source, 0, 0, nullptr);
        benchmark::DoNotOptimize(screen.pixels.data());
    }
}

void CairoSrcOver(benchmark::State& state, Frame* frame) {
    Surface screen(frame->width, frame->height);
    // The words are filled before Cairo wraps them, so Cairo needs no notice of a change made
    // behind its back. The value is opaque black, as in KitSrcOver.
    for (uint32_t& p : screen.pixels)
        p = 0xFF000000u;
    cairo_surface_t* target = screen.Cairo();
    cairo_t* cr = cairo_create(target);
    cairo_surface_t* source = frame->translucent.Cairo();
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (auto _ : state) {
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_paint(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(screen.pixels.data());
    }
    cairo_surface_destroy(source);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

// The physical floor of a full-frame pass: one frame copied.
void MemcpyFrame(benchmark::State& state, Frame* frame) {
    Surface screen(frame->width, frame->height);
    for (auto _ : state) {
        // Copies the same translucent frame that the src_over works blend, four bytes a pixel:
        // 3,145,728 bytes at 1024x768.
        std::memcpy(screen.pixels.data(), frame->translucent.pixels.data(), screen.pixels.size() * 4);
        benchmark::DoNotOptimize(screen.pixels.data());
    }
}

// Edges and corner radius in pixels, with the colour as an unpremultiplied A R G B word.
struct RoundRect {
    float l, t, r, b, radius;
    uint32_t color;
};

// The seed is fixed, so the kit and Cairo benchmarks can each call this and get the same thousand
// rectangles.
std::vector<RoundRect> MakeRoundRects() {
    std::mt19937 random(7);
    std::vector<RoundRect> rects;
    for (int i = 0; i < 1000; i++) {
        float w = 20 + random() % 140, h = 16 + random() % 80;
        // Positions come in tenths of a pixel, so edges often fall between pixels and need
        // antialiasing. x runs from -20 to 1003.9 and y from -10 to 757.9, so some rectangles
        // cross the screen's border and are clipped.
        float x = (random() % (kWidth * 10)) / 10.0f - 20, y = (random() % (kHeight * 10)) / 10.0f - 10;
        // Alpha is 0x80 to 0xFF, the low 24 bits are a random colour.
        uint32_t color = (0x80u + random() % 128) << 24 | (random() & 0xFFFFFF);
        rects.push_back({x, y, x + w, y + h, 4.0f + random() % 10, color});
    }
    return rects;
}

void KitRoundRects(benchmark::State& state) {
    Surface screen(kWidth, kHeight);
    SkBitmap target = screen.Bitmap();
    SkCanvas canvas(target);
    std::vector<RoundRect> rects = MakeRoundRects();
    SkPaint paint;
    paint.setAntiAlias(true);
    for (auto _ : state) {
        for (const RoundRect& r : rects) {
            paint.setColor(r.color);
            canvas.drawRoundRect(SkRect::MakeLTRB(r.l, r.t, r.r, r.b), r.radius, r.radius, paint);
        }
        benchmark::DoNotOptimize(screen.pixels.data());
    }
}

void CairoRoundRects(benchmark::State& state) {
    Surface screen(kWidth, kHeight);
    cairo_surface_t* target = screen.Cairo();
    cairo_t* cr = cairo_create(target);
    std::vector<RoundRect> rects = MakeRoundRects();
    // Distance of a cubic curve's control points from its ends, as a fraction of the radius, that
    // approximates a quarter circle: 4/3 * (sqrt(2) - 1). With a radius of 10 they lie about 5.52
    // pixels along the tangents.
    const double k = 0.552284749831;
    for (auto _ : state) {
        for (const RoundRect& r : rects) {
            double rx = r.radius;
            cairo_new_path(cr);
            // The outline runs clockwise from the left end of the top edge, a line and then a
            // corner curve for each side.
            cairo_move_to(cr, r.l + rx, r.t);
            cairo_line_to(cr, r.r - rx, r.t);
            cairo_curve_to(cr, r.r - rx + rx * k, r.t, r.r, r.t + rx - rx * k, r.r, r.t + rx);
            cairo_line_to(cr, r.r, r.b - rx);
            cairo_curve_to(cr, r.r, r.b - rx + rx * k, r.r - rx + rx * k, r.b, r.r - rx, r.b);
            cairo_line_to(cr, r.l + rx, r.b);
            cairo_curve_to(cr, r.l + rx - rx * k, r.b, r.l, r.b - rx + rx * k, r.l, r.b - rx);
            cairo_line_to(cr, r.l, r.t + rx);
            cairo_curve_to(cr, r.l, r.t + rx - rx * k, r.l + rx - rx * k, r.t, r.l + rx, r.t);
            cairo_close_path(cr);
            // Cairo takes unpremultiplied channels from 0 to 1, so the word is split and scaled
            // without applying alpha to the colours.
            cairo_set_source_rgba(cr, ((r.color >> 16) & 0xFF) / 255.0, ((r.color >> 8) & 0xFF) / 255.0,
                                  (r.color & 0xFF) / 255.0, (r.color >> 24) / 255.0);
            cairo_fill(cr);
        }
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(screen.pixels.data());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

// A picture scaled up to the full screen, as a background or a zoomed screenshot.
Surface& Picture() {
    // Built on the first call and kept until exit, so bitmaps and Cairo surfaces that point into
    // it stay valid. Both callers first use it before their timed loop.
    static Surface picture = [] {
        Surface s(800, 600);
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 800; x++)
                s.pixels[static_cast<size_t>(y) * 800 + x] = SkPreMultiplyARGB(255, x * 255 / 799, y * 255 / 599, (x ^ y) & 0xFF);
        return s;
    }();
    return picture;
}

// Scales 800x600 to 1024x768, a factor of 1.28 both ways, with bilinear sampling when `filter` is
// true and nearest otherwise.
void KitBitmapRect(benchmark::State& state, bool filter) {
    Surface screen(kWidth, kHeight);
    SkBitmap target = screen.Bitmap();
    SkCanvas canvas(target);
    SkBitmap picture = Picture().Bitmap();
    // True of this picture, whose alpha is 255 throughout; the Cairo side says the same by using
    // RGB24.
    picture.setIsOpaque(true);
    SkPaint paint;
    paint.setFilterBitmap(filter);
    SkIRect src = SkIRect::MakeWH(800, 600);
    for (auto _ : state) {
        canvas.drawBitmapRect(picture, &src, SkRect::MakeWH(kWidth, kHeight), &paint);
        benchmark::DoNotOptimize(screen.pixels.data());
    }
}

void CairoBitmapRect(benchmark::State& state, bool filter) {
    Surface screen(kWidth, kHeight);
    cairo_surface_t* target = screen.Cairo();
    cairo_t* cr = cairo_create(target);
    cairo_surface_t* picture = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(Picture().pixels.data()), CAIRO_FORMAT_RGB24, 800, 600, 800 * 4);
    // Set before the source, so the 800x600 picture is stretched to cover the whole screen.
    cairo_scale(cr, kWidth / 800.0, kHeight / 600.0);
    for (auto _ : state) {
        // Each call makes a new pattern with default settings, so the filter and extend mode must
        // be set again after it in every round.
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), filter ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
        // PAD repeats the border pixels, so bilinear samples at the picture's edge do not mix with
        // transparency outside it.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(screen.pixels.data());
    }
    cairo_surface_destroy(picture);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

BENCHMARK(KitRoundRects)->Name("kit/round_rects_1000")->Unit(benchmark::kMillisecond);
BENCHMARK(CairoRoundRects)->Name("cairo/round_rects_1000")->Unit(benchmark::kMillisecond);
// The final argument is `filter`; Name() replaces the generated name so that both sides differ
// only in the part before the first slash.
BENCHMARK_CAPTURE(KitBitmapRect, bilinear, true)->Name("kit/bitmap_rect_bilinear")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CairoBitmapRect, bilinear, true)->Name("cairo/bitmap_rect_bilinear")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KitBitmapRect, nearest, false)->Name("kit/bitmap_rect_nearest")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CairoBitmapRect, nearest, false)->Name("cairo/bitmap_rect_nearest")->Unit(benchmark::kMillisecond);

}  // namespace

// The frame-sized works at each size: "kit", "cairo" and the "memcpy" floor.
void RegisterFrameBenchmarks(int width, int height) {
    // The benchmarks run after this function returns, so the frames must outlive it. Holding
    // pointers keeps each frame's address fixed when the vector grows for another size.
    static std::vector<Frame*> frames;
    frames.push_back(new Frame(width, height));
    Frame* frame = frames.back();
    std::string size = "/" + std::to_string(width) + "x" + std::to_string(height);
    // Binds the frame to the benchmark; a full name reads like "kit/compose_10_layers/1024x768".
    auto add = [&](const std::string& name, void (*function)(benchmark::State&, Frame*)) {
        benchmark::RegisterBenchmark(name.c_str(), function, frame)->Unit(benchmark::kMillisecond);
    };
    add("kit/compose_10_layers" + size, KitCompose);
    add("cairo/compose_10_layers" + size, CairoCompose);
    add("kit/src_over" + size, KitSrcOver);
    add("cairo/src_over" + size, CairoSrcOver);
    add("memcpy/src_over" + size, MemcpyFrame);
}

