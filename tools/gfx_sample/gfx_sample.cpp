// gfx-sample OUT.png
//
// Draws the graphics kit's fixed sample scene, entirely through the kit, and writes it as a
// PNG: round rectangles with outer-blur shadows, hairlines and thick strokes, a rotated and
// scaled picture, gradients, a colour-matrix filtered picture and text in Latin, Cyrillic,
// Chinese, Japanese and Korean. Fonts come from Debian's fonts-dejavu-core and
// fonts-wqy-microhei. Exits 0 when the file was written.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/color_filter.h"
#include "platform/gfx/glyph_cache.h"
#include "platform/gfx/image_decoder.h"
#include "platform/gfx/mask_filter.h"
#include "platform/gfx/shader.h"
#include "platform/gfx/typeface.h"
#include "platform/host/host_firmware.h"

namespace {

// The scene's coordinates are written out by hand for this 1024 by 768 canvas; only the background
// gradient reads kHeight. Changing the size therefore crops the layout or leaves a margin, and
// does not rescale it.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr const char* kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Copies raw bytes until end of stream; the empty braces become the end iterator. A file that
// cannot be opened yields an empty vector and no message, so a caller notices only when decoding
// that data fails.
std::vector<UINT8> ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<UINT8>(std::istreambuf_iterator<char>(file), {});
}

// Failure is reported here but signalled to main only through the pointer, which starts as null.
// The caller owns the returned reference and must release it.
SkTypeface* LoadTypeface(const char* path) {
    std::vector<UINT8> data = ReadFile(path);
    SkTypeface* typeface = nullptr;
    EFI_STATUS status = SkTypeface::CreateFromData(data.data(), data.size(), 0, &typeface);
    if (IsError(status))
        std::fprintf(stderr, "gfx-sample: cannot open %s (status 0x%llx)\n", path,
                     static_cast<unsigned long long>(status));
    return typeface;
}

