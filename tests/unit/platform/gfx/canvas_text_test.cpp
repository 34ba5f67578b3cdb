// drawText: glyphs drawn through the canvas compared with FreeType's own rendering composited
// by hand, under translation and scale, clip, colour, shader, alignment and blur.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/glyph_cache.h"
#include "platform/gfx/mask_filter.h"
#include "platform/gfx/typeface.h"
#include "platform/host/host_firmware.h"

namespace {

// Draws text through SkCanvas onto a white 160 by 60 bitmap and checks the pixels it leaves. For
// black text, OracleCoverage renders the same run with FreeType alone and ExpectBlackText compares
// the two pixel by pixel. The rotation, clip and blur tests count inked pixels in chosen areas
// instead, and the encoding tests compare two canvases with each other. The fixture builds a new
// bitmap, paint and typeface for each test, then releases them and checks that no firmware
// allocation is left.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that cannot be opened gives an empty vector, not an error.
std::vector<UINT8> ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<UINT8>(std::istreambuf_iterator<char>(file), {});
}

// FreeType renders the run itself: hinted glyphs at integer pen positions from the rounded
// origin, the coverage summed per pixel (as the kit does for overlapping glyphs' coverage).
std::vector<int> OracleCoverage(const std::vector<UINT8>& font, const std::string& text, int size, SkScalar x,
                                SkScalar y, int width, int height) {
    // Held as int, not as a byte, so that overlapping glyphs can add up past 255 before the clamp
    // at the end.
    std::vector<int> coverage(static_cast<size_t>(width) * height, 0);
    FT_Library library;
    FT_Face face;
    // EXPECT, not ASSERT, because a failed ASSERT returns without a value and this function has
    // one to return.
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    // FreeType reads the font from the caller's bytes without copying them, so the vector must
    // outlive the face.
    EXPECT_EQ(FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
    // Sizes are in 1/64 point, and at 72 dpi a point is one pixel, so the run comes out at exactly
    // the given pixel size.
    EXPECT_EQ(FT_Set_Char_Size(face, size * 64, size * 64, 72, 72), 0);
    // The pen is 16.16 fixed point, while the baseline is rounded to a whole pixel once: y = 25.6
    // gives 26 and 20.4 gives 20.
    long pen = std::lround(x * 65536.0f);
    int baseline = static_cast<int>(std::floor(y + 0.5f));
    for (char c : text) {
        // The char is passed on as the character code, so the text has to be ASCII; a UTF-8
        // sequence would be looked up byte by byte.
        EXPECT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL), 0);
        EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        FT_GlyphSlot slot = face->glyph;
        // Adding one half before the shift rounds to the nearest pixel, for negative positions
        // too: 10.4 becomes 10 and -2.6 becomes -3. The bearing is added afterwards, as it is
        // already in whole pixels.
        int left = static_cast<int>((pen + 32768) >> 16) + slot->bitmap_left;
        int top = baseline - slot->bitmap_top;
        for (unsigned row = 0; row < slot->bitmap.rows; row++)
            for (unsigned column = 0; column < slot->bitmap.width; column++) {
                int px = left + static_cast<int>(column), py = top + static_cast<int>(row);
                // Glyphs may hang over any edge of the canvas; their outside pixels are dropped
                // here, one by one.
                if (px >= 0 && py >= 0 && px < width && py < height)
                    coverage[static_cast<size_t>(py) * width + px] +=
                        slot->bitmap.buffer[row * slot->bitmap.pitch + column];
            }
        // The advance is in 26.6 units, so 1024 takes it to 16.16: 64 * 1024 = 65536, one pixel.
        // No kerning is added, so pairs such as "AV" are expected at their plain advances.
        pen += slot->advance.x * 1024;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    for (int& value : coverage)
        value = value > 255 ? 255 : value;
    return coverage;
}

