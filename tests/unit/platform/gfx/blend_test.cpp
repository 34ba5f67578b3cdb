// What a row of pixels does when drawn over something: its ink, its opaque run, the solid
// run inside that one and the short edges around it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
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

// A row from runs of (count, pixel).
std::vector<UINT32> Row(std::initializer_list<std::pair<int, UINT32>> runs) {
    std::vector<UINT32> row;
    for (const auto& run : runs)
        row.insert(row.end(), static_cast<size_t>(run.first), run.second);
    return row;
}

TEST(MeasureSpanTest, InkOpaqueAndSolidRuns) {
    const Case cases[] = {
        {"nothing", Row({{9, 0}}), {}},
        {"a round box's row", Row({{2, 0}, {1, H}, {20, F}, {1, H}, {1, 0}}), {2, 24, 3, 23, 3, 23, F, {}, {}}},
        {"invalid pixels are ink", Row({{1, Z}, {1, 0}, {20, F}, {1, 0}, {1, Z}}), {0, 24, 2, 22, 2, 22, F, {}, {}}},
        {"the longest opaque run, the first of equal ones",
         Row({{1, F}, {1, H}, {3, G}, {1, H}, {20, F}, {1, H}, {20, G}}),
         {0, 47, 6, 26, 6, 26, F, {}, {}}},
        {"the longest colour inside the opaque run", Row({{20, F}, {17, G}, {3, F}}), {0, 40, 0, 40, 0, 20, F, {}, {}}},
        {"a short solid run is not cut out", Row({{10, F}}), {0, 10, 0, 10, 0, 0, 0, {}, {}}},
        {"four at a time", Row({{5, 0}, {1, H}, {14, F}, {1, G}, {17, F}, {2, 0}}), {5, 38, 6, 38, 21, 38, F, {}, {}}},
        {"no opaque pixel", Row({{1, 0}, {2, H}, {1, 0}}), {1, 3, 0, 0, 0, 0, 0, {}, {}}},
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
    const std::vector<UINT32> row = Row({{1, 0}, {1, H}, {1, G}, {20, F}, {1, H}, {1, Z}, {1, G}, {2, H}, {1, 0}});
    gfx::SpanCoverage span = gfx::MeasureSpan(row.data(), static_cast<int>(row.size()));
    ASSERT_TRUE(gfx::HasSolidRun(span));
    EXPECT_EQ(span.solidLeft, 3);
    EXPECT_EQ(span.solidRight, 23);
    ASSERT_TRUE(gfx::HasLeftEdge(span));  // H G from column 1
    EXPECT_EQ(span.leftEdge[0], H);
    EXPECT_EQ(span.leftEdge[1], G);
    EXPECT_FALSE(gfx::HasRightEdge(span));  // five pixels: read from the row

    const std::vector<UINT32> flush = Row({{20, F}});
    span = gfx::MeasureSpan(flush.data(), 20);
    EXPECT_TRUE(gfx::HasLeftEdge(span));  // empty edges on both sides
    EXPECT_TRUE(gfx::HasRightEdge(span));
}

}  // namespace
