// Tree rows in a vertical list: expand and collapse, the arrow and action zones, navigation
// through expanded levels, page moves that end where the focus can go no further, and the
// help and choice reports.
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/tree_node_container.h"

namespace {

class TreeNodeTest : public WidgetTest {
protected:
    // The list is built under the root component's scene, not under the fixture's root node. The
    // check is an EXPECT because the ASSERT macros return from the function and can't be used in a
    // constructor.
    TreeNodeTest() {
        EXPECT_EQ(GetRootComponent()->BuildScene(1024, 768), EFI_SUCCESS);
        content = GetRootComponent()->GetNode();
        list = new CVerticalListContainer(content);
        list->Release();
        // With no insets and the inner node at 0,0, every position and height in these tests comes
        // out as a whole multiple of kTreeRowHeight. Row does the same for each row.
        list->mInsetX = list->mInsetY = 0;
        list->mInnerNode->SetX(0);
        list->mInnerNode->SetY(0);
        list->GetNode()->SetWidth(300);
        // This height is one page in the page-move test, which counts in 100s.
        list->GetNode()->SetHeight(100);
        list->SetState(WIDGET_STATE_NORMAL);
    }
    ~TreeNodeTest() override {
        // The chain is emptied while the rows still exist; resetting the root component comes
        // after. The base destructor then frees the attribute lists the rows were set up from.
        ClearFocusChain(GetGuiState());
        ResetRootComponent();
    }
    CTreeNodeContainer* Row(CDrawNode* parent, BOOLEAN expandable) {
        auto* row = new CTreeNodeContainer(parent);
        row->Release();
        row->mInsetX = row->mInsetY = 0;
        row->mInnerNode->SetX(0);
        row->mInnerNode->SetY(0);
        row->GetNode()->SetWidth(280);
        PROPERTY_ENTRY** attributes = NewList();
        // 330 makes the height follow the content, which lets an opened row grow and push down the
        // rows below it.
        AddByte(attributes, 330, 1);
        AddByte(attributes, 348, expandable);
        row->InitFromAttributes(*attributes);
        row->SetEventContext(&events);
        row->SetEventHandler(RecordWidgetEvent);
        row->SetFocusable(1);
        row->SetState(WIDGET_STATE_NORMAL);
        // Registration follows the focusable flag and the state, since a widget that is not
        // enabled is not offered as a focus target.
        row->UpdateFocusRegistration();
        row->OnWidthChanged();
        return row;
    }
    // A (expandable: A1, A2), B.
    VOID BuildTree() {
        a = Row(list->GetContentNode(), TRUE);
        a1 = Row(a->GetContentNode(), FALSE);
        a2 = Row(a->GetContentNode(), FALSE);
        b = Row(list->GetContentNode(), FALSE);
        // Stacking is deferred, so positions and heights are right only after a flush. The tests
        // flush again after whatever changes the layout they measure.
        FlushDeferredUpdates();
    }
    CDrawNode* Focused() {
        CDrawNode* node = nullptr;
        FindFocusTarget(GetGuiState(), FOCUS_MOVE_CURRENT, &node);
        return node;
    }

