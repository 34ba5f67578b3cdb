// Page containers: the enter slide and fade, focus navigation by mode, keys handed to the
// handler, the tick timer, and the advanced mode's setup page.
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/page_container.h"

namespace {

class PageContainerTest : public WidgetTest {
protected:
    PageContainerTest() {
        EXPECT_EQ(GetRootComponent()->BuildScene(1024, 768), EFI_SUCCESS);
        content = GetRootComponent()->GetNode();
    }
    ~PageContainerTest() override { ResetRootComponent(); }

    template <typename Page = CPageContainer>
    Page* NewPage(CDrawNode* parent, INT32 mode) {
        auto* page = new Page(parent);
        page->Release();
        page->mNavigationMode = mode;
        page->SetEventContext(&events);
        page->SetEventHandler(RecordWidgetByteEvent);
        return page;
    }
    // A focusable widget child, registered with the focus chain in visual order.
    CWidget* NewRow(CDrawNode* parent, BOOLEAN focusable = TRUE) {
        auto* row = new CWidget(parent);
        row->Release();
        row->SetFocusable(focusable);
        row->SetState(WIDGET_STATE_NORMAL);
        row->UpdateFocusRegistration();
        return row;
    }
    CDrawNode* Focused() {
        CDrawNode* node = nullptr;
        FindFocusTarget(GetGuiState(), FOCUS_MOVE_CURRENT, &node);
        return node;
    }

