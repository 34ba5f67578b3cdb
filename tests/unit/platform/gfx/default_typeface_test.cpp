// A paint without a typeface measures and draws with the font host's default typeface once a
// session has set one, and with nothing before.
#include <gtest/gtest.h>

#include "platform/gfx/canvas.h"
#include "platform/gfx/typeface.h"
#include "platform/host/host_firmware.h"
#include "tests/unit/support/file_bytes.h"

namespace {

// Measures and draws one string with a bare paint before and after a default typeface is set,
// using a second paint that names the face as the reference width. The bare paint is never
// changed, so any difference comes from the font host's own state.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Counts whatever differs from opaque white, so the bitmap must be erased to white first.
int InkedPixels(const SkBitmap& bitmap) {
    int inked = 0;
    for (int y = 0; y < bitmap.height(); y++)
        for (int x = 0; x < bitmap.width(); x++)
            inked += bitmap.getPixel32(x, y) != 0xFFFFFFFFu;
    return inked;
}

TEST(DefaultTypeface, APaintWithoutATypefaceUsesTheFontHostsDefault) {
    host::HostFirmware firmware;
    std::vector<UINT8> font = file_test::ReadFile(kDejaVuSans);
    ASSERT_FALSE(font.empty());
    SkTypeface* face = nullptr;
    ASSERT_EQ(SkTypeface::CreateFromData(font.data(), font.size(), 0, &face), EFI_SUCCESS);

    SkBitmap bitmap;
    bitmap.setConfig(SkBitmap::kARGB_8888_Config, 80, 30);
    ASSERT_TRUE(bitmap.allocPixels());
    SkCanvas canvas(bitmap);
    SkPaint bare;
    bare.setTextSize(18);
    // Copied after the size is set, so the two paints differ only in the typeface.
    SkPaint withFace = bare;
    withFace.setTypeface(face);

    bitmap.eraseColor(0xFFFFFFFF);
    canvas.drawText("Fan", 3, 4, 22, bare);
    EXPECT_EQ(bare.measureText("Fan", 3), 0);
    EXPECT_EQ(InkedPixels(bitmap), 0);

    SetDefaultTypeface(face);
    EXPECT_EQ(bare.measureText("Fan", 3), withFace.measureText("Fan", 3));
    EXPECT_GT(bare.measureText("Fan", 3), 20);
    canvas.drawText("Fan", 3, 4, 22, bare);
    EXPECT_GT(InkedPixels(bitmap), 40);

    face->unref();  // the default keeps its own reference
    EXPECT_GT(bare.measureText("F", 1), 0);
    // The default is shared by all paints, so it is cleared before the next test.
    ResetFontHost();
    EXPECT_EQ(GetDefaultTypeface(), nullptr);
}

}  // namespace
