// The trailing-button field's actions by pointer and key and its button picture, and the
// animated page container's wrap-around focus moves and position hooks.
#include "platform/lib/strings.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/animated_page_container.h"
#include "toolkit/widgets/trailing_button_field.h"
#include "toolkit/widgets/typed_value.h"

namespace {

// Tests a text field with a trailing button and, in a derived fixture, an animated page container,
// both inside a real scene. Input is fed straight to the widgets' handlers, and the outcome is
// read from recorded events, requested pictures, notices passed to a parent, or the focus. Keys,
// focus and timers go through shared state, so the fixture builds the scene first and clears the
// focus chain before taking the scene down. Fields and pages belong to the node tree, and removing
// their node ends them.
class TrailingFieldPageTest : public WidgetTest {
protected:
    TrailingFieldPageTest() {
        EXPECT_EQ(GetRootComponent()->BuildScene(1024, 768), EFI_SUCCESS);
        content = GetRootComponent()->GetNode();
    }
    // The focus chain refers to nodes of the scene, so it is emptied while those nodes still
    // exist.
    ~TrailingFieldPageTest() override {
        ClearFocusChain(GetGuiState());
        ResetRootComponent();
    }

    // The field ends up normal and holding a text, ready for input. Its button needs both picture
    // ids, 604 and 605, so they are added together or not at all.
    CTrailingButtonField* NewField(BOOLEAN withButton = FALSE) {
        PROPERTY_ENTRY** list = NewList();
        Add(list, 303, 300);
        Add(list, 304, 90);
        if (withButton) {
            AddBytes(list, 604, &kButton, 2);
            AddBytes(list, 605, &kButtonHovered, 2);
        }
        auto* field = new CTrailingButtonField(content);
        field->Release();
        field->SetEventContext(&events);
        field->SetEventHandler(RecordWidgetEvent);
        field->SetValueType(VALUE_TYPE_STRING);
        field->InitFromAttributes(*list);
        field->SetState(WIDGET_STATE_NORMAL);
        const CHAR16* text = u"Boot order";
        field->BindData(DuplicateWideString(text), StringSize(text));
        return field;
    }
    // OnKey gets just the action; the scan code is read from the shared GUI state. It is reset
    // afterwards so that the next press is not taken for the same key. The widget is not touched
    // after OnKey, because the handler may have freed it.
    UINT8 PressScan(CWidget* widget, UINT16 scan, UINT32 action) {
        GetGuiState()->Key.ScanCode = scan;
        UINT8 handled = widget->OnKey(action);
        GetGuiState()->Key.ScanCode = 0;
        return handled;
    }

