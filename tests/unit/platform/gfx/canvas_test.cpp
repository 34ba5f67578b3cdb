// The kit's own behaviour: blur against a sampled Gaussian, the colour matrix against double
// math, clipping and bad input that must never write outside the bitmap, the save stack,
// matrices, the math functions against libm, and pool exhaustion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/gfx_math.h"
#include "platform/host/host_firmware.h"

namespace {

// Drawing tests call MakeGuarded first, since Pixel and GuardsIntact read the sizes and buffer it
// sets. It may be called again within a test, as the blur test does for each case, and then starts
// from a new white bitmap.
class CanvasTest : public ::testing::Test {
protected:
    // A bitmap in the middle of a larger buffer with padded rows: every byte outside the
    // bitmap's pixels is a guard that draws must leave alone.
    void MakeGuarded(int width, int height, int padPixels) {
        mWidth = width;
        mHeight = height;
        // The stride is in pixels, while setConfig wants bytes, hence the factor 4 below. The
        // buffer has two rows more than the bitmap, one above and one below, so guards exist
        // vertically even when padPixels is 0.
        mStride = width + padPixels;
        mBuffer.assign(static_cast<size_t>(mStride) * (height + 2), kGuard);
        mBitmap.setConfig(SkBitmap::kARGB_8888_Config, width, height, mStride * 4);
        // The bitmap starts one row into the buffer and borrows its memory. The guards are written
        // before this, and eraseColor must skip the padding too, or GuardsIntact fails.
        mBitmap.setPixels(mBuffer.data() + mStride);
        mBitmap.eraseColor(SK_ColorWHITE);
    }
    // Turns each buffer index back into a row and column; row 0 and row mHeight + 1 are guards.
    // For 50 by 40 with 7 padding pixels the stride is 57, so index 57 is pixel (0, 0) and index
    // 107, in row 1 and column 50, is the first padding word.
    bool GuardsIntact() const {
        for (size_t i = 0; i < mBuffer.size(); i++) {
            size_t row = i / mStride, column = i % mStride;
            bool inside = row >= 1 && row <= static_cast<size_t>(mHeight) && column < static_cast<size_t>(mWidth);
            if (!inside && mBuffer[i] != kGuard)
                return false;
        }
        return true;
    }
    // Returns the stored premultiplied word. Coloured expectations therefore go through
    // SkPreMultiplyColor, while opaque black and white are the same in either form and are
    // compared directly. The coordinates must lie inside the bitmap.
    uint32_t Pixel(int x, int y) const { return *mBitmap.getAddr32(x, y); }

    static constexpr uint32_t kGuard = 0x5A5A5A5A;
    // Declared first, so it is constructed before the bitmap and destroyed after it.
    host::HostFirmware mFirmware;
    std::vector<uint32_t> mBuffer;
    SkBitmap mBitmap;
    int mWidth = 0, mHeight = 0, mStride = 0;
};

// ---- blur ----

// The documented mapping: sigma = radius / 3, kernel cut at ceil(radius), normalised.
std::vector<double> Gaussian(double radius) {
    // The returned weights are indexed by offset + extent and sum to 1. A radius of 2.5 gives
    // extent 3, seven weights and sigma 0.83. The radius must be above 0, because sigma is a
    // divisor.
    int extent = static_cast<int>(std::ceil(radius));
    double sigma = radius / 3;
    std::vector<double> k(2 * extent + 1);
    double sum = 0;
    for (int d = -extent; d <= extent; d++)
        sum += k[d + extent] = std::exp(-d * d / (2 * sigma * sigma));
    for (double& v : k)
        v /= sum;
    return k;
}

struct BlurCase {
    const char* name;
    SkBlurMaskFilter::BlurStyle style;
    float radius;
};

TEST_F(CanvasTest, BlurMatchesSampledGaussian) {
    const BlurCase cases[] = {
        {"normal 6", SkBlurMaskFilter::kNormal_BlurStyle, 6},
        {"normal 2.5", SkBlurMaskFilter::kNormal_BlurStyle, 2.5f},
        {"outer 8", SkBlurMaskFilter::kOuter_BlurStyle, 8},
        {"inner 5", SkBlurMaskFilter::kInner_BlurStyle, 5},
        {"solid 4", SkBlurMaskFilter::kSolid_BlurStyle, 4},
    };
    const int size = 64;
    // The margins are 20 pixels at the sides and 24 above and below, more than the largest radius
    // of 8, so no blur is cut off by the bitmap's edge.
    const int l = 20, t = 24, r = 44, b = 40;  // the shape: a rectangle on whole pixels
    for (const BlurCase& blur : cases) {
        SCOPED_TRACE(blur.name);
        MakeGuarded(size, size, 0);
        // On a transparent bitmap, opaque black leaves the blurred coverage itself in the alpha
        // byte, which is what the loop below reads.
        mBitmap.eraseColor(SK_ColorTRANSPARENT);
        SkCanvas canvas(mBitmap);
        SkPaint paint;
        paint.setColor(SK_ColorBLACK);
        SkMaskFilter* filter = SkBlurMaskFilter::Create(blur.radius, blur.style);
        ASSERT_NE(filter, nullptr);
        // setMaskFilter returns the filter after the paint has taken a reference, so this unref
        // releases the one from Create.
        paint.setMaskFilter(filter)->unref();
        canvas.drawRect(SkRect::MakeLTRB(l, t, r, b), paint);

        std::vector<double> k = Gaussian(blur.radius);
        int extent = static_cast<int>(k.size() / 2);
        auto inside = [&](int x, int y) { return x >= l && x < r && y >= t && y < b ? 1.0 : 0.0; };
        int worst = 0;
        // The reference is a direct two-dimensional sum for each pixel, with the product of two
        // one-dimensional weights. It is slow but shares no shortcut with the code under test.
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                double v = 0;
                for (int dy = -extent; dy <= extent; dy++)
                    for (int dx = -extent; dx <= extent; dx++)
                        v += k[dx + extent] * k[dy + extent] * inside(x + dx, y + dy);
                double shape = inside(x, y);
                // The style combines the blur with the sharp shape: outer keeps what lies outside
                // it, inner what lies inside, and solid is full inside with the blur around it.
                // Normal falls to the default and stays as summed.
                switch (blur.style) {
                case SkBlurMaskFilter::kOuter_BlurStyle: v *= 1 - shape; break;
                case SkBlurMaskFilter::kInner_BlurStyle: v *= shape; break;
                case SkBlurMaskFilter::kSolid_BlurStyle: v = std::max(v, shape); break;
                default: break;
                }
                int expected = static_cast<int>(v * 255 + 0.5);
                int actual = static_cast<int>(Pixel(x, y) >> 24);
                worst = std::max(worst, std::abs(expected - actual));
            }
        // Two 8-bit passes with 16.16 weights: within two steps of the exact blur.
        EXPECT_LE(worst, 2);
        // The blur ends ceil(radius) pixels beyond the shape.
        EXPECT_EQ(Pixel(l - extent - 1, (t + b) / 2) >> 24, 0u);
        EXPECT_TRUE(GuardsIntact());
    }
}

