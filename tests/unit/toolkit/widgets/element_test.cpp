// The element: its box, its inner node and the three drag trackers on the virtual clock.
#include "platform/gfx/canvas.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_input.h"
#include "toolkit/layer_surface.h"

namespace {

class ElementTest : public WidgetTest {
protected:
    // Moves the pointer through the GUI state and the tracker's pointer slot, `ms` apart.
    void MoveTo(CPointerHandler* handler, INT32 x, INT32 y, UINT64 ms = 10) {
        AdvanceMs(ms);
        GUI_STATE* state = GetGuiState();
        state->PointerX = x;
        state->PointerY = y;
        handler->OnMove(x, y, 0);
    }
    void PressAt(INT32 x, INT32 y) {
        GetGuiState()->PointerX = x;
        GetGuiState()->PointerY = y;
    }
};

TEST_F(ElementTest, TheBoxLiesInsideTheShadowMarginWithTheFillLast) {
    auto* element = new CElement(root);
    element->Release();
    CDrawNode* node = element->GetNode();
    node->SetWidth(200);
    node->SetHeight(60);
    element->mFillColor = 0xFFFFFFFF;
    element->mCornerRadius = 0;
    node->SetDrawOutline(0);
    root->UpdateLayer();
    const SkBitmap& layer = node->GetLayer()->mBitmap;
    EXPECT_EQ(layer.getPixel32(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(layer.getPixel32(189, 49), 0xFFFFFFFFu);
    EXPECT_EQ(layer.getPixel32(9, 30), 0u);
    EXPECT_EQ(layer.getPixel32(190, 30), 0u);
    // The shadow is blurred outside the box only, margin − 2 = 8 pixels out.
    node->SetDrawShadow(1);
    element->mFillColor = 0;
    node->Invalidate();
    root->UpdateLayer();
    const SkBitmap& shadowed = node->GetLayer()->mBitmap;
    EXPECT_NE(shadowed.getPixel32(7, 30), 0u);
    EXPECT_EQ(shadowed.getPixel32(1, 30), 0u);
    EXPECT_EQ(shadowed.getPixel32(100, 30), 0u);  // nothing inside an outer blur
    // A border colour drawn over by the fill: the fill covers the border's inner half.
    node->SetDrawShadow(0);
    node->SetDrawOutline(1);
    element->mBorderColor = 0xFFFF0000;
    element->mFillColor = 0xFF0000FF;
    node->Invalidate();
    root->UpdateLayer();
    EXPECT_EQ(node->GetLayer()->mBitmap.getPixel32(100, 10), 0xFF0000FFu);
    EXPECT_NE(node->GetLayer()->mBitmap.getPixel32(100, 9) & 0x00FF0000u, 0u);  // the outer half
    // The inner node sits at the insets and follows the size.
    EXPECT_EQ(element->mInnerNode->GetX(), 30);
    EXPECT_TRUE(element->mInnerNode->GetClipChildren());
    node->SetHeight(100);
    node->SetWidth(300);
    EXPECT_EQ(element->mInnerNode->GetHeight(), 40);
    EXPECT_EQ(element->mInnerNode->GetWidth(), 240);
}

TEST_F(ElementTest, MoveDragFollowsThePointerWithinBoundsAndAxis) {
    CDrawNode* parent = new CDrawNode(root);
    parent->SetX(50);
    parent->SetY(20);
    auto* element = new CElement(parent);
    element->Release();
    CDrawNode* node = element->GetNode();
    node->SetX(100);
    node->SetY(50);
    element->mMoveDragMode = 1;
    element->mMoveTracker.mMaxX = 200;
    GUI_STATE* state = GetGuiState();
    PressAt(160, 80);
    node->OnLeftDown(10, 10, 0, node);
    CDragMoveTracker& tracker = element->mMoveTracker;
    ASSERT_EQ(tracker.mHandlerSlot, 1);  // the dispatcher's slot 0 is taken
    EXPECT_EQ(state->PointerHandlers[1], &tracker);
    EXPECT_EQ(tracker.mOffsetX, 150 - 160);  // from the absolute position
    MoveTo(&tracker, 200, 100);
    EXPECT_EQ(node->GetX(), 140);
    EXPECT_EQ(node->GetY(), 70);
    MoveTo(&tracker, 400, 100);
    EXPECT_EQ(node->GetX(), 200);  // held at max x
    tracker.mAxisMode = kDragVertical;
    MoveTo(&tracker, 100, 300);
    EXPECT_EQ(node->GetX(), 200);
    EXPECT_EQ(node->GetY(), 270);
    CDragMoveTracker copy;
    element->GetDragTracker(&copy);
    EXPECT_EQ(copy.mOffsetX, -10);
    EXPECT_EQ(copy.mHandlerSlot, -1);
    node->OnLeftUp(0, 0, 0, node);
    EXPECT_FALSE(tracker.mActive);
    EXPECT_EQ(state->PointerHandlers[1], nullptr);
}

TEST_F(ElementTest, ADestroyedElementLeavesNoTrackerInThePointerSlots) {
    auto* element = new CElement(root);
    element->Release();
    element->mFlingDragMode = 1;
    CDrawNode* node = element->GetNode();
    node->OnLeftDown(0, 0, 0, node);
    ASSERT_EQ(GetGuiState()->PointerHandlers[1], &element->mFlingTracker.mMoveTracker);
    root->RemoveChild(node);
    EXPECT_EQ(GetGuiState()->PointerHandlers[1], nullptr);
}

TEST_F(ElementTest, ACancelledCaptureEndsTheDragAndItsSlotIsNotClearedTwice) {
    auto* first = new CElement(root);
    first->Release();
    first->mMoveDragMode = 1;
    first->GetNode()->OnLeftDown(0, 0, 0, first->GetNode());
    CancelPointerCapture(GetGuiState());
    EXPECT_FALSE(first->mMoveTracker.mActive);
    // Another drag takes the slot; the first element's late release must leave it alone.
    auto* second = new CElement(root);
    second->Release();
    second->mMoveDragMode = 1;
    second->GetNode()->OnLeftDown(0, 0, 0, second->GetNode());
    ASSERT_EQ(GetGuiState()->PointerHandlers[1], &second->mMoveTracker);
    first->GetNode()->OnLeftUp(0, 0, 0, first->GetNode());
    EXPECT_EQ(GetGuiState()->PointerHandlers[1], &second->mMoveTracker);
}

TEST_F(ElementTest, ResizeKeepsItsMinimum) {
    auto* element = new CElement(root);
    element->Release();
    element->mResizeDragMode = 1;
    element->mResizeTracker.mMinWidth = 50;
    CDrawNode* node = element->GetNode();
    node->SetWidth(100);
    node->SetHeight(80);
    PressAt(300, 300);
    node->OnLeftDown(0, 0, 0, node);
    MoveTo(&element->mResizeTracker, 200, 320);
    EXPECT_EQ(node->GetWidth(), 50);
    EXPECT_EQ(node->GetHeight(), 100);
    MoveTo(&element->mResizeTracker, 340, 300);
    EXPECT_EQ(node->GetWidth(), 140);
    node->OnLeftUp(0, 0, 0, node);
    EXPECT_FALSE(element->mResizeTracker.mActive);
}

TEST_F(ElementTest, AFlingGlidesToItsRestAndSnaps) {
    struct Case {
        const char* what;
        int moves;        // pointer moves of 7 px every 10 ms: 700 px/s
        INT32 snapStep;
        INT32 restX;      // 0 = no fling
        UINT32 duration;
    };
    // Released at x 42: 700 × 0.5 − ½ × 1400 × 0.25 = 175 further on.
    const Case cases[] = {
        {"plain", 6, 0, 42 + 175, 500},
        {"snapped", 6, 40, 200, 500},  // (217 + 20) div 40 × 40
        {"four moves", 4, 0, 0, 0},    // fewer than five samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* element = new CElement(root);
        element->Release();
        element->mFlingDragMode = 1;
        element->mFlingTracker.mSnapStepX = c.snapStep;
        CDrawNode* node = element->GetNode();
        node->SetX(0);
        PressAt(100, 100);
        node->OnLeftDown(0, 0, 0, node);
        for (int i = 1; i <= c.moves; i++)
            MoveTo(&element->mFlingTracker.mMoveTracker, 100 + 7 * i, 100);
        INT32 releasedAt = node->GetX();
        node->OnLeftUp(0, 0, 0, node);
        CFlingTracker& fling = element->mFlingTracker;
        if (c.restX == 0) {
            EXPECT_FALSE(fling.mAnimation.IsRunning());
            continue;
        }
        ASSERT_TRUE(fling.mAnimation.IsRunning());
        EXPECT_EQ(fling.mAnimation.mRecord.Duration, c.duration);
        EXPECT_EQ(releasedAt, 42);
        EXPECT_EQ(fling.mRestX, c.restX);
        TickAnimations();
        AdvanceMs(250);
        TickAnimations();
        EXPECT_GT(node->GetX(), (releasedAt + c.restX) / 2);  // eased out: past half way at half time
        AdvanceMs(250);
        TickAnimations();
        EXPECT_EQ(node->GetX(), c.restX);
        EXPECT_FALSE(fling.mAnimation.IsRunning());
        root->RemoveChild(node);
    }
}

TEST_F(ElementTest, AReleaseNearTheStartDoesNotFling) {
    auto* element = new CElement(root);
    element->Release();
    element->mFlingDragMode = 1;
    CDrawNode* node = element->GetNode();
    PressAt(100, 100);
    node->OnLeftDown(0, 0, 0, node);
    // Fast moves that come back within 10 pixels of the press.
    const INT32 xs[] = {130, 160, 130, 110, 108, 105};
    for (INT32 x : xs)
        MoveTo(&element->mFlingTracker.mMoveTracker, x, 100, 5);
    node->OnLeftUp(0, 0, 0, node);
    EXPECT_EQ(element->mFlingTracker.mMoveTracker.mVelocityX, 0.0);
    EXPECT_FALSE(element->mFlingTracker.mAnimation.IsRunning());
}

TEST_F(ElementTest, TheFirstSpeedOfADragIsMeasuredFromItsPress) {
    // A second drag long after the first: its first sample must not be paired with the first
    // drag's last one (a speed from a stale position and a time long gone).
    auto* element = new CElement(root);
    element->Release();
    element->mFlingDragMode = 1;
    CDrawNode* node = element->GetNode();
    CDragMoveTracker& tracker = element->mFlingTracker.mMoveTracker;
    PressAt(0, 0);
    node->OnLeftDown(0, 0, 0, node);
    MoveTo(&tracker, 900, 0);
    node->OnLeftUp(0, 0, 0, node);
    PressAt(100, 100);
    node->OnLeftDown(0, 0, 0, node);
    for (int i = 1; i <= 5; i++)
        MoveTo(&tracker, 100 + 7 * i, 100);
    node->OnLeftUp(0, 0, 0, node);
    EXPECT_DOUBLE_EQ(tracker.mVelocityX, 700.0);
}

TEST_F(ElementTest, ANodeFittingItsChildrenSettlesWithItsInnerNode) {
    // The inner node follows the node and the node fits the inner node: with the inner node
    // placed below the node's top the two grew one another until the stack ran out.
    auto* element = new CElement(root);
    element->Release();
    element->mInsetY = 0;
    CDrawNode* node = element->GetNode();
    node->SetAutoSizeHeight(1);
    element->mInnerNode->SetY(6);
    node->SetHeight(40);
    EXPECT_EQ(element->mInnerNode->GetHeight(), 40);
    EXPECT_EQ(node->GetHeight(), 46);
}

}  // namespace