    // Each picture id equals the code of the attribute that carries it, so a recorded request such
    // as "604" tells which attribute was used.
    static constexpr UINT16 kButton = 604;
    static constexpr UINT16 kButtonHovered = 605;
    CDrawNode* content = nullptr;
};

TEST_F(TrailingFieldPageTest, ClicksReportTheButtonInsideTheRightmostZoneAndOpenElsewhere) {
    CTrailingButtonField* field = NewField();
    const INT32 w = field->mInnerNode->GetWidth();
    const INT32 h = field->mInnerNode->GetHeight();
    struct Case {
        INT32 x, y;
        BOOLEAN button;
    };
    // The zone runs from w - 22 to w, both included, and from just below 0 down to h, included.
    // With an inner width of 280 that is x 258 to 280. The rows probe both sides of each edge.
    const Case cases[] = {{w - 23, h / 2, FALSE}, {w - 22, h / 2, TRUE}, {w, h / 2, TRUE}, {w + 1, h / 2, FALSE},
                          {w - 5, 0, FALSE},      {w - 5, h, TRUE},       {w - 5, h + 1, FALSE}, {10, h / 2, FALSE}};
    for (const Case& c : cases) {
        events.events.clear();
        field->OnClick(c.x, c.y, 0, nullptr);
        // Beside the button a click opens the entry.
        EXPECT_EQ(events.events, std::vector<std::string>{c.button ? "9=0" : "9=3"})
            << c.x << "," << c.y;
    }
    // The middle button opens away from the zone only.
    events.events.clear();
    // This click in the zone must leave no event, so the single "9=3" expected below comes from
    // the second call.
    field->OnMiddleButton(w - 5, h / 2, 0, nullptr);
    field->OnMiddleButton(10, h / 2, 0, nullptr);
    EXPECT_EQ(events.events, std::vector<std::string>{"9=3"});
    // Greyed, or with the node disabled or without a context, nothing is sent.
    events.events.clear();
    field->SetState(WIDGET_STATE_GREYED);
    field->OnClick(w - 5, h / 2, 0, nullptr);
    field->OnMiddleButton(10, h / 2, 0, nullptr);
    // The key still counts as handled although the greyed field reports nothing, so it does not
    // travel on to other widgets.
    EXPECT_EQ(PressScan(field, kScanDelete, 0), 1);
    field->SetState(WIDGET_STATE_NORMAL);
    field->SetEventContext(nullptr);
    field->Activate();
    EXPECT_TRUE(events.events.empty());
}

TEST_F(TrailingFieldPageTest, KeysAndActivateReportTheirActions) {
    CTrailingButtonField* field = NewField();
    EXPECT_EQ(PressScan(field, kScanDelete, 0), 1);
    EXPECT_EQ(PressScan(field, kScanF4, 0), 1);
    EXPECT_EQ(PressScan(field, 0, KEY_ACTION_ENTER), 1);  // Enter is taken without an action
    field->Activate();
    // Four calls leave three events: Delete reports 0, F4 and Activate report 3, and Enter adds
    // none.
    EXPECT_EQ(events.events, (std::vector<std::string>{"9=0", "9=3", "9=3"}));
    // Another key goes to the default handling, which turns arrows into notices.
    std::vector<UINT32> passed;
    content->RemoveChild(field->GetNode());
    // The recorder stands in as the parent, since the default handling passes arrow keys upwards
    // as notices.
    CDrawNode* holder = Recorder(content, &passed);
    auto* inner = new CTrailingButtonField(holder);
    inner->Release();
    inner->SetState(WIDGET_STATE_NORMAL);
    EXPECT_EQ(PressScan(inner, 0, KEY_ACTION_DOWN), 1);
    EXPECT_EQ(passed, std::vector<UINT32>{NOTIFY_KEY_DOWN});
}

TEST_F(TrailingFieldPageTest, TheTrailingPictureShowsOnlyOnTheFocusedEntry) {
    CTrailingButtonField* field = NewField(TRUE);
    ASSERT_TRUE(field->mButtonShown);
    CDrawNode* button = field->mButtonNode;
    EXPECT_EQ(button->GetWidth(), 10);
    // The button is 10 wide and keeps 5 pixels to the right edge: an inner width of 280 puts it at
    // 265.
    EXPECT_EQ(button->GetX(), field->mInnerNode->GetWidth() - 10 - 5);
    field->RepaintByState();
    EXPECT_FALSE(button->GetShowImage());
    field->OnFocusGained(0);
    EXPECT_TRUE(button->GetShowImage());
    EXPECT_EQ(pictures.asked.back(), "604");
    const INT32 w = field->mInnerNode->GetWidth();
    const INT32 h = field->mInnerNode->GetHeight();
    field->OnHover(w - 10, h / 2, 0, nullptr);  // into the button's hover zone
    EXPECT_TRUE(field->mZoneHovered);
    EXPECT_EQ(pictures.asked.back(), "605");
    // Losing the focus must also clear the zone flag, or the next focus would start with the
    // hovered picture.
    field->OnFocusLost(0);
    EXPECT_FALSE(field->mZoneHovered);
    EXPECT_FALSE(button->GetShowImage());
    // Without both picture ids there is no button at all.
    CTrailingButtonField* plain = NewField(FALSE);
    plain->OnFocusGained(0);
    EXPECT_FALSE(plain->mButtonNode->GetShowImage());
}

TEST_F(TrailingFieldPageTest, TheTextIsFreedOnlyAfterTheLabelLetGoOfIt) {
    // Under ASan: a second text replaces the first, then the field goes with its text.
    CTrailingButtonField* field = NewField();
    const CHAR16* text = u"Second";
    field->BindData(DuplicateWideString(text), StringSize(text));
    // The label shares the field's buffer, so drawing it next would read freed memory if it still
    // held the first text.
    EXPECT_EQ(field->mLabel->mText, field->mText);
    content->UpdateLayer();
    content->RemoveChild(field->GetNode());
}

// A handler that closes the field's screen: the field's node goes while it reports.
struct Closer {
    CDrawNode* parent;
    CDrawNode* node;
};
// The tree holds the last reference to the field, so RemoveChild destroys it while its own method
// is still running. Clearing node keeps a second report from removing it again and tells the test
// that the handler ran.
VOID CloseOnEvent(VOID* context, UINT32* event, VOID* value) {
    (void)event, (void)value;
    auto* closer = static_cast<Closer*>(context);
    if (closer->node != nullptr)
        closer->parent->RemoveChild(closer->node);
    closer->node = nullptr;
}

TEST_F(TrailingFieldPageTest, AHandlerThatClosesTheFieldLeavesNothingToTouch) {
    // Under ASan: each report may free the field; nothing reads it afterwards.
    for (int way = 0; way < 3; way++) {
        CTrailingButtonField* field = NewField(TRUE);
        Closer closer = {content, field->GetNode()};
        field->SetEventContext(&closer);
        field->SetEventHandler(CloseOnEvent);
        // Focus comes first so that the field is closed in its busiest look, with the button
        // picture showing.
        field->OnFocusGained(0);
        if (way == 0)
            field->OnMiddleButton(10, 10, 0, nullptr);
        else if (way == 1)
            field->Activate();
        else
            EXPECT_EQ(PressScan(field, kScanDelete, 0), 1);
        EXPECT_EQ(closer.node, nullptr);
        // The field just closed had the focus, so the global is cleared before the next round
        // builds a new one.
        gFocusNode = nullptr;
    }
}

// ---- The animated page container ----

class AnimatedPageTest : public TrailingFieldPageTest {
protected:
    CAnimatedPageContainer* NewPage(CDrawNode* parent) {
        auto* page = new CAnimatedPageContainer(parent);
        page->Release();
        page->SetEventContext(&events);
        page->SetEventHandler(RecordWidgetByteEvent);
        return page;
    }
    // Registration comes last, once the row is focusable and in the normal state, so that it joins
    // the focus chain as a candidate.
    CWidget* NewRow(CDrawNode* parent) {
        auto* row = new CWidget(parent);
        row->Release();
        row->SetFocusable(1);
        row->SetState(WIDGET_STATE_NORMAL);
        row->UpdateFocusRegistration();
        return row;
    }
    // Looks the focus up without moving it. The result stays null if there is no target, which the
    // test without candidates relies on.
    CDrawNode* Focused() {
        CDrawNode* node = nullptr;
        FindFocusTarget(GetGuiState(), FOCUS_MOVE_CURRENT, &node);
        return node;
    }
};

TEST_F(AnimatedPageTest, MovesWrapAroundInsideThePage) {
    std::vector<UINT32> passed;
    CDrawNode* holder = Recorder(content, &passed);
    CAnimatedPageContainer* page = NewPage(holder);
    CWidget* rows[3];
    for (CWidget*& row : rows)
        row = NewRow(page->GetNode());
    struct Case {
        int from;
        UINT32 code;
        int to;
    };
    // Right, Down and Tab step forward from the last row to the first; Left and Up step back from
    // the first to the last. The final row is an ordinary step without wrapping.
    const Case cases[] = {{2, NOTIFY_KEY_RIGHT, 0}, {2, NOTIFY_KEY_DOWN, 0}, {2, NOTIFY_KEY_TAB, 0},
                          {0, NOTIFY_KEY_LEFT, 2},  {0, NOTIFY_KEY_UP, 2},   {1, NOTIFY_KEY_DOWN, 2}};
    for (const Case& c : cases) {
        SetFocusNode(GetGuiState(), rows[c.from]->GetNode());
        passed.clear();
        page->OnNotify(c.code);
        EXPECT_EQ(Focused(), rows[c.to]->GetNode()) << c.from << " " << std::hex << c.code;
        // Moving the focus sends its own notice upwards, which is expected. It is taken out so
        // that what remains would be a key notice that escaped the page.
        std::erase(passed, NOTIFY_FOCUS_GAINED);
        EXPECT_TRUE(passed.empty());  // no key notice leaves the page
    }
}

TEST_F(AnimatedPageTest, APageWithoutCandidatesOrRememberedFocusKeepsTheFocus) {
    CAnimatedPageContainer* page = NewPage(content);
    auto* greyed = new CWidget(page->GetNode());
    greyed->Release();
    greyed->SetState(WIDGET_STATE_GREYED);
    // One move forward and one back, as the search has to end in both directions when it finds
    // nobody to focus.
    page->OnNotify(NOTIFY_KEY_DOWN);
    page->OnNotify(NOTIFY_KEY_LEFT);
    EXPECT_EQ(Focused(), nullptr);
}

TEST_F(AnimatedPageTest, TheEnterAnimationHoldsThePageAtTheOriginAndSettles) {
    CAnimatedPageContainer* page = NewPage(content);
    CDrawNode* node = page->GetNode();
    // The page gets a real width so that a sideways slide measured by it would show up in X.
    node->SetWidth(800);
    page->PlayEnterAnimation();
    // The ticks fall at 0, 100, 200, 300 and 400 ms, and the one after the loop at 500 ms, by
    // which time the animation must be over.
    for (int step = 0; step <= 4; step++) {
        TickAnimations();
        EXPECT_EQ(node->GetX(), 0) << step;
        EXPECT_EQ(node->GetY(), 0) << step;
        AdvanceMs(100);
    }
    TickAnimations();
    EXPECT_EQ(gGuiSettled, 1);
    EXPECT_FALSE(page->mPlaying);
    EXPECT_EQ(page->mTimer, kNoTimer);  // no 354: no tick
}

TEST_F(AnimatedPageTest, ThePeriodicTickReportsEventTwentyThree) {
    PROPERTY_ENTRY** list = NewList();
    AddByte(list, 354, 1);
    CAnimatedPageContainer* page = NewPage(content);
    page->InitFromAttributes(*list);
    ASSERT_TRUE(page->mTimer & kCallbackTimerBit);
    GetTimerManager()->Tick();
    EXPECT_EQ(events.events, std::vector<std::string>{"23"});
    // Saved before the removal, since the page can no longer be asked for it once its slot is
    // checked.
    const TIMER_ID id = page->mTimer;
    content->RemoveChild(page->GetNode());
    EXPECT_FALSE(GetTimerManager()->GetCallbackTimer(id)->Active);
}

}  // namespace
