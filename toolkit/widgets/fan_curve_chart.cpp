// The fan-curve chart: its point layout with the drag rules and the tooltip, the modes, the
// snapshot and the painting.
#include "toolkit/widgets/fan_curve_chart.h"

#include "platform/gfx/canvas.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/label.h"
#include "toolkit/screen_manager.h"

namespace {

constexpr double kPlotWidth = 495.0;   // 0-100 °C
constexpr double kPlotHeight = 246.0;  // 100-0 % duty
constexpr UINT64 kXChanges = 1;
constexpr UINT64 kYChanges = 2;
// A rule steps its temperature a degree at a time until its own condition is false; no
// plot is wider than this many degrees.
constexpr INT32 kMostRuleSteps = 400;
constexpr UINTN kTooltipTextBytes = 200;

// The screen's root node, cursor node and tooltip: those of the root component, or the
// screen manager's where the root component has none.
CDrawNode* ScreenRoot() {
    CRootComponent* root = GetRootComponent();
    if (root != nullptr && root->mRootNode != nullptr)
        return root->mRootNode;
    CScreenManager* manager = PeekScreenManager();
    return manager != nullptr ? manager->mRootNode : nullptr;
}

CDrawNode* CursorNode() {
    CRootComponent* root = GetRootComponent();
    if (root != nullptr && root->mCursor != nullptr && root->mCursor->GetNode() != nullptr)
        return root->mCursor->GetNode();
    CScreenManager* manager = PeekScreenManager();
    return manager != nullptr ? manager->mCursorNode : nullptr;
}

CTooltip* ScreenTooltip() {
    CRootComponent* root = GetRootComponent();
    return root != nullptr ? static_cast<CTooltip*>(root->mTooltip) : nullptr;
}

VOID HideTooltip() {
    CTooltip* tooltip = ScreenTooltip();
    CDrawNode* node = tooltip != nullptr ? tooltip->GetNode() : nullptr;
    if (node == nullptr)
        return;
    node->SetX(0);
    node->SetY(0);
    node->SetWidth(0);
    node->SetHeight(0);
    node->SetVisible(0);
    node->SendToBack();
    node->Invalidate();
}

// The point widgets are elements: their move tracker drags them.
CElement* PointElement(CDrawNode* node) {
    return node != nullptr ? static_cast<CElement*>(node->GetComponent()) : nullptr;
}

VOID SetXIfMoved(CDrawNode* node, INT32 x) {
    // Setting an unchanged position would raise the listeners again.
    if (node->GetX() != x)
        node->SetX(x);
}

VOID SetYIfMoved(CDrawNode* node, INT32 y) {
    if (node->GetY() != y)
        node->SetY(y);
}

SkPaint CurvePaint(UINT32 colour) {
    SkPaint paint;
    paint.setAntiAlias(false);
    paint.setHinting(SkPaint::kNormal_Hinting);
    paint.setStyle(SkPaint::kStroke_Style);
    paint.setStrokeWidth(2);
    paint.setColor(colour);
    return paint;
}

}  // namespace

INT32 FanTemperatureOfX(INT32 x) { return static_cast<INT32>(x * 100.0 / kPlotWidth + 0.5); }

INT32 FanDutyOfY(INT32 y) { return static_cast<INT32>((kPlotHeight - y) * 100.0 / kPlotHeight + 0.5); }

INT32 FanXOfTemperature(INT32 celsius) { return static_cast<INT32>(celsius * kPlotWidth / 100.0 + 0.5); }

// ---- Point rules ----

VOID CFanPointRule::Update() {
    if (mLayout == nullptr)
        return;
    if (mDuty)
        mLayout->ApplyDutyRule();
    else
        mLayout->ApplyTemperatureRule();
}

CFanCurveLayout::~CFanCurveLayout() {
    while (mCount > 0)
        DetachPoint(mCount - 1);
}

VOID CFanCurveLayout::Release() {
    if (--mReferenceCount == 0)
        delete this;
}

INT32 CFanCurveLayout::IndexOf(const CDrawNode* node) const {
    for (UINT32 i = 0; i < mCount; i++)
        if (mPoints[i].Node == node)
            return static_cast<INT32>(i);
    return -1;
}

