// The demo's second screen ('n' from the first): a vertical list long enough to scroll, a
// tree with two levels in a list of its own, a line chart fed by a timer, a trailing-button
// field, an animated page ('a'), a separator, a fan-curve chart in manual mode ('m' switches
// to a preset and back) and the on-screen keyboard ('k'). What they do goes to the log.
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "system/ui_action.h"
#include "tests/qemu/apps/toolkit_demo/demo_scene.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/label.h"
#include "toolkit/on_screen_keyboard.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/animated_page_container.h"
#include "toolkit/widgets/fan_curve_chart.h"
#include "toolkit/widgets/line_chart.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/property_entry.h"
#include "toolkit/widgets/scroll_viewport.h"
#include "toolkit/widgets/separator.h"
#include "toolkit/widgets/trailing_button_field.h"
#include "toolkit/widgets/tree_node_container.h"
#include "toolkit/widgets/typed_value.h"

namespace {

// The sink Log writes to. BuildMoreWidgets sets it and ReleaseMoreWidgets clears it, so the
// function passed in must stay callable for that whole stretch.
VOID (*gLog)(const CHAR8* line) = nullptr;

// Formats into a buffer on the stack and hands that to the sink, so the text is valid just for the
// duration of the gLog call. Without a sink the arguments are not even formatted.
VOID Log(const CHAR8* format, ...) {
    if (gLog == nullptr)
        return;
    CHAR8 line[120];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(line, sizeof(line), format, arguments);
    va_end(arguments);
    gLog(line);
}

// One build takes eleven slots: six tree rows, three for the charts and two for the field and the
// page. A second build without ReleaseMoreWidgets between them would run out at its sixth list.
constexpr UINT32 kMostLists = 16;
PROPERTY_ENTRY* gLists[kMostLists] = {};
UINT32 gListCount = 0;

// Hands out the address of a slot, not a list, because the appends need to set the head. The slot
// counts as taken at once, so a list whose building fails halfway is still freed by
// ReleaseMoreWidgets.
PROPERTY_ENTRY** NewList() { return gListCount < kMostLists ? &gLists[gListCount++] : nullptr; }

// Appends position and size as attributes 301 to 304. The casts keep the bits of a negative
// coordinate. On a failure the entries already appended stay in the list, which is freed with the
// others later.
EFI_STATUS Geometry(PROPERTY_ENTRY** list, INT32 x, INT32 y, INT32 w, INT32 h) {
    RETURN_IF_ERROR(AppendPropertyU32(list, 301, static_cast<UINT32>(x)));
    RETURN_IF_ERROR(AppendPropertyU32(list, 302, static_cast<UINT32>(y)));
    RETURN_IF_ERROR(AppendPropertyU32(list, 303, static_cast<UINT32>(w)));
    return AppendPropertyU32(list, 304, static_cast<UINT32>(h));
}

// Binds a copy, so the caller's text may go away after the call. The value type is set first, so
// the bytes are bound to a widget that already expects a string.
VOID BindText(CWidget* widget, const CHAR16* text) {
    widget->SetValueType(VALUE_TYPE_STRING);
    widget->BindData(DuplicateWideString(text), StringSize(text));
}

// Makes a white label whose height follows from its font size: size 28 gives a node 38 high.
// Returns null when the allocation fails; the callers here ignore that and go on without the
// label.
CLabel* AddLabel(CDrawNode* parent, INT32 x, INT32 y, INT32 w, INT32 size, const CHAR16* text) {
    auto* label = new CLabel(parent);
    if (label == nullptr)
        return nullptr;
    // Drops the reference held since construction. The label is still used below, which relies on
    // the tree under the parent keeping it alive; the returned pointer is therefore borrowed and
    // must not be released again.
    label->Release();
    label->mFontGuid = &kDemoFontGuid;
    label->mFontSize = size;
    CDrawNode* node = label->GetNode();
    node->SetX(x);
    node->SetY(y);
    node->SetWidth(w);
    node->SetHeight(size + 10);
    node->SetForegroundColor(0xFFFFFFFF);
    label->SetText(text);
    return label;
}

// A list row that says when it takes the focus.
class CDemoRow final : public CWidget {
public:
    explicit CDemoRow(CDrawNode* parent) : CWidget(parent) {}
    VOID OnFocusGained(UINTN argument) override {
        CWidget::OnFocusGained(argument);
        // The colour is set after the base class has handled the focus, so this background has the
        // last word. OnFocusLost keeps the same order.
        if (mNode != nullptr)
            mNode->SetBackgroundColor(kDemoRowFocused);
        Log("DEMO focus row%d", static_cast<INT32>(mIndex));
    }
    VOID OnFocusLost(UINTN argument) override {
        CWidget::OnFocusLost(argument);
        if (mNode != nullptr)
            mNode->SetBackgroundColor(mIndex % 2 ? 0xFF204060 : 0xFF2A4E74);
    }
    UINT32 mIndex = 0;
    // The text behind the row's label, kept in the row so that it lasts as long as the row does.
    // Twelve characters leave room for "Row ", seven digits and the terminator.
    CHAR16 mText[12] = {};
};

// A tree row that says when it opens, closes, takes the focus or is chosen.
class CDemoTreeRow final : public CTreeNodeContainer {
public:
    explicit CDemoTreeRow(CDrawNode* parent) : CTreeNodeContainer(parent) {}
    // The base class decides whether the key opens or closes the row. Its state is noted
    // beforehand and compared afterwards, so a key that changes nothing is passed through without
    // a log line.
    UINT8 OnKey(UINT32 action) override {
        const UINT8 was = mExpanded;
        UINT8 handled = CTreeNodeContainer::OnKey(action);
        Report(was);
        return handled;
    }
    // Uses the same before-and-after comparison as OnKey, so opening by pointer and opening by key
    // give the same line in the log.
    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override {
        const UINT8 was = mExpanded;
        CTreeNodeContainer::OnClick(x, y, flags, hit);
        Report(was);
    }
    VOID OnFocusGained(UINTN argument) override {
        CTreeNodeContainer::OnFocusGained(argument);
        Log("DEMO focus tree %a", mName);
    }
    // Takes the state from before the base class ran, so it has to be called after it. With was at
    // 0 and mExpanded now 1, the row named Boot logs "DEMO tree Boot expanded".
    VOID Report(UINT8 was) {
        if (was != mExpanded)
            Log("DEMO tree %a %a", mName, mExpanded ? "expanded" : "collapsed");
    }
    // Borrowed, not copied: AddTreeRow stores the pointer it is given, and its callers pass string
    // literals, which outlive the row.
    const CHAR8* mName = "";
};

// The context must be the CDemoTreeRow itself, as AddTreeRow sets it, because the cast is
// unchecked. A value is read as a UINT32; an event without one is logged as -1.
VOID TreeEvent(VOID* context, UINT32* event, VOID* value) {
    auto* row = static_cast<CDemoTreeRow*>(context);
    Log("DEMO tree %a chosen %d", row->mName, value != nullptr ? static_cast<INT32>(*static_cast<UINT32*>(value)) : -1);
    (void)event;
}

// Logs the event code and then the value, read as a UINT32, or -1 when the event carries none.
VOID FieldEvent(VOID*, UINT32* event, VOID* value) {
    Log("DEMO field %d %d", static_cast<INT32>(event[0]), value != nullptr ? static_cast<INT32>(*static_cast<UINT32*>(value)) : -1);
}

// Borrowed pointers, set once the chart in question has been initialised and cleared by
// ReleaseMoreWidgets. The handlers and keys below test them, so an event that arrives outside that
// time is dropped.
CFanCurveChart* gFanChart = nullptr;
CLineChart* gLineChart = nullptr;
UINT32 gSamples = 0;

// Reports the three inner points after a drag ends. Entries i and 5 + i belong to the same point,
// its X and its Y, so the pairs 1 and 6, 2 and 7, 3 and 8 are logged and the two end points are
// left out.
VOID FanEvent(VOID*, UINT32* event, VOID*) {
    if (gFanChart == nullptr || event[0] != WIDGET_EVENT_FAN_CURVE_RELEASED)
        return;
    FAN_CURVE_POINTS points = {};
    gFanChart->GetPoints(points);
    Log("DEMO fan released %d %d %d %d %d %d modified %d", points[1], points[6], points[2], points[7], points[3], points[8],
        gFanChart->mModified);
}

// Runs for the chart's timer ticks, which come once ShowMoreWidgets has started the sampling;
// other events of the chart are ignored.
VOID ChartEvent(VOID*, UINT32* event, VOID*) {
    if (gLineChart == nullptr || event[0] != WIDGET_EVENT_TICK)
        return;
    // A saw tooth of the samples taken so far.
    gSamples++;
    // The remainder steps through 0, 7, up to 63, so the values stay between 20 and 83 and repeat
    // after ten samples. Sample 1 gives 27, sample 9 gives 83 and sample 10 drops back to 20.
    gLineChart->PushSample(static_cast<UINT16>(20 + (gSamples * 7) % 70));
    // The test is for equality, so the line comes once for a build. Leaving the screen and coming
    // back does not reset gSamples; AddCharts does.
    if (gSamples == 5)
        Log("DEMO chart sampled 5");
}

class CDemoAnimatedPage final : public CAnimatedPageContainer {
public:
    explicit CDemoAnimatedPage(CDrawNode* parent) : CAnimatedPageContainer(parent) {}
    // The flag is read before the base class runs, since that call may clear it. A stop that
    // reaches a page which was not animating is passed on but not logged.
    VOID OnAnimationStop(UINT32 argument) override {
        const UINT8 was = mAnimating;
        CAnimatedPageContainer::OnAnimationStop(argument);
        if (was)
            Log("DEMO animated done %d", mNode != nullptr ? mNode->GetX() : -1);
    }
};
CDemoAnimatedPage* gAnimatedPage = nullptr;

CDrawNode* gMore = nullptr;
CDrawNode* gFirst = nullptr;
// The node that had the focus when the first screen was left, so that ShowMoreWidgets can give it
// back on return.
CDrawNode* gFirstFocus = nullptr;
CVerticalListContainer* gRowList = nullptr;

// Reports where the list's content came to rest once a drag of it, and the fling after it,
// are over: how far a release flings depends on the pointer's last speeds, which the host
// sets, so a reader waits for this line rather than for a fixed time.
class CListWatch final : public CTickTarget {
public:
    // Runs periodically with two states. While a drag or a fling is under way it just notes that
    // the list is moving; the first tick that finds both over logs the position once, and later
    // ticks stay quiet until the next movement.
    VOID Tick() override {
        if (gRowList == nullptr || gRowList->mViewport == nullptr)
            return;
        CFlingTracker& fling = gRowList->mViewport->mDragController;
        if (fling.mAnimation.IsRunning() || fling.mMoveTracker.mActive) {
            mMoving = TRUE;
            return;
        }
        if (!mMoving)
            return;
        mMoving = FALSE;
        Log("DEMO list at %d", gRowList->GetContentNode()->GetY());
    }
    BOOLEAN mMoving = FALSE;
    TIMER_ID mTimer = kNoTimer;
};
CListWatch gListWatch;
constexpr INT32 kListReportTicks = 2;

// The second screen's keys nobody else took.
class CMoreScreen final : public CComponent {
public:
    // Looks at the action first and then at the character of the last key. Returning 1 marks the
    // key as taken and 0 leaves it unhandled. The widget keys are taken even when their widget
    // does not exist.
    UINT8 OnKey(UINT32 action) override {
        GUI_STATE* state = GetGuiState();
        if (action == UiActionCancel) {
            state->Quit = 1;
            Log("DEMO quit esc");
            return 1;
        }
        const CHAR16 c = state->Key.UnicodeChar;
        switch (c) {
        // The same key works both ways: this hides the screen and makes the first one the key
        // target, where 'n' leads back here.
        case u'n':
            ShowMoreWidgets(FALSE);
            return 1;
        case u'm':
            if (gFanChart != nullptr) {
                // Switches between manual mode and mode 1, whose preset AddCharts stores in
                // Curves[2]. The log line reads mMode afterwards, so it shows the mode the chart
                // really ended up in.
                gFanChart->SetMode(gFanChart->mMode == FAN_CHART_MODE_MANUAL ? 1 : FAN_CHART_MODE_MANUAL);
                gFanChart->GetNode()->Invalidate();
                Log("DEMO fan mode %d", gFanChart->mMode);
            }
            return 1;
        case u'u':
            if (gFanChart != nullptr) {
                // Brings back the points AddCharts saved with SaveSnapshot, then asks for a
                // repaint so that the change is seen.
                gFanChart->RestoreSnapshot();
                gFanChart->GetNode()->Invalidate();
                Log("DEMO fan undo modified %d", gFanChart->mModified);
            }
            return 1;
        case u'a':
            if (gAnimatedPage != nullptr && gAnimatedPage->mOwnAnimation != nullptr) {
                // Set by hand before the animation starts, because OnAnimationStop logs the end
                // just when this flag was set. The path itself comes from the start and end fields
                // filled in by AddFieldAndPage.
                gAnimatedPage->mAnimating = 1;
                PlayAnimation(gAnimatedPage->mOwnAnimation);
                Log("DEMO animated start");
            }
            return 1;
        case u'k': {
            // The toggle is a statement of its own, so gOskPinned is read after it and the line
            // tells the new state, along with the status if the toggle failed.
            EFI_STATUS status = ToggleOnScreenKeyboard();
            Log("DEMO osk %a %r", gOskPinned ? "shown" : "hidden", status);
            return 1;
        }
        default:
            // Takes the visible ASCII characters from '!' to '~' that no case above has claimed:
            // 'x' logs "DEMO key x". Space, control characters, 0x7F and everything beyond stay
            // unhandled.
            if (c > u' ' && c < 0x7F) {
                Log("DEMO key %c", c);
                return 1;
            }
            return 0;
        }
    }
};

// Builds the scrolling list. gRowList is set once the rows exist, so a failure partway leaves
// CListWatch and ShowMoreWidgets without a half-built list to use.
EFI_STATUS AddRowList(CDrawNode* screen) {
    auto* list = new CVerticalListContainer(screen);
    if (list == nullptr)
        return EFI_OUT_OF_RESOURCES;
    list->Release();
    // Without insets and with the inner node at the corner, the rows start at the list's own edge.
    list->mInsetX = list->mInsetY = 0;
    list->mInnerNode->SetX(0);
    list->mInnerNode->SetY(0);
    CDrawNode* node = list->GetNode();
    node->SetX(kDemoListX);
    node->SetY(kDemoListY);
    node->SetWidth(kDemoListWidth);
    node->SetHeight(kDemoListHeight);
    node->SetBackgroundColor(0xFF18324F);
    list->SetState(WIDGET_STATE_NORMAL);
    for (UINT32 i = 0; i < kDemoListRows; i++) {
        // The row goes under the content node and not under the list's own node: the content node
        // is what scrolls, and its Y is what CListWatch reports.
        auto* row = new CDemoRow(list->GetContentNode());
        if (row == nullptr)
            return EFI_OUT_OF_RESOURCES;
        row->Release();
        // Set before the row can take the focus, since the focus handlers use the index for the
        // stripe colour and for the log.
        row->mIndex = i;
        row->mInsetX = row->mInsetY = 0;
        row->GetNode()->SetWidth(kDemoListWidth - 14);
        row->GetNode()->SetHeight(kDemoRowHeight);
        row->GetNode()->SetBackgroundColor(i % 2 ? 0xFF204060 : 0xFF2A4E74);
        row->SetFocusable(1);
        row->SetState(WIDGET_STATE_NORMAL);
        row->UpdateFocusRegistration();
        // The limit is a count of characters, not bytes: mText is 24 bytes long but holds 12
        // characters, so a plain sizeof would allow twice too many.
        FormatString(row->mText, sizeof(row->mText) / sizeof(row->mText[0]), u"Row %d", static_cast<INT32>(i));
        AddLabel(row->GetNode(), 10, 0, 200, 18, row->mText);
    }
    gRowList = list;
    // A fresh watch drops the state of an earlier build. This has to come before the timer is
    // added, or the new timer's id would be wiped and ReleaseMoreWidgets could not stop it.
    gListWatch = CListWatch();
    if (CTimerManager* timers = GetTimerManager())
        gListWatch.mTimer = timers->AddCallbackTimer(&gListWatch, kListReportTicks);
    return EFI_SUCCESS;
}

// Builds one row under the given parent; passing another row's content node nests it one level
// deeper. Null means that no slot was left, an attribute could not be appended or the row could
// not be allocated.
CDemoTreeRow* AddTreeRow(CDrawNode* parent, const CHAR8* name, const CHAR16* text, BOOLEAN expandable) {
    PROPERTY_ENTRY** list = NewList();
    if (list == nullptr || IsError(AppendPropertyByte(list, 330, 1)) || IsError(AppendPropertyByte(list, 348, expandable)) ||
        IsError(AppendPropertyEntry(list, 309, &kDemoFontGuid, sizeof(kDemoFontGuid))) ||
        IsError(AppendPropertyU32(list, 310, 18)))
        return nullptr;
    auto* row = new CDemoTreeRow(parent);
    if (row == nullptr)
        return nullptr;
    row->Release();
    row->mName = name;
    row->mInsetX = row->mInsetY = 0;
    row->mInnerNode->SetX(0);
    row->mInnerNode->SetY(0);
    row->GetNode()->SetWidth(kDemoTreeWidth - 20);
    // The head is read here, after the appends, because the first append is what turns the empty
    // slot into a list.
    row->InitFromAttributes(*list);
    row->SetEventContext(row);
    row->SetEventHandler(TreeEvent);
    row->SetFocusable(1);
    row->SetState(WIDGET_STATE_NORMAL);
    BindText(row, text);
    row->UpdateFocusRegistration();
    // Called by hand at the end, when the width, the attributes and the text are in place.
    row->OnWidthChanged();
    return row;
}

EFI_STATUS AddTree(CDrawNode* screen) {
    auto* list = new CVerticalListContainer(screen);
    if (list == nullptr)
        return EFI_OUT_OF_RESOURCES;
    list->Release();
    list->mInsetX = list->mInsetY = 0;
    list->mInnerNode->SetX(0);
    list->mInnerNode->SetY(0);
    CDrawNode* node = list->GetNode();
    node->SetX(kDemoTreeX);
    node->SetY(kDemoTreeY);
    node->SetWidth(kDemoTreeWidth);
    node->SetHeight(kDemoTreeHeight);
    node->SetBackgroundColor(0xFF18324F);
    list->SetState(WIDGET_STATE_NORMAL);
    CDrawNode* top = list->GetContentNode();
    CDemoTreeRow* boot = AddTreeRow(top, "Boot", u"Boot", TRUE);
    // The operands run from left to right and stop at the first failure. So boot is known to exist
    // before its content node is asked for, and the children are added in the order written.
    if (boot == nullptr || AddTreeRow(boot->GetContentNode(), "Order", u"Boot order", FALSE) == nullptr ||
        AddTreeRow(boot->GetContentNode(), "Fast", u"Fast boot", FALSE) == nullptr)
        return EFI_OUT_OF_RESOURCES;
    CDemoTreeRow* fans = AddTreeRow(top, "Fans", u"Fans", TRUE);
    if (fans == nullptr || AddTreeRow(fans->GetContentNode(), "Cpu", u"CPU fan", FALSE) == nullptr ||
        AddTreeRow(top, "Exit", u"Exit", FALSE) == nullptr)
        return EFI_OUT_OF_RESOURCES;
    return EFI_SUCCESS;
}

EFI_STATUS AddCharts(CDrawNode* screen) {
    // The sampled history, fed by its timer.
    PROPERTY_ENTRY** list = NewList();
    const UINT8 options[16] = {0, 0, 0, 0, 0, 0, 100, 0};
    if (list == nullptr)
        return EFI_OUT_OF_RESOURCES;
    RETURN_IF_ERROR(Geometry(list, kDemoChartX, kDemoChartY, kDemoChartWidth, kDemoChartHeight));
    RETURN_IF_ERROR(AppendPropertyEntry(list, 387, options, sizeof(options)));
    auto* chart = new CLineChart(screen);
    if (chart == nullptr)
        return EFI_OUT_OF_RESOURCES;
    chart->Release();
    chart->InitFromAttributes(*list);
    chart->GetNode()->SetBackgroundColor(0xFF0C1A2C);
    chart->SetEventContext(chart);
    chart->SetEventHandler(ChartEvent);
    gLineChart = chart;
    // Restarts the saw tooth, so the first sample after a build is 27. Sampling does not begin
    // here but when the screen is shown.
    gSamples = 0;

    // The separator across the screen.
    list = NewList();
    if (list == nullptr)
        return EFI_OUT_OF_RESOURCES;
    // From 40 to 40 + 944 = 984, which leaves 40 free on both sides of a screen 1024 wide.
    RETURN_IF_ERROR(Geometry(list, 40, kDemoSeparatorY, 944, 64));
    auto* separator = new CSeparator(screen);
    if (separator == nullptr)
        return EFI_OUT_OF_RESOURCES;
    separator->Release();
    separator->InitFromAttributes(*list);

    // The fan curve, its five points at 0, 30, 50, 70 and 100 degrees.
    auto* fan = new CFanCurveChart(screen);
    if (fan == nullptr)
        return EFI_OUT_OF_RESOURCES;
    fan->Release();
    CDrawNode* fanNode = fan->GetNode();
    fanNode->SetX(kDemoFanX);
    fanNode->SetY(kDemoFanY);
    // The points are placed by their top left corner, so the chart is one point larger than its
    // range of 495 by 246. A point at the far end then still lies wholly inside.
    fanNode->SetWidth(495 + kDemoFanPointSize);
    fanNode->SetHeight(246 + kDemoFanPointSize);
    fanNode->SetBackgroundColor(0xFF0C1A2C);
    AERIX_FAN_PROFILE profile = {};
    for (UINT32 i = 0; i < kFanCurvePoints; i++) {
        profile.Curves[2][i] = kDemoFanPointX[i];        // the preset of mode 1
        // The Y half of a curve starts at index 5. The values are 246, 206, 166, 126 and 86; Y
        // grows downwards, so the preset rises from left to right.
        profile.Curves[2][5 + i] = 246 - static_cast<INT32>(i) * 40;
    }
    list = NewList();
    if (list == nullptr)
        return EFI_OUT_OF_RESOURCES;
    RETURN_IF_ERROR(AppendPropertyEntry(list, 361, &profile, sizeof(profile)));
    fan->InitFromAttributes(*list);
    for (UINT32 i = 0; i < kFanCurvePoints; i++) {
        auto* point = new CWidget(fan->GetContentNode());
        if (point == nullptr)
            return EFI_OUT_OF_RESOURCES;
        point->Release();
        CDrawNode* node = point->GetNode();
        node->SetWidth(kDemoFanPointSize);
        node->SetHeight(kDemoFanPointSize);
        node->SetBackgroundColor(kDemoFanPointColour);
        node->SetX(kDemoFanPointX[i]);
        node->SetY(kDemoFanPointY[i]);
    }
    // The points' sizes and places are settled before the chart changes mode and takes its
    // snapshot of them.
    FlushDeferredUpdates();
    fan->SetMode(FAN_CHART_MODE_MANUAL);
    fan->SaveSnapshot();
    // The handler is attached last, so nothing the chart reports during its setup reaches
    // FanEvent.
    fan->SetEventContext(fan);
    fan->SetEventHandler(FanEvent);
    gFanChart = fan;
    return EFI_SUCCESS;
}

EFI_STATUS AddFieldAndPage(CDrawNode* screen) {
    PROPERTY_ENTRY** list = NewList();
    if (list == nullptr)
        return EFI_OUT_OF_RESOURCES;
    RETURN_IF_ERROR(Geometry(list, kDemoFieldX, kDemoFieldY, kDemoFieldWidth, kDemoFieldHeight));
    RETURN_IF_ERROR(AppendPropertyU32(list, 306, 0xFF2F4F80));
    RETURN_IF_ERROR(AppendPropertyU32(list, 305, 0xFFFFFFFF));
    RETURN_IF_ERROR(AppendPropertyEntry(list, 309, &kDemoFontGuid, sizeof(kDemoFontGuid)));
    auto* field = new CTrailingButtonField(screen);
    if (field == nullptr)
        return EFI_OUT_OF_RESOURCES;
    field->Release();
    field->SetValueType(VALUE_TYPE_STRING);
    field->InitFromAttributes(*list);
    field->SetEventContext(field);
    field->SetEventHandler(FieldEvent);
    field->SetState(WIDGET_STATE_NORMAL);
    BindText(field, u"Favourite: Boot order");

    list = NewList();
    if (list == nullptr)
        return EFI_OUT_OF_RESOURCES;
    RETURN_IF_ERROR(Geometry(list, kDemoAnimatedX, kDemoAnimatedY, kDemoAnimatedWidth, kDemoAnimatedHeight));
    auto* page = new CDemoAnimatedPage(screen);
    if (page == nullptr)
        return EFI_OUT_OF_RESOURCES;
    page->Release();
    page->InitFromAttributes(*list);
    page->SetState(WIDGET_STATE_NORMAL);
    page->GetNode()->SetBackgroundColor(kDemoAnimatedColour);
    // The page comes in from X 1024, the right edge of a screen that wide. Start, end and final Y
    // are equal, so it moves purely sideways, and the final place equals the end, so there is no
    // jump when it stops.
    page->mStartX = 1024;
    page->mStartY = page->mEndY = page->mFinalY = kDemoAnimatedY;
    page->mEndX = page->mFinalX = kDemoAnimatedX;
    AddLabel(page->GetNode(), 12, 20, 260, 20, u"An animated page");
    gAnimatedPage = page;
    return EFI_SUCCESS;
}

}  // namespace

