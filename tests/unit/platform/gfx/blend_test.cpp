// What a row of pixels does when drawn over something: its ink, its opaque run, the solid
// run inside that one and the short edges around it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/blend.h"

namespace {

constexpr UINT32 F = 0xFF2F4F80;  // opaque
constexpr UINT32 G = 0xFFE09A28;  // opaque, another colour
constexpr UINT32 H = 0x80102030;  // half covered
constexpr UINT32 Z = 0x00FF0000;  // alpha 0 but not black: still changes what is beneath

struct Case {
    const char* name;
    std::vector<UINT32> row;
    gfx::SpanCoverage expected;  // edges checked separately
};

TEST(MeasureSpanTest, InkOpaqueAndSolidRuns) {
    std::vector<UINT32> wide(40, 0);
    for (int x = 6; x < 38; x++)
        wide[x] = F;
    wide[5] = H;
    wide[20] = G;
    const Case cases[] = {
        {"nothing", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, {}, {}}},
        {"a round box's row", {0, 0, H, F, F, F, F, F, H, 0}, {2, 9, 3, 8, 3, 8, F, {}, {}}},
        {"invalid pixels are ink", {Z, 0, F, 0, 0, Z}, {0, 6, 2, 3, 2, 3, F, {}, {}}},
        {"the longest opaque run, the first of equal ones", {F, H, G, G, H, F, F, F, H, G, G, G}, {0, 12, 5, 8, 5, 8, F, {}, {}}},
        {"the longest colour inside the opaque run", {F, G, G, F, F, F, G}, {0, 7, 0, 7, 3, 6, F, {}, {}}},
        {"four at a time", wide, {5, 38, 6, 38, 21, 38, F, {}, {}}},
        {"no opaque pixel", {0, H, H, 0}, {1, 3, 0, 0, 0, 0, 0, {}, {}}},
    };
    for (const Case& c : cases) {
        gfx::SpanCoverage span = gfx::MeasureSpan(c.row.data(), static_cast<int>(c.row.size()));
        EXPECT_EQ(span.inkLeft, c.expected.inkLeft) << c.name;
        EXPECT_EQ(span.inkRight, c.expected.inkRight) << c.name;
        EXPECT_EQ(span.opaqueLeft, c.expected.opaqueLeft) << c.name;
        EXPECT_EQ(span.opaqueRight, c.expected.opaqueRight) << c.name;
        EXPECT_EQ(span.solidLeft, c.expected.solidLeft) << c.name;
        EXPECT_EQ(span.solidRight, c.expected.solidRight) << c.name;
        if (gfx::HasSolidRun(span))
            EXPECT_EQ(span.solidColor, c.expected.solidColor) << c.name;
    }
}

TEST(MeasureSpanTest, EdgesOfUpToFourPixelsAreKept) {
    const std::vector<UINT32> row = {0, H, G, F, F, F, F, H, Z, G, H, H, 0};
    gfx::SpanCoverage span = gfx::MeasureSpan(row.data(), static_cast<int>(row.size()));
    ASSERT_TRUE(gfx::HasSolidRun(span));
    EXPECT_EQ(span.solidLeft, 3);
    EXPECT_EQ(span.solidRight, 7);
    ASSERT_TRUE(gfx::HasLeftEdge(span));  // H G from column 1
    EXPECT_EQ(span.leftEdge[0], H);
    EXPECT_EQ(span.leftEdge[1], G);
    EXPECT_FALSE(gfx::HasRightEdge(span));  // five pixels: read from the row

    const std::vector<UINT32> flush = {F, F, F, F};
    span = gfx::MeasureSpan(flush.data(), 4);
    EXPECT_TRUE(gfx::HasLeftEdge(span));  // empty edges on both sides
    EXPECT_TRUE(gfx::HasRightEdge(span));
}

}  // namespace