class CanvasTextTest : public ::testing::Test {
protected:
    // The 20-pixel size set here is the one the rotation, clip, encoding and blur tests rely on
    // without setting it; the blur test repeats it as a literal for the oracle.
    void SetUp() override {
        mFont = ReadFile(kDejaVuSans);
        ASSERT_EQ(SkTypeface::CreateFromData(mFont.data(), mFont.size(), 0, &mTypeface), EFI_SUCCESS);
        ASSERT_TRUE(mBitmap.setConfig(SkBitmap::kARGB_8888_Config, kWidth, kHeight));
        ASSERT_TRUE(mBitmap.allocPixels());
        mBitmap.eraseColor(SK_ColorWHITE);
        mPaint.setTypeface(mTypeface);
        mPaint.setTextSize(20);
        mPaint.setAntiAlias(true);
    }
    // The allocation count has to come last, since whatever the bitmap, paint or typeface still
    // held would be counted as outstanding. The tests' own canvases and bitmaps are locals and are
    // gone by now.
    void TearDown() override {
        mBitmap.reset();
        mPaint.reset();  // drops the shader and filter before the pool goes
        SkSafeUnref(mTypeface);
        ResetFontHost();
        EXPECT_EQ(mFirmware.OutstandingAllocations(), 0u);
    }
    // Black text on white: 255 - coverage in every channel.
    void ExpectBlackText(const std::vector<int>& coverage, int tolerance = 1) {
        // Stops after five mismatches, so that a shifted run does not report thousands of pixels.
        int mismatches = 0;
        for (int y = 0; y < kHeight && mismatches < 5; y++)
            for (int x = 0; x < kWidth && mismatches < 5; x++) {
                int expected = 255 - coverage[static_cast<size_t>(y) * kWidth + x];
                // Reading green is enough for grey pixels. The tolerance allows for rounding in
                // the blend: coverage 200 expects 55 and accepts 54 to 56.
                int actual = static_cast<int>(SkGetPackedG32(*mBitmap.getAddr32(x, y)));
                if (std::abs(expected - actual) > tolerance) {
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << actual << " instead of " << expected;
                    mismatches++;
                }
            }
    }
    // The area is half open, right and bottom excluded, and is not clipped here, so it must lie
    // within the bitmap.
    int CountInked(const SkIRect& area) const {
        int count = 0;
        for (int y = area.fTop; y < area.fBottom; y++)
            for (int x = area.fLeft; x < area.fRight; x++)
                count += *mBitmap.getAddr32(x, y) != 0xFFFFFFFF;
        return count;
    }

    static constexpr int kWidth = 160;
    static constexpr int kHeight = 60;
    // Declared first so that it is destroyed last, after the bitmap and paint that were used with
    // it.
    host::HostFirmware mFirmware;
    std::vector<UINT8> mFont;
    SkTypeface* mTypeface = nullptr;
    SkBitmap mBitmap;
    SkPaint mPaint;
};

}  // namespace

TEST_F(CanvasTextTest, GlyphsLandWhereFreeTypePutsThem) {
    struct Case {
        std::string text;
        int size;
        SkScalar x, y;
    };
    // In the last case the baseline, 70, is below the final row, 59, so only the upper parts of
    // the glyphs can show.
    const Case cases[] = {
        {"Hello", 20, 5, 30},
        {"gjpqy", 24, 10.4f, 25.6f},  // fractional origin rounds to the pixel grid
        {"AV.Wa", 13, -3, 12},        // starts off the left edge
        {"Neg", 16, -2.6f, 20.4f},    // negative fractional origin
        {"Clip!", 40, 120, 70},       // runs off the right and bottom edges
    };
    for (const Case& c : cases) {
        mBitmap.eraseColor(SK_ColorWHITE);
        SkCanvas canvas(mBitmap);
        mPaint.setTextSize(static_cast<SkScalar>(c.size));
        canvas.drawText(c.text.data(), c.text.size(), c.x, c.y, mPaint);
        SCOPED_TRACE(c.text);
        ExpectBlackText(OracleCoverage(mFont, c.text, c.size, c.x, c.y, kWidth, kHeight));
    }
}

TEST_F(CanvasTextTest, TranslateAndScaleMoveAndSizeTheText) {
    SkCanvas canvas(mBitmap);
    canvas.translate(8, 4);
    // Scaling after translating leaves the offset unscaled; the other order would put the text at
    // 2 * (8 + 3) = 22 across. The match with hinted 20-pixel glyphs also shows that text is
    // rendered at its final size, not enlarged from 10 pixels.
    canvas.scale(2, 2);
    mPaint.setTextSize(10);
    canvas.drawText("Sizes", 5, 3, 12, mPaint);
    // The same as 20-pixel text at (8 + 2*3, 4 + 2*12).
    ExpectBlackText(OracleCoverage(mFont, "Sizes", 20, 14, 28, kWidth, kHeight));
}

TEST_F(CanvasTextTest, RotatedTextDrawsAlongTheRotation) {
    SkCanvas canvas(mBitmap);
    // The pivot is the text's own origin, so the origin stays at (80, 10) and the baseline runs
    // down the column x = 80.
    canvas.rotate(90, 80, 10);
    canvas.drawText("IIIIII", 6, 80, 10, mPaint);
    // Turned a quarter clockwise about its origin, the run goes down the canvas.
    EXPECT_GT(CountInked(SkIRect::MakeLTRB(60, 10, 100, 60)), 40);
    // Glyph tops now point right, and a capital is shorter than the 20-pixel text size, so nothing
    // may reach x = 100.
    EXPECT_EQ(CountInked(SkIRect::MakeLTRB(100, 0, 160, 60)), 0);
}