    CDrawNode* content = nullptr;
    CVerticalListContainer* list = nullptr;
    CTreeNodeContainer *a = nullptr, *a1 = nullptr, *a2 = nullptr, *b = nullptr;
};

TEST_F(TreeNodeTest, ExpandShowsAndCollapseHidesTheSubRowsButKeepsTheLabel) {
    BuildTree();
    EXPECT_FALSE(a1->GetNode()->GetVisible());
    EXPECT_EQ(a->GetNode()->GetHeight(), kTreeRowHeight);
    a->OnClick(kTreeArrowZone + 1, 10, 0, nullptr);  // beside the arrow: nothing
    EXPECT_FALSE(a->mExpanded);
    // The zone's edge belongs to it: x equal to kTreeArrowZone toggles the row, one pixel further
    // does not.
    a->OnClick(kTreeArrowZone, 10, 0, nullptr);
    FlushDeferredUpdates();
    EXPECT_TRUE(a->mExpanded);
    EXPECT_TRUE(a1->GetNode()->GetVisible());
    EXPECT_TRUE(a2->GetNode()->GetVisible());
    // Y counts inside A, whose own label takes the first row: A1 sits at one row height, A2 at
    // two, and A is three rows high.
    EXPECT_EQ(a2->GetNode()->GetY(), 2 * kTreeRowHeight);
    EXPECT_EQ(a->GetNode()->GetHeight(), 3 * kTreeRowHeight);
    EXPECT_EQ(b->GetNode()->GetY(), 3 * kTreeRowHeight);  // the list restacked
    a->OnClick(kTreeArrowZone, 10, 0, nullptr);
    FlushDeferredUpdates();
    EXPECT_FALSE(a1->GetNode()->GetVisible());
    EXPECT_TRUE(a->mLabel->GetNode()->GetVisible());
    EXPECT_EQ(a->GetNode()->GetHeight(), kTreeRowHeight);
    EXPECT_EQ(b->GetNode()->GetY(), kTreeRowHeight);
}

TEST_F(TreeNodeTest, TheActionZoneAndKeysReportChoiceAndHelp) {
    BuildTree();
    const INT32 w = b->mInnerNode->GetWidth();
    b->OnClick(w - 5, kTreeRowHeight + 1, 0, nullptr);  // below the row line: nothing
    b->OnClick(w - 23, 10, 0, nullptr);                 // left of the zone: nothing
    // The action zone is the last 22 pixels of the row, its left edge included.
    b->OnClick(w - 22, 10, 0, nullptr);
    EXPECT_EQ(b->OnKey(KEY_ACTION_ENTER), 1);
    // F1 has no action code: OnKey gets 0 and has to find the scan code in the shared GUI state.
    // It is cleared afterwards so that no later call sees it.
    GetGuiState()->Key.ScanCode = kScanF1;
    EXPECT_EQ(b->OnKey(0), 1);
    GetGuiState()->Key.ScanCode = 0;
    // The click and Enter both report event 9 with value 0, the choice; F1 reports the same event
    // with 3, the help. The two clicks that missed left no entry.
    EXPECT_EQ(events.events, (std::vector<std::string>{"9=0", "9=0", "9=3"}));
    // Without a context the same kind of click reports nothing, so the count stays at three.
    b->SetEventContext(nullptr);
    b->OnClick(w - 5, 10, 0, nullptr);
    EXPECT_EQ(events.events.size(), 3u);
}

TEST_F(TreeNodeTest, NavigationDescendsIntoExpandedRowsAndClimbsOutOfThem) {
    BuildTree();
    a->Expand();
    FlushDeferredUpdates();
    struct Step {
        CTreeNodeContainer** from;
        UINT32 key;
        CTreeNodeContainer** to;
    };
    // Up from B lands on A2, the last visible row inside A, not on A itself; up from A1 climbs to
    // its parent.
    const Step steps[] = {{&a, KEY_ACTION_DOWN, &a1}, {&a1, KEY_ACTION_DOWN, &a2}, {&a2, KEY_ACTION_DOWN, &b},
                          {&b, KEY_ACTION_UP, &a2},   {&a1, KEY_ACTION_UP, &a}};
    for (const Step& s : steps) {
        // The focus is set anew for each step, so one wrong move does not spoil the steps after
        // it.
        SetFocusNode(GetGuiState(), (*s.from)->GetNode());
        EXPECT_EQ((*s.from)->OnKey(s.key), 1);
        EXPECT_EQ(Focused(), (*s.to)->GetNode());
    }
    // Collapsed, the sub-rows are skipped both ways; at the ends nothing moves.
    a->Collapse();
    SetFocusNode(GetGuiState(), a->GetNode());
    EXPECT_EQ(a->OnKey(KEY_ACTION_DOWN), 1);
    EXPECT_EQ(Focused(), b->GetNode());
    EXPECT_EQ(b->OnKey(KEY_ACTION_UP), 1);
    EXPECT_EQ(Focused(), a->GetNode());
    // A return of 0 tells the caller that the key moved nothing and was not used.
    EXPECT_EQ(a->OnKey(KEY_ACTION_UP), 0);
}

TEST_F(TreeNodeTest, PageMovesStopWhereTheFocusCanGoNoFurther) {
    // Four short rows in a 100-pixel list: the content can never move a page.
    BuildTree();
    // A stays collapsed, so the rows that can take the focus are A, B and this one, and a page
    // move runs from one end to the other.
    CTreeNodeContainer* c = Row(list->GetContentNode(), FALSE);
    FlushDeferredUpdates();
    SetFocusNode(GetGuiState(), a->GetNode());
    EXPECT_EQ(a->OnKey(KEY_ACTION_PAGE_DOWN), 1);
    EXPECT_EQ(Focused(), c->GetNode());
    EXPECT_EQ(c->OnKey(KEY_ACTION_PAGE_UP), 1);
    EXPECT_EQ(Focused(), a->GetNode());
    // A long list: one page down moves the content by about a page (the row that reaches it).
    for (int i = 0; i < 20; i++)
        Row(list->GetContentNode(), FALSE);
    FlushDeferredUpdates();
    SetFocusNode(GetGuiState(), a->GetNode());
    EXPECT_EQ(a->OnKey(KEY_ACTION_PAGE_DOWN), 1);
    // Scrolling down makes the content's Y negative. The move ends at the first row that brings it
    // to 100 or more, so it overshoots by less than one row.
    EXPECT_GE(-list->GetContentNode()->GetY(), 100);
    EXPECT_LT(-list->GetContentNode()->GetY(), 100 + kTreeRowHeight);
    CDrawNode* focused = Focused();
    ASSERT_NE(focused, nullptr);
    // The list has no insets, so its viewport ends 100 pixels below its top. The focused row must
    // lie wholly above that line.
    const INT32 viewBottom = list->mViewport->GetNode()->GetAbsoluteY() + 100;
    EXPECT_LE(focused->GetAbsoluteY() + kTreeRowHeight, viewBottom);
}

TEST_F(TreeNodeTest, TheExpandAndCollapseNoticesOpenAndCloseTheWholeTree) {
    BuildTree();
    CTreeNodeContainer* a11 = Row(a1->GetContentNode(), FALSE);
    // A1 was made as a plain row, so it is marked expandable by hand now that it has a sub-row.
    a1->mExpandable = 1;
    a->OnNotify(NOTIFY_TREE_EXPAND);
    FlushDeferredUpdates();
    EXPECT_TRUE(a1->mExpanded);
    EXPECT_TRUE(a11->GetNode()->GetVisible());
    // The four rows are A, A1, A11 and A2: the notice opened A1 as well, where Expand opens one
    // level.
    EXPECT_EQ(a->GetNode()->GetHeight(), 4 * kTreeRowHeight);
    a->OnNotify(NOTIFY_TREE_COLLAPSE);
    FlushDeferredUpdates();
    EXPECT_FALSE(a11->GetNode()->GetVisible());
    EXPECT_EQ(a->GetNode()->GetHeight(), kTreeRowHeight);
    // A suppressed sub-row never shows.
    a2->SetState(WIDGET_STATE_GREYED);
    a->Expand();
    EXPECT_FALSE(a2->GetNode()->GetVisible());
}

TEST_F(TreeNodeTest, TheListsFirstVisibleRowTakesTheFocusBeforeItOpensOrCloses) {
    BuildTree();
    SetFocusNode(GetGuiState(), b->GetNode());
    // B is not the first row: the focus stays.
    b->OnNotify(NOTIFY_TREE_EXPAND);
    EXPECT_EQ(Focused(), b->GetNode());
    a->OnNotify(NOTIFY_TREE_EXPAND);
    EXPECT_EQ(Focused(), a->GetNode());
    EXPECT_TRUE(a->mExpanded);
    EXPECT_FALSE(b->mFocused);  // one row has the focus
    // The focus sits on a row that the collapse is about to hide. A takes it first, so it does not
    // stay on a hidden row.
    SetFocusNode(GetGuiState(), a2->GetNode());
    a->OnNotify(NOTIFY_TREE_COLLAPSE);
    EXPECT_EQ(Focused(), a->GetNode());
    // A hidden first row leaves the step to the next visible one.
    a->SetState(WIDGET_STATE_HIDDEN);
    // With no focus to begin with, finding it on B shows that B's own notice put it there.
    SetFocusNode(GetGuiState(), nullptr);
    b->OnNotify(NOTIFY_TREE_COLLAPSE);
    EXPECT_EQ(Focused(), b->GetNode());
}

}  // namespace