VOID CFanCurveLayout::ChildAdded(CDrawNode* plot, CDrawNode* point) {
    if (point == nullptr)
        return;
    point->SetAcceptsPointer(1);
    point->SetQuietGeometry(1);
    point->SetId(0);
    if (CElement* element = PointElement(point)) {
        element->mMoveDragMode = 1;
        element->mMoveTracker.mAxisMode = kDragBothAxes;
    }
    point->SetAcceptsPointer(1);
    mPlot = plot;
    if (mCount < kFanLayoutRoom) {
        FAN_CURVE_POINT& entry = mPoints[mCount];
        entry.Node = point;
        entry.TemperatureRule = new CFanPointRule(this, 0);
        entry.DutyRule = new CFanPointRule(this, 1);
        // The node takes its own reference on each rule; the layout keeps the creation one.
        if (entry.TemperatureRule != nullptr)
            point->AddListener(entry.TemperatureRule, kXChanges);
        if (entry.DutyRule != nullptr)
            point->AddListener(entry.DutyRule, kYChanges);
        mCount++;
    }
    point->SetVisible(0);
}

VOID CFanCurveLayout::DetachPoint(UINT32 index) {
    FAN_CURVE_POINT entry = mPoints[index];
    MoveBytes(&mPoints[index], &mPoints[index + 1], (mCount - index - 1) * sizeof(FAN_CURVE_POINT));
    mCount--;
    ZeroBytes(&mPoints[mCount], sizeof(FAN_CURVE_POINT));
    CFanPointRule* rules[] = {entry.TemperatureRule, entry.DutyRule};
    for (CFanPointRule* rule : rules) {
        if (rule == nullptr)
            continue;
        rule->mLayout = nullptr;  // a request still pending must not reach this layout
        if (entry.Node != nullptr && !entry.Node->mDestroying)
            entry.Node->RemoveListener(rule);
        rule->Release();
    }
}

// The point leaves the array too: a later rule or GetPoints must not reach a freed node.
VOID CFanCurveLayout::ChildRemoved(CDrawNode* plot, CDrawNode* point) {
    (void)plot;
    if (point == nullptr)
        return;
    point->SetQuietGeometry(0);
    if (CElement* element = PointElement(point)) {
        element->mMoveDragMode = 0;
        element->mMoveTracker.mAxisMode = kDragBothAxes;
    }
    // Pointer hits stay on only for a point that may take the focus.
    point->SetAcceptsPointer(point->GetSelectable() ? 1 : 0);
    INT32 index = IndexOf(point);
    if (index >= 0)
        DetachPoint(static_cast<UINT32>(index));
}

CDrawNode* CFanCurveLayout::DraggedPoint(INT32* index) const {
    if (!mDraggable || mPlot == nullptr)
        return nullptr;
    CDrawNode* point = mPlot->GetLastChild();
    *index = IndexOf(point);
    return *index >= 0 ? point : nullptr;
}

VOID CFanCurveLayout::RedrawChart() {
    for (CDrawNode* up = mPlot != nullptr ? mPlot->GetParent() : nullptr; up != nullptr; up = up->GetParent())
        if (up->GetComponent() != nullptr) {
            up->Invalidate();
            return;
        }
}

// Each row moves an inner point that came too close to a neighbour. A row's move is stepped
// a degree at a time until the row's own condition is false, and a later row's move is
// taken only when it leaves the earlier row's condition false, so that a second run of the
// rule (the move raises the listener again) finds nothing to do.
VOID CFanCurveLayout::ApplyTemperatureRule() {
    INT32 i = -1;
    CDrawNode* q = DraggedPoint(&i);
    if (q == nullptr)
        return;
    // Every row reads both neighbours.
    if (q->GetVisible() && i >= 1 && i <= 3 && static_cast<UINT32>(i) + 1 < mCount) {
        CDrawNode* left = mPoints[i - 1].Node;
        CDrawNode* right = mPoints[i + 1].Node;
        const INT32 w = q->GetWidth();
        // The left row holds while the point is too far left, the right row while it is too
        // far right.
        auto tooFarLeft = [&](INT32 x) -> BOOLEAN {
            if (i == 1)
                return x < left->GetX();
            return FanTemperatureOfX(x) <= FanTemperatureOfX(left->GetX() + left->GetWidth());
        };
        auto tooFarRight = [&](INT32 x) -> BOOLEAN {
            if (i == 3)
                return right->GetX() < x;
            return FanTemperatureOfX(right->GetX()) <= FanTemperatureOfX(x + w);
        };
        const INT32 leftTarget = i == 1 ? FanTemperatureOfX(left->GetX())
                                        : FanTemperatureOfX(left->GetX()) + kFanPointGapCelsius;
        const INT32 rightTarget = i == 3 ? FanTemperatureOfX(right->GetX())
                                         : FanTemperatureOfX(right->GetX()) - kFanPointGapCelsius;
        auto settle = [&](INT32 celsius, INT32 step, auto holds) -> INT32 {
            for (INT32 n = 0; n < kMostRuleSteps && holds(FanXOfTemperature(celsius)); n++)
                celsius += step;
            return FanXOfTemperature(celsius);
        };
        const INT32 x = q->GetX();
        INT32 target = x;
        if (tooFarLeft(x)) {
            target = settle(leftTarget, 1, tooFarLeft);
        } else if (tooFarRight(x)) {
            target = settle(rightTarget, -1, tooFarRight);
            if (tooFarLeft(target))
                target = x;  // no room between the neighbours: the left row wins
        }
        SetXIfMoved(q, target);
    }
    RedrawChart();
    ShowTooltip(q);
}