TEST_F(CanvasTextTest, ClipBoundsEveryPixel) {
    SkCanvas canvas(mBitmap);
    canvas.clipRect(SkRect::MakeLTRB(0, 0, 40, 60));
    canvas.drawText("WWWWWWWW", 8, 2, 40, mPaint);
    EXPECT_GT(CountInked(SkIRect::MakeLTRB(0, 0, 40, 60)), 50);
    EXPECT_EQ(CountInked(SkIRect::MakeLTRB(40, 0, kWidth, kHeight)), 0);

    // Far off the canvas, huge, or not a number: nothing drawn, nothing written outside.
    mBitmap.eraseColor(SK_ColorWHITE);
    // A new canvas, because the first still has its clip, which could hide ink that these
    // positions should not produce.
    SkCanvas open(mBitmap);
    // NaN and infinity have no integer value and 1e9 does not fit a 32-bit 16.16 pen, so these
    // must be rejected before conversion. The last two are ordinary numbers that miss the canvas:
    // 170 starts past its width of 160, and three letters from -300 end well before 0.
    const SkScalar places[][2] = {{-1e9f, 20}, {20, 1e9f}, {NAN, 20}, {20, -INFINITY}, {170, 20}, {-300, 20}};
    for (const auto& place : places)
        open.drawText("Far", 3, place[0], place[1], mPaint);
    EXPECT_EQ(CountInked(mBitmap.bounds()), 0);
}

TEST_F(CanvasTextTest, ColourAlphaAndShaderPaintTheCoverage) {
    SkCanvas canvas(mBitmap);
    mPaint.setColor(SkColorSetARGB(0xFF, 0xFF, 0, 0));
    mPaint.setTextSize(40);
    canvas.drawText("I", 1, 10, 45, mPaint);
    // Inside the stem: pure red.
    std::vector<int> coverage = OracleCoverage(mFont, "I", 40, 10, 45, kWidth, kHeight);
    int stemX = -1, stemY = 30;
    // Looks for a fully covered pixel in row 30, partway up a 40-pixel "I" standing on baseline
    // 45. Only there is the result the paint's colour with no white mixed in.
    for (int x = 0; x < kWidth && stemX < 0; x++)
        if (coverage[static_cast<size_t>(stemY) * kWidth + x] == 255)
            stemX = x;
    // Must stop the test, as -1 would address a pixel outside the row.
    ASSERT_GE(stemX, 0);
    EXPECT_EQ(*mBitmap.getAddr32(stemX, stemY), 0xFFFF0000);

    // Drawn over the red stem, not over white: alpha 128 leaves 255 - 128 = 127 (0x7F) of the red
    // and adds 128 (0x80) of blue.
    mPaint.setColor(SkColorSetARGB(0x80, 0, 0, 0xFF));
    canvas.drawText("I", 1, 10, 45, mPaint);
    SkPMColor blended = *mBitmap.getAddr32(stemX, stemY);
    EXPECT_NEAR(static_cast<int>(SkGetPackedR32(blended)), 0x7F, 1);
    EXPECT_NEAR(static_cast<int>(SkGetPackedB32(blended)), 0x80, 1);

    // A horizontal gradient from green to blue across the text.
    mBitmap.eraseColor(SK_ColorWHITE);
    SkPoint points[2] = {{0, 0}, {static_cast<SkScalar>(kWidth), 0}};
    SkColor colors[2] = {SK_ColorGREEN, SK_ColorBLUE};
    SkShader* shader = SkGradientShader::CreateLinear(points, colors, nullptr, 2, SkShader::kClamp_TileMode);
    ASSERT_NE(shader, nullptr);
    // Opaque again, because the paint's alpha also scales the shader's colours and the last draw
    // left it at half.
    mPaint.setColor(SK_ColorBLACK);
    // setShader takes its own reference and returns the shader, so this unref gives up the
    // creator's and leaves the paint as owner.
    mPaint.setShader(shader)->unref();
    canvas.drawText("IIIIIIIIIIIIIIII", 16, 0, 45, mPaint);
    SkPMColor left = 0, right = 0;
    for (int x = 0; x < kWidth; x++) {
        SkPMColor pixel = *mBitmap.getAddr32(x, stemY);
        if (pixel == 0xFFFFFFFF || SkGetPackedA32(pixel) != 255)
            continue;
        // Zero can mean "not found yet" because pixels reaching this point have alpha 255. Edge
        // pixels mixed with white are fine too: white lifts green and blue alike, so the larger
        // one stays larger.
        if (left == 0)
            left = pixel;
        right = pixel;
    }
    EXPECT_GT(SkGetPackedG32(left), SkGetPackedB32(left));
    EXPECT_GT(SkGetPackedB32(right), SkGetPackedG32(right));
}

