// The separator's line and the line chart: what they paint, the history's scale, the profile
// curve by mode, a record or options that cannot be drawn, and the sampling timer.
#include <vector>

#include "platform/gfx/canvas.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/widgets/line_chart.h"
#include "toolkit/widgets/separator.h"

namespace {

// Checks a separator's line and a line chart by painting them into black bitmaps and reading
// pixels back, and by looking at the fields the widgets derive from their attribute lists. New
// builds a widget from a list and leaves it to the root's tree; PaintAlone then renders a single
// component at its node's size. For charts, ChartList first supplies size, scale and profile
// switch, after which a test pushes samples, asks for profile points or starts sampling. The timer
// tests work on the shared timer manager, so the order of starting, ticking and removing matters
// there.
class SeparatorChartTest : public WidgetTest {
protected:
    // Release drops the creator's reference at once, so the root's tree keeps the widget alive and
    // removing its node frees it. The returned pointer is borrowed and must not be used after
    // RemoveChild.
    template <typename Widget>
    Widget* New(PROPERTY_ENTRY* list) {
        auto* widget = new Widget(root);
        widget->Release();
        widget->SetEventContext(&events);
        widget->SetEventHandler(RecordWidgetEvent);
        widget->InitFromAttributes(list);
        return widget;
    }
    // Paints one component alone into a black bitmap of its node's size.
    VOID PaintAlone(CComponent* component, SkBitmap* out) {
        CDrawNode* node = component->GetNode();
        out->setConfig(SkBitmap::kARGB_8888_Config, node->GetWidth(), node->GetHeight());
        out->allocPixels();
        // Opaque black is the reference value: a pixel that still reads 0xFF000000 was left alone
        // by Paint.
        out->eraseColor(0xFF000000);
        SkCanvas canvas(*out);
        component->Paint(&canvas);
    }
};

TEST_F(SeparatorChartTest, TheSeparatorLineIsTwoPixelsHighInTheMiddleAndWhiteByDefault) {
    struct Case {
        INT32 height;
        BOOLEAN colourGiven;
        UINT32 colour;
        UINT32 expected;
    };
    const Case cases[] = {
        {80, FALSE, 0, 0xFFFFFFFF},
        {61, TRUE, 0xFF102030, 0xFF102030},
        {100, TRUE, 0, 0xFFFFFFFF},  // 0 counts as none
        {20, FALSE, 0, 0xFFFFFFFF},  // thinner than the two insets
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        PROPERTY_ENTRY** list = NewList();
        Add(list, 303, 300);
        Add(list, 304, c.height);
        if (c.colourGiven)
            Add(list, 305, c.colour);
        auto* separator = New<CSeparator>(*list);
        CDrawNode* line = separator->GetContentNode();
        ASSERT_NE(line, nullptr);
        // The inner height is what the two insets leave, held at 0. At height 20 the insets take
        // more than there is, so inner is 0 and the line is expected at Y 0, not at a negative
        // position.
        const INT32 inner = c.height - 2 * separator->mInsetY > 0 ? c.height - 2 * separator->mInsetY : 0;
        EXPECT_EQ(line->GetHeight(), kSeparatorLineHeight);
        EXPECT_EQ(line->GetY(), inner / 2);
        EXPECT_EQ(line->GetX(), 0);
        EXPECT_EQ(line->GetWidth(), 300 - 2 * separator->mInsetX);
        EXPECT_EQ(line->GetForegroundColor(), c.expected);
        SkBitmap pixels;
        PaintAlone(line->GetComponent(), &pixels);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < pixels.width(); x += 60)
                EXPECT_EQ(*pixels.getAddr32(x, y), c.expected) << x << "," << y;
    }
}

