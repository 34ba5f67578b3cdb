// The scrolling list: the linear layout's arrangement and model order, the viewport's thumb
// and bounds, and the list's focus moves by key with the focused row scrolled into view.
#include "platform/gfx/canvas.h"
#include "platform/lib/memory.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/horizontal_list.h"
#include "toolkit/widgets/scroll_viewport.h"

namespace {

constexpr INT32 kRowHeight = 30;
constexpr INT32 kViewHeight = 100;

class ScrollListTest : public WidgetTest {
protected:
    ScrollListTest() {
        EXPECT_EQ(GetRootComponent()->BuildScene(1024, 768), EFI_SUCCESS);
        content = GetRootComponent()->GetNode();
    }
    ~ScrollListTest() override {
        ClearFocusChain(GetGuiState());
        ResetRootComponent();
    }
    // A list of `count` rows in a 100-pixel view; rows in `greyed` cannot take the focus.
    CVerticalListContainer* NewList(int count, std::vector<int> greyed = {}) {
        auto* list = new CVerticalListContainer(content);
        list->Release();
        list->mInsetX = 0;
        list->mInsetY = 0;
        list->mInnerNode->SetX(0);
        list->mInnerNode->SetY(0);
        list->GetNode()->SetWidth(200);
        list->GetNode()->SetHeight(kViewHeight);
        list->SetState(WIDGET_STATE_NORMAL);
        for (int i = 0; i < count; i++) {
            auto* row = new CWidget(list->GetContentNode());
            row->Release();
            row->GetNode()->SetHeight(kRowHeight);
            row->GetNode()->SetWidth(200);
            row->SetFocusable(1);
            row->SetState(std::find(greyed.begin(), greyed.end(), i) != greyed.end() ? WIDGET_STATE_GREYED
                                                                                      : WIDGET_STATE_NORMAL);
            row->UpdateFocusRegistration();
            rows.push_back(row->GetNode());
        }
        FlushDeferredUpdates();
        return list;
    }
    int FocusedRow() {
        CDrawNode* node = nullptr;
        FindFocusTarget(GetGuiState(), FOCUS_MOVE_CURRENT, &node);
        for (size_t i = 0; i < rows.size(); i++)
            if (rows[i] == node)
                return static_cast<int>(i);
        return -1;
    }
    VOID Settle() {
        for (int i = 0; i < 3; i++) {
            AdvanceMs(60);
            TickAnimations();
        }
        FlushDeferredUpdates();
    }

