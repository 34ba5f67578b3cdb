// The dirty-rectangle list, the two drawing phases and the copy to the screen.
#include "platform/host/framebuffer_gop.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/draw_node.h"
#include "toolkit/screen_manager.h"

namespace {

class ScreenManagerTest : public ToolkitTest {
protected:
    ScreenManagerTest() : gop(320, 200) {
        DISPLAY_SURFACE* surface = GetDisplaySurface();
        surface->GraphicsOutput = gop.Protocol();
        surface->ScreenWidth = 320;
        surface->ScreenHeight = 200;
        root = new CDrawNode(nullptr);
        root->SetWidth(320);
        root->SetHeight(200);
        manager = GetScreenManager();
        EXPECT_EQ(manager->BeginSession(root, nullptr, nullptr), EFI_SUCCESS);
        manager->mDirtyCount = 0;
    }
    ~ScreenManagerTest() override { root->Release(); }

    CDrawNode* Node(INT32 x, INT32 y, INT32 w, INT32 h) {
        auto* node = new CDrawNode(root);
        node->mX = node->mAbsoluteX = x;
        node->mY = node->mAbsoluteY = y;
        node->mWidth = w;
        node->mHeight = h;
        return node;
    }

    host::FramebufferGop gop;
    CDrawNode* root;
    CScreenManager* manager;
};

TEST_F(ScreenManagerTest, OverlappingAreasMergeAndABridgeLeavesAnEmptyEntry) {
    manager->AddDirtyRect(Node(10, 10, 20, 20));
    manager->AddDirtyRect(Node(20, 20, 20, 20));
    EXPECT_EQ(manager->mDirtyCount, 1u);
    EXPECT_EQ(manager->mDirtyRects[0], SkRect::MakeLTRB(10, 10, 40, 40));
    manager->AddDirtyRect(Node(100, 10, 20, 20));
    EXPECT_EQ(manager->mDirtyCount, 2u);
    manager->AddDirtyRect(Node(35, 15, 70, 5));  // touches both
    EXPECT_EQ(manager->mDirtyCount, 2u);
    EXPECT_EQ(manager->mDirtyRects[0], SkRect::MakeLTRB(10, 10, 120, 40));
    EXPECT_TRUE(manager->mDirtyRects[1].isEmpty());
}

TEST_F(ScreenManagerTest, TheFortyFirstSeparateAreaCollapsesToTheWholeScreen) {
    for (int i = 0; i < 40; i++)
        manager->AddDirtyRect(Node((i % 10) * 30, (i / 10) * 30, 10, 10));
    EXPECT_EQ(manager->mDirtyCount, 40u);
    manager->AddDirtyRect(Node(5, 180, 4, 4));
    EXPECT_EQ(manager->mDirtyCount, 1u);
    EXPECT_EQ(manager->mDirtyRects[0], SkRect::MakeWH(320, 200));
}

TEST_F(ScreenManagerTest, RotationOutsetsAndTheScreenEdgeShapeTheArea) {
    CDrawNode* turned = Node(100, 100, 40, 10);
    turned->mRotation = 90;
    turned->mPivotX = 20;
    turned->mPivotY = 5;
    manager->AddDirtyRect(turned);
    // Rotated about (120, 105): x 115..125, y 85..125; joined with a 1-pixel margin.
    EXPECT_EQ(manager->mDirtyRects[0], SkRect::MakeLTRB(100, 84, 140, 126));

    manager->mDirtyCount = 0;
    CDrawNode* bordered = Node(50, 50, 10, 10);
    bordered->mOutsetDirtyArea = 1;
    bordered->mDirtyOutset = 3;
    manager->AddDirtyRect(bordered);
    EXPECT_EQ(manager->mDirtyRects[0], SkRect::MakeLTRB(47, 47, 63, 63));

    manager->mDirtyCount = 0;
    manager->AddDirtyRect(Node(300, 190, 50, 50));
    EXPECT_EQ(manager->mDirtyRects[0], SkRect::MakeLTRB(300, 190, 320, 200));
    manager->AddDirtyRect(Node(400, 10, 50, 50));
    EXPECT_EQ(manager->mDirtyCount, 1u);
}

TEST_F(ScreenManagerTest, NothingIsCollectedBeforeASessionSetsTheRoot) {
    manager->mRootNode = nullptr;
    manager->AddDirtyRect(Node(10, 10, 5, 5));
    EXPECT_EQ(manager->mDirtyCount, 0u);
}

TEST_F(ScreenManagerTest, ComposeCopiesOnlyTheDirtyAreasAndRaisesTheRequestOncePerPhase) {
    GUI_STATE* state = GetGuiState();
    state->ComposeRequest = 0;
    manager->mComposeRequested = 0;
    CDrawNode* node = Node(10, 20, 30, 40);
    node->SetBackgroundColor(0xFFFF8000);
    node->SetHasContent(1);
    EXPECT_TRUE(state->LayerUpdateRequest);
    manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
    EXPECT_TRUE(state->ComposeRequest);
    gop.ClearCopies();
    manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    ASSERT_EQ(gop.Copies().size(), 1u);
    EXPECT_EQ(gop.Copies()[0].x, 10u);
    EXPECT_EQ(gop.Copies()[0].width, 30u);
    EXPECT_EQ(gop.Pixel(10, 20), 0xFFFF8000u);
    EXPECT_EQ(gop.Pixel(40, 20), 0u);  // never copied
    EXPECT_EQ(manager->mDirtyCount, 0u);
    state->ComposeRequest = 0;
    node->AddOwnDirtyRect();
    EXPECT_TRUE(state->ComposeRequest);
}

TEST_F(ScreenManagerTest, AMovedNodeLeavesNoTrailWhereNothingCoversTheScreen) {
    CDrawNode* box = Node(10, 10, 20, 20);
    box->SetBackgroundColor(0xFFFFFFFF);
    box->SetHasContent(1);
    manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
    manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    EXPECT_EQ(gop.Pixel(15, 15), 0xFFFFFFFFu);
    box->SetX(100);
    manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
    manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    EXPECT_EQ(gop.Pixel(15, 15), 0xFF000000u);
    EXPECT_EQ(gop.Pixel(105, 15), 0xFFFFFFFFu);
    // Under an opaque full-screen layer the area is not cleared first: it is drawn over.
    CDrawNode* back = new CDrawNode(root);
    root->MoveChildToBack(back);
    back->SetWidth(320);
    back->SetHeight(200);
    back->SetOpaqueLayer(1);
    back->SetBackgroundColor(0xFF204060);
    back->SetHasContent(1);
    manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
    EXPECT_TRUE(root->CoversWithOpaqueLayer(manager->mScreenRect));
    manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    EXPECT_EQ(gop.Pixel(15, 15), 0xFF204060u);
}

TEST_F(ScreenManagerTest, SaveAndRestoreTheWholeScreen) {
    gop.Fill(0xFF112233);
    DISPLAY_SURFACE* surface = GetDisplaySurface();
    RestoreScreen(surface);  // nothing saved yet: nothing happens
    SaveScreen(surface);
    ASSERT_NE(surface->SavedScreen, nullptr);
    gop.Fill(0);
    RestoreScreen(surface);
    EXPECT_EQ(gop.Pixel(319, 199), 0xFF112233u);
    gop.Fill(0);
    RestoreScreen(surface);  // the copy stays
    EXPECT_EQ(gop.Pixel(0, 0), 0xFF112233u);
}

}  // namespace
