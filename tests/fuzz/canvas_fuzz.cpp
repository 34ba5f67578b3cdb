// The canvas on arbitrary draw commands: each input byte picks an operation and the following
// bytes are its numbers, raw floats included (NaN, infinities, huge values). Nothing may be
// written outside the bitmap, and the pool must hold nothing once the canvas is gone.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/host/host_firmware.h"

namespace {

// Turns the fuzzer's bytes into the numbers, rectangles and choices of the draw commands. The
// offset only moves forward and reads past the end yield 0, so a command cut short by the end of
// the input still completes.
class CReader {
public:
    CReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool More() const { return mOffset < mSize; }
    uint8_t Byte() { return mOffset < mSize ? mData[mOffset++] : 0; }
    // Small values most of the time, so shapes land on the canvas; raw floats otherwise.
    float Number() {
        // The first byte picks the form: bytes 10, 74, 128 give 74 - 64 + 128/256 = 10.5, and this
        // form spans -64 to just under 192. With the input used up the result is therefore -64,
        // not 0.
        uint8_t kind = Byte();
        if (kind < 200)
            return static_cast<float>(static_cast<int>(Byte()) - 64) + static_cast<float>(Byte()) / 256.0f;
        float raw = 0;
        for (size_t i = 0; i < sizeof(raw); i++)
            reinterpret_cast<uint8_t*>(&raw)[i] = Byte();
        return raw;
    }
    int32_t Int() {
        int32_t v = 0;
        // The shift is done unsigned, because a large value would overflow a signed one. The first
        // byte ends up highest.
        for (size_t i = 0; i < sizeof(v); i++)
            v = static_cast<int32_t>(static_cast<uint32_t>(v) << 8 | Byte());
        // A fifth byte decides whether the full value is kept or cut to -79..79: bytes 0, 0, 1, 0
        // make 256, and an even fifth byte turns that into 16.
        return (Byte() & 1) ? v : v % 80;
    }
    // The edges are not sorted, so empty and inverted rectangles reach the canvas too.
    SkRect Rect() {
        float l = Number(), t = Number();
        return SkRect::MakeLTRB(l, t, Number(), Number());
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mOffset = 0;
};

// The stride exceeds the width by 6 pixels, which leaves a guard strip at the end of each row.
constexpr int kWidth = 61, kHeight = 37, kStride = 67;
constexpr uint32_t kGuard = 0xA5A5A5A5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware firmware;
    // Two rows more than the bitmap has: one guard row above it and one below.
    std::vector<uint32_t> buffer(kStride * (kHeight + 2), kGuard);
    std::vector<uint32_t> picture(5 * 4, 0x80402010);
    std::vector<uint8_t> alpha(5 * 4, 200);
    {
        // This block ends the life of the canvas, the bitmaps and the paint before the checks
        // below; the pool count at the end relies on that.
        SkBitmap target;
        target.setConfig(SkBitmap::kARGB_8888_Config, kWidth, kHeight, kStride * 4);
        // The bitmap starts at the second row of the buffer. The erase below comes after this, as
        // it needs the pixels, and it must respect the guard strip as well.
        target.setPixels(buffer.data() + kStride);
        target.eraseColor(SK_ColorWHITE);
        SkBitmap source, mask;
        source.setConfig(SkBitmap::kARGB_8888_Config, 5, 4);
        source.setPixels(picture.data());
        mask.setConfig(SkBitmap::kA8_Config, 5, 4);
        mask.setPixels(alpha.data());
        SkCanvas canvas(target);
        SkPaint paint;
        CReader in(data, size);
        // Input is checked for only between commands, and the cap of 64 commands bounds the time
        // one run takes.
        for (int step = 0; in.More() && step < 64; step++) {
            switch (in.Byte() % 20) {
            case 0: canvas.save(); break;
            // Nothing pairs this with a save: it may come with no save open, and saves may still
            // be open when the canvas is destroyed.
            case 1: canvas.restore(); break;
            case 2: canvas.translate(in.Number(), in.Number()); break;
            case 3: canvas.scale(in.Number(), in.Number()); break;
            // Small numbers become angles from -640 to just under 1920 degrees, so rotations
            // beyond a full turn are common.
            case 4: canvas.rotate(in.Number() * 10, in.Number(), in.Number()); break;
            case 5: canvas.clipRect(in.Rect(), SkRegion::kIntersect_Op, in.Byte() & 1); break;
            case 6: {
                SkPath path;
                path.addRoundRect(in.Rect(), in.Number(), in.Number());
                path.setFillType(static_cast<SkPath::FillType>(in.Byte() % 4));
                // The remainder keeps the operation to difference or intersect.
                canvas.clipPath(path, static_cast<SkRegion::Op>(in.Byte() % 2), in.Byte() & 1);
                break;
            }
            // The paint lives across commands, so these settings add up and affect each later
            // draw.
            case 7: paint.setAntiAlias(in.Byte() & 1); break;
            case 8: paint.setStyle(static_cast<SkPaint::Style>(in.Byte() % 3)); break;
            case 9: paint.setStrokeWidth(in.Number()); break;
            case 10:
                paint.setStrokeCap(static_cast<SkPaint::Cap>(in.Byte() % 3));
                paint.setStrokeJoin(static_cast<SkPaint::Join>(in.Byte() % 3));
                break;
            case 11: {
                // The style byte is passed on unreduced, so values outside the enumeration reach
                // Create() as well.
                SkMaskFilter* blur = SkBlurMaskFilter::Create(in.Number(), static_cast<SkBlurMaskFilter::BlurStyle>(in.Byte()));
                paint.setMaskFilter(blur);
                // The paint holds a reference of its own; this drops the one from Create(), which
                // may have returned null.
                SkSafeUnref(blur);
                break;
            }
            case 12: {
                SkPoint points[2] = {{in.Number(), in.Number()}, {in.Number(), in.Number()}};
                SkColor colors[3] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF};
                // The radial form uses only the first point and reads a radius, which may be
                // negative or NaN. Null positions spread the three colours evenly.
                SkShader* shader = in.Byte() & 1 ? SkGradientShader::CreateRadial(points[0], in.Number(), colors, nullptr, 3,
                                                                                 static_cast<SkShader::TileMode>(in.Byte() % 3))
                                                 : SkGradientShader::CreateLinear(points, colors, nullptr, 3,
                                                                                 static_cast<SkShader::TileMode>(in.Byte() % 3));
                paint.setShader(shader);
                SkSafeUnref(shader);
                break;
            }
            case 13: {
                float matrix[20];
                // Dividing by 16 brings small numbers into -4 to just under 12, so many
                // coefficients stay moderate.
                for (float& v : matrix)
                    v = in.Number() / 16;
                SkColorFilter* filter = SkColorMatrixFilter::Create(matrix);
                paint.setColorFilter(filter);
                SkSafeUnref(filter);
                break;
            }
            case 14: canvas.drawRoundRect(in.Rect(), in.Number(), in.Number(), paint); break;
            case 15: canvas.drawRect(in.Rect(), paint); break;
            case 16: {
                SkPoint points[4];
                for (SkPoint& p : points)
                    p.set(in.Number(), in.Number());
                // The count is 1 to 4 and so never exceeds the array.
                canvas.drawPoints(static_cast<SkCanvas::PointMode>(in.Byte() % 3), 1 + in.Byte() % 4, points, paint);
                break;
            }
            case 17: {
                SkPath path;
                path.moveTo(in.Number(), in.Number());
                path.cubicTo(in.Number(), in.Number(), in.Number(), in.Number(), in.Number(), in.Number());
                path.quadTo(in.Number(), in.Number(), in.Number(), in.Number());
                if (in.Byte() & 1)
                    path.close();
                canvas.drawPath(path, paint);
                break;
            }
            case 18: {
                // The source rectangle may lie partly or wholly outside the 5x4 bitmap, or be
                // inverted.
                SkIRect src = {in.Int(), in.Int(), in.Int(), in.Int()};
                paint.setFilterBitmap(in.Byte() & 1);
                canvas.drawBitmapRect(in.Byte() & 1 ? source : mask, in.Byte() & 1 ? &src : nullptr, in.Rect(), &paint);
                break;
            }
            default: {
                // Size and row bytes match the 20 bytes of alpha; only the position comes from the
                // input.
                SkMask coverage = {alpha.data(), SkIRect::MakeXYWH(in.Int(), in.Int(), 5, 4), 5, SkMask::kA8_Format};
                canvas.drawMask(coverage, paint);
                break;
            }
            }
        }
    }
    // With a stride of 67, index 67 is row 1, column 0 and belongs to the bitmap, while index 128
    // is row 1, column 61, the first guard pixel of that row.
    for (size_t i = 0; i < buffer.size(); i++) {
        size_t row = i / kStride, column = i % kStride;
        bool inside = row >= 1 && row <= static_cast<size_t>(kHeight) && column < static_cast<size_t>(kWidth);
        if (!inside && buffer[i] != kGuard)
            std::abort();
    }
    if (firmware.OutstandingAllocations() != 0)
        std::abort();
    return 0;
}