// The line decoration alone: rows lit for a node 0 (the hairline), 2 and 3 pixels high, in
// the node's colour, with no anti-aliased edge rows.
TEST_F(SeparatorChartTest, TheLineDecorationStrokesThroughTheMiddleByWholePixels) {
    struct Case {
        INT32 height;
        std::vector<int> litRows;
    };
    const Case cases[] = {{0, {0}}, {2, {0, 1}}, {3, {0, 1, 2}}, {4, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        auto* line = new CLineDecoration(root, DECORATION_STYLE_LINE, DECORATION_HORIZONTAL);
        line->Release();
        CDrawNode* node = line->GetNode();
        node->SetWidth(40);
        node->SetHeight(c.height);
        node->SetForegroundColor(0xFF20C040);
        SkBitmap pixels;
        // PaintAlone would size the bitmap to the node, which leaves no row to look at for height
        // 0. Six fixed rows also leave room below the tallest line, 4, where a stroke that spills
        // over would show.
        pixels.setConfig(SkBitmap::kARGB_8888_Config, 40, 6);
        pixels.allocPixels();
        pixels.eraseColor(0xFF000000);
        SkCanvas canvas(pixels);
        line->Paint(&canvas);
        std::vector<int> lit;
        for (int y = 0; y < 6; y++) {
            const UINT32 pixel = *pixels.getAddr32(20, y);
            // A partly covered row would hold a mix of the two colours, so a third value means the
            // stroke was anti-aliased.
            EXPECT_TRUE(pixel == 0xFF000000 || pixel == 0xFF20C040) << c.height << ": row " << y << std::hex << pixel;
            if (pixel == 0xFF20C040) {
                lit.push_back(y);
                // Column 20 stands for the row; columns 0 and 39 confirm that the stroke reaches
                // both ends of the 40 pixel width.
                EXPECT_EQ(*pixels.getAddr32(0, y), 0xFF20C040u);
                EXPECT_EQ(*pixels.getAddr32(39, y), 0xFF20C040u);
            }
        }
        EXPECT_EQ(lit, c.litRows) << "height " << c.height;
    }
}

TEST_F(SeparatorChartTest, ADisabledSeparatorOrChartIsHidden) {
    PROPERTY_ENTRY** list = NewList();
    Add(list, 303, 100);
    Add(list, 304, 40);
    // The chart gets no options here: its visibility must follow the state even when there is
    // nothing to draw.
    CWidget* widgets[] = {New<CSeparator>(*list), New<CLineChart>(*list)};
    for (CWidget* widget : widgets) {
        widget->SetState(WIDGET_STATE_HIDDEN);
        EXPECT_FALSE(widget->GetNode()->GetVisible());
        widget->SetState(WIDGET_STATE_NORMAL);
        EXPECT_TRUE(widget->GetNode()->GetVisible());
    }
}

// Options: byte 0 the profile switch, bytes 6-7 the full-height sample.
PROPERTY_ENTRY** ChartList(SeparatorChartTest* test, PROPERTY_ENTRY** list, INT32 count, INT32 height,
                           UINT16 maximum, UINT8 profile) {
    (void)test;
    // The full-height sample is stored low byte first: 100 becomes 0x64, 0x00, and 400 would
    // become 0x90, 0x01.
    UINT8 options[16] = {profile, 0, 0, 0, 0, 0, static_cast<UINT8>(maximum), static_cast<UINT8>(maximum >> 8)};
    // Attribute 303 sets the number of samples as well as the width, so a count of 5 gives five
    // columns.
    EXPECT_EQ(AppendPropertyU32(list, 303, count), EFI_SUCCESS);
    EXPECT_EQ(AppendPropertyU32(list, 304, height), EFI_SUCCESS);
    EXPECT_EQ(AppendPropertyEntry(list, 387, options, sizeof(options)), EFI_SUCCESS);
    return list;
}

TEST_F(SeparatorChartTest, TheHistoryFillsUnderTheSamplesFromBottomToMaximum) {
    auto* chart = New<CLineChart>(*ChartList(this, NewList(), 5, 40, 100, 0));
    ASSERT_EQ(chart->mSampleCount, 5u);
    // With 40 rows for a maximum of 100, a sample of 50 scales to 20 rows and 0 to none.
    // Unclamped, 400 would scale to 160 rows.
    const UINT16 samples[5] = {100, 100, 0, 50, 400};  // 400: above the maximum, drawn at it
    for (UINT16 sample : samples)
        chart->PushSample(sample);
    SkBitmap pixels;
    PaintAlone(chart, &pixels);
    // Calling back() on an empty vector is undefined, so the test stops here if no picture was
    // requested.
    ASSERT_FALSE(pictures.asked.empty());
    EXPECT_EQ(pictures.asked.back(), "1838");
    // Under the curve the green fill shows (the line blends white over it at the edge).
    auto under = [&](int x, int y) { return ((*pixels.getAddr32(x, y) >> 8) & 0xFF) == 0xFF; };
    // Column 0 lies under the maximum from the top to the bottom; column 2 (0 between 0 and
    // 50) holds only its lower rows; nothing is drawn above the curve.
    EXPECT_TRUE(under(0, 0));
    EXPECT_TRUE(under(0, 39));
    EXPECT_TRUE(under(2, 39));
    EXPECT_EQ(*pixels.getAddr32(2, 10), 0xFF000000u);
    EXPECT_TRUE(under(3, 15));
}

TEST_F(SeparatorChartTest, UndrawableOptionsAndProfilesDrawNothing) {
    // A maximum of 0 would divide by zero; a mode outside 0-4 names no curve.
    auto* flat = New<CLineChart>(*ChartList(this, NewList(), 5, 40, 0, 0));
    // Without a sample the chart could stay black for want of data; pushing one ties the black
    // pixels to the maximum of 0.
    flat->PushSample(7);
    SkBitmap pixels;
    PaintAlone(flat, &pixels);
    for (int x = 0; x < 5; x++)
        for (int y = 0; y < 40; y++)
            ASSERT_EQ(*pixels.getAddr32(x, y), 0xFF000000u);
    // Just below the range, just above it, and the largest INT32, where adding to the mode before
    // checking its range would overflow.
    const INT32 modes[] = {-1, 5, 0x7FFFFFFF};
    for (INT32 mode : modes) {
        PROPERTY_ENTRY** list = ChartList(this, NewList(), 100, 80, 100, 1);
        AERIX_FAN_PROFILE profile = {};
        profile.Mode = mode;
        AddBytes(list, 361, &profile, sizeof(profile));
        auto* chart = New<CLineChart>(*list);
        SkPoint points[kProfileCurvePoints];
        EXPECT_EQ(chart->ProfilePoints(points), 0u) << mode;
    }
    // A record shorter than the mode field reads as mode 0, and a huge column count is refused.
    PROPERTY_ENTRY** list = ChartList(this, NewList(), 0x7FFFFFFF, 80, 100, 1);
    // Copied as they stand, these bytes would read as mode 0x030201, so the expected 0 shows that
    // a short record is not taken over in part.
    const UINT8 shortRecord[3] = {1, 2, 3};
    AddBytes(list, 361, shortRecord, sizeof(shortRecord));
    auto* chart = New<CLineChart>(*list);
    EXPECT_EQ(chart->mProfile.Mode, 0);
    // Count and buffer must agree: a refused size leaves 0 samples beside the null pointer, so a
    // loop over the count does not reach it.
    EXPECT_EQ(chart->mSampleCount, 0u);
    EXPECT_EQ(chart->mSamples, nullptr);
}

TEST_F(SeparatorChartTest, TheProfileCurveTakesItsModesBlockAndModeThreeStartsFlat) {
    struct Case {
        INT32 mode;
        UINT32 block;
    };
    // Modes and blocks are numbered differently: modes 1 and 2 trade places, and so do 3 and 4.
    const Case cases[] = {{0, 0}, {2, 1}, {1, 2}, {4, 3}, {3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        PROPERTY_ENTRY** list = ChartList(this, NewList(), 200, 100, 100, 1);
        AERIX_FAN_PROFILE profile = {};
        profile.Mode = c.mode;
        for (UINT32 b = 0; b < 5; b++)
            for (UINT32 i = 0; i < 5; i++) {
                // The values tell block and index apart: block 2, index 3 holds x 230 and y 204,
                // so a point read from the wrong place cannot match.
                profile.Curves[b][i] = static_cast<INT32>(b * 100 + i * 10);      // x
                profile.Curves[b][5 + i] = static_cast<INT32>(b * 100 + i + 1);  // y
            }
        AddBytes(list, 361, &profile, sizeof(profile));
        Add(list, 364, 4);
        Add(list, 365, 3);
        auto* chart = New<CLineChart>(*list);
        SkPoint points[kProfileCurvePoints];
        ASSERT_EQ(chart->ProfilePoints(points), kProfileCurvePoints);
        const INT32 h = chart->mInnerNode->GetHeight();
        const INT32 base = static_cast<INT32>(c.block * 100);
        // The line starts at the bottom left, inside the margins given by 364 and 365. The block's
        // five points are 2 to 6, with level pieces leading in from 1 and out to 7. For mode 1 the
        // base is 200: point 2 is (204, 204), point 6 has x 244 and point 7 is (196, 208).
        EXPECT_EQ(points[0].fX, 4);
        EXPECT_EQ(points[0].fY, h - 3);
        EXPECT_EQ(points[2].fX, 4 + base);
        EXPECT_EQ(points[6].fX, 4 + base + 40);
        EXPECT_EQ(points[7].fX, 200 - 4);
        EXPECT_EQ(points[7].fY, 3 + base + 5);
        // In mode 3 the first point takes the second one's y: 3 + 400 + 2 = 405, where its own
        // value would give 404.
        const INT32 firstY = 3 + base + (c.mode == 3 ? 2 : 1);
        EXPECT_EQ(points[1].fY, firstY);
        EXPECT_EQ(points[2].fY, firstY);
        if (c.mode == 3)
            EXPECT_EQ(points[2].fY, points[3].fY);
    }
}

TEST_F(SeparatorChartTest, TheSamplingTimerTicksEventTwentyThreeAndStopsWithTheChart) {
    auto* chart = New<CLineChart>(*ChartList(this, NewList(), 10, 40, 100, 0));
    ASSERT_EQ(chart->StartSampling(1), EFI_SUCCESS);
    // The id is copied now because the chart is gone after RemoveChild, while its slot is still to
    // be inspected.
    const TIMER_ID id = chart->mTickTimer;
    ASSERT_TRUE(id & kCallbackTimerBit);
    GetTimerManager()->Tick();
    EXPECT_EQ(events.events, std::vector<std::string>{"23"});
    root->RemoveChild(chart->GetNode());
    EXPECT_FALSE(GetTimerManager()->GetCallbackTimer(id)->Active);
    GetTimerManager()->Tick();  // under ASan: nothing calls the freed chart
    EXPECT_EQ(events.events.size(), 1u);
}

TEST_F(SeparatorChartTest, AFullTimerTableIsNeverTakenForASlot) {
    CTimerManager* timers = GetTimerManager();
    struct Filler final : CTickTarget {
        VOID Tick() override {}
    } filler;
    std::vector<TIMER_ID> taken;
    // Takes slots until the manager reports a full table, so the chart's own request below has to
    // fail.
    for (TIMER_ID id; (id = timers->AddCallbackTimer(&filler, 5)) != kTimerTableFull;)
        taken.push_back(id);
    auto* chart = New<CLineChart>(*ChartList(this, NewList(), 10, 40, 100, 0));
    EXPECT_EQ(chart->StartSampling(1), EFI_OUT_OF_RESOURCES);
    // The full-table answer must not be kept as an id, or the chart could act on a slot that
    // belongs to someone else when it is removed.
    EXPECT_EQ(chart->mTickTimer, kNoTimer);
    root->RemoveChild(chart->GetNode());
    // The last slot still runs its own timer.
    EXPECT_TRUE(timers->GetCallbackTimer(taken.back())->Active);
    // The timers hold a pointer to filler, a local of this test, so they have to stop before it
    // goes out of scope.
    for (TIMER_ID id : taken)
        timers->StopTimer(id);
}

}  // namespace
