// Layer surfaces and the box blur of the back buffer.
#include <vector>

#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/layer_surface.h"

namespace {

// Checks two things against exact pixel values: that a layer surface owns zeroed pixels and copes
// when memory runs out, and that the box blur averages as expected. The blur tests keep their
// pixels in a vector and wrap it in a bitmap, so the blur writes straight into the vector that the
// checks then read. The vector must therefore outlive the bitmap and must not be resized while it
// is in use.
class LayerSurfaceTest : public ToolkitTest {
protected:
    // An opaque bitmap over `pixels`, w x h.
    SkBitmap Wrap(std::vector<UINT32>& pixels, int w, int h) {
        SkBitmap bitmap;
        bitmap.setConfig(SkBitmap::kARGB_8888_Config, w, h);
        bitmap.setPixels(pixels.data());
        return bitmap;
    }
};

TEST_F(LayerSurfaceTest, ANewSurfaceOwnsTransparentPixels) {
    size_t before = firmware.OutstandingAllocations();
    auto* surface = new CLayerSurface(200, 100);
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->mPixels, nullptr);
    // 200 x 100 pixels at 4 bytes each give 80000 bytes.
    EXPECT_EQ(surface->mBitmap.getSize(), 80000u);
    const UINT32* pixels = static_cast<const UINT32*>(surface->mPixels);
    for (int i = 0; i < 200 * 100; i++)
        ASSERT_EQ(pixels[i], 0u);
    delete surface;
    // The count was taken before the surface existed, so it matches only if both the object and
    // its pixels were given back.
    EXPECT_EQ(firmware.OutstandingAllocations(), before);

    // Out of pool: no pixels, and drawing on it does nothing.
    firmware.FailAllocationsAfter(0);
    // With no allocation allowed, the object itself cannot be created and new yields null.
    auto* starved = new CLayerSurface(20, 20);
    firmware.FailAllocationsAfter(-1);
    EXPECT_EQ(starved, nullptr);
    // One allocation is let through, so the object exists but its pixel buffer does not. Passing
    // -1 afterwards lifts the limit, so later allocations work again.
    firmware.FailAllocationsAfter(1);
    starved = new CLayerSurface(20, 20);
    firmware.FailAllocationsAfter(-1);
    ASSERT_NE(starved, nullptr);
    EXPECT_EQ(starved->mPixels, nullptr);
    starved->mCanvas.drawColor(0xFFFFFFFF);
    delete starved;
}

TEST_F(LayerSurfaceTest, BoxBlurAveragesOverTwentyOnePixelsWithExtendedEdges) {
    struct Case {
        const char* name;
        int width, height;
        void (*paint)(std::vector<UINT32>&, int w, int h);
        void (*check)(const std::vector<UINT32>&, int w, int h);
    };
    const Case cases[] = {
        {"uniform colour keeps its colour, alpha forced", 30, 25,
         [](std::vector<UINT32>& p, int, int) { std::fill(p.begin(), p.end(), 0x20336699u); },
         [](const std::vector<UINT32>& p, int, int) {
             for (UINT32 v : p)
                 ASSERT_EQ(v, 0xFF336699u);
         }},
        {"a single white pixel disappears", 40, 40,
         [](std::vector<UINT32>& p, int w, int) { p[20 * w + 20] = 0xFFFFFFFFu; },
         [](const std::vector<UINT32>& p, int, int) {
             // Each pass drops the fraction: 255 / 21 gives 12 across the row, then 12 / 21 gives
             // 0 down the column.
             for (UINT32 v : p)
                 ASSERT_EQ(v, 0xFF000000u);
         }},
        {"a vertical line becomes a 21-pixel band of 12", 60, 30,
         [](std::vector<UINT32>& p, int w, int h) {
             for (int y = 0; y < h; y++)
                 p[y * w + 30] = 0xFFFFFFFFu;
         },
         [](const std::vector<UINT32>& p, int w, int h) {
             for (int y = 0; y < h; y++)
                 for (int x = 0; x < w; x++)
                     ASSERT_EQ(p[y * w + x], (x >= 20 && x <= 40) ? 0xFF0C0C0Cu : 0xFF000000u) << x << "," << y;
         }},
        {"the first column counts column 0 eleven times", 40, 1,
         [](std::vector<UINT32>& p, int, int) { p[0] = 0xFF0000FFu; },  // blue 255 in column 0
         [](const std::vector<UINT32>& p, int, int) {
             // Horizontal: 11 * 255 / 21 = 133 at x = 0; the single row then averages with itself.
             EXPECT_EQ(p[0] & 0xFF, 133u);
             EXPECT_EQ(p[10] & 0xFF, 12u);  // only the real column 0 is in its window
             // The window here covers columns 1 to 21 and misses column 0.
             EXPECT_EQ(p[11] & 0xFF, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as opaque black, so a case paints only the pixels that differ.
        std::vector<UINT32> pixels(static_cast<size_t>(c.width) * c.height, 0xFF000000u);
        c.paint(pixels, c.width, c.height);
        SkBitmap bitmap = Wrap(pixels, c.width, c.height);
        BoxBlurBitmap(&bitmap, c.width, c.height);
        c.check(pixels, c.width, c.height);
    }
}

TEST_F(LayerSurfaceTest, BlurRefusesSizesBeyondTheBitmap) {
    std::vector<UINT32> pixels(4 * 4, 0xFFFFFFFFu);
    SkBitmap bitmap = Wrap(pixels, 4, 4);
    BoxBlurBitmap(&bitmap, 5, 4);
    BoxBlurBitmap(nullptr, 4, 4);
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
}

}  // namespace
