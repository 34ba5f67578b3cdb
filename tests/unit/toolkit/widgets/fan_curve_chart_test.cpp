// The fan-curve chart: the drag rules (settling in one flush), the points it reports, the
// modes, the snapshot and undo, the release, the tooltip, a point that leaves, the painting.
#include <cstring>

#include "platform/gfx/canvas.h"
#include "platform/lib/print.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/label.h"
#include "toolkit/widgets/fan_curve_chart.h"

namespace {

constexpr INT32 kPointSize = 16;
// Points at 0, 30, 50, 70 and 100 °C and 0, 30, 50, 70 and 100 % duty.
constexpr INT32 kStartX[5] = {0, 149, 248, 347, 495};
constexpr INT32 kStartY[5] = {246, 172, 123, 74, 0};

class FanCurveChartTest : public WidgetTest {
protected:
    FanCurveChartTest() {
        chart = new CFanCurveChart(root);
        chart->Release();
        chart->SetEventContext(&events);
        chart->SetEventHandler(RecordWidgetEvent);
        chart->GetNode()->SetWidth(495 + kPointSize);
        chart->GetNode()->SetHeight(246 + kPointSize);
        for (INT32 i = 0; i < 5; i++)
            AddPoint(kStartX[i], kStartY[i]);
        FlushDeferredUpdates();
        chart->SetMode(FAN_CHART_MODE_MANUAL);
        chart->SaveSnapshot();
    }
    CWidget* AddPoint(INT32 x, INT32 y, INT32 width = kPointSize) {
        auto* point = new CWidget(chart->GetContentNode());
        point->Release();
        CDrawNode* node = point->GetNode();
        node->SetWidth(width);
        node->SetHeight(kPointSize);
        node->SetX(x);
        node->SetY(y);
        return point;
    }
    CDrawNode* Point(UINT32 i) { return chart->mLayout->Point(i); }
    // As a press does: the point comes to the front, then it moves and the rules run.
    VOID Drag(UINT32 i, INT32 x, INT32 y) {
        Point(i)->BringToFront();
        Point(i)->SetX(x);
        Point(i)->SetY(y);
        FlushDeferredUpdates();
    }
    VOID Place(UINT32 i, INT32 x, INT32 y) {
        Point(i)->SetX(x);
        Point(i)->SetY(y);
    }
    VOID PaintChart(SkBitmap* out) {
        CDrawNode* node = chart->GetNode();
        out->setConfig(SkBitmap::kARGB_8888_Config, node->GetWidth(), node->GetHeight());
        out->allocPixels();
        out->eraseColor(0xFF000000);
        SkCanvas canvas(*out);
        chart->Paint(&canvas);
    }
    CFanCurveChart* chart;
};

TEST_F(FanCurveChartTest, InnerPointsKeepTheirGapAndTheEndsAndSettleInOneFlush) {
    const INT32 plus5 = FanXOfTemperature(FanTemperatureOfX(kStartX[1]) + 5);
    struct Case {
        const char* what;
        UINT32 point;
        INT32 dragTo;
        INT32 expected;
        INT32 firstX;  // point 0's x
        INT32 thirdX;  // point 3's x
        INT32 leftWidth;  // point 1's width
    };
    const Case cases[] = {
        {"point 2 onto point 1's right edge: 5 degrees right of point 1", 2, kStartX[1] + 10, plus5, 0, kStartX[3], kPointSize},
        {"point 2 at exactly point 1's edge temperature", 2, kStartX[1] + kPointSize, plus5, 0, kStartX[3], kPointSize},
        {"point 1 left of point 0: at point 0, no gap", 1, -20, 0, 0, kStartX[3], kPointSize},
        {"point 3 right of point 4: at point 4", 3, 520, kStartX[4], 0, kStartX[3], kPointSize},
        {"point 2 onto point 3: 5 degrees left of point 3", 2, 340, FanXOfTemperature(70 - 5), 0, kStartX[3], kPointSize},
        {"point 2 between its neighbours stays", 2, 250, 250, 0, kStartX[3], kPointSize},
        // Point 0's position rounds to a temperature whose position lies left of it: the
        // spec's result would raise the rule again for ever.
        {"point 0 at x 2: point 1 settles a degree on", 1, 1, FanXOfTemperature(1), 2, kStartX[3], kPointSize},
        // A point wider than 5 degrees: 5 degrees from its left edge is still on it.
        {"a wide point 1: point 2 lands right of its edge", 2, kStartX[1] + 10, FanXOfTemperature(39), 0, kStartX[3], 40},
        // No room between points 1 and 3: the left neighbour wins and nothing oscillates.
        {"point 2 squeezed: the left row wins", 2, kStartX[1] + 11, plus5, 0, 175, kPointSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place(0, c.firstX, kStartY[0]);
        Place(3, c.thirdX, kStartY[3]);
        for (UINT32 i : {1u, 2u})
            Place(i, kStartX[i], kStartY[i]);
        Point(1)->SetWidth(c.leftWidth);
        FlushDeferredUpdates();
        Drag(c.point, c.dragTo, Point(c.point)->GetY());
        EXPECT_EQ(Point(c.point)->GetX(), c.expected);
        EXPECT_EQ(GetDeferredUpdateList()->Pending, 0) << "the rules are still raising each other";
        Point(1)->SetWidth(kPointSize);
    }
}

TEST_F(FanCurveChartTest, DutyNeverFallsAsTemperatureRisesAndHiddenEndsStay) {
    struct Case {
        const char* what;
        UINT32 point;
        INT32 dragTo;
        INT32 firstY;
        INT32 expected[5];
    };
    const Case cases[] = {
        {"raising point 1 above 2 and 3 lifts both, not hidden point 4", 1, 50, 246, {246, 50, 50, 50, 0}},
        {"lowering point 3 pushes 2 and 1 down, not hidden point 0", 3, 200, 246, {246, 200, 200, 200, 0}},
        {"above the plot: kept at its top", 2, -30, 246, {246, 172, 0, 0, 0}},
        {"below the plot: kept at its bottom", 2, 400, 246, {246, 246, 246, 74, 0}},
        {"a hidden point 0 higher up bounds the duty from below", 1, 150, 100, {100, 100, 100, 74, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (UINT32 i = 0; i < 5; i++)
            Place(i, kStartX[i], kStartY[i]);
        Place(0, kStartX[0], c.firstY);
        FlushDeferredUpdates();
        Drag(c.point, Point(c.point)->GetX(), c.dragTo);
        for (UINT32 i = 0; i < 5; i++)
            EXPECT_EQ(Point(i)->GetY(), c.expected[i]) << "point " << i;
        EXPECT_EQ(GetDeferredUpdateList()->Pending, 0);
    }
}

TEST_F(FanCurveChartTest, ModesShowTheInnerPointsAndTheirDragsOnlyInManualMode) {
    for (INT32 mode : {0, 1, 2, 4, 3}) {
        SCOPED_TRACE(mode);
        chart->SetMode(mode);
        const BOOLEAN manual = mode == FAN_CHART_MODE_MANUAL;
        EXPECT_FALSE(Point(0)->GetVisible());
        EXPECT_FALSE(Point(4)->GetVisible());
        for (UINT32 i = 1; i <= 3; i++)
            EXPECT_EQ(Point(i)->GetVisible() != 0, manual);
        EXPECT_EQ(chart->mLayout->mDraggable != 0, manual);
    }
    // Out of manual mode a moved point is left where it is put.
    chart->SetMode(1);
    Drag(2, kStartX[1], kStartY[2]);
    EXPECT_EQ(Point(2)->GetX(), kStartX[1]);
    // Every point was made a draggable element when it arrived.
    auto* element = static_cast<CElement*>(Point(2)->GetComponent());
    EXPECT_EQ(element->mMoveDragMode, 1);
    EXPECT_EQ(element->mMoveTracker.mAxisMode, kDragBothAxes);
    EXPECT_TRUE(Point(2)->GetAcceptsPointer());
    EXPECT_TRUE(Point(2)->GetQuietGeometry());
}

TEST_F(FanCurveChartTest, GetPointsFillsTenEntriesWhateverThePointCount) {
    AddPoint(10, 20);
    AddPoint(30, 40);
    FlushDeferredUpdates();
    ASSERT_EQ(chart->mLayout->mCount, 7u);
    INT32 out[12];
    for (INT32& value : out)
        value = -7;
    chart->GetPoints(out);
    for (UINT32 i = 0; i < 5; i++) {
        EXPECT_EQ(out[i], kStartX[i]);
        EXPECT_EQ(out[5 + i], kStartY[i]);
    }
    EXPECT_EQ(out[10], -7);
    EXPECT_EQ(out[11], -7);
    // Beyond the array's eleven places a point is not recorded.
    for (INT32 i = 0; i < 6; i++)
        AddPoint(i, i);
    EXPECT_EQ(chart->mLayout->mCount, kFanLayoutRoom);
}

TEST_F(FanCurveChartTest, UndoBringsBackTheCurveAndTheFanOffByteWithoutCommittingIt) {
    chart->mPendingValue = 77;
    chart->SaveSnapshot();
    EXPECT_EQ(chart->mProfile.PendingValue, 77);
    EXPECT_EQ(chart->mProfile.FanOff, 0);
    Drag(2, 260, 100);
    chart->mFanOff = 1;
    chart->OnLeftUp(0, 0, 0, nullptr);
    EXPECT_EQ(chart->mModified, 1);
    // In a preset mode undo does nothing.
    chart->mMode = 1;
    chart->RestoreSnapshot();
    EXPECT_EQ(Point(2)->GetX(), 260);
    EXPECT_EQ(chart->mModified, 1);
    chart->mMode = FAN_CHART_MODE_MANUAL;
    chart->RestoreSnapshot();
    EXPECT_EQ(Point(2)->GetX(), kStartX[2]);
    EXPECT_EQ(Point(2)->GetY(), kStartY[2]);
    EXPECT_EQ(chart->mModified, 0);
    EXPECT_EQ(chart->mFanOff, 0);
    EXPECT_EQ(chart->mProfile.FanOff, 0) << "undo committed the changed fan-off byte";
    // A saved fan-off byte is what undo comes back to.
    chart->mFanOff = 1;
    chart->SaveSnapshot();
    chart->mFanOff = 0;
    chart->RestoreSnapshot();
    EXPECT_EQ(chart->mFanOff, 1);
}

TEST_F(FanCurveChartTest, EveryReleaseReportsButOnlyADragMarksTheCurveChanged) {
    chart->OnLeftUp(5, 5, 0, nullptr);
    EXPECT_EQ(chart->mModified, 0);
    Drag(1, 150, 160);
    chart->OnLeftUp(5, 5, 0, nullptr);
    EXPECT_EQ(chart->mModified, 1);
    chart->SaveSnapshot();
    chart->OnLeftUp(5, 5, 0, nullptr);
    EXPECT_EQ(chart->mModified, 0);
    EXPECT_EQ(events.events, (std::vector<std::string>{"9", "9", "9"}));
    // The release that comes up from a point reaches the chart through the plot.
    Point(1)->OnLeftUp(0, 0, 0, Point(1));
    EXPECT_EQ(events.events.size(), 4u);
}

TEST_F(FanCurveChartTest, TheTooltipFollowsADragAndStaysOffTheScreenEdges) {
    auto* tooltip = new CTooltip(root);
    tooltip->Release();
    GetRootComponent()->mTooltip = tooltip;
    CDrawNode* box = tooltip->GetNode();
    struct Case {
        INT32 cursorX;
        INT32 cursorY;
        BOOLEAN shown;
    };
    // The tooltip is 140 wide and shown 32 below the cursor, 25 high.
    const Case cases[] = {{300, 300, TRUE}, {1024 - 141, 300, TRUE}, {1024 - 130, 300, FALSE}, {300, 768 - 57, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursorX);
        cursor->SetX(c.cursorX);
        cursor->SetY(c.cursorY);
        box->SetVisible(0);
        auto* element = static_cast<CElement*>(Point(2)->GetComponent());
        GetGuiState()->PointerX = Point(2)->GetAbsoluteX();
        GetGuiState()->PointerY = Point(2)->GetAbsoluteY();
        element->OnLeftDown(0, 0, 0, Point(2));
        element->mMoveTracker.OnMove(GetGuiState()->PointerX + 5, GetGuiState()->PointerY + 8, 0);
        FlushDeferredUpdates();
        EXPECT_EQ(box->GetVisible() != 0, c.shown);
        if (c.shown) {
            EXPECT_EQ(box->GetX(), c.cursorX);
            EXPECT_EQ(box->GetY(), c.cursorY + 32);
            ASSERT_NE(tooltip->mText, nullptr);
            CHAR16 expected[100];
            FormatString(expected, 100, u"Temperature: %d\u00B0C\nFan Power Duty: %d%%", FanTemperatureOfX(Point(2)->GetX()),
                         FanDutyOfY(Point(2)->GetY()));
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(tooltip->mText)),
                      std::u16string(reinterpret_cast<const char16_t*>(expected)));
        }
        element->OnLeftUp(0, 0, 0, Point(2));
        EXPECT_FALSE(box->GetVisible());
        EXPECT_EQ(box->GetWidth(), 0);
        Place(2, kStartX[2], kStartY[2]);
        FlushDeferredUpdates();
    }
    // Without a drag the rules leave the tooltip alone.
    Drag(2, 250, 120);
    EXPECT_FALSE(box->GetVisible());
}

TEST_F(FanCurveChartTest, APointThatLeavesIsForgottenWithItsRules) {
    // A move leaves the rules of point 2 requested; then the point goes.
    Point(2)->BringToFront();
    Point(2)->SetX(200);
    CDrawNode* leaving = Point(2);
    auto* element = static_cast<CElement*>(leaving->GetComponent());
    leaving->AddRef();
    chart->GetContentNode()->RemoveChild(leaving);
    EXPECT_EQ(chart->mLayout->mCount, 4u);
    EXPECT_EQ(chart->mLayout->IndexOf(leaving), -1);
    EXPECT_EQ(element->mMoveDragMode, 0);
    EXPECT_FALSE(leaving->GetQuietGeometry());
    EXPECT_EQ(leaving->mListenerCount, 0u);
    leaving->Release();
    // Nothing reaches the freed point (ASan): the pending rules, the points, the paint.
    FlushDeferredUpdates();
    INT32 out[10] = {};
    chart->GetPoints(out);
    EXPECT_EQ(out[2], kStartX[3]);
    SkBitmap pixels;
    PaintChart(&pixels);
    Drag(1, 10, 10);
}

TEST_F(FanCurveChartTest, TheCurvesPaintByModeWithTheFanOffAlongTheBottom) {
    const INT32 bottom = chart->mInnerNode->GetHeight();  // H − V with V 0
    auto colourAt = [&](const SkBitmap& b, INT32 x, INT32 y) -> UINT32 {
        // The 2-pixel line lies on either side of the coordinate.
        for (INT32 dy = -1; dy <= 1; dy++) {
            INT32 yy = y + dy;
            if (yy >= 0 && yy < b.height() && *b.getAddr32(x, yy) != 0xFF000000)
                return *b.getAddr32(x, yy);
        }
        return 0xFF000000;
    };
    SkBitmap pixels;
    // Manual, fan off: red along the bottom from the left to point 1's temperature.
    chart->mFanOff = 1;
    PaintChart(&pixels);
    EXPECT_EQ(colourAt(pixels, kStartX[1] / 2, bottom - 1), kFanChartLiveColour);
    chart->mFanOff = 0;
    PaintChart(&pixels);
    EXPECT_NE(colourAt(pixels, kStartX[1] / 2, bottom - 1), kFanChartLiveColour);
    // The snapshot's curve shows grey where the live curve left it.
    Drag(3, kStartX[3], 150);
    PaintChart(&pixels);
    EXPECT_EQ(colourAt(pixels, (kStartX[3] + kStartX[4]) / 2, (kStartY[3] + kStartY[4]) / 2), kFanChartSnapshotColour);
    // A preset mode draws the profile's curve, an unknown mode nothing.
    AERIX_FAN_PROFILE profile = {};
    const INT32* block = nullptr;
    for (INT32 k = 0; k < 5; k++) {
        profile.Curves[2][k] = kStartX[k];      // mode 1's block at 96
        profile.Curves[2][5 + k] = 100;
    }
    PROPERTY_ENTRY** list = NewList();
    AddBytes(list, 361, &profile, sizeof(profile));
    chart->InitFromAttributes(*list);
    block = FanProfileCurve(&chart->mProfile, 1);
    ASSERT_NE(block, nullptr);
    chart->SetMode(1);
    PaintChart(&pixels);
    EXPECT_EQ(colourAt(pixels, 300, 100), kFanChartPreviewColour);
    chart->SetMode(7);
    PaintChart(&pixels);
    for (INT32 y = 0; y < pixels.height(); y++)
        for (INT32 x = 0; x < pixels.width(); x++)
            ASSERT_EQ(*pixels.getAddr32(x, y), 0xFF000000u) << x << "," << y;
}

TEST_F(FanCurveChartTest, AttributesTakeTheProfileShortOrLongAndTheScaledInsets) {
    struct Case {
        UINT16 size;
        UINT8 fanOff;
        INT32 pending;
    };
    const Case cases[] = {{224, 1, 5}, {12, 0, 5}, {8, 0, 0}, {240, 1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        UINT8 bytes[240];
        for (UINT32 i = 0; i < sizeof(bytes); i++)
            bytes[i] = 0xEE;
        AERIX_FAN_PROFILE profile = {};
        profile.Scale = 1.5f;
        profile.PendingValue = 5;
        profile.FanOff = 9;
        memcpy(bytes, &profile, sizeof(profile));
        PROPERTY_ENTRY** list = NewList();
        AddBytes(list, 361, bytes, c.size);
        Add(list, 362, 2);
        Add(list, 363, 0x41);
        Add(list, 364, 12);
        Add(list, 365, 8);
        Add(list, 342, 10);
        Add(list, 345, 20);
        gScreenScaleX = 2.0f;
        gScreenScaleY = 0.5f;
        chart->InitFromAttributes(*list);
        gScreenScaleX = gScreenScaleY = 1.0f;
        EXPECT_EQ(chart->mFanOff, c.fanOff);
        EXPECT_EQ(chart->mPendingValue, c.pending);
        EXPECT_EQ(chart->mOutputVariant, 2);
        EXPECT_EQ(chart->mFanGroupId, 0x41);
        EXPECT_EQ(chart->mInsetLeft, 12);
        EXPECT_EQ(chart->mInsetVertical, 8);
        EXPECT_EQ(chart->mLayout->mInsetLeft, 20);
        EXPECT_EQ(chart->mLayout->mInsetBottom, 10);
        EXPECT_EQ(chart->mProfile.Reserved216[7], 0) << "read past the record";
    }
}

}  // namespace
