// CFanCurveChart (kind 2009): fan duty over temperature as a polyline through five points.
// The preset modes draw a fixed curve from the fan profile; in manual mode (3) the three
// inner points are handles the user drags, kept in order by the rules of CFanCurveLayout,
// with a tooltip of the temperature and duty under the cursor and a snapshot for undo.
//
// The fan page adds the five point widgets (elements) as children of the plot node
// (GetContentNode) and drives the chart through SetMode, GetPoints, SaveSnapshot and
// RestoreSnapshot and the fields it writes directly (mMode, mFanOff, mOutputVariant,
// mFanGroupId, mModified, mProfile).
#pragma once

#include "toolkit/widgets/fan_profile.h"
#include "toolkit/widgets/widget.h"

constexpr UINT32 WIDGET_EVENT_FAN_CURVE_RELEASED = 9;
constexpr INT32 FAN_CHART_MODE_MANUAL = 3;
constexpr UINT32 kFanChartPreviewColour = 0xFF1CECFE;
constexpr UINT32 kFanChartSnapshotColour = 0xFFCCCCCC;
constexpr UINT32 kFanChartLiveColour = 0xFFFF0000;
constexpr UINT32 kFanChartCurvePoints = 8;
constexpr UINT32 kFanLayoutRoom = 11;        // points beyond are not recorded
constexpr INT32 kFanPointGapCelsius = 5;     // between inner neighbours
constexpr INT32 kFanTooltipWidth = 140;
constexpr INT32 kFanTooltipHeight = 25;
constexpr INT32 kFanTooltipBelowCursor = 32;

// FAN_CURVE_POINTS: x of points 0-4, then their y, in plot-node pixels.
typedef INT32 FAN_CURVE_POINTS[2 * kFanCurvePoints];

// The plot's fixed scale: 495 pixels for 0-100 °C, 246 pixels for 100-0 % duty.
INT32 FanTemperatureOfX(INT32 x);
INT32 FanDutyOfY(INT32 y);
INT32 FanXOfTemperature(INT32 celsius);

class CFanCurveLayout;

// A listener on one point's node, run by the deferred-update flush: the temperature rule on
// x changes, the duty rule on y changes. The layout holds it and lets go of it (and clears
// its back pointer) when the point leaves or the layout goes.
class CFanPointRule final : public CDeferredUpdate {
public:
    CFanPointRule(CFanCurveLayout* layout, UINT8 duty) : mLayout(layout), mDuty(duty) {}
    VOID Update() override;
    CFanCurveLayout* mLayout;
    UINT8 mDuty;
};

struct FAN_CURVE_POINT {
    CDrawNode* Node;  // borrowed: a child of the plot node
    CFanPointRule* TemperatureRule;  // one reference each
    CFanPointRule* DutyRule;
};

class CFanCurveLayout final : public CNodeLayout {
public:
    TOOLKIT_HEAP_OBJECT
    CFanCurveLayout() = default;

    VOID Arrange(CDrawNode*) override {}                            // 0: points keep their places
    VOID ChildAdded(CDrawNode* plot, CDrawNode* point) override;    // 1: OnPointAdded
    VOID ChildRemoved(CDrawNode* plot, CDrawNode* point) override;  // 2: OnPointRemoved
    VOID Retain() override { mReferenceCount++; }                   // 10
    VOID Release() override;                                        // 11

    VOID SetInsets(INT32 left, INT32 top, INT32 right, INT32 bottom) {
        mInsetLeft = left, mInsetTop = top, mInsetRight = right, mInsetBottom = bottom;
    }
    // The point nodes in the order they were added.
    CDrawNode* Point(UINT32 index) const { return index < mCount ? mPoints[index].Node : nullptr; }
    INT32 IndexOf(const CDrawNode* node) const;
    // The point being dragged: the plot's last child (a press brings it to the front).
    CDrawNode* DraggedPoint(INT32* index) const;
    VOID ApplyTemperatureRule();
    VOID ApplyDutyRule();
    VOID ShowTooltip(CDrawNode* point);

    CDrawNode* mPlot = nullptr;  // borrowed: the node this layout is attached to
    INT32 mInsetLeft = 0;
    INT32 mInsetTop = 0;
    INT32 mInsetRight = 0;
    INT32 mInsetBottom = 0;
    FAN_CURVE_POINT mPoints[kFanLayoutRoom] = {};
    UINT32 mCount = 0;
    INT32 mReferenceCount = 1;
    UINT8 mDraggable = 1;

private:
    ~CFanCurveLayout();
    VOID RedrawChart();
    VOID DetachPoint(UINT32 index);
};

class CFanCurveChart : public CWidget {
public:
    explicit CFanCurveChart(CDrawNode* parent);
    ~CFanCurveChart() override;

    VOID Paint(SkCanvas* canvas) override;                                     // 2
    VOID OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;    // 5
    UINT8 OnKey(UINT32) override { return 0; }                                 // 21: the ancestors' keys
    VOID OnWidthChanged() override;                                            // 26
    VOID OnHeightChanged() override;                                           // 27
    VOID OnNotify(UINT32 code) override;                                       // 33
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;              // 41
    CDrawNode* GetContentNode() override { return mPlot; }                     // 53

    // Shows the inner points and lets them be dragged exactly in manual mode.
    VOID SetMode(INT32 mode);
    // out[i] = x of point i, out[5 + i] = its y, for the first five points; entries of
    // missing points are left as they are.
    VOID GetPoints(FAN_CURVE_POINTS out);
    // Keeps the points' positions, commits the fan-off byte and the pending value into the
    // profile and, in manual mode, clears the modified flag.
    VOID SaveSnapshot();
    // Manual mode only: the points back to the snapshot, the fan-off byte back to the
    // profile's, then a new snapshot.
    VOID RestoreSnapshot();
    // The polygon of a curve in the chart node's pixels from five x and five y.
    VOID CurvePolygon(const INT32* x, const INT32* y, BOOLEAN manual, SkPoint out[kFanChartCurvePoints]);

    CDrawNode* mPlot = nullptr;          // a child of the inner node
    CFanCurveLayout* mLayout = nullptr;  // held by the plot node
    INT32 mInsetLeft = 0;                // attribute 364
    INT32 mInsetVertical = 0;            // attribute 365
    INT32 mOutputVariant = 0;            // attribute 362, written by the fan page
    INT32 mFanGroupId = 0;               // attribute 363, written by the fan page
    AERIX_FAN_PROFILE mProfile = {};     // attribute 361
    INT32 mSnapshotX[kFanCurvePoints] = {};
    INT32 mSnapshotY[kFanCurvePoints] = {};
    INT32 mMode = FAN_CHART_MODE_MANUAL;
    UINT8 mFanOff = 0;                   // the pending fan-off value
    INT32 mPendingValue = 0;             // profile +8
    float mProfileScale = 0;             // profile +0
    UINT8 mModified = 0;

private:
    // The points' positions at the last snapshot, mode change or release: a release after
    // which they are unchanged did not drag anything.
    VOID RememberPositions();
    BOOLEAN PositionsMovedSinceRemembered();
    INT32 mRememberedX[kFanCurvePoints] = {};
    INT32 mRememberedY[kFanCurvePoints] = {};
};