    CDrawNode* content = nullptr;
    std::vector<CDrawNode*> rows;
};

TEST_F(ScrollListTest, ArrangeStacksVisibleRowsAndSkipsHiddenAndDraggedOnes) {
    CVerticalListContainer* list = NewList(4);
    list->mLayout->SetStartOffset(5);
    list->mLayout->SetSpacing(2);
    rows[1]->SetVisible(0);
    rows[2]->SetQuietGeometry(1);
    const INT32 draggedY = rows[2]->GetY();
    list->mLayout->Arrange(list->GetContentNode());
    EXPECT_EQ(rows[0]->GetY(), 5);
    EXPECT_EQ(rows[2]->GetY(), draggedY);
    EXPECT_EQ(rows[3]->GetY(), 5 + kRowHeight + 2);
}

TEST_F(ScrollListTest, ARemovedRowLeavesTheModelAndAReorderLinksOnlyLiveRows) {
    CVerticalListContainer* list = NewList(3);
    CLinearLayout* layout = list->mLayout;
    ASSERT_EQ(layout->mCount, 3u);
    CDrawNode* node = list->GetContentNode();
    node->RemoveChild(rows[1]);  // freed: under ASan a relink of it would show
    EXPECT_EQ(layout->mCount, 2u);
    // Reverse the model and apply it.
    std::swap(layout->mItems[0], layout->mItems[1]);
    layout->ApplyOrder(node);
    EXPECT_EQ(node->GetFirstChild(), rows[2]);
    EXPECT_EQ(node->GetLastChild(), rows[0]);
    EXPECT_EQ(rows[2]->GetNextSibling(), rows[0]);
    EXPECT_EQ(rows[0]->GetPreviousSibling(), rows[2]);
    EXPECT_EQ(rows[2]->GetY(), 0);
    EXPECT_EQ(rows[0]->GetY(), kRowHeight);
}

TEST_F(ScrollListTest, TheThumbShowsOnlyForTallerContentAndHalvesForTwice) {
    struct Case {
        int rows;
        BOOLEAN thumb;
        INT32 length;
    };
    // 100 high: 3 rows fit (90), 10 rows are 300; 4 rows (120) give a thumb of 100 − 20×100/120.
    const Case cases[] = {{3, FALSE, 0}, {10, TRUE, 100 - 200 * 100 / 300}, {4, TRUE, 100 - 20 * 100 / 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        rows.clear();
        CVerticalListContainer* list = NewList(c.rows);
        INT32 top = -1;
        INT32 length = -1;
        EXPECT_EQ(list->mViewport->ThumbGeometry(&top, &length), c.thumb);
        if (c.thumb) {
            EXPECT_EQ(top, 0);
            EXPECT_EQ(length, c.length);
        }
        list->mViewport->OnLeftDown(200 - 8, 5, 0, nullptr);
        EXPECT_EQ(list->mViewport->mDragController.mThumbDrag, c.thumb);
        list->mViewport->OnLeftUp(200 - 8, 5, 0, nullptr);
        // The drag bounds: never past either end, and none for a content that fits.
        EXPECT_EQ(list->mViewport->mDragController.mMinY, c.thumb ? kViewHeight - c.rows * kRowHeight : 0);
        EXPECT_EQ(list->mViewport->mDragController.mMaxY, 0);
        content->RemoveChild(list->GetNode());
    }
    // Content exactly as tall as the view: no thumb.
    rows.clear();
    CVerticalListContainer* list = NewList(2);
    rows[1]->SetHeight(kViewHeight - kRowHeight);
    FlushDeferredUpdates();
    ASSERT_EQ(list->GetContentNode()->GetHeight(), kViewHeight);
    INT32 top = 0, length = 0;
    EXPECT_FALSE(list->mViewport->ThumbGeometry(&top, &length));
}

TEST_F(ScrollListTest, UpAndDownMoveTheFocusScrollItIntoViewAndCountAsHandled) {
    CVerticalListContainer* list = NewList(10, {3});
    SetFocusNode(GetGuiState(), rows[0]);
    ASSERT_EQ(list->GetNode()->GetLinkedNode(), rows[0]);
    // A row's own Down reaches the list through the viewport as a notice.
    static_cast<CWidget*>(rows[0]->GetComponent())->OnKey(KEY_ACTION_DOWN);
    EXPECT_EQ(FocusedRow(), 1);
    EXPECT_EQ(list->OnKey(KEY_ACTION_DOWN), 1);
    EXPECT_EQ(list->OnKey(KEY_ACTION_DOWN), 1);  // row 3 is greyed: to row 4, below the view
    EXPECT_EQ(FocusedRow(), 4);
    Settle();
    EXPECT_EQ(rows[4]->GetAbsoluteY() + kRowHeight, list->mViewport->GetNode()->GetAbsoluteY() + kViewHeight);
    // Up is handled too, so that no ancestor moves the focus a second time.
    EXPECT_EQ(list->OnKey(KEY_ACTION_UP), 1);
    EXPECT_EQ(FocusedRow(), 2);
    Settle();
    EXPECT_EQ(rows[2]->GetAbsoluteY(), 10);  // already in view: nothing scrolls
    EXPECT_EQ(list->OnKey(KEY_ACTION_UP), 1);
    Settle();
    EXPECT_EQ(FocusedRow(), 1);
    EXPECT_EQ(rows[1]->GetAbsoluteY(), list->mViewport->GetNode()->GetAbsoluteY());
}

TEST_F(ScrollListTest, TheEndsActAsHomeAndEndAndPagesStopAtTheEnds) {
    CVerticalListContainer* list = NewList(10);
    CDrawNode* listContent = list->GetContentNode();
    SetFocusNode(GetGuiState(), rows[9]);
    EXPECT_EQ(list->OnKey(KEY_ACTION_DOWN), 1);  // down on the last: End
    Settle();
    EXPECT_EQ(FocusedRow(), 9);
    EXPECT_EQ(listContent->GetY(), kViewHeight - 10 * kRowHeight);
    SetFocusNode(GetGuiState(), rows[0]);
    EXPECT_EQ(list->OnKey(KEY_ACTION_UP), 1);  // up on the first: Home
    Settle();
    EXPECT_EQ(FocusedRow(), 0);
    EXPECT_EQ(listContent->GetY(), 0);
    struct Step {
        UINT32 key;
        INT32 y;
        int focused;
    };
    const Step steps[] = {{KEY_ACTION_PAGE_DOWN, -100, 4},  {KEY_ACTION_PAGE_DOWN, -200, 7},
                          {KEY_ACTION_PAGE_DOWN, -200, 7},  {KEY_ACTION_PAGE_UP, -100, 4},
                          {KEY_ACTION_PAGE_UP, 0, 0},       {KEY_ACTION_PAGE_UP, 0, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ(list->OnKey(s.key), 1);
        EXPECT_EQ(listContent->GetY(), s.y);
        EXPECT_EQ(FocusedRow(), s.focused);
    }
    EXPECT_EQ(list->OnKey(KEY_ACTION_ENTER), 0);
}

TEST_F(ScrollListTest, AListWithoutFocusableRowsKeepsTheFocus) {
    CVerticalListContainer* list = NewList(3, {0, 1, 2});
    EXPECT_EQ(list->OnKey(KEY_ACTION_HOME), 1);
    EXPECT_EQ(list->OnKey(KEY_ACTION_END), 1);
    EXPECT_EQ(list->OnKey(KEY_ACTION_DOWN), 1);
    EXPECT_EQ(FocusedRow(), -1);
}

// Counts the calls that show an item's value and state.
struct CountingRow final : CWidget {
    explicit CountingRow(CDrawNode* parent) : CWidget(parent) {}
    VOID BindData(VOID* value, UINTN size) override {
        binds++;
        CWidget::BindData(value, size);
    }
    VOID SetState(INT32 state) override {
        states++;
        CWidget::SetState(state);
    }
    int binds = 0;
    int states = 0;
};

TEST_F(ScrollListTest, ActionTwentyFiveShowsTheLastRowAgainWithoutTheFocus) {
    CVerticalListContainer* list = NewList(8);
    auto* last = new CountingRow(list->GetContentNode());
    last->Release();
    last->GetNode()->SetHeight(kRowHeight);
    last->GetNode()->SetWidth(200);
    last->SetFocusable(1);
    last->SetState(WIDGET_STATE_NORMAL);
    last->UpdateFocusRegistration();
    auto* greyed = new CWidget(list->GetContentNode());  // after it: not focusable
    greyed->Release();
    greyed->GetNode()->SetHeight(kRowHeight);
    greyed->SetState(WIDGET_STATE_GREYED);
    FlushDeferredUpdates();
    auto* value = static_cast<UINT32*>(AllocateZeroedBuffer(sizeof(UINT32)));
    *value = 42;
    last->BindData(value, sizeof(UINT32));
    last->binds = last->states = 0;
    SetFocusNode(GetGuiState(), rows[0]);
    EXPECT_EQ(list->OnKey(KEY_ACTION_SHOW_LAST), 1);
    Settle();
    EXPECT_EQ(FocusedRow(), 0);
    EXPECT_EQ(list->GetContentNode()->GetY(), kViewHeight - 10 * kRowHeight);
    // The last focusable row is bound again to its own value (kept, not freed) and given its
    // state again.
    EXPECT_EQ(last->binds, 1);
    EXPECT_EQ(last->states, 1);
    EXPECT_EQ(last->mValue, value);
    EXPECT_EQ(*static_cast<UINT32*>(last->mValue), 42u);
}

}  // namespace

namespace {

// Outlives the scene: nodes tell their ancestors of focus changes while they are torn down.
std::vector<UINT32> gToAncestors;

// A horizontal list of six 120-pixel tabs in a 400-pixel view, under a node that records what
// reaches the ancestors; with `stopAtEnds` its attribute 400 is set.
class HorizontalListTest : public ScrollListTest {
protected:
    CHorizontalListContainer* NewBar(bool stopAtEnds) {
        CDrawNode* above = Recorder(content, &gToAncestors);
        above->SetWidth(1024);
        above->SetHeight(100);
        auto* bar = new CHorizontalListContainer(above);
        bar->Release();
        bar->mInsetX = 0;
        bar->mInsetY = 0;
        PROPERTY_ENTRY** attributes = WidgetTest::NewList();
        AddByte(attributes, 400, stopAtEnds ? 1 : 0);
        bar->InitFromAttributes(*attributes);
        bar->GetNode()->SetWidth(400);
        bar->GetNode()->SetHeight(30);
        bar->SetState(WIDGET_STATE_NORMAL);
        for (int i = 0; i < 6; i++) {
            auto* tab = new CWidget(bar->GetContentNode());
            tab->Release();
            tab->GetNode()->SetWidth(120);
            tab->GetNode()->SetHeight(30);
            tab->SetFocusable(1);
            tab->SetState(WIDGET_STATE_NORMAL);
            tab->UpdateFocusRegistration();
            rows.push_back(tab->GetNode());
        }
        FlushDeferredUpdates();
        return bar;
    }
    // Where the view shows the content from (0 at the start).
    INT32 Scrolled(CHorizontalListContainer* bar) { return -bar->GetContentNode()->GetX(); }
    // The Left and Right notices that reached the ancestors (focus notices pass too).
    static std::vector<UINT32> KeysToAncestors() {
        std::vector<UINT32> keys;
        for (UINT32 code : gToAncestors)
            if (code == NOTIFY_KEY_LEFT || code == NOTIFY_KEY_RIGHT)
                keys.push_back(code);
        return keys;
    }
};

// Without attribute 400 the focus wraps round at both ends and the view follows it; with it,
// Left on the first tab is told to the ancestors and Right on the last goes nowhere, neither
// handled.
TEST_F(HorizontalListTest, TheFocusWrapsRoundAtTheEndsUnlessTheListStopsThere) {
    gToAncestors.clear();
    CHorizontalListContainer* bar = NewBar(false);
    SetFocusNode(GetGuiState(), rows[4]);
    EXPECT_EQ(bar->OnKey(KEY_ACTION_RIGHT), 1);
    Settle();
    EXPECT_EQ(FocusedRow(), 5);
    EXPECT_EQ(Scrolled(bar), 6 * 120 - 400) << "the last tab scrolled in to the right edge";
    // A tab's own Right reaches the list as a notice.
    static_cast<CWidget*>(rows[5]->GetComponent())->OnKey(KEY_ACTION_RIGHT);
    Settle();
    EXPECT_EQ(FocusedRow(), 0);
    EXPECT_EQ(Scrolled(bar), 0) << "back to the start";
    EXPECT_EQ(bar->OnKey(KEY_ACTION_LEFT), 1);
    Settle();
    EXPECT_EQ(FocusedRow(), 5);
    EXPECT_EQ(Scrolled(bar), 6 * 120 - 400) << "on to the end";
    EXPECT_TRUE(KeysToAncestors().empty());

    ClearFocusChain(GetGuiState());
    rows.clear();
    CHorizontalListContainer* stopping = NewBar(true);
    SetFocusNode(GetGuiState(), rows[0]);
    gToAncestors.clear();
    EXPECT_EQ(stopping->OnKey(KEY_ACTION_LEFT), 0);
    EXPECT_EQ(FocusedRow(), 0);
    EXPECT_EQ(KeysToAncestors(), (std::vector<UINT32>{NOTIFY_KEY_LEFT}));
    static_cast<CWidget*>(rows[0]->GetComponent())->OnKey(KEY_ACTION_LEFT);  // the notice: told once
    EXPECT_EQ(KeysToAncestors(), (std::vector<UINT32>{NOTIFY_KEY_LEFT, NOTIFY_KEY_LEFT}));
    SetFocusNode(GetGuiState(), rows[5]);
    gToAncestors.clear();
    EXPECT_EQ(stopping->OnKey(KEY_ACTION_RIGHT), 0);
    static_cast<CWidget*>(rows[5]->GetComponent())->OnKey(KEY_ACTION_RIGHT);
    EXPECT_EQ(FocusedRow(), 5);
    EXPECT_TRUE(KeysToAncestors().empty());
}

}  // namespace