TEST_F(CanvasTest, BlurRadiusFollowsTheMatrixUnlessIgnored) {
    MakeGuarded(80, 40, 0);
    mBitmap.eraseColor(SK_ColorTRANSPARENT);
    SkCanvas canvas(mBitmap);
    canvas.scale(2, 2);
    SkPaint paint;
    paint.setMaskFilter(SkBlurMaskFilter::Create(3, SkBlurMaskFilter::kNormal_BlurStyle))->unref();
    canvas.drawRect(SkRect::MakeLTRB(5, 5, 15, 15), paint);  // device 10..30, blur reaches 6
    // The shape starts at 10 and the blur reaches 6, so pixel 4 is the last one touched. Its
    // weight is about 0.2 percent, near the rounding limit of 8 bits, so the checks take 5 and 3
    // on either side of it.
    EXPECT_NE(Pixel(5, 20) >> 24, 0u);
    EXPECT_EQ(Pixel(3, 20) >> 24, 0u);
    paint.setMaskFilter(SkBlurMaskFilter::Create(3, SkBlurMaskFilter::kNormal_BlurStyle,
                                                 SkBlurMaskFilter::kIgnoreTransform_BlurFlag))
        ->unref();
    canvas.drawRect(SkRect::MakeLTRB(25, 5, 35, 15), paint);  // device 50..70, blur reaches 3
    // Here the radius stays 3 although the scale is 2: the blur from 50 ends at pixel 47. The
    // first rectangle's blur ended by 36, so it can't disturb these pixels.
    EXPECT_NE(Pixel(47, 20) >> 24, 0u);
    EXPECT_EQ(Pixel(46, 20) >> 24, 0u);
    // A radius of zero or NaN yields no filter at all, so callers must be ready for null.
    EXPECT_EQ(SkBlurMaskFilter::Create(0, SkBlurMaskFilter::kNormal_BlurStyle), nullptr);
    EXPECT_EQ(SkBlurMaskFilter::Create(NAN, SkBlurMaskFilter::kNormal_BlurStyle), nullptr);
}

// ---- colour matrix ----

TEST_F(CanvasTest, ColorMatrixFilterMatchesDoubleMath) {
    // Four rows, one per output channel, each with factors for R, G, B and A and then an offset in
    // steps of 0 to 255.
    const float matrix[20] = {
        0.3f, 0.59f, 0.11f, 0, 10,     // R from luminance, lifted
        0.2f, 0.5f,  0.3f,  0, -20,    // G, lowered (clamps at 0)
        -1,   0,     0,     0, 255,    // B: inverted red
        0,    0,     0,     0.5f, 0,   // A halved
    };
    SkColorMatrixFilter* filter = SkColorMatrixFilter::Create(matrix);
    ASSERT_NE(filter, nullptr);
    std::vector<SkPMColor> pixels;
    // Four alphas times eighteen colours. Alpha 0 is included because unpremultiplying must not
    // divide by it.
    for (unsigned a : {255u, 200u, 77u, 0u})
        for (unsigned c = 0; c < 256; c += 15)
            pixels.push_back(SkPreMultiplyARGB(a, c, 255 - c, (c * 7) & 0xFF));
    std::vector<SkPMColor> out(pixels.size());
    filter->filterSpan(pixels.data(), static_cast<int>(pixels.size()), out.data());
    for (size_t i = 0; i < pixels.size(); i++) {
        // The expectation starts from the pixel as stored, not from c. Premultiplying has already
        // rounded the colour, and at low alpha that loses more than the one step allowed below.
        SkColor s = SkUnPreMultiply(pixels[i]);
        double in[4] = {double(SkColorGetR(s)), double(SkColorGetG(s)), double(SkColorGetB(s)), double(SkColorGetA(s))};
        double res[4];
        for (int row = 0; row < 4; row++) {
            double v = matrix[row * 5 + 4];
            for (int k = 0; k < 4; k++)
                v += matrix[row * 5 + k] * in[k];
            // Clamping comes before premultiplying, on the plain colour. Afterwards the colour is
            // multiplied by the new alpha: an input alpha of 77 gives 38.5, rounded to 39.
            res[row] = std::min(255.0, std::max(0.0, v));
        }
        SkPMColor expected = SkPreMultiplyARGB(unsigned(res[3] + 0.5), unsigned(res[0] + 0.5), unsigned(res[1] + 0.5),
                                               unsigned(res[2] + 0.5));
        // Compares byte by byte, so the order of the channels in the word doesn't matter.
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_LE(std::abs(int((out[i] >> shift) & 0xFF) - int((expected >> shift) & 0xFF)), 1)
                << std::hex << pixels[i] << " -> " << out[i] << " expected " << expected;
    }
    filter->unref();
    EXPECT_EQ(SkColorMatrixFilter::Create(nullptr), nullptr);
}

