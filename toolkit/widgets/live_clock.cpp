// The live clock: three labels fed from GetTime by a 100 ms callback timer, and its button.
#include "toolkit/widgets/live_clock.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "platform/lib/weekday.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/widgets/typed_value.h"

const CHAR16* const gWeekdayNames[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                        u"Thursday", u"Friday", u"Saturday"};

namespace {

constexpr UINT32 kClockTextColour = 0xFFFFFFFF;
constexpr INT32 kTimeFontSize = 32;
constexpr INT32 kSmallFontSize = 12;
constexpr INT32 kButtonSide = 18;
constexpr INT32 kButtonX = 152;
constexpr INT32 kTimerTicks = 1;  // 100 ms
// Fixes the date label's size until the first tick.
const CHAR16 kDateSample[] = u"20130101";

INT32 ScaledX(INT32 value) { return static_cast<INT32>(static_cast<float>(value) * gScreenScaleX); }
INT32 ScaledY(INT32 value) { return static_cast<INT32>(static_cast<float>(value) * gScreenScaleY); }

CLabel* NewClockLabel(CDrawNode* parent, INT32 fontSize) {
    auto* label = new CLabel(parent);
    if (label == nullptr)
        return nullptr;
    label->Release();  // the label's node holds it
    label->mFontSize = ScaledY(fontSize);
    label->mVerticalAlignment = 1;
    // One line each: a time broken over two lines reads as two numbers.
    label->mMultiLine = 0;
    label->mWordWrap = 0;
    // The boxes are the design's, made for a narrower face: a text that does not fit is
    // drawn smaller, not cut.
    label->mFitOneLine = 1;
    if (CDrawNode* node = label->GetNode())
        node->SetForegroundColor(kClockTextColour);
    return label;
}

CDrawNode* NodeOf(CComponent* component) { return component != nullptr ? component->GetNode() : nullptr; }

}  // namespace

CLiveClock::LABELS CLiveClock::Labels() const { return {{mDateLabel, mTimeLabel, mWeekdayLabel}}; }

CLiveClock::CLiveClock(CDrawNode* parent) : CWidget(parent) {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    mDateLabel = NewClockLabel(mInnerNode, kSmallFontSize);
    mTimeLabel = NewClockLabel(mInnerNode, kTimeFontSize);
    mWeekdayLabel = NewClockLabel(mInnerNode, kSmallFontSize);
    mNode->SetSelectable(1);
    mButton = new CButton(mInnerNode);
    if (mButton != nullptr) {
        mButton->Release();  // its node holds it
        mButton->SetEventContext(this);
        mButton->SetEventHandler(OnButtonEvent);
        if (CDrawNode* buttonNode = mButton->GetNode()) {
            buttonNode->SetWidth(ScaledX(kButtonSide));
            buttonNode->SetHeight(ScaledY(kButtonSide));
            buttonNode->SetX(ScaledX(kButtonX));
            buttonNode->SetY(0);
        }
    }
    mTimer = GetTimerManager()->RegisterCallbackTimer(this, kTimerTicks);
}

CLiveClock::~CLiveClock() {
    GetTimerManager()->StopTimer(mTimer);  // 0 and a full table's answer stop nothing
    mTimer = kNoTimer;
    // While the node lives the labels still show the texts: they let go first.
    if (mNode != nullptr) {
        for (CLabel* label : Labels())
            if (label != nullptr)
                label->SetText(nullptr);
    }
    FreePoolAndClear(&mDateText);
    FreePoolAndClear(&mTimeText);
    FreePoolAndClear(&mWeekdayText);
}

VOID CLiveClock::OnButtonEvent(VOID* context, UINT32* event, VOID* value) {
    (void)value;
    // Only the button's activation: its focus and pointer reports are no press.
    if (context != nullptr && event != nullptr && *event == WIDGET_EVENT_ACTIVATED)
        static_cast<CLiveClock*>(context)->Activate();
}

VOID CLiveClock::Activate() {
    if (mNode != nullptr && mNode->GetSelectable())
        SendEvent(WIDGET_EVENT_ACTIVATED, nullptr);
}

VOID CLiveClock::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
        return;
    Activate();
}

VOID CLiveClock::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN || mHover == 1)
        return;
    CWidget::OnHover(x, y, flags, hit);
    mHover = 1;
    RepaintByState();
    CComponent::OnHover(x, y, flags, hit);  // the row around it lights up too
}

VOID CLiveClock::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
        return;
    CWidget::OnHoverLeave(x, y, flags, hit);
    mHover = 0;
    RepaintByState();
    CComponent::OnHoverLeave(x, y, flags, hit);
}