// Writes 8-bit RGB without alpha, and returns true only when encoding and closing the file both
// succeed. Opening with "wb" empties an existing file before anything is encoded.
bool WritePng(const char* path, const SkBitmap& bitmap) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The null tests come first because png_jmpbuf needs a valid struct. setjmp yields 0 at first;
    // a later libpng error jumps back here with a nonzero value, so encoding failures share this
    // cleanup.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width()), static_cast<png_uint_32>(bitmap.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One buffer serves every row, with three bytes per pixel: 1024 pixels need 3072 bytes, and
    // pixel x = 2 fills bytes 6, 7 and 8.
    std::vector<png_byte> row(static_cast<size_t>(bitmap.width()) * 3);
    for (int y = 0; y < bitmap.height(); y++) {
        for (int x = 0; x < bitmap.width(); x++) {
            SkPMColor pixel = *bitmap.getAddr32(x, y);  // the scene is opaque
            row[x * 3] = static_cast<png_byte>(SkGetPackedR32(pixel));
            row[x * 3 + 1] = static_cast<png_byte>(SkGetPackedG32(pixel));
            row[x * 3 + 2] = static_cast<png_byte>(SkGetPackedB32(pixel));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered output, so a full disk may show up only here.
    return std::fclose(file) == 0;
}

// The length passed on is in bytes, not characters: "中文" counts as 6. Each call builds its own
// paint, so no filter or shader set elsewhere in the scene reaches the text.
void DrawText(SkCanvas& canvas, const char* utf8, SkScalar x, SkScalar y, SkTypeface* typeface, SkScalar size,
              SkColor color) {
    SkPaint paint;
    paint.setAntiAlias(true);
    paint.setTypeface(typeface);
    paint.setTextSize(size);
    paint.setColor(color);
    canvas.drawText(utf8, std::char_traits<char>::length(utf8), x, y, paint);
}

// A card: an outer-blur shadow under a filled round rectangle with a hairline border.
void DrawCard(SkCanvas& canvas, const SkRect& rect, SkColor fill) {
    SkPaint shadow;
    shadow.setAntiAlias(true);
    shadow.setColor(SkColorSetARGB(0xA0, 0, 0, 0));
    // The paint takes its own reference to the filter, so unref drops the one that Create handed
    // out. The shaders and the colour filter below follow the same pattern.
    shadow.setMaskFilter(SkBlurMaskFilter::Create(12, SkBlurMaskFilter::kOuter_BlurStyle))->unref();
    // A copy is shifted so that the card keeps its place: a card at (40, 90) gets its shadow shape
    // at (44, 96). The shadow has to be drawn first, so that the fill covers whatever falls inside
    // the card.
    SkRect shadowRect = rect;
    shadowRect.offset(4, 6);
    canvas.drawRoundRect(shadowRect, 14, 14, shadow);

    SkPaint paint;
    paint.setAntiAlias(true);
    paint.setColor(fill);
    canvas.drawRoundRect(rect, 14, 14, paint);
    paint.setStyle(SkPaint::kStroke_Style);
    // Width 0 means a hairline, one device pixel wide whatever the matrix.
    paint.setStrokeWidth(0);
    paint.setColor(SkColorSetARGB(0xFF, 0x40, 0x40, 0x40));
    canvas.drawRoundRect(rect, 14, 14, paint);
}

// Later drawing covers earlier drawing, so the order of the sections matters. Every save is paired
// with a restore, which lets each section use plain canvas coordinates.
void DrawScene(SkCanvas& canvas, const SkBitmap& picture, SkTypeface* latin, SkTypeface* cjk) {
    // Background: a vertical gradient.
    SkPaint background;
    // Both points share x = 0, so the colour changes only with y. With null positions the three
    // stops are spaced evenly, at y = 0, 384 and 768.
    SkPoint ends[2] = {{0, 0}, {0, static_cast<SkScalar>(kHeight)}};
    SkColor stops[3] = {SkColorSetRGB(0x1E, 0x3C, 0x72), SkColorSetRGB(0x2A, 0x52, 0x98), SkColorSetRGB(0xE8, 0xEE, 0xF6)};
    background.setShader(SkGradientShader::CreateLinear(ends, stops, nullptr, 3, SkShader::kClamp_TileMode))->unref();
    canvas.drawPaint(background);

    DrawText(canvas, "Graphics kit sample", 40, 58, latin, 34, SK_ColorWHITE);

    // Cards with outer-blur shadows.
    DrawCard(canvas, SkRect::MakeXYWH(40, 90, 300, 300), SkColorSetRGB(0xFA, 0xFA, 0xFA));
    DrawCard(canvas, SkRect::MakeXYWH(370, 90, 300, 300), SkColorSetRGB(0xFF, 0xF6, 0xE5));
    DrawCard(canvas, SkRect::MakeXYWH(700, 90, 284, 300), SkColorSetRGB(0xEE, 0xF7, 0xEE));

    // Card 1: hairlines and thick strokes.
    SkPaint line;
    line.setAntiAlias(true);
    line.setColor(SkColorSetRGB(0x20, 0x20, 0x20));
    line.setStrokeWidth(0);
    // The left ends step by 6.5 and the right ends by 9, so the lines fan out: the first drops 20
    // pixels, the last 47.5 (181.5 to 229).
    for (int i = 0; i < 12; i++)
        canvas.drawLine(60, 110 + i * 6.5f, 320, 130 + i * 9.0f, line);
    line.setStrokeWidth(9);
    line.setStrokeCap(SkPaint::kRound_Cap);
    line.setColor(SkColorSetRGB(0xD0, 0x30, 0x30));
    canvas.drawLine(70, 260, 310, 220, line);
    SkPath wave;
    wave.moveTo(70, 330);
    wave.cubicTo(130, 250, 190, 390, 310, 300);
    SkPaint curve;
    curve.setAntiAlias(true);
    curve.setStyle(SkPaint::kStroke_Style);
    curve.setStrokeWidth(5);
    curve.setStrokeJoin(SkPaint::kRound_Join);
    curve.setColor(SkColorSetRGB(0x20, 0x70, 0xC0));
    canvas.drawPath(wave, curve);
    SkPoint polygon[5] = {{80, 360}, {130, 345}, {180, 372}, {230, 340}, {300, 365}};
    // The paint keeps its stroke style from the wave and changes only width and colour. Polygon
    // mode joins consecutive points, so five points give four segments and no closing edge.
    curve.setStrokeWidth(0);
    curve.setColor(SkColorSetRGB(0x10, 0x80, 0x40));
    canvas.drawPoints(SkCanvas::kPolygon_PointMode, 5, polygon, curve);
    DrawText(canvas, "Hairlines and strokes", 60, 385, latin, 14, SkColorSetRGB(0x40, 0x40, 0x40));

    // Card 2: the picture rotated and scaled, and filtered through a colour matrix.
    SkPaint filtered;
    filtered.setFilterBitmap(true);
    canvas.save();
    // The rotation pivots on (470, 190), near the picture's centre of (482.5, 187.5), so it turns
    // almost in place. Without the restore, the second picture and everything after it would be
    // tilted too.
    canvas.rotate(-12, 470, 190);
    canvas.drawBitmapRect(picture, nullptr, SkRect::MakeXYWH(395, 130, 175, 115), &filtered);
    canvas.restore();
    // Four rows of five: weights for red, green, blue and alpha, then an offset. A grey of 100
    // becomes about (135, 120, 94); white would reach 344 in red and is clamped to 255. The last
    // row keeps alpha unchanged.
    const SkScalar sepia[20] = {0.393f, 0.769f, 0.189f, 0, 0, 0.349f, 0.686f, 0.168f, 0, 0,
                                0.272f, 0.534f, 0.131f, 0, 0, 0,       0,      0,      1, 0};
    // Set only after the first picture is drawn, so that one keeps its own colours.
    filtered.setColorFilter(SkColorMatrixFilter::Create(sepia))->unref();
    canvas.drawBitmapRect(picture, nullptr, SkRect::MakeXYWH(530, 250, 120, 79), &filtered);
    DrawText(canvas, "Rotated, scaled, colour matrix", 390, 365, latin, 14, SkColorSetRGB(0x40, 0x40, 0x40));

    // Card 3: a radial gradient and a clipped path.
    SkPaint radial;
    radial.setAntiAlias(true);
    SkColor rings[3] = {SkColorSetRGB(0xFF, 0xE0, 0x40), SkColorSetRGB(0xFF, 0x70, 0x20), SkColorSetRGB(0x80, 0x10, 0x60)};
    // Centre and radius match the circle drawn next, so the last colour falls exactly on its rim
    // and the middle one at radius 45.
    radial.setShader(SkGradientShader::CreateRadial(SkPoint::Make(842, 200), 90, rings, nullptr, 3,
                                                    SkShader::kClamp_TileMode))->unref();
    canvas.drawCircle(842, 200, 90, radial);
    canvas.save();
    SkPath clip;
    clip.addCircle(842, 330, 40);
    // The stripes span x 795 to 890 and y 285 to 375, beyond the circle's 802 to 882 and 290 to
    // 370, so the clip alone shapes their outline. It must be restored before the label is drawn.
    canvas.clipPath(clip, SkRegion::kIntersect_Op, /*doAntiAlias=*/true);
    SkPaint stripes;
    stripes.setColor(SkColorSetRGB(0x30, 0x90, 0x60));
    for (int i = 0; i < 10; i++)
        canvas.drawRect(SkRect::MakeXYWH(795 + i * 10.0f, 285, 5, 90), stripes);
    canvas.restore();
    DrawText(canvas, "Gradients and clips", 720, 385, latin, 14, SkColorSetRGB(0x40, 0x40, 0x40));

    // Text in five scripts, with a blurred shadow under the first line.
    DrawCard(canvas, SkRect::MakeXYWH(40, 420, 944, 310), SkColorSetRGB(0xFD, 0xFD, 0xFF));
    SkPaint glow;
    glow.setAntiAlias(true);
    glow.setTypeface(latin);
    glow.setTextSize(30);
    glow.setColor(SkColorSetARGB(0x90, 0x20, 0x40, 0xA0));
    glow.setMaskFilter(SkBlurMaskFilter::Create(3, SkBlurMaskFilter::kNormal_BlurStyle))->unref();
    const char* latinLine = "The quick brown fox jumps over the lazy dog.";
    // Drawn before the sharp text and offset by (2, 3) from it. Typeface and size must match the
    // next call for the shadow to line up.
    canvas.drawText(latinLine, std::char_traits<char>::length(latinLine), 72, 473, glow);
    DrawText(canvas, latinLine, 70, 470, latin, 30, SkColorSetRGB(0x10, 0x10, 0x10));
    DrawText(canvas, "Съешь же ещё этих мягких французских булок.", 70, 520, latin, 26, SkColorSetRGB(0x80, 0x10, 0x10));
    DrawText(canvas, "中文：系统设置与启动管理器", 70, 575, cjk, 30, SkColorSetRGB(0x10, 0x50, 0x10));
    DrawText(canvas, "日本語：システム設定とブートメニュー", 70, 630, cjk, 30, SkColorSetRGB(0x10, 0x30, 0x80));
    DrawText(canvas, "한국어: 시스템 설정과 부팅 관리자", 70, 685, cjk, 30, SkColorSetRGB(0x60, 0x20, 0x70));

    // Small sizes and a scaled run.
    DrawText(canvas, "9 px: small print in the setup screens", 650, 700, latin, 9, SkColorSetRGB(0x30, 0x30, 0x30));
    canvas.save();
    // Translating before scaling keeps the origin at (650, 660). In the reverse order it would
    // land at (975, 990), below the canvas.
    canvas.translate(650, 660);
    canvas.scale(1.5f, 1.5f);
    DrawText(canvas, "Scaled 12 px ×1.5", 0, 0, latin, 12, SkColorSetRGB(0x30, 0x30, 0x30));
    canvas.restore();
}

}  // namespace