TEST_F(CanvasTest, ColorFilterAppliesToBitmapDrawsWithAlpha) {
    // The compose of a node with UseColorMatrix: grey-scale, then alpha.
    MakeGuarded(8, 8, 0);
    mBitmap.eraseColor(SK_ColorBLACK);
    std::vector<uint32_t> source(16, SkPreMultiplyColor(0xFFFF0000));
    SkBitmap picture;
    picture.setConfig(SkBitmap::kARGB_8888_Config, 4, 4);
    picture.setPixels(source.data());
    // The three colour rows are equal, which makes R, G and B come out the same; the last row
    // passes alpha through.
    const float grey[20] = {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0, 0, 0, 0, 1, 0};
    SkPaint paint;
    paint.setAlpha(128);
    paint.setColorFilter(SkColorMatrixFilter::Create(grey))->unref();
    SkCanvas canvas(mBitmap);
    canvas.drawBitmap(picture, 2, 2, &paint);
    // Red 255 -> grey 77, at half alpha over black: about 38 in every channel.
    uint32_t p = Pixel(3, 3);
    EXPECT_NEAR(int(SkGetPackedR32(p)), 38, 1);
    EXPECT_EQ(SkGetPackedR32(p), SkGetPackedG32(p));
    EXPECT_EQ(SkGetPackedG32(p), SkGetPackedB32(p));
    // The picture begins at (2, 2), so (1, 1) must still show the background.
    EXPECT_EQ(Pixel(1, 1), SK_ColorBLACK);
}

// ---- bad input and clipping ----

TEST_F(CanvasTest, BadConfigurationsAreRefused) {
    SkBitmap bitmap;
    // A row size of 0 asks for the natural one. Ten pixels need 40 bytes, so 39 is too short, and
    // 42 is no multiple of 4. Sizes must stay below 2^31 bytes: 32768 * 16384 * 4 is exactly 2^31
    // and fails, while 16384 * 16384 * 4 = 2^30 passes.
    struct Case {
        int w, h, rowBytes;
        bool ok;
    } cases[] = {
        {100, 100, 0, true},  {0, 0, 0, true},      {-1, 10, 0, false},       {10, -1, 0, false},
        {10, 10, 39, false},  {10, 10, 42, false},  {10, 10, -4, false},      {65536, 65536, 0, false},
        {0x20000000, 1, 0, false}, {1, 0x7FFFFFFF, 0, false}, {32768, 16384, 0, false}, {16384, 16384, 0, true},
    };
    // One bitmap serves all rows on purpose of the last check: a refused call must leave it
    // without a configuration, not with the good one from an earlier row.
    for (const Case& c : cases) {
        EXPECT_EQ(bitmap.setConfig(SkBitmap::kARGB_8888_Config, c.w, c.h, c.rowBytes), c.ok)
            << c.w << "x" << c.h << " row " << c.rowBytes;
        if (!c.ok)
            EXPECT_EQ(bitmap.config(), SkBitmap::kNo_Config);
    }
    EXPECT_FALSE(bitmap.setConfig(SkBitmap::kNo_Config, 1, 1));
    EXPECT_FALSE(bitmap.allocPixels());
    // A canvas over a bitmap without pixels draws nothing and does not crash.
    bitmap.setConfig(SkBitmap::kARGB_8888_Config, 10, 10);
    // Configured but without memory, which differs from the default canvas below that has no
    // bitmap at all.
    SkCanvas canvas(bitmap);
    SkPaint paint;
    canvas.drawPaint(paint);
    canvas.drawRect(SkRect::MakeWH(5, 5), paint);
    SkCanvas empty;
    empty.drawPaint(paint);
    empty.drawText("x", 1, 0, 0, paint);
}

