// Live clock on a fake GetTime (texts, weekdays, midnight, a failing clock, a full timer
// table, what activates it, its timer slot) and the value bar's share of its box.
#include <string>

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_runtime.h"
#include "toolkit/widgets/live_clock.h"
#include "toolkit/widgets/value_bar.h"

namespace {

// The firmware call takes no context argument, so the fake reads its time and its failure switch
// from globals.
EFI_TIME gFakeNow = {};
BOOLEAN gClockFails = FALSE;

// On failure the caller's buffer is left unwritten, so a clock that ignored the status would show
// whatever was in it.
EFI_STATUS EFIAPI FakeGetTime(EFI_TIME* time, EFI_TIME_CAPABILITIES*) {
    if (gClockFails)
        return EFI_DEVICE_ERROR;
    *time = gFakeNow;
    return EFI_SUCCESS;
}

std::string Text(CLabel* label) {
    std::string out;
    for (const CHAR16* p = label->mText; p != nullptr && *p != 0; p++)
        out += static_cast<char>(*p);
    return out;
}

// Does nothing on a tick; it serves to occupy timer slots.
struct NoTick final : CTickTarget {
    VOID Tick() override {}
};

class LiveClockTest : public WidgetTest {
protected:
    // Swaps in the fake for the whole test and resets its switch, which an earlier test may have
    // left on failure. The destructor puts the real function back.
    LiveClockTest() {
        savedGetTime = gRT->GetTime;
        gRT->GetTime = FakeGetTime;
        gClockFails = FALSE;
        SetNow(2024, 1, 1, 10, 5);
    }
    ~LiveClockTest() override { gRT->GetTime = savedGetTime; }
    VOID SetNow(UINT16 year, UINT8 month, UINT8 day, UINT8 hour, UINT8 minute) {
        gFakeNow = {};
        gFakeNow.Year = year, gFakeNow.Month = month, gFakeNow.Day = day;
        gFakeNow.Hour = hour, gFakeNow.Minute = minute;
    }
    // Makes a clock with the recorder attached, so that a report from it shows up in events. The
    // parent node keeps it alive after Release.
    CLiveClock* NewClock() {
        auto* clock = new CLiveClock(root);
        clock->Release();
        clock->SetEventContext(&events);
        clock->SetEventHandler(RecordWidgetEvent);
        PROPERTY_ENTRY** list = NewList();
        Add(list, 304, 60);
        clock->InitFromAttributes(*list);
        return clock;
    }
    // Goes through the timer manager and does not call the clock, so a clock without a timer slot
    // stays unchanged.
    VOID Tick() {
        GetTimerManager()->Tick();
        root->UpdateLayer();  // the labels draw what they were given
    }

    decltype(EFI_RUNTIME_SERVICES::GetTime) savedGetTime;
};

TEST_F(LiveClockTest, EachTickShowsTheDateTimeAndWeekday) {
    struct Case {
        UINT16 year;
        UINT8 month, day, hour, minute;
        const char *date, *time, *weekday;
    };
    // The dates probe the leap year rule: 2000 has a 29 February, being divisible by 400, and 2100
    // has none. Counting one there would make 1 March 2100 a Tuesday.
    const Case cases[] = {
        {2024, 1, 1, 10, 5, "01/01/2024", "10:05", "Monday"},
        {2000, 2, 29, 23, 59, "02/29/2000", "23:59", "Tuesday"},
        {2000, 3, 1, 0, 0, "03/01/2000", "00:00", "Wednesday"},  // the next tick after midnight
        {2100, 3, 1, 7, 30, "03/01/2100", "07:30", "Monday"},
    };
    CLiveClock* clock = NewClock();
    EXPECT_EQ(Text(clock->mDateLabel), "20130101");  // the sample until the first tick
    EXPECT_EQ(Text(clock->mTimeLabel), "10:05");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        SetNow(c.year, c.month, c.day, c.hour, c.minute);
        Tick();
        EXPECT_EQ(Text(clock->mDateLabel), c.date);
        EXPECT_EQ(Text(clock->mTimeLabel), c.time);
        EXPECT_EQ(Text(clock->mWeekdayLabel), c.weekday);
        EXPECT_EQ(clock->mDateLabel->mText, clock->mDateText);
    }
    // With the clock failing, the labels keep the last good reading, the 07:30 of the final row.
    gClockFails = TRUE;
    Tick();
    EXPECT_EQ(Text(clock->mTimeLabel), "07:30");
}

