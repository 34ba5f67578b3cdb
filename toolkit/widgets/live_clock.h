// CLiveClock (kind 1015): the real-time clock as three texts (the date, the hours and
// minutes, the weekday), read again every 100 ms by a callback timer, and a small button at
// its right. Enter, a click on the clock or the button's activation report event 9.
#pragma once

#include "toolkit/label.h"
#include "toolkit/widgets/button.h"

extern const CHAR16* const gWeekdayNames[7];

class CLiveClock : public CWidget, public CTickTarget {
public:
    explicit CLiveClock(CDrawNode* parent);
    // Stops the timer and frees the texts.
    ~CLiveClock() override;

    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 7
    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 16
    UINT8 OnKey(UINT32 action) override;                                          // 21
    VOID OnFocusGained(UINTN argument) override;                                  // 22
    VOID OnFocusLost(UINTN argument) override;                                    // 23
    VOID Activate() override;                                                     // 40
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                 // 41
    VOID SetState(INT32 state) override;                                          // 48
    CDrawNode* GetContentNode() override;                                         // 53
    VOID RepaintByState() override;                                               // 61

    // The callback timer: reads the clock and shows it.
    VOID Tick() override;

    CButton* mButton = nullptr;  // the node tree holds it
    CLabel* mDateLabel = nullptr;
    CLabel* mTimeLabel = nullptr;
    CLabel* mWeekdayLabel = nullptr;
    CHAR16* mDateText = nullptr;  // owned; the labels show them
    CHAR16* mTimeText = nullptr;
    CHAR16* mWeekdayText = nullptr;
    TIMER_ID mTimer = kNoTimer;
    INT64 mWeekday = 0;  // 0 Sunday

private:
    struct LABELS {
        CLabel* Items[3];
        CLabel* const* begin() const { return Items; }
        CLabel* const* end() const { return Items + 3; }
    };
    LABELS Labels() const;
    static VOID OnButtonEvent(VOID* context, UINT32* event, VOID* value);
    // Reads the clock into the weekday and the three texts; FALSE when GetTime fails.
    BOOLEAN ReadClock(BOOLEAN withDate);
    VOID ShowOwnedText(CLabel* label, CHAR16** field, CHAR16* text);
};