TEST_F(CanvasTest, DrawsNeverWriteOutsideTheBitmap) {
    MakeGuarded(50, 40, 7);
    SkCanvas canvas(mBitmap);
    SkPaint paint;
    paint.setAntiAlias(true);
    paint.setColor(0xFF336699);
    // Twice this value exceeds the float range, so the width of a rectangle from -huge to huge is
    // already infinite.
    const float huge = 3.0e38f, inf = INFINITY, nan = NAN;
    // Besides oversized and non-finite rectangles the table has one with its sides swapped, one a
    // pixel high and a million wide, and one that straddles the bottom right corner by a tenth of
    // a pixel.
    const SkRect rects[] = {
        SkRect::MakeLTRB(-100, -100, 200, 200), SkRect::MakeLTRB(-huge, -huge, huge, huge),
        SkRect::MakeLTRB(45, 35, 1e9f, 1e9f),   SkRect::MakeLTRB(60, 60, 10, 10),
        SkRect::MakeLTRB(nan, 0, 10, 10),       SkRect::MakeLTRB(-inf, -inf, inf, inf),
        SkRect::MakeLTRB(-5e5f, 3, 5e5f, 4),    SkRect::MakeLTRB(49.9f, 39.9f, 50.1f, 40.1f),
    };
    SkBitmap picture;
    picture.setConfig(SkBitmap::kARGB_8888_Config, 3, 3);
    ASSERT_TRUE(picture.allocPixels());
    picture.eraseColor(0x80FF0000);
    for (const SkRect& r : rects) {
        // Runs through the style values 0 to 2. The first uses stroke width 0 and the others 5, so
        // drawLine is tried as a hairline and as a wide stroke.
        for (int style = 0; style < 3; style++) {
            paint.setStyle(static_cast<SkPaint::Style>(style));
            paint.setStrokeWidth(style == 0 ? 0 : 5);
            canvas.drawRect(r, paint);
            canvas.drawRoundRect(r, 4, 4, paint);
            canvas.drawOval(r, paint);
            canvas.drawLine(r.fLeft, r.fTop, r.fRight, r.fBottom, paint);
        }
        canvas.drawBitmapRect(picture, nullptr, r, &paint);
        // The source reaches outside the 3 by 3 picture on every side but the bottom, so reads
        // need clipping as much as writes do.
        SkIRect src = {-5, -5, 100, 2};
        canvas.drawBitmapRect(picture, &src, r, nullptr);
        // Clips can only shrink, so without this save and restore the first small or empty
        // rectangle would hide all later draws and the test would prove nothing.
        canvas.save();
        canvas.rotate(33, 25, 20);
        canvas.clipRect(r, SkRegion::kIntersect_Op, true);
        canvas.drawPaint(paint);
        canvas.restore();
    }
    // A path reaching far beyond the rasterizer's range: clipped first, still drawn inside.
    SkPath far;
    // A wedge with its tip at the far left. Around x = 25, half way along, it spans y from 15 to
    // 25, so pixel (25, 20) lies well inside it. If the far points were distorted by clipping,
    // that pixel could be missed.
    far.moveTo(-1e7f, 20);
    far.lineTo(1e7f, 10);
    far.lineTo(1e7f, 30);
    far.close();
    paint.setStyle(SkPaint::kFill_Style);
    paint.setColor(SK_ColorBLACK);
    canvas.drawPath(far, paint);
    EXPECT_EQ(Pixel(25, 20), SK_ColorBLACK);
    // One look at the end is enough, because damage to a guard stays there.
    EXPECT_TRUE(GuardsIntact());
}

TEST_F(CanvasTest, ClipsIntersectAndRestore) {
    MakeGuarded(40, 40, 0);
    SkCanvas canvas(mBitmap);
    SkPaint paint;
    paint.setColor(SK_ColorRED);
    // save returns the depth before the call, the number to hand to restoreToCount; the bottom
    // level counts as 1.
    EXPECT_EQ(canvas.save(), 1);
    canvas.clipRect(SkRect::MakeLTRB(10, 10, 30, 30));
    canvas.clipRect(SkRect::MakeLTRB(20, 0, 40, 20));
    canvas.drawPaint(paint);
    // The two clips share (20, 10) to (30, 20). The first pixel is in that area; the next two are
    // in the first clip but outside the second.
    EXPECT_EQ(Pixel(25, 15), SkPreMultiplyColor(SK_ColorRED));
    EXPECT_EQ(Pixel(15, 15), SK_ColorWHITE);
    EXPECT_EQ(Pixel(25, 25), SK_ColorWHITE);
    // Disjoint clips leave nothing, and draws do nothing.
    EXPECT_FALSE(canvas.clipRect(SkRect::MakeLTRB(0, 0, 5, 5)));
    SkIRect bounds;
    EXPECT_FALSE(canvas.getClipDeviceBounds(&bounds));
    canvas.restore();
    // One restore undoes all three clips made since save, including the one that emptied the area.
    EXPECT_TRUE(canvas.getClipDeviceBounds(&bounds));
    EXPECT_EQ(bounds, SkIRect::MakeWH(40, 40));
    // Unbalanced restores stop at the bottom; restoreToCount unwinds several.
    canvas.restore();
    EXPECT_EQ(canvas.getSaveCount(), 1);
    canvas.save();
    canvas.translate(5, 5);
    // This level saves the matrix alone, so a clip made inside it belongs to the level below and
    // outlives its restore.
    canvas.save(SkCanvas::kMatrix_SaveFlag);
    canvas.clipRect(SkRect::MakeWH(10, 10));
    canvas.translate(100, 100);
    canvas.restore();  // matrix only: the clip stays
    // Only the translation by 100 is undone. The clip was made at offset 5, so it stays at 5 to 15
    // in device pixels.
    EXPECT_EQ(canvas.getTotalMatrix().getTranslateX(), 5);
    EXPECT_TRUE(canvas.getClipDeviceBounds(&bounds));
    EXPECT_EQ(bounds, SkIRect::MakeLTRB(5, 5, 15, 15));
    // This also leaves the full save made before the first translate, so both the identity matrix
    // and the whole-bitmap clip are back for the quickReject checks.
    canvas.restoreToCount(1);
    EXPECT_TRUE(canvas.getTotalMatrix().isIdentity());
    EXPECT_TRUE(canvas.quickReject(SkRect::MakeLTRB(50, 50, 60, 60)));
    EXPECT_FALSE(canvas.quickReject(SkRect::MakeLTRB(-5, -5, 1, 1)));
}

