// Row containers: the highlight bar and the focus picture on hover and focus, the row events
// when the focus moves between rows, the bar's height, the row modes' keys, a row that
// follows its content's height, and notice 3 reordering the list around the row.
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/row_container.h"
#include "toolkit/widgets/scroll_viewport.h"

namespace {

// Drives row containers in a real scene through the calls the toolkit itself uses: hover and key
// calls on a button, focus changes through the focus chain, and notices to the row. Each effect is
// read from the row's nodes, from an event log attached to the row, or from a recorder placed as
// its parent. Rows and buttons belong to the scene, so a test's pointers last as long as their
// nodes stay in the tree, and the focus chain has to be cleared before the scene is torn down.
constexpr UINT32 kFocusColour = 0xFF2060A0;
constexpr UINT32 kHoverColour = 0xFF406080;

class RowContainerTest : public WidgetTest {
protected:
    RowContainerTest() {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(GetRootComponent()->BuildScene(1024, 768), EFI_SUCCESS);
        content = GetRootComponent()->GetNode();
    }
    ~RowContainerTest() override {
        // Clearing the focus makes a focused row report its loss, so this runs while the scene and
        // the logs, which are members of this fixture, still exist.
        ClearFocusChain(GetGuiState());
        ResetRootComponent();
    }
    // A row 400 x 40 (insets 0) with its attributes, under `parent`.
    CRowContainer* Row(CDrawNode* parent, INT32 mode, BOOLEAN withPicture = FALSE, EventLog* log = nullptr) {
        auto* row = new CRowContainer(parent);
        // Drops the creator's reference and leaves the row to the scene: removing its node from
        // the parent then destroys it.
        row->Release();
        // With no insets the inner widths equal the row's own, so the tests can expect exactly 400
        // for the content and the bar.
        row->mInsetX = row->mInsetY = 0;
        row->mInnerNode->SetX(0);
        row->mInnerNode->SetY(0);
        PROPERTY_ENTRY** attributes = NewList();
        Add(attributes, 303, 400);
        Add(attributes, 304, 40);
        // The codes as the tests see them: 303 and 304 give width and height, 336 and 337 the
        // focus and hover colours, 342 the gap before the first widget, 344 the space between
        // widgets and 407 the row mode.
        Add(attributes, 336, kFocusColour);
        Add(attributes, 337, kHoverColour);
        Add(attributes, 342, 4);
        Add(attributes, 344, 10);
        Add(attributes, 407, static_cast<UINT32>(mode));
        if (withPicture)
            AddBytes(attributes, 324, &kTestPictureGuid, sizeof(kTestPictureGuid));
        row->InitFromAttributes(*attributes);
        if (log != nullptr) {
            // Attached only on request; a row without a log still changes its bar and picture but
            // reports to nobody.
            row->SetEventContext(log);
            row->SetEventHandler(RecordWidgetEvent);
        }
        row->OnWidthChanged();
        return row;
    }
    CButton* Button(CRowContainer* row, INT32 width = 100) {
        auto* button = new CButton(row->GetContentNode());
        button->Release();
        button->GetNode()->SetWidth(width);
        button->GetNode()->SetHeight(30);
        button->SetFocusable(1);
        button->SetState(WIDGET_STATE_NORMAL);
        // Enters the button in the focus chain, after it has been made focusable and given its
        // normal state.
        button->UpdateFocusRegistration();
        return button;
    }
    CDrawNode* Focused() {
        // Stays null when the search finds no focused node, so callers can compare the result
        // directly.
        CDrawNode* node = nullptr;
        FindFocusTarget(GetGuiState(), FOCUS_MOVE_CURRENT, &node);
        return node;
    }
    CDrawNode* content = nullptr;
    // The rows report here until the fixture clears the focus chain.
    EventLog log;
    // One log per row, so a test can tell which row sent an event when the focus moves between
    // two.
    EventLog firstLog;
    EventLog secondLog;
    std::vector<UINT32> parentLog;
    // The key notices that reached the row's parent.
    std::vector<UINT32> KeyNotices() const {
        // The recorder also receives focus notices whenever the focus moves; dropping them leaves
        // just the keys that the row did not keep.
        std::vector<UINT32> keys;
        for (UINT32 code : parentLog)
            if (code == NOTIFY_KEY_LEFT || code == NOTIFY_KEY_RIGHT || code == NOTIFY_KEY_TAB)
                keys.push_back(code);
        return keys;
    }
};

TEST_F(RowContainerTest, TheWidgetsOfARowStandSideBySideBehindTheBar) {
    CRowContainer* row = Row(content, 0);
    CButton* first = Button(row);
    CButton* second = Button(row, 50);
    EXPECT_EQ(first->GetNode()->GetX(), 4);
    // The first button starts at the gap of 4; the second at 4 + 100 + 10 = 114.
    EXPECT_EQ(second->GetNode()->GetX(), 114);
    EXPECT_EQ(row->mInnerNode->GetFirstChild(), row->mHighlightBar) << "the bar is drawn first";
    EXPECT_EQ(row->mInnerNode->GetClipChildren(), 0);
    EXPECT_EQ(row->mContent->GetWidth(), 400);
    EXPECT_EQ(row->mHighlightBar->GetWidth(), 400);
    row->GetNode()->SetHeight(40);
    // The bar keeps 3 pixels free above and below: 40 - 6 = 34, at y 3. Moving the row to y 100
    // leaves that 3 alone, since the bar's position is relative to the row.
    EXPECT_EQ(row->mHighlightBar->GetHeight(), 34);
    row->GetNode()->SetY(100);
    EXPECT_EQ(row->mHighlightBar->GetY(), 3);
}

TEST_F(RowContainerTest, HoverAndFocusLightTheBarWithTheirColours) {
    CRowContainer* row = Row(content, 0, FALSE, &log);
    CButton* button = Button(row);
    button->OnHover(0, 0, 0, nullptr);
    EXPECT_EQ(row->mHighlightBar->GetBackgroundColor(), kHoverColour);
    SetFocusNode(GetGuiState(), button->GetNode());
    EXPECT_EQ(row->mHighlightBar->GetBackgroundColor(), kFocusColour);
    EXPECT_EQ(row->GetNode()->GetLinkedNode(), button->GetNode());
    // Hover leave while focused changes nothing; focus lost clears the bar.
    button->OnHoverLeave(0, 0, 0, nullptr);
    EXPECT_EQ(row->mHighlightBar->GetBackgroundColor(), kFocusColour);
    button->OnHover(0, 0, 0, nullptr);
    EXPECT_EQ(row->mHighlightBar->GetBackgroundColor(), kFocusColour) << "the hover colour is for rows without the focus";
    ClearFocusChain(GetGuiState());
    EXPECT_EQ(row->mHighlightBar->GetBackgroundColor(), 0u);
    // Gaining the focus logs "3" and losing it logs "3=3". The hover calls add nothing to the log.
    EXPECT_EQ(log.events, (std::vector<std::string>{"3", "3=3"}));
}

TEST_F(RowContainerTest, AFocusPictureShowsOnHoverAndFocusAndHidesOnlyWhenNotFocused) {
    CRowContainer* row = Row(content, 0, TRUE);
    CButton* button = Button(row);
    CDrawNode* node = row->GetNode();
    EXPECT_EQ(node->GetShowImage(), 0);
    button->OnHover(0, 0, 0, nullptr);
    EXPECT_EQ(node->GetShowImage(), 1);
    EXPECT_EQ(row->mHighlightBar->GetBackgroundColor(), 0u) << "the picture takes the bar's place";
    button->OnHoverLeave(0, 0, 0, nullptr);
    EXPECT_EQ(node->GetShowImage(), 0);
    SetFocusNode(GetGuiState(), button->GetNode());
    EXPECT_EQ(node->GetShowImage(), 1);
    button->OnHover(0, 0, 0, nullptr);
    button->OnHoverLeave(0, 0, 0, nullptr);
    EXPECT_EQ(node->GetShowImage(), 1) << "focused: a hover leave keeps the picture";
    // Called directly, without moving the focus: the chain still names the button until the
    // fixture clears it.
    button->OnFocusLost(0);
    EXPECT_EQ(node->GetShowImage(), 0);
}

TEST_F(RowContainerTest, MovingTheFocusBetweenRowsReportsLossThenGain) {
    CRowContainer* first = Row(content, 0, FALSE, &firstLog);
    CRowContainer* second = Row(content, 0, FALSE, &secondLog);
    CButton* a = Button(first);
    CButton* b = Button(second);
    SetFocusNode(GetGuiState(), a->GetNode());
    // Drops the "3" from the first row's own gain, so that what follows comes from the move alone.
    firstLog.events.clear();
    SetFocusNode(GetGuiState(), b->GetNode());
    EXPECT_EQ(firstLog.events, (std::vector<std::string>{"3=3"}));
    EXPECT_EQ(secondLog.events, (std::vector<std::string>{"3"}));
    EXPECT_EQ(first->mHighlightBar->GetBackgroundColor(), 0u);
    EXPECT_EQ(second->mHighlightBar->GetBackgroundColor(), kFocusColour);
}

// A row handler that closes the screen the row is on (a question that opens a page, a
// dialog that goes): the row must not touch its freed nodes after the event.
VOID DestroyRowOnEvent(VOID* context, UINT32* event, VOID* value) {
    (void)event;
    (void)value;
    // The context is the row's node, not the row. Removing it from its parent releases the last
    // reference, so the row is destroyed while its own event call is still on the stack. A node
    // without a parent is already detached and is left alone.
    auto* row = static_cast<CDrawNode*>(context);
    if (row->GetParent() != nullptr)
        row->GetParent()->RemoveChild(row);
}

TEST_F(RowContainerTest, AHandlerThatDestroysTheRowOnItsRowEventLeavesNothingBehind) {
    for (BOOLEAN onLoss : {FALSE, TRUE}) {
        SCOPED_TRACE(onLoss ? "focus lost" : "focus gained");
        CRowContainer* row = Row(content, 0);
        CButton* button = Button(row);
        // Sits in a second row with no handler, so it gives the focus somewhere to go that
        // survives the loss case.
        CButton* elsewhere = Button(Row(content, 0));
        if (onLoss)
            SetFocusNode(GetGuiState(), button->GetNode());
        // Attached after the first focus change; earlier, the gain event would already destroy the
        // row in the loss case.
        row->SetEventContext(row->GetNode());
        row->SetEventHandler(DestroyRowOnEvent);
        SetFocusNode(GetGuiState(), onLoss ? elsewhere->GetNode() : button->GetNode());
        // The row may be freed by now, so its pointer is only compared as an address and never
        // followed.
        for (CDrawNode* child = content->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            EXPECT_NE(child->GetComponent(), static_cast<CComponent*>(row));
        // Cleared before the remaining nodes go, since the chain may still name the button in the
        // other row.
        ClearFocusChain(GetGuiState());
        while (content->GetFirstChild() != nullptr)
            content->RemoveChild(content->GetFirstChild());
    }
}

TEST_F(RowContainerTest, ARowFiveOrFewerPixelsHighHasNoBar) {
    // 5 is the last height with no bar by rule, where height - 6 would give -1. At 6 the
    // subtraction itself gives 0, and 0 covers an empty row.
    for (INT32 height : {5, 6, 0}) {
        SCOPED_TRACE(height);
        CRowContainer* row = Row(content, 0);
        row->GetNode()->SetHeight(height);
        EXPECT_EQ(row->mHighlightBar->GetHeight(), height > 5 ? height - 6 : 0);
        content->RemoveChild(row->GetNode());
    }
}

TEST_F(RowContainerTest, RowModesDecideWhoMovesTheFocusOnLeftRightAndTab) {
    // The recorder is the rows' parent, so a key notice that a row passes up lands in parentLog.
    CDrawNode* page = Recorder(content, &parentLog);
    CRowContainer* passing = Row(page, 0);
    CButton* p1 = Button(passing);
    Button(passing);
    SetFocusNode(GetGuiState(), p1->GetNode());
    parentLog.clear();
    p1->OnKey(KEY_ACTION_RIGHT);
    p1->OnKey(KEY_ACTION_LEFT);
    p1->OnKey(KEY_ACTION_TAB);
    EXPECT_EQ(KeyNotices(), (std::vector<UINT32>{NOTIFY_KEY_RIGHT, NOTIFY_KEY_LEFT, NOTIFY_KEY_TAB}));
    EXPECT_EQ(Focused(), p1->GetNode());

    CRowContainer* moving = Row(page, 1);
    // Width 60 keeps all four widgets on one line: 4 + 4 * 60 + 3 * 10 = 274 of 400. At the
    // default 100 they would need 434.
    CButton* m1 = Button(moving, 60);
    CButton* m2 = Button(moving, 60);
    CButton* hidden = Button(moving, 60);
    // Placed between the second and third buttons, so that Right from the second has to step over
    // it.
    hidden->SetState(WIDGET_STATE_HIDDEN);
    CButton* m3 = Button(moving, 60);
    SetFocusNode(GetGuiState(), m1->GetNode());
    parentLog.clear();
    m1->OnKey(KEY_ACTION_RIGHT);
    EXPECT_EQ(Focused(), m2->GetNode());
    m2->OnKey(KEY_ACTION_RIGHT);
    EXPECT_EQ(Focused(), m3->GetNode()) << "a hidden widget is passed over";
    m3->OnKey(KEY_ACTION_TAB);
    EXPECT_EQ(Focused(), m1->GetNode()) << "Tab on the last widget wraps to the first";
    m1->OnKey(KEY_ACTION_LEFT);
    EXPECT_EQ(Focused(), m3->GetNode()) << "Left from the first wraps to the last";
    EXPECT_TRUE(KeyNotices().empty());

    // A row whose only widget has the focus: one pass finds nothing and nothing changes.
    CRowContainer* single = Row(page, 2);
    CButton* only = Button(single);
    SetFocusNode(GetGuiState(), only->GetNode());
    parentLog.clear();
    only->OnKey(KEY_ACTION_RIGHT);
    only->OnKey(KEY_ACTION_TAB);
    EXPECT_EQ(Focused(), only->GetNode());
    // Right is absent from the list: in mode 2 the row keeps it even when there is no other widget
    // to move to.
    EXPECT_EQ(KeyNotices(), (std::vector<UINT32>{NOTIFY_KEY_TAB})) << "mode 2 passes Tab on";
}

TEST_F(RowContainerTest, ARowThatFitsItsContentFollowsTheLayoutsHeight) {
    // Built by hand because Row() sets a fixed height through 304; here 330 makes the height
    // follow the content.
    auto* row = new CRowContainer(content);
    row->Release();
    row->mInsetX = row->mInsetY = 0;
    row->mInnerNode->SetX(0);
    row->mInnerNode->SetY(0);
    PROPERTY_ENTRY** attributes = NewList();
    Add(attributes, 303, 250);
    AddByte(attributes, 330, 1);
    Add(attributes, 342, 5);
    Add(attributes, 343, 5);
    Add(attributes, 344, 10);
    Add(attributes, 345, 4);
    row->InitFromAttributes(*attributes);
    row->OnWidthChanged();
    for (int i = 0; i < 3; i++) {
        CButton* button = Button(row);
        button->GetNode()->SetHeight(20);
    }
    // The arrangement is deferred, so the heights below are final only after this flush.
    FlushDeferredUpdates();
    // At width 250 two buttons fit on a line (5 + 100 + 10 + 100 = 215) and a third does not
    // (325), so there are two lines: 5 + 20 + 4 + 20 + 5 = 54.
    EXPECT_EQ(row->mLayout->mContentHeight, 54);
    EXPECT_EQ(row->mContent->GetHeight(), 54);
    EXPECT_EQ(row->mInnerNode->GetHeight(), 54);
    EXPECT_EQ(row->GetNode()->GetHeight(), 54) << "the row's node fits its inner node";
    EXPECT_EQ(row->mHighlightBar->GetHeight(), 48);
}

TEST_F(RowContainerTest, NegativeSpacingsFromATableAreRefused) {
    auto* row = new CRowContainer(content);
    row->Release();
    PROPERTY_ENTRY** attributes = NewList();
    Add(attributes, 303, 250);
    // Attribute values are unsigned 32-bit, so a negative spacing arrives as a huge number that
    // turns back into -30 when read as signed. The layout has to end up with 0 instead.
    Add(attributes, 344, static_cast<UINT32>(-30));
    Add(attributes, 345, static_cast<UINT32>(-5));
    row->InitFromAttributes(*attributes);
    EXPECT_EQ(row->mLayout->mHorizontalSpacing, 0);
    EXPECT_EQ(row->mLayout->mVerticalSpacing, 0);
    Button(row);
    Button(row);
    Button(row);
    FlushDeferredUpdates();
    // Reaching this line is the check: an arrangement that never finished would hang in the flush
    // above.
    SUCCEED() << "the arrangement ended";
}

TEST_F(RowContainerTest, NoticeThreeReappliesTheOrderOfTheListAroundTheRow) {
    auto* list = new CVerticalListContainer(content);
    list->Release();
    CDrawNode* rows = list->GetContentNode();
    CRowContainer* first = Row(rows, 0);
    CRowContainer* second = Row(rows, 0);
    // The first row was moved behind the second without telling the list: notice 3 puts
    // the list's own order back and arranges it.
    rows->MoveChildToFront(first->GetNode());
    // Proves the order really changed; otherwise the check after the notice would pass even if the
    // notice did nothing.
    ASSERT_EQ(rows->GetFirstChild(), second->GetNode());
    first->OnNotify(NOTIFY_ROW_REORDER);
    EXPECT_EQ(rows->GetFirstChild(), first->GetNode());
    // The second row starts right below the first, whose height is 40, which shows that the list
    // was arranged again and not just reordered.
    EXPECT_EQ(second->GetNode()->GetY(), 40);
}

}  // namespace