// Builds the hidden screen under content, whose size must already be set because the background
// copies it. *out is written on success alone; after an error, what was built stays in the tree
// until the scene is torn down.
EFI_STATUS BuildMoreWidgets(CDrawNode* content, CDrawNode* first, VOID (*log)(const CHAR8* line), CDrawNode** out) {
    gLog = log;
    gFirst = first;
    auto* screen = new CMoreScreen();
    auto* background = new CDrawNode(content);
    if (screen == nullptr || background == nullptr)
        return EFI_OUT_OF_RESOURCES;
    // The node takes the component before the local reference is released; the other way round,
    // Release could destroy the screen first.
    background->SetComponent(screen);
    screen->Release();
    background->SetWidth(content->GetWidth());
    background->SetHeight(content->GetHeight());
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);
    background->SetHasContent(1);
    background->SetVisible(0);
    gMore = background;
    AddLabel(background, 60, 20, 600, 28, u"More widgets");
    RETURN_IF_ERROR(AddRowList(background));
    RETURN_IF_ERROR(AddTree(background));
    RETURN_IF_ERROR(AddCharts(background));
    RETURN_IF_ERROR(AddFieldAndPage(background));
    FlushDeferredUpdates();
    *out = background;
    return EFI_SUCCESS;
}

// Switches visibility, key target and focus together, and does nothing until BuildMoreWidgets has
// set both screens.
VOID ShowMoreWidgets(BOOLEAN more) {
    if (gMore == nullptr || gFirst == nullptr)
        return;
    CScreenManager* manager = GetScreenManager();
    if (more) {
        // Saved before the focus moves to the list below, otherwise the first screen's focus would
        // be lost.
        gFirstFocus = gFocusNode;
        gFirst->SetVisible(0);
        gMore->SetVisible(1);
        manager->mKeyTargetNode = gMore;
        // The chart samples while its screen is shown.
        if (gLineChart != nullptr)
            (void)gLineChart->StartSampling(1);
        // The first row takes the focus on each visit, wherever it was when the screen was last
        // left.
        if (gRowList != nullptr)
            SetFocusNode(GetGuiState(), gRowList->GetContentNode()->GetFirstChild());
        Log("DEMO screen more");
    } else {
        gMore->SetVisible(0);
        gFirst->SetVisible(1);
        if (CTimerManager* timers = GetTimerManager(); timers != nullptr && gLineChart != nullptr) {
            // The chart must not go on sampling while hidden. The id is cleared along with the
            // timer, so no stale id is left when the sampling starts again.
            timers->StopTimer(gLineChart->mTickTimer);
            gLineChart->mTickTimer = kNoTimer;
        }
        manager->mKeyTargetNode = gFirst;
        if (gFirstFocus != nullptr)
            SetFocusNode(GetGuiState(), gFirstFocus);
        Log("DEMO screen first");
    }
}

// Has to run after the scene is torn down, as ReleaseDemoScene does, because the widgets keep the
// attribute lists freed here. The timer is stopped before the watch is reset, since the reset
// wipes its id.
VOID ReleaseMoreWidgets() {
    if (CTimerManager* timers = PeekTimerManager())
        timers->StopTimer(gListWatch.mTimer);
    gListWatch = CListWatch();
    for (UINT32 i = 0; i < gListCount; i++) {
        FreePropertyList(gLists[i]);
        // Cleared because the next build gets the same slots from NewList and would otherwise
        // append to a freed list.
        gLists[i] = nullptr;
    }
    gListCount = 0;
    gFanChart = nullptr;
    gLineChart = nullptr;
    gAnimatedPage = nullptr;
    gMore = gFirst = gFirstFocus = nullptr;
    gRowList = nullptr;
    gLog = nullptr;
}