// Returns 2 for wrong usage, 1 for any later failure and 0 once the PNG is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gfx-sample OUT.png\n");
        return 2;
    }
    // Declared outside the inner block so that it outlives the bitmaps, canvas and typefaces used
    // there.
    host::HostFirmware firmware;
    int result = 1;
    {
        std::vector<UINT8> pictureData = ReadFile(SAMPLE_PICTURE);
        SkBitmap picture;
        if (!SkImageDecoder::DecodeMemory(pictureData.data(), pictureData.size(), &picture,
                                          SkBitmap::kARGB_8888_Config, SkImageDecoder::kDecodePixels_Mode)) {
            std::fprintf(stderr, "gfx-sample: cannot decode %s\n", SAMPLE_PICTURE);
            return 1;
        }
        SkTypeface* latin = LoadTypeface(kLatinFont);
        SkTypeface* cjk = LoadTypeface(kCjkFont);
        SkBitmap target;
        // Both fonts are loaded before this test, so two missing fonts give two messages.
        // setConfig must precede allocPixels because it fixes the size to allocate.
        if (latin != nullptr && cjk != nullptr && target.setConfig(SkBitmap::kARGB_8888_Config, kWidth, kHeight) &&
            target.allocPixels()) {
            target.eraseColor(SK_ColorWHITE);
            {
                // The inner scope destroys the canvas before the pixels are read back for the PNG.
                SkCanvas canvas(target);
                DrawScene(canvas, picture, latin, cjk);
            }
            if (WritePng(argv[1], target))
                result = 0;
            else
                std::fprintf(stderr, "gfx-sample: cannot write %s\n", argv[1]);
        }
        // Either pointer may be null here if its font failed to load, which SkSafeUnref accepts.
        // Both references are dropped before the font host is reset.
        SkSafeUnref(latin);
        SkSafeUnref(cjk);
        ResetFontHost();
    }
    return result;
}