// Duty never falls as temperature rises: raising a point lifts the later ones, lowering it
// pushes the earlier ones down; hidden end points bound the range and never move.
VOID CFanCurveLayout::ApplyDutyRule() {
    INT32 i = -1;
    CDrawNode* q = DraggedPoint(&i);
    if (q == nullptr)
        return;
    // Inside the plot, in the plot's own coordinates.
    const INT32 bottom = mPlot->GetHeight() - q->GetHeight();
    if (q->GetY() > bottom)
        SetYIfMoved(q, bottom);
    else if (q->GetY() < 0)
        SetYIfMoved(q, 0);
    if (i > 0) {
        INT32 m = q->GetY();
        CDrawNode* first = mPoints[0].Node;
        if (!first->GetVisible() && first->GetY() < m) {
            m = first->GetY();
            SetYIfMoved(q, m);
        }
        if (mPoints[i - 1].Node->GetVisible())
            for (INT32 k = i - 1; k >= 0 && mPoints[k].Node->GetVisible(); k--) {
                if (mPoints[k].Node->GetY() >= m)
                    break;
                SetYIfMoved(mPoints[k].Node, m);
            }
    }
    if (static_cast<UINT32>(i) + 1 < mCount) {
        INT32 m = q->GetY();
        CDrawNode* last = mPoints[mCount - 1].Node;
        if (!last->GetVisible() && m < last->GetY()) {
            m = last->GetY();
            SetYIfMoved(q, m);
        }
        if (mPoints[i + 1].Node->GetVisible())
            for (UINT32 k = static_cast<UINT32>(i) + 1; k < mCount && mPoints[k].Node->GetVisible(); k++) {
                if (mPoints[k].Node->GetY() <= m)
                    break;
                SetYIfMoved(mPoints[k].Node, m);
            }
    }
    RedrawChart();
    ShowTooltip(q);
}

VOID CFanCurveLayout::ShowTooltip(CDrawNode* point) {
    CElement* element = PointElement(point);
    if (element == nullptr)
        return;
    CDragMoveTracker copy;
    if (element->CopyDragTracker(&copy) == nullptr || !copy.mActive)
        return;
    CDrawNode* root = ScreenRoot();
    CDrawNode* cursor = CursorNode();
    CTooltip* tooltip = ScreenTooltip();
    CDrawNode* box = tooltip != nullptr ? tooltip->GetNode() : nullptr;
    if (root == nullptr || cursor == nullptr || box == nullptr)
        return;
    const INT32 cx = cursor->GetX();
    const INT32 cy = cursor->GetY();
    // The whole tooltip must fit beside the cursor: it is 140 pixels wide.
    if (cx + kFanTooltipWidth >= root->GetWidth() || cy + kFanTooltipBelowCursor + kFanTooltipHeight >= root->GetHeight())
        return;
    box->SetX(cx);
    box->SetY(cy + kFanTooltipBelowCursor);
    box->SetWidth(kFanTooltipWidth);
    box->SetHeight(kFanTooltipHeight);
    box->SetVisible(1);
    box->BringToFront();
    CHAR16 text[kTooltipTextBytes / sizeof(CHAR16)];
    FormatString(text, sizeof(text) / sizeof(text[0]), u"Temperature: %d\u00B0C\nFan Power Duty: %d%%",
                 FanTemperatureOfX(point->GetX()), FanDutyOfY(point->GetY()));
    (void)tooltip->SetText(text);  // out of pool: the tooltip keeps its previous text
}