UINT8 CLiveClock::OnKey(UINT32 action) {
    if (action != KEY_ACTION_ENTER)
        return CWidget::OnKey(action);
    Activate();
    return 1;
}

VOID CLiveClock::OnFocusGained(UINTN argument) {
    CWidget::OnFocusGained(argument);
    RepaintByState();
}

VOID CLiveClock::OnFocusLost(UINTN argument) {
    CWidget::OnFocusLost(argument);
    RepaintByState();
}

VOID CLiveClock::SetState(INT32 state) {
    CWidget::SetState(state);
    if (mButton != nullptr && mNode != nullptr)
        mButton->SetState(state);
}

CDrawNode* CLiveClock::GetContentNode() { return mNode != nullptr ? NodeOf(mDateLabel) : nullptr; }

VOID CLiveClock::RepaintByState() {
    if (mNode == nullptr)
        return;
    const UINT32 colour = mHover ? KeptWord(316) : (mFocused ? KeptWord(314) : KeptWord(305));
    if (colour != 0) {
        for (CLabel* label : Labels()) {
            CDrawNode* node = NodeOf(label);
            if (node != nullptr && node->GetForegroundColor() != colour)
                node->SetForegroundColor(colour);
        }
    }
    mNode->Invalidate();
}

VOID CLiveClock::ShowOwnedText(CLabel* label, CHAR16** field, CHAR16* text) {
    if (text == nullptr)
        return;  // a failed allocation keeps the text shown
    // The label takes the new text before the old one is freed.
    if (label != nullptr && mNode != nullptr)
        label->SetText(text);
    FreePoolAndClear(field);
    *field = text;
}

BOOLEAN CLiveClock::ReadClock(BOOLEAN withDate) {
    EFI_TIME time = {};
    if (gRT == nullptr || gRT->GetTime == nullptr || EFI_ERROR(gRT->GetTime(&time, nullptr)))
        return FALSE;
    mWeekday = GetDayOfWeek(&time);
    if (withDate)
        ShowOwnedText(mDateLabel, &mDateText, ValueToText(&time, VALUE_TYPE_DATE, 0, sizeof(time)).Release());
    ShowOwnedText(mTimeLabel, &mTimeText, ValueToText(&time, VALUE_TYPE_TIME_HM, 0, sizeof(time)).Release());
    ShowOwnedText(mWeekdayLabel, &mWeekdayText, DuplicateWideString(gWeekdayNames[mWeekday % 7]));
    return TRUE;
}

VOID CLiveClock::Tick() { (void)ReadClock(TRUE); }

VOID CLiveClock::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    if (mNode == nullptr)
        return;
    // The button shows the picture of an icon slot once the slot has a GUID and an id: the
    // slot each code names (377 and 382 slot 5, 378 and 383 slot 6, 381 and 386 slot 9).
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        UINT32 slot;
        switch (entry->Code) {
        case 377: case 382: slot = 5; break;
        case 378: case 383: slot = 6; break;
        case 381: case 386: slot = 9; break;
        default: continue;
        }
        CDrawNode* buttonNode = NodeOf(mButton);
        if (buttonNode != nullptr && mImageSlots[slot].Guid != nullptr && mImageSlots[slot].Id != 0)
            buttonNode->SetImage(mImageSlots[slot].Guid, mImageSlots[slot].Id);
    }
    for (CLabel* label : Labels())
        if (label != nullptr)
            label->mFontGuid = mFontGuid;
    (void)ReadClock(FALSE);  // a failing clock leaves the labels empty until a tick reads it
    // The node's height and the labels' are screen pixels already: only the design's own
    // offsets are scaled (scaling the whole sum again put the weekday below the clock on a
    // screen taller than 768).
    const INT32 height = mNode->GetHeight();
    if (CDrawNode* node = NodeOf(mDateLabel)) {
        node->SetWidth(ScaledX(70));
        node->SetHeight(ScaledY(15));
        mDateLabel->SetText(kDateSample);
        node->SetX(0);
        node->SetY(height / 4 - node->GetHeight() / 2 + ScaledY(4));
    }
    if (CDrawNode* node = NodeOf(mTimeLabel)) {
        node->SetWidth(ScaledX(82));
        node->SetHeight(ScaledY(36));
        node->SetX(ScaledX(70));
        node->SetY(height / 2 - node->GetHeight() / 2 - ScaledY(2));
    }
    if (CDrawNode* node = NodeOf(mWeekdayLabel)) {
        node->SetWidth(ScaledX(70));
        node->SetHeight(ScaledY(15));
        node->SetX(0);
        node->SetY(height / 4 + height / 2 - node->GetHeight() / 2);
    }
}
