// Kept coverage: a round box drawn through the cache gives the same pixels as one
// rasterized afresh, in any colour, and the cache stays within its entries.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/coverage_cache.h"
#include "platform/host/host_firmware.h"

namespace {

std::vector<UINT32> DrawBox(gfx::CCoverageCache* cache, UINT32 colour, SkScalar left) {
    SkBitmap bitmap;
    bitmap.setConfig(SkBitmap::kARGB_8888_Config, 64, 32);
    bitmap.allocPixels();
    bitmap.eraseColor(0xFF102030);
    SkCanvas canvas(bitmap);
    canvas.setCoverageCache(cache);
    SkPaint paint;
    paint.setAntiAlias(true);
    paint.setColor(colour);
    canvas.drawRoundRect(SkRect::MakeXYWH(left, 3.5f, 40, 20), 6, 6, paint);
    canvas.drawRect(SkRect::MakeXYWH(50, 2, 4, 4), paint);  // straight edges: never kept
    return std::vector<UINT32>(bitmap.getAddr32(0, 0), bitmap.getAddr32(0, 0) + 64 * 32);
}

TEST(CoverageCacheTest, KeptCoverageDrawsWhatRasterizingDrawsInEveryColour) {
    host::HostFirmware firmware;
    gfx::CCoverageCache cache;
    for (UINT32 colour : {0xFFE09A28u, 0xFF2F4F80u, 0x80FFFFFFu}) {
        const std::vector<UINT32> fresh = DrawBox(nullptr, colour, 2.25f);
        EXPECT_EQ(DrawBox(&cache, colour, 2.25f), fresh);
        EXPECT_EQ(DrawBox(&cache, colour, 2.25f), fresh);  // from the kept coverage
    }
    EXPECT_EQ(cache.CountEntries(), 1u);
    // Moved by a fraction of a pixel it is another outline.
    EXPECT_EQ(DrawBox(&cache, 0xFFFFFFFF, 2.5f), DrawBox(nullptr, 0xFFFFFFFF, 2.5f));
    EXPECT_EQ(cache.CountEntries(), 2u);
    for (int i = 0; i < 40; i++)
        (void)DrawBox(&cache, 0xFFFFFFFF, static_cast<SkScalar>(i) / 8);
    EXPECT_EQ(cache.CountEntries(), gfx::CCoverageCache::kEntries);
    cache.Clear();
    EXPECT_EQ(cache.CountEntries(), 0u);
}

}  // namespace