// ---- Chart ----

CFanCurveChart::CFanCurveChart(CDrawNode* parent) : CWidget(parent) {
    if (mInnerNode == nullptr)
        return;
    mPlot = new CDrawNode(mInnerNode);
    if (mPlot == nullptr)
        return;
    mLayout = new CFanCurveLayout();
    if (mLayout != nullptr) {
        mPlot->SetLayout(mLayout);
        mLayout->Release();  // the plot node holds it from here
    }
}

CFanCurveChart::~CFanCurveChart() = default;

VOID CFanCurveChart::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        switch (entry->Code) {
        case 361:
            // A short record leaves the rest zero; a longer one is cut to the record.
            ZeroBytes(&mProfile, sizeof(mProfile));
            MoveBytes(&mProfile, entry->Value, entry->Size < sizeof(mProfile) ? entry->Size : sizeof(mProfile));
            mFanOff = mProfile.FanOff != 0 ? 1 : 0;
            mPendingValue = mProfile.PendingValue;
            mProfileScale = mProfile.Scale;
            break;
        case 362: mOutputVariant = PropertyI32(entry); break;
        case 363: mFanGroupId = PropertyI32(entry); break;
        case 364: mInsetLeft = PropertyI32(entry); break;
        case 365: mInsetVertical = PropertyI32(entry); break;
        default: break;
        }
    }
    if (mLayout != nullptr)
        mLayout->SetInsets(static_cast<INT32>(GetListWord(342) * gScreenScaleX),
                           static_cast<INT32>(GetListWord(343) * gScreenScaleY),
                           static_cast<INT32>(GetListWord(344) * gScreenScaleX),
                           static_cast<INT32>(GetListWord(345) * gScreenScaleY));
}

VOID CFanCurveChart::OnWidthChanged() {
    CElement::OnWidthChanged();
    if (mPlot != nullptr && mInnerNode != nullptr)
        mPlot->SetWidth(mInnerNode->GetWidth());
}

VOID CFanCurveChart::OnHeightChanged() {
    CElement::OnHeightChanged();
    if (mPlot != nullptr && mInnerNode != nullptr)
        mPlot->SetHeight(mInnerNode->GetHeight());
}

VOID CFanCurveChart::OnNotify(UINT32 code) {
    if (mNode != nullptr)
        mNode->NotifyAncestor(code);
}

VOID CFanCurveChart::SetMode(INT32 mode) {
    mMode = mode;
    if (mLayout == nullptr)
        return;
    const UINT32 count = mLayout->mCount;
    for (UINT32 i = 0; i < count; i++)
        mLayout->Point(i)->SetVisible(0);
    for (UINT32 i = 1; i + 1 < count; i++)
        mLayout->Point(i)->SetVisible(mode == FAN_CHART_MODE_MANUAL ? 1 : 0);
    mLayout->mDraggable = mode == FAN_CHART_MODE_MANUAL ? 1 : 0;
    RememberPositions();
}

VOID CFanCurveChart::GetPoints(FAN_CURVE_POINTS out) {
    if (out == nullptr || mLayout == nullptr)
        return;
    // The array holds five points; a sixth and later ones are not written.
    for (UINT32 i = 0; i < mLayout->mCount && i < kFanCurvePoints; i++) {
        out[i] = mLayout->Point(i)->GetX();
        out[kFanCurvePoints + i] = mLayout->Point(i)->GetY();
    }
}

VOID CFanCurveChart::SaveSnapshot() {
    for (UINT32 i = 0; mLayout != nullptr && i < mLayout->mCount && i < kFanCurvePoints; i++) {
        mSnapshotX[i] = mLayout->Point(i)->GetX();
        mSnapshotY[i] = mLayout->Point(i)->GetY();
    }
    mProfile.FanOff = mFanOff;
    mProfile.PendingValue = mPendingValue;
    if (mMode == FAN_CHART_MODE_MANUAL)
        mModified = 0;
    RememberPositions();
}

// Undo takes back a fan-off change too: the snapshot that follows would otherwise commit
// the changed byte into the profile while the curve went back.
VOID CFanCurveChart::RestoreSnapshot() {
    if (mMode != FAN_CHART_MODE_MANUAL)
        return;
    for (UINT32 i = 0; mLayout != nullptr && i < mLayout->mCount && i < kFanCurvePoints; i++) {
        SetXIfMoved(mLayout->Point(i), mSnapshotX[i]);
        SetYIfMoved(mLayout->Point(i), mSnapshotY[i]);
    }
    mFanOff = mProfile.FanOff != 0 ? 1 : 0;
    SaveSnapshot();
}