TEST_F(CanvasTest, RotatedClipRectIsCoverage) {
    MakeGuarded(60, 60, 0);
    SkCanvas canvas(mBitmap);
    canvas.rotate(45, 30, 30);
    canvas.clipRect(SkRect::MakeLTRB(20, 20, 40, 40), SkRegion::kIntersect_Op, true);
    // The clip was turned into device coverage when it was set, so resetting the matrix doesn't
    // move it.
    canvas.resetMatrix();
    SkPaint paint;
    paint.setColor(SK_ColorBLACK);
    canvas.drawPaint(paint);
    EXPECT_EQ(Pixel(30, 30), SK_ColorBLACK);           // centre of the diamond
    // The diamond holds the points whose distances from (30, 30) in x and y add up to less than
    // 14.14. The centre of (21, 21) gives 8.5 + 8.5 = 17, which is outside. The farthest corner of
    // (30, 17) gives 1 + 13 = 14, so that pixel is wholly inside.
    EXPECT_EQ(Pixel(21, 21), SK_ColorWHITE);           // a corner of the unrotated square
    EXPECT_EQ(Pixel(30, 17), SK_ColorBLACK);           // the diamond's top tip region
    // Only a small triangle at the pixel's lower left is covered, about 0.01 of its area or two to
    // three steps of 255. The checks ask merely for a value strictly between black and white.
    uint32_t edge = Pixel(30, 15);                     // tip at 30 - 14.14: partly covered
    EXPECT_GT(SkGetPackedR32(edge), 0u);
    EXPECT_LT(SkGetPackedR32(edge), 255u);
}

TEST_F(CanvasTest, SeparatorLineAndHairlineAtTheTop) {
    // The separator decoration: non-anti-aliased stroke, width = node height.
    MakeGuarded(20, 6, 0);
    SkCanvas canvas(mBitmap);
    SkPaint paint;
    paint.setStyle(SkPaint::kStroke_Style);
    paint.setColor(SK_ColorBLUE);
    // Width 2 centred on y = 1 covers y from 0 to 2, exactly rows 0 and 1, so row 2 must stay
    // white.
    paint.setStrokeWidth(2);
    canvas.drawLine(0, 1, 20, 1, paint);
    for (int x = 0; x < 20; x++) {
        EXPECT_EQ(Pixel(x, 0), SkPreMultiplyColor(SK_ColorBLUE)) << x;
        EXPECT_EQ(Pixel(x, 1), SkPreMultiplyColor(SK_ColorBLUE)) << x;
        EXPECT_EQ(Pixel(x, 2), SK_ColorWHITE) << x;
    }
    // Height 0: a hairline along y = 0 still shows.
    mBitmap.eraseColor(SK_ColorWHITE);
    paint.setStrokeWidth(0);
    // A one-pixel line centred on y = 0 lies half above the bitmap. It must land in row 0 and not
    // be lost off the top.
    canvas.drawLine(0, 0, 20, 0, paint);
    EXPECT_EQ(Pixel(10, 0), SkPreMultiplyColor(SK_ColorBLUE));
    EXPECT_EQ(Pixel(10, 1), SK_ColorWHITE);
    EXPECT_TRUE(GuardsIntact());
}

TEST_F(CanvasTest, MaskDrawsThroughClipAndMatrix) {
    // The hook text drawing uses: an A8 mask at a local position.
    MakeGuarded(30, 30, 0);
    SkCanvas canvas(mBitmap);
    std::vector<UINT8> coverage(6 * 4, 255);
    coverage[0] = 128;
    // Image, bounds, bytes per row and format. The bounds put 6 by 4 values at (2, 3), and
    // coverage[0] belongs to the top left one. The mask points into the vector and doesn't own it.
    SkMask mask = {coverage.data(), SkIRect::MakeXYWH(2, 3, 6, 4), 6, SkMask::kA8_Format};
    SkPaint paint;
    paint.setColor(SK_ColorBLACK);
    canvas.translate(10, 10);
    canvas.clipRect(SkRect::MakeLTRB(0, 0, 6, 20));  // device x 10..16
    canvas.drawMask(mask, paint);
    // After the translation the mask covers x 12 to 18 and y 13 to 17, and the clip cuts it at x =
    // 16. The half-covered value lands on (12, 13): 255 * (1 - 128 / 255) = 127, or 0x7F.
    EXPECT_EQ(Pixel(13, 14), SK_ColorBLACK);
    EXPECT_EQ(Pixel(12, 13), 0xFF7F7F7Fu);  // half coverage over white
    EXPECT_EQ(Pixel(16, 14), SK_ColorWHITE);  // clipped
    // Under a scale the mask is resampled: twice as large.
    mBitmap.eraseColor(SK_ColorWHITE);
    canvas.resetMatrix();
    canvas.restoreToCount(1);
    // The clip above was made without a save, so restoreToCount(1) can't remove it. A new canvas
    // on the same bitmap starts with the whole area.
    SkCanvas fresh(mBitmap);
    fresh.scale(2, 2);
    fresh.drawMask(mask, paint);
    // Scaled by 2, the mask's bounds become (4, 6) to (16, 14), so the first two pixels are inside
    // and (17, 15) is just outside.
    EXPECT_EQ(Pixel(10, 10), SK_ColorBLACK);
    EXPECT_EQ(Pixel(14, 12), SK_ColorBLACK);
    EXPECT_EQ(Pixel(17, 15), SK_ColorWHITE);
    EXPECT_TRUE(GuardsIntact());
}