    CDrawNode* content = nullptr;
};

TEST_F(PageContainerTest, TheFirstPlaySetsHomeAndLaterPlaysSlideBackToIt) {
    CPageContainer* page = NewPage(content, 1);
    CDrawNode* node = page->GetNode();
    node->SetX(100);
    node->SetWidth(800);
    for (int play = 0; play < 2; play++) {
        page->PlayEnterAnimation();
        EXPECT_EQ(gGuiSettled, 0);
        TickAnimations();
        EXPECT_EQ(node->GetX(), 900);
        AdvanceMs(200);
        TickAnimations();
        EXPECT_EQ(node->GetX(), 900 - 100);  // cubic: an eighth of the way at half time
        AdvanceMs(200);
        TickAnimations();
        EXPECT_EQ(node->GetX(), 100);
        EXPECT_EQ(gGuiSettled, 1);
        EXPECT_FALSE(page->mPlaying);
        node->SetX(333);  // moved meanwhile: the next play still ends at home
    }
}

TEST_F(PageContainerTest, AFadeEndsHiddenAtFullAlpha) {
    CPageContainer* page = NewPage(content, 1);
    CDrawNode* node = page->GetNode();
    node->SetVisible(0);
    page->mFadeOut = 1;
    page->PlayEnterAnimation();
    EXPECT_TRUE(node->GetVisible());
    TickAnimations();
    EXPECT_EQ(node->GetAlpha(), 255);
    AdvanceMs(200);
    TickAnimations();
    EXPECT_EQ(node->GetAlpha(), static_cast<UINT8>((1.0 - 0.125) * 255.0));
    AdvanceMs(200);
    TickAnimations();
    EXPECT_FALSE(node->GetVisible());
    EXPECT_EQ(node->GetAlpha(), 255);
    EXPECT_FALSE(page->mFadeOut);
    EXPECT_EQ(node->GetX(), 0);  // a fade does not move the page
}

TEST_F(PageContainerTest, APageDestroyedWhileSlidingSettlesTheGui) {
    CPageContainer* page = NewPage(content, 1);
    page->PlayEnterAnimation();
    ASSERT_EQ(gGuiSettled, 0);
    content->RemoveChild(page->GetNode());
    EXPECT_EQ(gGuiSettled, 1);
    TickAnimations();  // under ASan: the slide left the table with its page
}

// The navigation table: three rows, the middle one focused (or the first or last); a key
// notice from the focused row ends as a new focus, a notice passed up, or nothing.
TEST_F(PageContainerTest, EachModeMovesPassesOrIgnores) {
    struct Case {
        INT32 mode;
        BOOLEAN underRoot;
        int focused;   // row 0..2
        UINT32 code;
        int expected;  // the focused row afterwards, or -1 with the notice passed up, or -2 nothing
    };
    const Case cases[] = {
        {0, FALSE, 1, NOTIFY_KEY_DOWN, 2},  {0, FALSE, 2, NOTIFY_KEY_DOWN, 0},  {0, FALSE, 0, NOTIFY_KEY_UP, 2},
        {0, FALSE, 1, NOTIFY_KEY_LEFT, 0},  {0, FALSE, 1, NOTIFY_KEY_TAB, -1},  {0, FALSE, 1, NOTIFY_KEY_HOME, -2},
        {1, FALSE, 2, NOTIFY_KEY_DOWN, -1}, {1, TRUE, 2, NOTIFY_KEY_DOWN, 0},   {1, FALSE, 1, NOTIFY_KEY_UP, 0},
        {2, FALSE, 1, NOTIFY_KEY_DOWN, -2}, {2, FALSE, 2, NOTIFY_KEY_RIGHT, -1}, {2, FALSE, 2, NOTIFY_KEY_TAB, 0},
        {2, FALSE, 0, NOTIFY_KEY_LEFT, -1}, {3, FALSE, 1, NOTIFY_KEY_DOWN, -1}, {3, FALSE, 1, NOTIFY_KEY_UP, -2},
        {3, FALSE, 2, NOTIFY_KEY_RIGHT, 0}, {4, FALSE, 1, NOTIFY_KEY_UP, -1},   {4, FALSE, 1, NOTIFY_KEY_DOWN, -2},
        {5, FALSE, 1, NOTIFY_KEY_UP, -1},   {5, FALSE, 1, NOTIFY_KEY_DOWN, -1}, {5, FALSE, 0, NOTIFY_KEY_LEFT, 2},
        {6, FALSE, 2, NOTIFY_KEY_DOWN, -2}, {6, FALSE, 2, NOTIFY_KEY_RIGHT, -2}, {6, TRUE, 2, NOTIFY_KEY_RIGHT, 0},
        {6, FALSE, 1, NOTIFY_KEY_RIGHT, 2}, {7, FALSE, 1, NOTIFY_KEY_DOWN, -1}, {7, FALSE, 1, NOTIFY_KEY_LEFT, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " root " << int(c.underRoot) << " from " << c.focused
                                        << " code " << std::hex << c.code);
        std::vector<UINT32> passed;
        CDrawNode* holder = c.underRoot ? content : Recorder(content, &passed);
        CPageContainer* page = NewPage(holder, c.mode);
        CWidget* rows[3];
        for (CWidget*& row : rows)
            row = NewRow(page->GetNode());
        NewRow(page->GetNode(), FALSE);  // a row that cannot take the focus is skipped
        SetFocusNode(GetGuiState(), rows[c.focused]->GetNode());
        if (c.mode != 7)  // mode 7 passes even the focus notice up without keeping it
            ASSERT_EQ(page->GetNode()->GetLinkedNode(), rows[c.focused]->GetNode());
        passed.clear();
        page->OnNotify(c.code);
        // A move sends the new focus notice up as well; only the key notices count here.
        std::erase(passed, NOTIFY_FOCUS_GAINED);
        if (c.expected >= 0) {
            EXPECT_EQ(Focused(), rows[c.expected]->GetNode());
            EXPECT_TRUE(passed.empty());
        } else if (c.expected == -1) {
            EXPECT_EQ(passed, std::vector<UINT32>{c.code});
            EXPECT_EQ(Focused(), rows[c.focused]->GetNode());
        } else if (c.expected == -2) {
            EXPECT_TRUE(passed.empty());
            EXPECT_EQ(Focused(), rows[c.focused]->GetNode());
        }
        ClearFocusChain(GetGuiState());
        holder->RemoveChild(c.underRoot ? page->GetNode() : holder->GetFirstChild());
        if (!c.underRoot)
            content->RemoveChild(holder);
    }
}

TEST_F(PageContainerTest, TheFocusNoticeIsRememberedAndPassedOn) {
    std::vector<UINT32> passed;
    CDrawNode* holder = Recorder(content, &passed);
    CPageContainer* page = NewPage(holder, 1);
    page->GetNode()->SetTrackHighlight(1);
    CWidget* row = NewRow(page->GetNode());
    SetFocusNode(GetGuiState(), row->GetNode());
    EXPECT_EQ(page->GetNode()->GetLinkedNode(), row->GetNode());
    EXPECT_EQ(gFocusNode, page->GetNode());
    EXPECT_EQ(passed, std::vector<UINT32>{NOTIFY_FOCUS_GAINED});
    EXPECT_TRUE(row->mMarked);  // the deepest remembered node is marked
    // A remembered row that leaves the page is forgotten: the next search starts afresh.
    page->GetNode()->RemoveChild(row->GetNode());
    EXPECT_EQ(page->GetNode()->GetLinkedNode(), nullptr);
    CWidget* other = NewRow(page->GetNode());
    page->OnNotify(NOTIFY_KEY_DOWN);
    EXPECT_EQ(Focused(), other->GetNode());
}

TEST_F(PageContainerTest, APageWithoutFocusableRowsIgnoresTheKeys) {
    for (INT32 mode : {0, 2}) {
        std::vector<UINT32> passed;
        CDrawNode* holder = Recorder(content, &passed);
        CPageContainer* page = NewPage(holder, mode);
        NewRow(page->GetNode(), FALSE);
        page->OnNotify(mode == 2 ? NOTIFY_KEY_TAB : NOTIFY_KEY_DOWN);
        page->OnNotify(mode == 2 ? NOTIFY_KEY_TAB : NOTIFY_KEY_UP);
        EXPECT_TRUE(passed.empty()) << mode;
        EXPECT_EQ(Focused(), nullptr);
    }
}

TEST_F(PageContainerTest, KeysMoveThroughTheChainAndTheRestGoToTheHandler) {
    CPageContainer* page = NewPage(content, 1);
    CWidget* rows[3];
    for (CWidget*& row : rows)
        row = NewRow(page->GetNode());
    GUI_STATE* state = GetGuiState();
    struct Case {
        int from;
        UINT32 action;
        int to;  // -1: handed to the handler
    };
    const Case cases[] = {
        {1, KEY_ACTION_LEFT, 0},  {0, KEY_ACTION_UP, 2},   {1, KEY_ACTION_DOWN, 2}, {2, KEY_ACTION_TAB, 0},
        {2, KEY_ACTION_HOME, 0},  {0, KEY_ACTION_END, 2},  {1, KEY_ACTION_ENTER, -1}, {1, KEY_ACTION_ESCAPE, -1},
    };
    for (const Case& c : cases) {
        events.events.clear();
        SetFocusNode(state, rows[c.from]->GetNode());
        UINT8 handled = page->OnKey(c.action);
        if (c.to >= 0) {
            EXPECT_EQ(handled, 1) << c.action;
            EXPECT_EQ(Focused(), rows[c.to]->GetNode()) << c.action;
            EXPECT_TRUE(events.events.empty());
        } else {
            EXPECT_EQ(handled, 0) << c.action;
            EXPECT_EQ(events.events, std::vector<std::string>{std::to_string(c.action) + "=0"});
        }
    }
}

TEST_F(PageContainerTest, EndIsOfferedToTheAncestorsOnce) {
    // An End that reaches the page from inside its own offer takes it as handled.
    CPageContainer* outer = NewPage(content, 1);
    CPageContainer* inner = NewPage(outer->GetNode(), 1);
    CWidget* row = NewRow(inner->GetNode());
    NewRow(outer->GetNode());
    SetFocusNode(GetGuiState(), row->GetNode());
    EXPECT_EQ(outer->OnKey(KEY_ACTION_END), 1);
    EXPECT_FALSE(outer->mOfferingEnd);
}

TEST_F(PageContainerTest, TheTickTimerSendsEvent23AndStopsWithThePage) {
    CPageContainer* page = NewPage(content, 1);
    PROPERTY_ENTRY** list = NewList();
    AddByte(list, 354, 2);
    page->InitFromAttributes(*list);
    page->InitFromAttributes(*list);  // a second intake keeps one timer
    TIMER_ID id = page->mTimer;
    ASSERT_EQ(id & kCallbackTimerBit, kCallbackTimerBit);
    CTimerManager* timers = GetTimerManager();
    for (int i = 0; i < 4; i++)
        timers->Tick();
    EXPECT_EQ(events.events, (std::vector<std::string>{"23", "23"}));
    content->RemoveChild(page->GetNode());
    EXPECT_FALSE(timers->GetCallbackTimer(id)->Active);
    for (int i = 0; i < 4; i++)
        timers->Tick();  // under ASan: nothing calls the freed page
}

TEST_F(PageContainerTest, AFullTimerTableIsNotTakenForASlot) {
    CTimerManager* timers = GetTimerManager();
    CPageTimerCallback other;
    while (timers->AddCallbackTimer(&other, 1) != kTimerTableFull) {
    }
    CPageContainer* page = NewPage(content, 1);
    PROPERTY_ENTRY** list = NewList();
    AddByte(list, 354, 1);
    page->InitFromAttributes(*list);
    EXPECT_EQ(page->mTimer, kTimerTableFull);
    content->RemoveChild(page->GetNode());
    for (UINT32 i = 0; i < kCallbackTimerCount; i++)
        EXPECT_TRUE(timers->mCallbackTimers[i].Active) << i;
}

// A stand-in for the horizontal list inside a setup page: records the keys it is given.
struct HorizontalList final : CWidget {
    std::vector<UINT32>* keys;
    HorizontalList(CDrawNode* parent, std::vector<UINT32>* k) : CWidget(parent), keys(k) {
        SetClass(CLASS_TOKEN_OF(gHorizontalListContainerClassName));
    }
    UINT8 OnKey(UINT32 action) override {
        keys->push_back(action);
        return 1;
    }
};

TEST_F(PageContainerTest, TheSetupPageHandsLeftAndRightToItsListAndReportsTheFocusRecord) {
    std::vector<UINT32> passed;
    CDrawNode* holder = Recorder(content, &passed);
    auto* setupPage = NewPage<CKavoSetupPageContainer>(holder, 1);
    EXPECT_TRUE(setupPage->IsClass(CLASS_TOKEN_OF(gSetupPageContainerClassName)));
    EXPECT_EQ(setupPage->OnKey(KEY_ACTION_DOWN), 0);
    std::vector<UINT32> keys;
    auto* list = new HorizontalList(setupPage->GetNode(), &keys);
    list->Release();
    setupPage->OnNotify(NOTIFY_KEY_LEFT);
    setupPage->OnNotify(NOTIFY_KEY_RIGHT);
    setupPage->OnNotify(NOTIFY_KEY_DOWN);  // not this page's
    EXPECT_EQ(keys, (std::vector<UINT32>{KEY_ACTION_LEFT, KEY_ACTION_RIGHT}));
    // A page inside takes the focus: the setup page reports the row's record.
    CPageContainer* inner = NewPage(setupPage->GetNode(), 1);
    CWidget* row = NewRow(inner->GetNode());
    row->SetEventContext(&passed);
    SetFocusNode(GetGuiState(), row->GetNode());
    EXPECT_EQ(setupPage->GetNode()->GetLinkedNode(), inner->GetNode());
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].substr(0, 3), "30=");
}

}  // namespace
