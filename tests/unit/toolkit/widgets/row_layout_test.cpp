// Row layout: placement in rows around pinned children, the right-aligned mode, the content
// height, spacings that cannot be negative, and the item order against removed children.
#include <vector>

#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/widgets/row_layout.h"

namespace {

// Builds containers of fixed-size child nodes under the fixture's root, attaches a CRowLayout and
// compares the resulting positions, content height and item order with worked numbers. The first
// test is driven by a table: ChildSpec describes the input, Placement the outcome, and
// RowLayoutCase joins them with the layout's settings. The other tests set up one situation each
// by hand. Settings go in before SetLayout, because attaching the layout is what arranges the
// children already there.
struct ChildSpec {
    INT32 Width = 0;
    INT32 Height = 0;
    UINT8 Pinned = 0;
    INT32 X = 0;  // where a pinned child stands
    INT32 Y = 0;
    // Rows of the table fill these fields by position, so {100, 20, 0, 0, 0, 1} is an unpinned,
    // hidden child; a new field belongs after this one.
    UINT8 Hidden = 0;
};

struct Placement {
    INT32 X;
    INT32 Y;
};

struct RowLayoutCase {
    const char* Name;
    INT32 ContainerWidth;
    INT32 ContainerHeight;
    INT32 LeftMargin;
    INT32 TopMargin;
    INT32 HorizontalSpacing;
    INT32 VerticalSpacing;
    UINT32 Mode;
    std::vector<ChildSpec> Children;
    // Runs parallel to Children by index, pinned and hidden ones included, and must be just as
    // long because the check loop indexes both.
    std::vector<Placement> Expected;
    // In mode 0 the expected sums are the lowest bottom edge plus the horizontal spacing minus the
    // top margin: 49 + 10 - 5 = 54 in the first case. Right-aligned, they run from the top of the
    // bottom row to the lowest edge: 76 - 10 = 66.
    INT32 ContentHeight;
};

class RowLayoutTest : public WidgetTest {
protected:
    CDrawNode* Container(INT32 width, INT32 height) {
        auto* node = new CDrawNode(root);
        node->SetWidth(width);
        node->SetHeight(height);
        return node;
    }
};

TEST_F(RowLayoutTest, PlacesChildrenInRowsAroundPinnedOnes) {
    // Right-aligned rows fill from the last child back. In a width of 200 the last 40-pixel child
    // stands at 150, 10 short of the edge, and the one before it at 150 - 15 - 40 = 95. In a width
    // of 100 that step gives -5, so the child wraps to the left margin 7 at y 10 + 20 + 3 = 33.
    const RowLayoutCase cases[] = {
        {"three in a row of 250 wrap the third", 250, 100, 5, 5, 10, 4, 0,
         {{100, 20}, {100, 20}, {100, 20}},
         {{5, 5}, {115, 5}, {5, 29}},
         29 + 20 + 10 - 5},
        {"a pinned child pushes the first unpinned one right of it", 400, 100, 5, 5, 10, 4, 0,
         {{100, 20, 1, 5, 5}, {50, 20}},
         {{5, 5}, {115, 5}},
         25 + 10 - 5},
        {"a child wider than the container wraps every child after it below", 250, 100, 0, 0, 0, 0, 0,
         {{300, 10}, {60, 10}, {60, 10}},
         {{0, 0}, {0, 10}, {60, 10}},
         20},
        {"a child of zero height is placed at the top-left and pushes nothing", 250, 100, 5, 5, 10, 4, 0,
         {{100, 0}, {100, 20}},
         {{5, 5}, {5, 5}},
         25 + 10 - 5},
        {"a hidden first child gives a content height of 0 (and still takes its place)", 250, 100, 5, 5, 10, 4, 0,
         {{100, 20, 0, 0, 0, 1}, {100, 20}},
         {{5, 5}, {115, 5}},
         0},
        {"right-aligned: from the bottom-right, 15 pixels apart", 200, 30, 0, 0, 0, 0, kRowLayoutRightAligned,
         {{40, 20}, {40, 20}},
         {{95, 10}, {150, 10}},
         30 - 10},
        {"right-aligned: a row that runs out wraps to the left margin below", 100, 30, 7, 0, 0, 3,
         kRowLayoutRightAligned,
         {{40, 20}, {40, 20}, {40, 20}},
         {{7, 56}, {7, 33}, {50, 10}},
         76 - 10},
    };
    for (const RowLayoutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CDrawNode* container = Container(c.ContainerWidth, c.ContainerHeight);
        std::vector<CDrawNode*> children;
        for (const ChildSpec& spec : c.Children) {
            auto* child = new CDrawNode(container);
            child->SetWidth(spec.Width);
            child->SetHeight(spec.Height);
            child->SetQuietGeometry(spec.Pinned);
            child->SetVisible(!spec.Hidden);
            // Only pinned children get a position here; the others get theirs from the layout.
            if (spec.Pinned) {
                child->SetX(spec.X);
                child->SetY(spec.Y);
            }
            children.push_back(child);
        }
        auto* layout = new CRowLayout();
        layout->SetLeftMargin(c.LeftMargin);
        layout->SetTopMargin(c.TopMargin);
        ASSERT_TRUE(layout->SetHorizontalSpacing(c.HorizontalSpacing));
        ASSERT_TRUE(layout->SetVerticalSpacing(c.VerticalSpacing));
        layout->SetMode(c.Mode);
        container->SetLayout(layout);
        for (size_t i = 0; i < children.size(); i++) {
            EXPECT_EQ(children[i]->GetX(), c.Expected[i].X) << "child " << i;
            EXPECT_EQ(children[i]->GetY(), c.Expected[i].Y) << "child " << i;
        }
        EXPECT_EQ(layout->mContentHeight, c.ContentHeight);
        layout->Release();
        // Each case gets a fresh container, so nothing from one row of the table can act as an
        // obstacle in the next.
        root->RemoveChild(container);
    }
}

TEST_F(RowLayoutTest, RefusesNegativeSpacingsSoTheSearchEnds) {
    // With -20 the search would step back onto the obstacle it left, for ever.
    CDrawNode* container = Container(250, 100);
    for (int i = 0; i < 3; i++) {
        auto* child = new CDrawNode(container);
        child->SetWidth(100);
        child->SetHeight(20);
    }
    auto* layout = new CRowLayout();
    EXPECT_FALSE(layout->SetHorizontalSpacing(-200));
    EXPECT_FALSE(layout->SetVerticalSpacing(-30));
    // A refused value must leave the field as it was, here at its initial 0.
    EXPECT_EQ(layout->mHorizontalSpacing, 0);
    EXPECT_EQ(layout->mVerticalSpacing, 0);
    container->SetLayout(layout);
    CDrawNode* third = container->GetLastChild();
    // With both spacings at 0, two children take 200 of the 250 pixels; the third would end at
    // 300, so it wraps to x 0 below the 20-pixel row.
    EXPECT_EQ(third->GetX(), 0);
    EXPECT_EQ(third->GetY(), 20);
    layout->Release();
}

TEST_F(RowLayoutTest, PositionsNearTheEndOfTheRangeStopTheSearch) {
    // Obstacles whose edges lie at the end of the 32-bit range: the search stops there
    // instead of overflowing.
    CDrawNode* container = Container(0x7FFFFFF0, 100);
    auto* pinned = new CDrawNode(container);
    pinned->SetX(0);
    pinned->SetY(0);
    // The pinned child fills the whole width. A 100-pixel child to its right would end 85 past
    // 0x7FFFFFFF, the largest INT32.
    pinned->SetWidth(0x7FFFFFF0);
    pinned->SetHeight(0x7FFFFFF0);
    pinned->SetQuietGeometry(1);
    auto* child = new CDrawNode(container);
    child->SetWidth(100);
    child->SetHeight(100);
    auto* layout = new CRowLayout();
    // The largest spacing is accepted, so adding it to the pinned child's bottom edge is what
    // leaves the range.
    ASSERT_TRUE(layout->SetVerticalSpacing(0x7FFFFFFF));
    container->SetLayout(layout);
    EXPECT_EQ(child->GetX(), 0);
    layout->Release();
}

TEST_F(RowLayoutTest, TheItemOrderForgetsRemovedChildrenAndRelinksOnlyItsOwn) {
    CDrawNode* container = Container(1000, 100);
    auto* layout = new CRowLayout();
    // Attached while the container is still empty, so the order fills only through the
    // NotifyLayout calls below.
    container->SetLayout(layout);
    CDrawNode* a = new CDrawNode(container);
    CDrawNode* b = new CDrawNode(container);
    CDrawNode* c = new CDrawNode(container);
    // Widgets tell their parent's layout when they join it (nodes alone do not).
    for (CDrawNode* node : {a, b, c}) {
        node->SetWidth(10);
        node->SetHeight(10);
        container->NotifyLayout(node);
    }
    EXPECT_EQ(layout->mItemCount, 3);
    EXPECT_EQ(layout->AddItem(nullptr), EFI_INVALID_PARAMETER);
    // b goes: the order must not keep it, or applying the order would link freed memory.
    container->RemoveChild(b);
    EXPECT_EQ(layout->mItemCount, 2);
    // The order closes up after a removal: c moves into slot 1 and the slot it left is cleared.
    EXPECT_EQ(layout->mItemOrder[2], nullptr);
    // The order is a, c; put c first by hand and apply: a, c again, arranged.
    container->MoveChildToFront(a);
    // The front is the end of the sibling list, so moving a there leaves c as first child.
    EXPECT_EQ(container->GetFirstChild(), c);
    layout->ApplyItemOrder(container);
    EXPECT_EQ(container->GetFirstChild(), a);
    EXPECT_EQ(container->GetLastChild(), c);
    // Siblings are linked both ways, so relinking has to set both directions.
    EXPECT_EQ(a->GetNextSibling(), c);
    EXPECT_EQ(c->GetPreviousSibling(), a);
    EXPECT_EQ(a->GetX(), 0);
    EXPECT_EQ(c->GetX(), 10);
    layout->Release();
}

TEST_F(RowLayoutTest, TheOrderGrowsBy200AndChildrenBeyondTheCapacityAreNoObstacles) {
    auto* grown = new CRowLayout();
    // One more than the first 200 slots, so the last AddItem has to grow the order.
    std::vector<CDrawNode*> items(201);
    for (CDrawNode*& item : items) {
        item = new CDrawNode(root);
        ASSERT_EQ(grown->AddItem(item), EFI_SUCCESS);
    }
    EXPECT_EQ(grown->mItemCount, 201);
    EXPECT_EQ(grown->mCapacity, 400u);
    EXPECT_EQ(grown->mItemOrder[201], nullptr);
    grown->Release();

    // A column of 202 children under a fresh layout (capacity 200): the 201st is placed
    // below the 200 before it but is no obstacle, so the 202nd lands on it.
    CDrawNode* container = Container(10, 100000);
    std::vector<CDrawNode*> children;
    for (int i = 0; i < 202; i++) {
        auto* child = new CDrawNode(container);
        child->SetWidth(10);
        child->SetHeight(2);
        children.push_back(child);
    }
    auto* layout = new CRowLayout();
    container->SetLayout(layout);
    for (int i = 0; i < 201; i++)
        ASSERT_EQ(children[i]->GetY(), 2 * i) << i;
    // Child 200 also stands at 400; were it an obstacle, this one would be at 402.
    EXPECT_EQ(children[201]->GetY(), 400);
    layout->Release();
}

}  // namespace
