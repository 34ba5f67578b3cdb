// The line chart: history area or profile curve, and its sampling timer.
#include "toolkit/widgets/line_chart.h"

#include "platform/gfx/canvas.h"
#include "platform/gfx/path.h"
#include "platform/lib/memory.h"
#include "toolkit/widgets/page_container.h"

namespace {

// Draws a chart either as a scrolling history of samples or as a fixed profile curve, with the
// first option byte choosing between them on each paint. Attributes size the sample buffer and
// fill the profile and option records. A repeating timer then sends the owner an event through the
// tick target, and the owner answers by pushing a sample, which shifts the buffer and invalidates
// the node. The timer refers to a member of the chart, so it must be stopped before the chart goes
// away.
SkPaint StrokePaint(UINT32 colour) {
    SkPaint paint;
    paint.setHinting(SkPaint::kNormal_Hinting);
    paint.setAntiAlias(false);
    paint.setStyle(SkPaint::kStroke_Style);
    paint.setStrokeWidth(0);
    paint.setColor(colour);
    return paint;
}

}  // namespace

VOID CLineChartTick::Tick() {
    if (mChart != nullptr)
        mChart->SendEvent(WIDGET_EVENT_TICK, nullptr);
}

// The tick target is a member, so its back pointer is valid for as long as the chart exists.
CLineChart::CLineChart(CDrawNode* parent) : CWidget(parent) { mTickTarget.mChart = this; }

CLineChart::~CLineChart() {
    // Comes first: the timer holds the address of mTickTarget, and a tick after destruction would
    // reach freed memory.
    if (CTimerManager* timers = PeekTimerManager())
        timers->StopTimer(mTickTimer);
    mTickTimer = kNoTimer;
    FreePoolAndClear(&mSamples);
}

EFI_STATUS CLineChart::StartSampling(INT32 ticks) {
    CTimerManager* timers = GetTimerManager();
    // Refused before the old timer is touched, so a bad tick count leaves sampling running as it
    // was. A failure to register, by contrast, leaves the chart without a timer.
    if (timers == nullptr || ticks <= 0)
        return EFI_INVALID_PARAMETER;
    timers->StopTimer(mTickTimer);
    mTickTimer = timers->AddCallbackTimer(&mTickTarget, ticks);
    if (mTickTimer == kTimerTableFull || mTickTimer == kNoTimer) {
        // Both failure values are folded into kNoTimer, so the member never keeps the table-full
        // code as if it were a timer.
        mTickTimer = kNoTimer;
        return EFI_OUT_OF_RESOURCES;
    }
    return EFI_SUCCESS;
}

VOID CLineChart::PushSample(UINT16 sample) {
    if (mSamples == nullptr || mSampleCount == 0)
        return;
    // With four samples 1 2 3 4, pushing 5 moves three entries down and gives 2 3 4 5. Source and
    // target overlap, so the copy must allow for that. The count never changes here; the buffer is
    // full from the start, with zeros.
    MoveBytes(mSamples, mSamples + 1, static_cast<UINTN>(mSampleCount - 1) * sizeof(UINT16));
    mSamples[mSampleCount - 1] = sample;
    if (mNode != nullptr)
        mNode->Invalidate();
}

// Low byte first: bytes 0x2C and 0x01 give 300.
UINT16 CLineChart::Maximum() const { return static_cast<UINT16>(mOptions[6] | (mOptions[7] << 8)); }

VOID CLineChart::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        switch (entry->Code) {
        case 303: {
            // Pointer and count are reset together before the new count is checked, so a repeated
            // attribute does not leak and a refused one leaves an empty history rather than a
            // stale count.
            FreePoolAndClear(&mSamples);
            mSampleCount = 0;
            INT32 count = PropertyI32(entry);
            if (count <= 0 || static_cast<UINT32>(count) > kLineChartMaxSamples)
                break;
            // One entry more than the count is allocated: 100 samples take 202 bytes. Zeroed
            // entries draw as a line along the bottom until samples arrive.
            mSamples = static_cast<UINT16*>(AllocateZeroedBuffer((static_cast<UINTN>(count) + 1) * sizeof(UINT16)));
            if (mSamples != nullptr)
                mSampleCount = static_cast<UINT64>(count);
            break;
        }
        case 361:
            // A short record leaves the rest zero; a longer one is cut to the record.
            ZeroBytes(&mProfile, sizeof(mProfile));
            MoveBytes(&mProfile, entry->Value, entry->Size < sizeof(mProfile) ? entry->Size : sizeof(mProfile));
            break;
        case 364: mInsetLeft = PropertyI32(entry); break;
        case 365: mInsetVertical = PropertyI32(entry); break;
        case 387:
            // A record shorter than eight bytes leaves part or all of the maximum at zero; with
            // both of its bytes zero no history is drawn.
            ZeroBytes(mOptions, sizeof(mOptions));
            MoveBytes(mOptions, entry->Value, entry->Size < sizeof(mOptions) ? entry->Size : sizeof(mOptions));
            break;
        case 389: mCurveColour = PropertyU32(entry); break;
        default: break;
        }
    }
    if (mNode != nullptr)
        mNode->SetShowImage(1);
}

