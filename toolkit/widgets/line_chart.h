// CLineChart (kind 1016): either a history of sampled values, one per pixel column, drawn as
// a picture-filled area under a line, or a fan profile's preset curve. Each tick of its
// sampling timer asks the owner for a sample with event 23.
#pragma once

#include "platform/gfx/rect.h"
#include "toolkit/widgets/fan_profile.h"
#include "toolkit/widgets/widget.h"

constexpr UINT16 kLineChartFillPicture = 1838;
constexpr UINT32 kLineChartCurveColour = 0xFF1CECFE;
constexpr UINT32 kLineChartHistoryColour = 0x77FFFFFF;
// No screen is wider: a larger sample count from a table is refused.
constexpr UINT32 kLineChartMaxSamples = 8192;
constexpr UINT32 kProfileCurvePoints = 8;

class CLineChart;

// The sampling timer's callback: event 23 to the chart's handler.
class CLineChartTick final : public CTickTarget {
public:
    VOID Tick() override;
    CLineChart* mChart = nullptr;
};

class CLineChart : public CWidget {
public:
    explicit CLineChart(CDrawNode* parent);
    // Stops the sampling timer and frees the samples.
    ~CLineChart() override;

    VOID Paint(SkCanvas* canvas) override;                         // 2
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;  // 41
    VOID SetState(INT32 state) override;                           // 48
    CDrawNode* GetContentNode() override { return mNode; }         // 53

    // Registers the sampling timer (every `ticks` timer ticks), replacing a previous one.
    EFI_STATUS StartSampling(INT32 ticks);
    // Shifts the history one column to the left and appends the sample; repaints.
    VOID PushSample(UINT16 sample);
    // The full-height sample value of the options (bytes 6-7); 0 draws no history.
    UINT16 Maximum() const;
    BOOLEAN ShowsProfile() const { return mOptions[0] != 0; }
    // The profile curve's polygon in node pixels; 0 points for a mode outside 0-4.
    UINT32 ProfilePoints(SkPoint points[]);

    CLineChartTick mTickTarget;
    UINT16* mSamples = nullptr;  // owned; mSampleCount + 1 entries
    UINT64 mSampleCount = 0;     // attribute 303
    UINT8 mOptions[16] = {};     // attribute 387
    TIMER_ID mTickTimer = kNoTimer;
    AERIX_FAN_PROFILE mProfile = {};  // attribute 361
    INT32 mInsetLeft = 0;             // attribute 364
    INT32 mInsetVertical = 0;         // attribute 365
    UINT32 mCurveColour = kLineChartCurveColour;  // attribute 389

private:
    VOID PaintProfile(SkCanvas* canvas);
    VOID PaintHistory(SkCanvas* canvas);
};