// ---- matrix, rect, math ----

TEST_F(CanvasTest, MatrixRotateMapAndInvert) {
    SkMatrix m;
    m.setRotate(90, 10, 10);
    SkPoint p;
    // The point 10 to the right of the pivot moves to 10 below it: with y downward, positive
    // angles turn clockwise on screen.
    m.mapXY(20, 10, &p);
    EXPECT_EQ(p.fX, 10);  // exact at multiples of 90 degrees
    EXPECT_EQ(p.fY, 20);
    SkRect r;
    m.setRotate(45, 0, 0);
    // The result is the box around the turned square, whose corners are (0, 0), (7.07, 7.07), (0,
    // 14.14) and (-7.07, 7.07).
    m.mapRect(&r, SkRect::MakeLTRB(0, 0, 10, 10));
    EXPECT_NEAR(r.fLeft, -7.0711f, 1e-4f);
    EXPECT_NEAR(r.fRight, 7.0711f, 1e-4f);
    EXPECT_NEAR(r.fBottom, 14.1421f, 1e-4f);
    SkMatrix inverse, product;
    // Post applies after the rotation and pre before it, so the matrix has scale, rotation and
    // translation all at once and the inverse must undo each.
    m.postTranslate(3, 4);
    m.preScale(2, 0.5f);
    ASSERT_TRUE(m.invert(&inverse));
    product.setConcat(m, inverse);
    EXPECT_TRUE(std::fabs(product.getScaleX() - 1) < 1e-6f && std::fabs(product.getSkewX()) < 1e-6f &&
                std::fabs(product.getTranslateX()) < 1e-5f);
    SkMatrix singular;
    // A zero scale flattens the plane, so no inverse exists and invert must say so.
    singular.setScale(0, 1);
    EXPECT_FALSE(singular.invert(&inverse));
    SkPoint points[2] = {{1, 2}, {3, 4}};
    SkMatrix translate = SkMatrix::MakeTranslate(10, 20);
    // Maps the points in place: (3, 4) becomes (13, 24).
    translate.mapPoints(points, 2);
    EXPECT_EQ(points[1].fX, 13);
    EXPECT_EQ(points[1].fY, 24);
}

TEST_F(CanvasTest, RectJoinIntersectAndIntersects) {
    SkRect a = SkRect::MakeLTRB(0, 0, 10, 10);
    a.join(SkRect::MakeLTRB(5, -5, 20, 5));
    EXPECT_EQ(a, SkRect::MakeLTRB(0, -5, 20, 10));
    a.join(SkRect::MakeEmpty());  // empty joins nothing
    EXPECT_EQ(a, SkRect::MakeLTRB(0, -5, 20, 10));
    SkRect b = SkRect::MakeLTRB(15, 5, 30, 30);
    EXPECT_TRUE(SkRect::Intersects(a, b));
    // intersect changes the rectangle it is called on and leaves it alone when it returns false,
    // as the touching case below shows.
    EXPECT_TRUE(b.intersect(a));
    EXPECT_EQ(b, SkRect::MakeLTRB(15, 5, 20, 10));
    SkRect touching = SkRect::MakeLTRB(20, 0, 30, 10);
    EXPECT_FALSE(SkRect::Intersects(a, touching));  // shared edge only
    EXPECT_FALSE(touching.intersect(SkRect::MakeLTRB(0, 0, 20, 10)));
    EXPECT_EQ(touching, SkRect::MakeLTRB(20, 0, 30, 10));  // unchanged
    // The right edge would be 4000000000, past the largest int, so it is held at that limit
    // instead of wrapping to a negative number.
    SkIRect big = SkIRect::MakeXYWH(2000000000, 0, 2000000000, 1);
    EXPECT_EQ(big.fRight, 2147483647);
    SkIRect rounded;
    // Going to integers, NaN becomes 0 and values out of range stop at the nearest int limit. An
    // ordinary edge is rounded outward, 1.5 to 2.
    SkRect::MakeLTRB(NAN, -3e38f, 3e38f, 1.5f).roundOut(&rounded);
    EXPECT_EQ(rounded.fLeft, 0);
    EXPECT_EQ(rounded.fTop, -2147483647 - 1);
    EXPECT_EQ(rounded.fRight, 2147483647);
    EXPECT_EQ(rounded.fBottom, 2);
}