TEST_F(CanvasTextTest, AlignmentAndEncodingsPlaceTheSameRun) {
    const char16_t wide[] = u"Центр";
    const char narrow[] = "\xD0\xA6\xD0\xB5\xD0\xBD\xD1\x82\xD1\x80";  // the same in UTF-8
    SkBitmap left;
    ASSERT_TRUE(left.setConfig(SkBitmap::kARGB_8888_Config, kWidth, kHeight));
    ASSERT_TRUE(left.allocPixels());
    left.eraseColor(SK_ColorWHITE);
    SkCanvas leftCanvas(left);
    mPaint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
    // Lengths are in bytes: six 2-byte units less the terminator leave 10.
    SkScalar width = mPaint.measureText(wide, sizeof(wide) - 2);
    ASSERT_GT(width, 20);
    leftCanvas.drawText(wide, sizeof(wide) - 2, 80 - std::floor(width / 2), 30, mPaint);

    SkCanvas canvas(mBitmap);
    mPaint.setTextEncoding(SkPaint::kUTF8_TextEncoding);
    mPaint.setTextAlign(SkPaint::kCenter_Align);
    // Centring takes half the width off again, so both runs start at the same whole pixel: a width
    // of 51 gives 80 - 25 = 55, reached here from 80.5.
    canvas.drawText(narrow, sizeof(narrow) - 1, 80 - std::floor(width / 2) + width / 2, 30, mPaint);
    int differences = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            differences += *left.getAddr32(x, y) != *mBitmap.getAddr32(x, y);
    EXPECT_EQ(differences, 0);
}

TEST_F(CanvasTextTest, OneUtf16UnitWithByteLengthOneDrawsTheWholeCharacter) {
    // The toolkit's label draws unit by unit with a byte length of 1.
    const char16_t text[] = u"Жx";
    mPaint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
    // A length of 1 is half a UTF-16 unit, yet must count as the whole unit.
    EXPECT_EQ(mPaint.measureText(text, 1), mPaint.measureText(text, 2));
    EXPECT_GT(mPaint.measureText(text, 1), 5);
    SkBitmap whole;
    ASSERT_TRUE(whole.setConfig(SkBitmap::kARGB_8888_Config, kWidth, kHeight));
    ASSERT_TRUE(whole.allocPixels());
    whole.eraseColor(SK_ColorWHITE);
    SkCanvas wholeCanvas(whole);
    wholeCanvas.drawText(text, 2, 10, 40, mPaint);
    SkCanvas canvas(mBitmap);
    canvas.drawText(text, 1, 10, 40, mPaint);
    int differences = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            differences += *whole.getAddr32(x, y) != *mBitmap.getAddr32(x, y);
    EXPECT_EQ(differences, 0);
    // Two blank bitmaps would also show no differences, so ink is required.
    EXPECT_GT(CountInked(mBitmap.bounds()), 20);
}

TEST_F(CanvasTextTest, BlurSpreadsTheRunsCoverage) {
    SkCanvas canvas(mBitmap);
    mPaint.setMaskFilter(SkBlurMaskFilter::Create(4, SkBlurMaskFilter::kNormal_BlurStyle))->unref();
    canvas.drawText("..", 2, 40, 30, mPaint);
    std::vector<int> sharp = OracleCoverage(mFont, "..", 20, 40, 30, kWidth, kHeight);
    int haloPixels = 0, inked = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            bool ink = *mBitmap.getAddr32(x, y) != 0xFFFFFFFF;
            inked += ink;
            // Halo means ink where the sharp run has no coverage; unblurred text would leave next
            // to none.
            haloPixels += ink && sharp[static_cast<size_t>(y) * kWidth + x] == 0;
        }
    EXPECT_GT(haloPixels, 20);
    // Nothing reaches beyond the blur's radius from the glyphs' boxes.
    EXPECT_EQ(CountInked(SkIRect::MakeLTRB(0, 0, 30, kHeight)), 0);
    EXPECT_EQ(CountInked(SkIRect::MakeLTRB(70, 0, kWidth, kHeight)), 0);
    EXPECT_GT(inked, 0);
}