// The labels stand in the clock's box at any screen size: at the design's 1024 x 768 as its
// layout places them, and on a taller screen, whose scale the node sizes already carry, the
// weekday still ends inside the box (scaling the placement again put it below).
TEST_F(LiveClockTest, TheLabelsStandInsideTheClockAtEveryScale) {
    struct Case {
        float scaleY;
        INT32 height;  // the frame's clock row, 36 pixels of the design, as the layout scales it
        INT32 dateY, timeY, weekdayY;
    };
    // In the second row the height is 36 * 1.40625 = 50.6, cut to 50. The weekday starts at 27
    // there, which leaves its label at most 23 pixels; in the first row it is 36 - 20 = 16.
    const Case cases[] = {{1.0f, 36, 6, -2, 20}, {1.40625f, 50, 7, -2, 27}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaleY);
        // Set before the clock is created, so that its layout sees the scale; the global is put
        // back to 1 after the loop for the tests that follow.
        gScreenScaleY = c.scaleY;
        auto* clock = new CLiveClock(root);
        clock->Release();
        PROPERTY_ENTRY** list = NewList();
        Add(list, 304, c.height);
        clock->InitFromAttributes(*list);
        CDrawNode* labels[] = {clock->mDateLabel->GetNode(), clock->mTimeLabel->GetNode(), clock->mWeekdayLabel->GetNode()};
        EXPECT_EQ(labels[0]->GetY(), c.dateY);
        EXPECT_EQ(labels[1]->GetY(), c.timeY);
        EXPECT_EQ(labels[2]->GetY(), c.weekdayY);
        EXPECT_LE(labels[2]->GetY() + labels[2]->GetHeight(), c.height);
        root->RemoveChild(clock->GetNode());
    }
    gScreenScaleY = 1.0f;
}

TEST_F(LiveClockTest, OnlyAnActivationReportsAndTheTimerSlotIsGivenBack) {
    CLiveClock* clock = NewClock();
    // These three come from the inner button but are not passed on; an activation is. The button's
    // event, Enter and a click each then add one 9.
    clock->mButton->SendEvent(WIDGET_EVENT_FOCUS_GAINED, nullptr);
    clock->mButton->SendEvent(WIDGET_EVENT_FOCUS_LOST, nullptr);
    clock->mButton->SendEvent(WIDGET_EVENT_POINTER_ENTERED, nullptr);
    EXPECT_TRUE(events.events.empty());
    clock->mButton->SendEvent(WIDGET_EVENT_ACTIVATED, nullptr);
    EXPECT_EQ(clock->OnKey(KEY_ACTION_ENTER), 1);
    clock->OnClick(0, 0, 0, nullptr);
    EXPECT_EQ(events.events, (std::vector<std::string>{"9", "9", "9"}));
    clock->SetState(WIDGET_STATE_GREYED);
    clock->OnClick(0, 0, 0, nullptr);
    EXPECT_EQ(events.events.size(), 3u);
    EXPECT_EQ(clock->mButton->GetState(), WIDGET_STATE_GREYED);

    // Read before the clock is destroyed. Getting the same id for a new timer proves that the slot
    // was freed, and that timer is stopped because its target is a local.
    const TIMER_ID timer = clock->mTimer;
    ASSERT_NE(timer & kCallbackTimerBit, 0u);
    root->RemoveChild(clock->GetNode());
    NoTick other;
    EXPECT_EQ(GetTimerManager()->AddCallbackTimer(&other, 1), timer);
    GetTimerManager()->StopTimer(timer);
}