VOID CFanCurveChart::RememberPositions() {
    for (UINT32 i = 0; mLayout != nullptr && i < mLayout->mCount && i < kFanCurvePoints; i++) {
        mRememberedX[i] = mLayout->Point(i)->GetX();
        mRememberedY[i] = mLayout->Point(i)->GetY();
    }
}

BOOLEAN CFanCurveChart::PositionsMovedSinceRemembered() {
    for (UINT32 i = 0; mLayout != nullptr && i < mLayout->mCount && i < kFanCurvePoints; i++)
        if (mRememberedX[i] != mLayout->Point(i)->GetX() || mRememberedY[i] != mLayout->Point(i)->GetY())
            return TRUE;
    return FALSE;
}

VOID CFanCurveChart::OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    CComponentHold hold(this);
    if (mNode != nullptr)
        mNode->Invalidate();
    HideTooltip();
    // Only a release that ends a drag changes the curve.
    if (PositionsMovedSinceRemembered())
        mModified = 1;
    RememberPositions();
    SendEvent(WIDGET_EVENT_FAN_CURVE_RELEASED, nullptr);
}

VOID CFanCurveChart::CurvePolygon(const INT32* x, const INT32* y, BOOLEAN manual, SkPoint out[kFanChartCurvePoints]) {
    const SkScalar l = SkIntToScalar(mInsetLeft);
    const SkScalar v = SkIntToScalar(mInsetVertical);
    const SkScalar h = SkIntToScalar(mInnerNode != nullptr ? mInnerNode->GetHeight() : 0);
    const SkScalar w = SkIntToScalar(mNode != nullptr ? mNode->GetWidth() : 0);
    out[0].set(l, h - v);
    if (manual) {
        // Point 0 is left out; with the fan off the curve runs along the bottom to point 1.
        if (mFanOff)
            out[1].set(l + SkIntToScalar(x[1]), h - v);
        else
            out[1].set(l, v + SkIntToScalar(y[1]));
        out[2].set(l + SkIntToScalar(x[1]), v + SkIntToScalar(y[1]));
        out[3] = out[2];
        for (UINT32 k = 2; k < kFanCurvePoints; k++)
            out[2 + k].set(l + SkIntToScalar(x[k]), v + SkIntToScalar(y[k]));
    } else {
        out[1].set(l, v + SkIntToScalar(y[0]));
        for (UINT32 k = 0; k < kFanCurvePoints; k++)
            out[2 + k].set(l + SkIntToScalar(x[k]), v + SkIntToScalar(y[k]));
    }
    out[7].set(w - l, v + SkIntToScalar(y[4]));
}

VOID CFanCurveChart::Paint(SkCanvas* canvas) {
    CElement::Paint(canvas);
    if (canvas == nullptr || mNode == nullptr || mLayout == nullptr || mLayout->mCount == 0)
        return;
    SkPoint points[kFanChartCurvePoints];
    if (mMode == FAN_CHART_MODE_MANUAL) {
        // The live curve reads five point nodes.
        if (mLayout->mCount < kFanCurvePoints)
            return;
        CurvePolygon(mSnapshotX, mSnapshotY, TRUE, points);
        canvas->drawPoints(SkCanvas::kPolygon_PointMode, kFanChartCurvePoints, points, CurvePaint(kFanChartSnapshotColour));
        INT32 x[kFanCurvePoints];
        INT32 y[kFanCurvePoints];
        for (UINT32 i = 0; i < kFanCurvePoints; i++) {
            x[i] = mLayout->Point(i)->GetX();
            y[i] = mLayout->Point(i)->GetY();
        }
        CurvePolygon(x, y, TRUE, points);
        canvas->drawPoints(SkCanvas::kPolygon_PointMode, kFanChartCurvePoints, points, CurvePaint(kFanChartLiveColour));
        return;
    }
    // Modes 0, 1, 2 and 4 draw the profile's curve; any other draws the box alone.
    const INT32* block = FanProfileCurve(&mProfile, mMode);
    if (block == nullptr)
        return;
    CurvePolygon(block, block + kFanCurvePoints, FALSE, points);
    canvas->drawPoints(SkCanvas::kPolygon_PointMode, kFanChartCurvePoints, points, CurvePaint(kFanChartPreviewColour));
}