TEST_F(CanvasTest, MathFunctionsMatchLibm) {
    double worstSin = 0, worstExp = 0;
    for (double x = -50; x <= 50; x += 0.0137) {
        float f = static_cast<float>(x);
        // libm gets the rounded float and not x. Near 50 that rounding can shift the value by
        // almost 2e-6, ten times the limit checked below.
        worstSin = std::max(worstSin, std::fabs(GfxSin(f) - std::sin(double(f))));
        worstSin = std::max(worstSin, std::fabs(GfxCos(f) - std::cos(double(f))));
    }
    // The range keeps results in normal floats: exp(-87) is about 1.6e-38 and exp(88) about
    // 1.7e38. The error is relative, since the results span some 76 powers of ten.
    for (double x = -87; x <= 88; x += 0.0173) {  // normal floats: denormals keep fewer bits
        float f = static_cast<float>(x);
        double expected = std::exp(double(f));
        worstExp = std::max(worstExp, std::fabs(GfxExp(f) - expected) / expected);
    }
    EXPECT_LT(worstSin, 2e-7);
    EXPECT_LT(worstExp, 2e-7);
    float s, c;
    // From two full turns back to two forward. At each quarter turn one of sine and cosine is 1 or
    // -1 and the other 0, so their sizes add up to 1.
    for (int degrees = -720; degrees <= 720; degrees += 90) {
        GfxSinCosDegrees(static_cast<float>(degrees), &s, &c);
        EXPECT_EQ(std::fabs(s) + std::fabs(c), 1.0f) << degrees;
    }
    GfxSinCosDegrees(30, &s, &c);
    EXPECT_NEAR(s, 0.5f, 1e-7f);
    // Beyond the float range the result goes to 0 at the small end and to infinity at the large
    // end.
    EXPECT_EQ(GfxExp(-200), 0.0f);
    EXPECT_TRUE(std::isinf(GfxExp(100)));
    // Floor goes down for negative numbers too, where cutting off the fraction would give -2.
    EXPECT_EQ(GfxFloor(-2.5f), -3.0f);
    EXPECT_EQ(GfxCeil(2.1f), 3.0f);
    EXPECT_EQ(GfxRoundToInt(NAN), 0);
    EXPECT_EQ(GfxSqrt(2.25f), 1.5f);
}

// ---- pool exhaustion ----

TEST_F(CanvasTest, ExhaustedPoolLeaksNothingAndNeverCrashes) {
    size_t baseline = mFirmware.OutstandingAllocations();
    // Each round lets a few more allocations succeed before they start to fail, so the failure
    // moves step by step through the drawing below.
    for (long budget = 0; budget < 40; budget++) {
        mFirmware.FailAllocationsAfter(budget);
        {
            SkBitmap bitmap;
            // If even the pixels can't be had, drawing is skipped and only the leak check remains.
            if (bitmap.setConfig(SkBitmap::kARGB_8888_Config, 64, 48) && bitmap.allocPixels()) {
                bitmap.eraseColor(SK_ColorWHITE);
                SkCanvas canvas(bitmap);
                SkPaint paint;
                paint.setAntiAlias(true);
                SkMaskFilter* blur = SkBlurMaskFilter::Create(4, SkBlurMaskFilter::kOuter_BlurStyle);
                // Create may return null here. The paint accepts that, and SkSafeUnref tolerates
                // null, where the chained ->unref() of the other tests would call through a null
                // pointer.
                paint.setMaskFilter(blur);
                SkSafeUnref(blur);
                // Nested saves make the save stack ask for memory as well; restoreToCount at the
                // end must unwind however many succeeded.
                for (int i = 0; i < 3; i++)
                    canvas.save();
                SkPath circle;
                circle.addCircle(30, 20, 15);
                canvas.clipPath(circle, SkRegion::kIntersect_Op, true);
                canvas.drawRoundRect(SkRect::MakeLTRB(5, 5, 50, 40), 6, 6, paint);
                paint.setStyle(SkPaint::kStroke_Style);
                paint.setStrokeWidth(3);
                canvas.drawLine(0, 0, 60, 40, paint);
                SkPoint stops[2] = {{0, 0}, {64, 0}};
                SkColor colors[2] = {SK_ColorRED, SK_ColorBLUE};
                SkShader* shader = SkGradientShader::CreateLinear(stops, colors, nullptr, 2, SkShader::kClamp_TileMode);
                paint.setShader(shader);
                SkSafeUnref(shader);
                canvas.drawPaint(paint);
                canvas.restoreToCount(1);
            }
        }
        // Ends the failures before counting. The braces above matter: bitmap, canvas and paint
        // must be destroyed first, or their memory would count as leaked.
        mFirmware.FailAllocationsAfter(-1);
        EXPECT_EQ(mFirmware.OutstandingAllocations(), baseline) << "budget " << budget;
    }
}

}  // namespace

