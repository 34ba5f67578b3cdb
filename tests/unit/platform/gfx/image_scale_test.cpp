// The bilinear scaler against its formula, worked out one channel at a time: every output
// byte must be the formula's, for scaling up, down, to one row or column and from one pixel,
// and the destination's reserved bytes stay as they were.
#include "platform/gfx/image_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Pixels = std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>;

Pixels Formula(const Pixels& source, size_t width, size_t height, size_t outWidth, size_t outHeight, uint8_t reserved) {
    Pixels out(outWidth * outHeight, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, reserved});
    const uint64_t stepX = (uint64_t(width) << 8) / outWidth;
    const uint64_t stepY = (uint64_t(height) << 8) / outHeight;
    for (size_t row = 0; row < outHeight; row++)
        for (size_t column = 0; column < outWidth; column++) {
            const uint64_t fx = column * stepX, fy = row * stepY;
            const size_t x0 = fx >> 8, y0 = fy >> 8;
            const size_t x1 = x0 + 1 < width ? x0 + 1 : x0, y1 = y0 + 1 < height ? y0 + 1 : y0;
            const uint32_t wx = fx & 0xFF, wy = fy & 0xFF;
            // top = a 256 + fx (b - a), bottom = c 256 + fx (d - c), (top 256 + fy (bottom - top)) >> 16.
            auto mix = [&](uint8_t EFI_GRAPHICS_OUTPUT_BLT_PIXEL::*channel) {
                const int64_t a = source[y0 * width + x0].*channel, b = source[y0 * width + x1].*channel;
                const int64_t c = source[y1 * width + x0].*channel, d = source[y1 * width + x1].*channel;
                const int64_t top = a * 256 + int64_t(wx) * (b - a), bottom = c * 256 + int64_t(wx) * (d - c);
                return uint8_t((top * 256 + int64_t(wy) * (bottom - top)) >> 16);
            };
            EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel = out[row * outWidth + column];
            pixel.Blue = mix(&EFI_GRAPHICS_OUTPUT_BLT_PIXEL::Blue);
            pixel.Green = mix(&EFI_GRAPHICS_OUTPUT_BLT_PIXEL::Green);
            pixel.Red = mix(&EFI_GRAPHICS_OUTPUT_BLT_PIXEL::Red);
        }
    return out;
}

TEST(ImageScale, EveryOutputByteIsTheFormulasAndTheReservedBytesStay) {
    std::mt19937 random(7);
    struct Case {
        size_t width, height, outWidth, outHeight;
    } const cases[] = {
        {64, 48, 160, 120},  // up
        {300, 200, 77, 51},  // down, uneven
        {1, 1, 9, 5},        // one pixel
        {17, 3, 1, 1},       // to one pixel
        {5, 40, 5, 1},       // to one row
        {40, 5, 1, 13},      // to one column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " -> " << c.outWidth << "x" << c.outHeight);
        Pixels source(c.width * c.height);
        for (EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel : source) {
            const uint32_t bits = random();
            pixel = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
        }
        // Extremes too: white beside black catches a lane that overflows 16 bits.
        source[0] = {255, 255, 255, 255};
        Pixels out(c.outWidth * c.outHeight, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{1, 2, 3, 0xA5});
        ScaleImageBilinear(source.data(), c.width, c.height, out.data(), c.outWidth, c.outHeight);
        const Pixels want = Formula(source, c.width, c.height, c.outWidth, c.outHeight, 0xA5);
        for (size_t i = 0; i < out.size(); i++) {
            ASSERT_EQ(out[i].Blue, want[i].Blue) << i;
            ASSERT_EQ(out[i].Green, want[i].Green) << i;
            ASSERT_EQ(out[i].Red, want[i].Red) << i;
            ASSERT_EQ(out[i].Reserved, 0xA5) << i;
        }
    }
}

TEST(ImageScale, TheLastSourceColumnAndRowRepeatThemselves) {
    // 2 x 2 to 4 x 4: destination column 2 lies at source x 1.0, in the last column, and
    // repeats column 1; column 1 lies half way between the two.
    const Pixels source = {{0, 0, 0, 0}, {200, 100, 40, 0}, {0, 0, 0, 0}, {200, 100, 40, 0}};
    Pixels out(16, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{9, 9, 9, 9});
    ScaleImageBilinear(source.data(), 2, 2, out.data(), 4, 4);
    for (size_t row = 0; row < 4; row++) {
        EXPECT_EQ(out[row * 4 + 0].Blue, 0) << row;
        EXPECT_EQ(out[row * 4 + 1].Blue, 100) << row;
        EXPECT_EQ(out[row * 4 + 1].Green, 50) << row;
        EXPECT_EQ(out[row * 4 + 2].Blue, 200) << row;
        EXPECT_EQ(out[row * 4 + 3].Red, 40) << row;
    }
}

TEST(ImageScale, AnEmptySourceOrDestinationWritesNothing) {
    const Pixels source(4, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{7, 7, 7, 7});
    struct Case {
        size_t width, height, outWidth, outHeight;
    } const cases[] = {{2, 2, 0, 2}, {2, 2, 2, 0}, {0, 2, 2, 2}, {2, 0, 2, 2}};
    for (const Case& c : cases) {
        Pixels out(4, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{1, 2, 3, 4});
        ScaleImageBilinear(source.data(), c.width, c.height, out.data(), c.outWidth, c.outHeight);
        for (const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel : out)
            ASSERT_EQ(pixel.Blue + pixel.Green + pixel.Red + pixel.Reserved, 10);
    }
    ScaleImageBilinear(nullptr, 2, 2, nullptr, 2, 2);
}

}  // namespace