VOID CLineChart::SetState(INT32 state) {
    CWidget::SetState(state);
    if (mNode != nullptr)
        mNode->SetVisible(state != WIDGET_STATE_HIDDEN);
}

VOID CLineChart::Paint(SkCanvas* canvas) {
    CElement::Paint(canvas);
    if (mNode == nullptr || canvas == nullptr)
        return;
    if (ShowsProfile())
        PaintProfile(canvas);
    else
        PaintHistory(canvas);
}

// The caller must provide room for kProfileCurvePoints entries. The block holds all x values
// first, then all y values.
UINT32 CLineChart::ProfilePoints(SkPoint points[]) {
    // A mode outside 0-4 names no curve in the record: nothing is drawn.
    const INT32* block = FanProfileCurve(&mProfile, mProfile.Mode);
    if (block == nullptr || mInnerNode == nullptr || mNode == nullptr)
        return 0;
    INT32 x[kFanCurvePoints];
    INT32 y[kFanCurvePoints];
    for (UINT32 i = 0; i < kFanCurvePoints; i++) {
        x[i] = block[i];
        y[i] = block[kFanCurvePoints + i];
    }
    // Mode 3 begins with a level stretch. This changes the local copy only, and must precede the
    // points below, two of which use y[0].
    if (mProfile.Mode == 3)
        y[0] = y[1];
    const SkScalar h = SkIntToScalar(mInnerNode->GetHeight());
    const SkScalar w = SkIntToScalar(mNode->GetWidth());
    const SkScalar l = SkIntToScalar(mInsetLeft);
    const SkScalar v = SkIntToScalar(mInsetVertical);
    // The outline rises from the bottom inset to the first height, follows the curve, then runs
    // level to the right inset. With height 100, insets 10 and 5 and y[0] = 60, it starts at (10,
    // 95) and goes to (10, 65), as y counts down from the top.
    points[0].set(l, h - v);
    points[1].set(l, v + SkIntToScalar(y[0]));
    for (UINT32 i = 0; i < kFanCurvePoints; i++)
        points[2 + i].set(l + SkIntToScalar(x[i]), v + SkIntToScalar(y[i]));
    points[7].set(w - l, v + SkIntToScalar(y[4]));
    return kProfileCurvePoints;
}

VOID CLineChart::PaintProfile(SkCanvas* canvas) {
    SkPoint points[kProfileCurvePoints];
    UINT32 count = ProfilePoints(points);
    if (count != 0)
        canvas->drawPoints(SkCanvas::kPolygon_PointMode, count, points, StrokePaint(mCurveColour));
}

VOID CLineChart::PaintHistory(SkCanvas* canvas) {
    const UINT16 maximum = Maximum();
    // The test for a zero maximum also guards the division below.
    if (mSamples == nullptr || mSampleCount == 0 || maximum == 0)
        return;
    const INT64 h = mNode->GetHeight();
    const SkScalar w = SkIntToScalar(mNode->GetWidth());
    auto* points = static_cast<SkPoint*>(AllocateBuffer(static_cast<UINTN>(mSampleCount + 1) * sizeof(SkPoint)));
    if (points == nullptr)
        return;
    SkPath area;
    area.moveTo(0, SkIntToScalar(static_cast<INT32>(h)));
    for (UINT64 i = 0; i < mSampleCount; i++) {
        // A sample above the maximum stays at the top.
        const INT64 sample = mSamples[i] < maximum ? mSamples[i] : maximum;
        // With height 100 and maximum 200, a sample of 50 lands at 100 - 25 = 75, and a sample of
        // 300 is cut to 200 and lands at 0.
        const INT64 y = h - h * sample / maximum;
        points[i].set(SkIntToScalar(static_cast<INT32>(i)), SkIntToScalar(static_cast<INT32>(y)));
        area.lineTo(points[i]);
    }
    // Drops from the last sample's column to the bottom edge and returns to the start, so the area
    // under the line is enclosed. Columns are sample indexes, not scaled to the node's width.
    area.lineTo(SkIntToScalar(static_cast<INT32>(mSampleCount - 1)), SkIntToScalar(static_cast<INT32>(h)));
    area.lineTo(0, SkIntToScalar(static_cast<INT32>(h)));
    area.close();
    // The fill picture comes from where the nodes' pictures come from.
    const NODE_PICTURE_SOURCE* source = gNodePictureSource;
    SkBitmap* fill = source != nullptr && source->ByIdOrGuid != nullptr && mImageSlots[0].Guid != nullptr
                         ? source->ByIdOrGuid(mImageSlots[0].Guid, kLineChartFillPicture)
                         : nullptr;
    if (fill != nullptr) {
        // The clip is undone when this block ends, so the line below is drawn unclipped. The
        // picture is stretched over the whole node, and higher samples uncover more of it.
        SkAutoCanvasRestore restore(canvas, true);
        canvas->clipPath(area);
        canvas->drawBitmapRect(*fill, nullptr, SkRect::MakeWH(w, SkIntToScalar(static_cast<INT32>(h))), nullptr);
    }
    canvas->drawPoints(SkCanvas::kPolygon_PointMode, static_cast<size_t>(mSampleCount), points,
                       StrokePaint(kLineChartHistoryColour));
    // Any return added after the allocation has to free this buffer too.
    FreeBuffer(points);
}