namespace {

class CanvasDrawTest : public ::testing::Test {
protected:
    host::HostFirmware mFirmware;
};

TEST_F(CanvasDrawTest, AlphaBitmapsPointsAndMatrixBitmaps) {
    std::vector<uint32_t> pixels(20 * 20, SK_ColorWHITE);
    SkBitmap target;
    target.setConfig(SkBitmap::kARGB_8888_Config, 20, 20);
    target.setPixels(pixels.data());
    SkCanvas canvas(target);
    // An 8-bit alpha bitmap is coverage in the paint's colour, scaled like any picture.
    std::vector<UINT8> alpha(4 * 4, 255);
    SkBitmap mask;
    mask.setConfig(SkBitmap::kA8_Config, 4, 4);
    mask.setPixels(alpha.data());
    SkPaint red;
    red.setColor(SK_ColorRED);
    // A null source means the whole bitmap. The 4 by 4 mask doubles to 8 by 8, so column 3 is red
    // and column 9 untouched. The index into pixels is y * 20 + x.
    canvas.drawBitmapRect(mask, nullptr, SkRect::MakeLTRB(0, 0, 8, 8), &red);
    EXPECT_EQ(pixels[3 * 20 + 3], SkPreMultiplyColor(SK_ColorRED));
    EXPECT_EQ(pixels[3 * 20 + 9], SK_ColorWHITE);
    // Points: square dots of the stroke width centred on each point; hairline dots are a pixel.
    SkPaint blue;
    blue.setColor(SK_ColorBLUE);
    blue.setStrokeWidth(4);
    SkPoint points[2] = {{14, 4}, {17.5f, 17.5f}};
    canvas.drawPoints(SkCanvas::kPoints_PointMode, 1, points, blue);
    // Width 4 around (14, 4) covers x 12 to 16 and y 2 to 6. The checks take its first pixel (12,
    // 2), its last (15, 5), and (16, 6), just past the corner.
    EXPECT_EQ(pixels[2 * 20 + 12], SkPreMultiplyColor(SK_ColorBLUE));
    EXPECT_EQ(pixels[5 * 20 + 15], SkPreMultiplyColor(SK_ColorBLUE));
    EXPECT_EQ(pixels[6 * 20 + 16], SK_ColorWHITE);
    blue.setStrokeWidth(0);
    // Passing points + 1 with a count of 1 draws the second point, at the centre of pixel (17,
    // 17).
    canvas.drawPoints(SkCanvas::kPoints_PointMode, 1, points + 1, blue);
    EXPECT_EQ(pixels[17 * 20 + 17], SkPreMultiplyColor(SK_ColorBLUE));
    EXPECT_EQ(pixels[17 * 20 + 18], SK_ColorWHITE);
    // A bitmap through its own matrix: rotated a quarter turn about its corner.
    std::vector<uint32_t> source = {SK_ColorBLACK, SK_ColorGREEN};  // 2 x 1
    SkBitmap picture;
    picture.setConfig(SkBitmap::kARGB_8888_Config, 2, 1);
    picture.setPixels(source.data());
    SkMatrix quarter;
    quarter.setRotate(90);
    // The turn sends the two pixels down the left side of the origin, and the translation then
    // moves them to column 9, rows 10 and 11. Translating first would swing the offset round as
    // well.
    quarter.postTranslate(10, 10);
    canvas.drawBitmapMatrix(picture, quarter);
    EXPECT_EQ(pixels[10 * 20 + 9], SK_ColorBLACK);
    EXPECT_EQ(pixels[11 * 20 + 9], SkPreMultiplyColor(SK_ColorGREEN));
    EXPECT_EQ(pixels[12 * 20 + 9], SK_ColorWHITE);
}

}  // namespace

namespace {

// Shapes the canvas fuzzer found to crash FreeType's stroker or the blur, as geometry.
TEST_F(CanvasDrawTest, DegenerateStrokesAndBlursAreSafe) {
    std::vector<uint32_t> pixels(32 * 32, SK_ColorWHITE);
    SkBitmap target;
    target.setConfig(SkBitmap::kARGB_8888_Config, 32, 32);
    target.setPixels(pixels.data());
    SkCanvas canvas(target);
    SkPaint paint;
    paint.setStyle(SkPaint::kStroke_Style);
    // There are no checks inside the loops: these draws pass by returning. Each cap is tried
    // because a piece of no length gives it no direction to follow.
    for (SkPaint::Cap cap : {SkPaint::kButt_Cap, SkPaint::kRound_Cap, SkPaint::kSquare_Cap}) {
        paint.setStrokeCap(cap);
        for (float width : {0.0f, 3.0f}) {
            paint.setStrokeWidth(width);
            canvas.drawRect(SkRect::MakeLTRB(5, 5, 5, 5), paint);  // a closed subpath that never moves
            SkPath tiny;
            // After the first tiny step all control points coincide, so the curves have no
            // tangent.
            tiny.moveTo(10.01f, 10);
            tiny.cubicTo(10, 10, 10, 10, 10, 10);  // 1/64 pixel long
            tiny.quadTo(10, 10, 10, 10);
            tiny.close();
            canvas.drawPath(tiny, paint);
            // The NaN sits in the middle, so both segments of the line touch it.
            SkPoint bad[3] = {{5, 5}, {NAN, 3}, {20, 20}};
            canvas.drawPoints(SkCanvas::kPolygon_PointMode, 3, bad, paint);
        }
    }
    // A zero-length open line with round caps is a dot, as with other renderers.
    paint.setStrokeCap(SkPaint::kRound_Cap);
    paint.setStrokeWidth(6);
    canvas.drawLine(20, 20, 20, 20, paint);
    // The dot has radius 3 and ends at x = 23, so column 24 must stay white.
    EXPECT_EQ(pixels[20 * 32 + 20], SK_ColorBLACK);
    EXPECT_EQ(pixels[20 * 32 + 24], SK_ColorWHITE);
    // A blur under a matrix that collapses or is not finite draws nothing and stays defined.
    SkPaint blurred;
    blurred.setMaskFilter(SkBlurMaskFilter::Create(4, SkBlurMaskFilter::kNormal_BlurStyle))->unref();
    // A scale of 0 flattens everything, and 1e-30 does nearly the same: its square is too small
    // for a float and becomes 0. The save and restore keep one bad matrix from reaching the next
    // round.
    for (float s : {0.0f, 1e-30f, NAN, INFINITY}) {
        canvas.save();
        canvas.scale(s, s);
        canvas.drawRect(SkRect::MakeLTRB(1, 1, 20, 20), blurred);
        canvas.restore();
    }
    // A style number outside the enumeration is read as normal.
    SkMaskFilter* odd = SkBlurMaskFilter::Create(2, static_cast<SkBlurMaskFilter::BlurStyle>(250));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(static_cast<SkBlurMaskFilter*>(odd)->getStyle(), SkBlurMaskFilter::kNormal_BlurStyle);
    odd->unref();
}

}  // namespace