TEST_F(LiveClockTest, WithAFullTimerTableTheClockKeepsItsFirstReading) {
    // Takes up the whole table before the clock is created, so the clock gets kTimerTableFull in
    // place of an id and later ticks do not reach it.
    NoTick others[kCallbackTimerCount];
    for (NoTick& other : others)
        GetTimerManager()->AddCallbackTimer(&other, 1);
    CLiveClock* clock = NewClock();
    EXPECT_EQ(clock->mTimer, kTimerTableFull);
    SetNow(2024, 1, 1, 11, 0);
    Tick();
    EXPECT_EQ(Text(clock->mTimeLabel), "10:05");
    root->RemoveChild(clock->GetNode());  // stops no other slot
    EXPECT_NE(GetTimerManager()->mCallbackTimers[kCallbackTimerCount - 1].Active, 0);
    // The table still points at the local targets, so the slots are emptied before those go out of
    // scope.
    for (UINT32 i = 0; i < kCallbackTimerCount; i++)
        GetTimerManager()->StopTimer(kCallbackTimerBit + i);
}

class ValueBarTest : public WidgetTest {
protected:
    // The size is set after the attributes, so the width passed in wins over one from the list.
    CValueBar* NewBar(INT32 width, PROPERTY_ENTRY* list = nullptr) {
        auto* bar = new CValueBar(root);
        bar->Release();
        if (list != nullptr)
            bar->InitFromAttributes(list);
        bar->GetNode()->SetWidth(width);
        bar->GetNode()->SetHeight(20);
        return bar;
    }
    VOID Bind(CValueBar* bar, UINT32 value, UINTN scale) {
        bar->BindData(AllocateCopyBuffer(sizeof(value), &value), scale);
    }
};

TEST_F(ValueBarTest, TheBarIsTheValuesShareOfTheBox) {
    struct Case {
        UINT32 value;
        UINTN scale;
        INT32 width;
    };
    // The bar's share is taken of the box less 2 pixels, and a scale of 0 stands for 100: 50 gives
    // 298 * 50 / 100 = 149, and 150 of 100 gives 447. The last row would be far wider and stops at
    // kMostValueBarWidth.
    const Case cases[] = {
        {50, 0, 149},
        {100, 0, 298},
        {0, 0, 0},
        {150, 100, 447},  // past the box's right edge
        {100, 200, 149},
        {50000000, 100000000, 149},  // value x 100 does not fit 32 bits
        {0xFFFFFFFF, 4, static_cast<INT32>(kMostValueBarWidth)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CValueBar* bar = NewBar(300);
        Bind(bar, c.value, c.scale);
        EXPECT_EQ(bar->mBarNode->GetWidth(), c.width);
        EXPECT_EQ(bar->mBarNode->GetBackgroundColor(), kValueBarColour);
    }
}

TEST_F(ValueBarTest, AResizeKeepsTheShareAndGreyingUsesItsColourOnlyWhenSet) {
    CValueBar* bar = NewBar(300);
    EXPECT_EQ(bar->mBarNode->GetWidth(), 299);  // unbound: the whole inner width
    EXPECT_EQ(bar->mBarNode->GetHeight(), 18);
    Bind(bar, 50, 0);
    // Resizing after the binding must work the width out anew: 502 less 2 is 500, and half of it
    // 250.
    bar->GetNode()->SetWidth(502);
    EXPECT_EQ(bar->mBarNode->GetWidth(), 250);
    bar->SetState(WIDGET_STATE_GREYED);
    // This bar has no greyed colour of its own (code 339), so greying leaves the default in place.
    EXPECT_EQ(bar->mBarNode->GetBackgroundColor(), kValueBarColour);

    PROPERTY_ENTRY** list = NewList();
    Add(list, 306, 0xFF00FF00);
    Add(list, 339, 0xFF808080);
    CValueBar* coloured = NewBar(100, *list);
    EXPECT_EQ(coloured->mBarNode->GetBackgroundColor(), 0xFF00FF00u);
    coloured->SetState(WIDGET_STATE_GREYED);
    EXPECT_EQ(coloured->mBarNode->GetBackgroundColor(), 0xFF808080u);
    // A one-byte value is read as one byte.
    UINT8 small = 25;
    // The buffer holds a single byte, so reading four as for the other values would run past its
    // end.
    coloured->BindData(AllocateCopyBuffer(1, &small), 1);
    EXPECT_EQ(coloured->mBarNode->GetWidth(), ValueBarWidth(25, 1, 100));
}

}  // namespace
