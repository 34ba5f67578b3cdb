// The dirty-rectangle list, the two drawing phases and the copy to the screen.
#include <vector>

#include "platform/host/framebuffer_gop.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/component.h"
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

    // A node of one colour, drawn by the setters alone.
    CDrawNode* Box(CDrawNode* parent, INT32 x, INT32 y, INT32 w, INT32 h, UINT32 colour) {
        auto* node = new CDrawNode(parent);
        node->SetX(x);
        node->SetY(y);
        node->SetWidth(w);
        node->SetHeight(h);
        node->SetBackgroundColor(colour);
        return node;
    }
    // One turn's two drawing phases.
    void Frame() {
        manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
        manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    }
    std::vector<UINT32> Screen() {
        std::vector<UINT32> pixels;
        for (UINT32 y = 0; y < 200; y++)
            for (UINT32 x = 0; x < 320; x++)
                pixels.push_back(gop.Pixel(x, y));
        return pixels;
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

// What the screen shows of plain nodes: a colour or a picture is enough for a node to be
// drawn, without a component or any other property.
TEST_F(ScreenManagerTest, ABackgroundColourOrAPictureAloneIsDrawn) {
    Box(root, 10, 10, 20, 20, 0xFF00FF00);
    CDrawNode* picture = Box(root, 50, 10, 2, 2, 0);
    SkBitmap pixels;
    pixels.setConfig(SkBitmap::kARGB_8888_Config, 2, 2);
    pixels.allocPixels();
    pixels.eraseColor(0xFFFF0000);
    picture->SetPicture(&pixels);
    picture->SetShowImage(1);
    Frame();
    EXPECT_EQ(gop.Pixel(15, 15), 0xFF00FF00u);
    EXPECT_EQ(gop.Pixel(51, 11), 0xFFFF0000u);
    root->RemoveChild(picture);
}

// A node moved with a child that sticks out of it leaves nothing of the child behind.
TEST_F(ScreenManagerTest, MovingANodeRecomposesWhereItsProtrudingChildrenWere) {
    CDrawNode* parent = Box(root, 10, 10, 20, 20, 0xFF0000FF);
    Box(parent, 30, 30, 10, 10, 0xFFFFFFFF);  // at 40..50, outside the parent
    Frame();
    EXPECT_EQ(gop.Pixel(45, 45), 0xFFFFFFFFu);
    parent->SetX(100);
    Frame();
    EXPECT_EQ(gop.Pixel(45, 45), 0xFF000000u);
    EXPECT_EQ(gop.Pixel(135, 45), 0xFFFFFFFFu);
}

// Each change composes only part of the screen; after each the screen must be what a whole
// frame gives. Reordering composes where the node and the siblings it passes overlap (a
// list that sticks out of its row over the next rows), and a hidden list keeps its layers.
TEST_F(ScreenManagerTest, ReorderingAndShowingRecomposeOnlyWhereTheyChangeTheScreen) {
    CDrawNode* back = Box(root, 0, 0, 320, 200, 0xFF102030);
    back->SetOpaqueLayer(1);
    CDrawNode* rows[4];
    for (int i = 0; i < 4; i++)
        rows[i] = Box(back, 10, 20 + 30 * i, 300, 30, i % 2 ? 0x80406080 : 0xFF304050);
    // The second row's list sticks out over the rows after it, half transparent at its top.
    CDrawNode* list = Box(rows[1], 150, 25, 100, 70, 0xFFE0A020);
    CDrawNode* item = Box(list, 5, 5, 90, 20, 0x80FFFFFF);
    Box(list, 5, 30, 90, 20, 0xFF000000);
    list->SetVisible(0);
    // A layer that shows nothing, over the second row.
    Box(rows[0], 0, 20, 100, 30, 0)->SetHasContent(1);
    Frame();
    auto expectWholeFrame = [&](const char* step) {
        const std::vector<UINT32> partial = Screen();
        manager->AddDirtyArea(manager->mScreenRect);
        Frame();
        EXPECT_EQ(partial, Screen()) << step;
    };
    auto composedArea = [&]() {
        manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
        manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
        return manager->mComposedPixels;
    };

    // Rows that do not overlap (but for a blank layer) reorder without a pixel to compose.
    rows[0]->BringToFront();
    EXPECT_EQ(composedArea(), 0u);
    list->SetVisible(1);
    EXPECT_EQ(composedArea(), 100u * 70u);
    expectWholeFrame("shown");
    // The list's row to the front: only where the list lies over the later rows.
    rows[1]->BringToFront();
    EXPECT_EQ(composedArea(), 100u * 60u);
    expectWholeFrame("to the front");
    rows[1]->SendToBack();
    composedArea();
    expectWholeFrame("to the back");
    rows[1]->BringToFront();
    composedArea();
    list->SetVisible(0);
    EXPECT_EQ(composedArea(), 100u * 70u);
    expectWholeFrame("hidden");
    // Changed while hidden, with a turn between (the walk stops at the hidden list and its
    // changed child keeps its mark), then shown: the change shows; a second change after
    // that too.
    item->SetBackgroundColor(0xFF00FF00);
    Frame();
    list->SetVisible(1);
    Frame();
    EXPECT_EQ(gop.Pixel(170, 85), 0xFF00FF00u);
    expectWholeFrame("changed while hidden");
    item->SetBackgroundColor(0xFFFF0000);
    Frame();
    EXPECT_EQ(gop.Pixel(170, 85), 0xFFFF0000u);
    expectWholeFrame("changed after");
    // The row hidden with its list open: the list goes with it.
    rows[1]->SetVisible(0);
    Frame();
    EXPECT_EQ(gop.Pixel(170, 142), 0xFF102030u);
    expectWholeFrame("row hidden");
}

// A subtree shown and hidden in turn is copied back from the pixels kept for it. The drawing
// order of the nodes under it may change while it is hidden without a pixel to compose (its
// row sent back behind the next row): shown again, it must be drawn in the new order, under
// that row, not as it was kept.
TEST_F(ScreenManagerTest, AKeptSubtreeIsShownInTheDrawingOrderOfTheMomentNotTheKeptOne) {
    CDrawNode* back = Box(root, 0, 0, 320, 200, 0xFF102030);
    back->SetOpaqueLayer(1);
    CDrawNode* upper = Box(back, 10, 20, 300, 30, 0xFF304050);
    Box(back, 10, 50, 300, 30, 0xFF506070);  // the lower row
    CDrawNode* list = Box(upper, 150, 25, 100, 70, 0xFFE0A020);  // over the lower row
    upper->BringToFront();
    Frame();
    const UINT32 before = manager->mSaveUnder.mKeptCopies;
    for (int i = 0; i < 2; i++) {
        list->SetVisible(0);
        Frame();
        list->SetVisible(1);
        Frame();
    }
    EXPECT_GE(manager->mSaveUnder.mKeptCopies - before, 2u);
    EXPECT_EQ(gop.Pixel(200, 60), 0xFFE0A020u);
    list->SetVisible(0);
    Frame();
    upper->SendToBack();
    Frame();
    list->SetVisible(1);
    Frame();
    EXPECT_EQ(gop.Pixel(200, 60), 0xFF506070u);  // the lower row over the list
    const std::vector<UINT32> shown = Screen();
    manager->AddDirtyArea(manager->mScreenRect);
    Frame();
    EXPECT_EQ(shown, Screen());
}

// A component whose paint changes another node that the walk has passed already.
struct Nudger final : CComponent {
    CDrawNode* other = nullptr;
    VOID Paint(SkCanvas*) override {
        if (other != nullptr)
            other->SetBackgroundColor(0xFF00FF00);
        other = nullptr;
    }
};

TEST_F(ScreenManagerTest, ANodeMadeDirtyDuringTheLayerWalkIsRepaintedOnTheNextTurn) {
    CDrawNode* first = Box(root, 10, 10, 20, 20, 0xFFFF0000);
    CDrawNode* second = Box(root, 50, 10, 20, 20, 0xFF0000FF);
    Frame();
    auto* nudger = new Nudger();
    nudger->other = first;
    second->SetComponent(nudger);
    nudger->Release();
    second->Invalidate();
    GUI_STATE* state = GetGuiState();
    state->LayerUpdateRequest = 0;
    manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
    EXPECT_TRUE(state->LayerUpdateRequest);  // asked again
    Frame();
    EXPECT_EQ(gop.Pixel(15, 15), 0xFF00FF00u);
}

// A dialog that blurs the screen behind it: recomposing a small area again and again
// gives the same screen as the first frame, not a blur of a blur.
TEST_F(ScreenManagerTest, BlurBehindBlursTheFrameUnderItOnceEachCompose) {
    CDrawNode* back = Box(root, 0, 0, 320, 200, 0xFF000000);
    back->SetOpaqueLayer(1);
    Box(back, 20, 20, 40, 40, 0xFFFFFFFF);
    CDrawNode* corner = Box(back, 300, 180, 4, 4, 0xFF000010);
    CDrawNode* dialog = Box(root, 150, 80, 60, 40, 0x80FF0000);
    dialog->SetBlurBehind(1);
    Frame();
    const std::vector<UINT32> first = Screen();
    EXPECT_NE(first[30 * 320 + 62], 0xFF000000u);  // blurred out of the white box
    for (int i = 0; i < 5; i++) {
        corner->SetBackgroundColor(i % 2 ? 0xFF000010 : 0xFF000011);
        Frame();
    }
    corner->SetBackgroundColor(0xFF000010);
    Frame();
    EXPECT_EQ(Screen(), first);
    // Without the dialog the screen is sharp again.
    dialog->SetVisible(0);
    Frame();
    EXPECT_EQ(gop.Pixel(62, 30), 0xFF000000u);
    EXPECT_EQ(gop.Pixel(40, 40), 0xFFFFFFFFu);
}

// A flattened group composes as one picture at its own alpha, once, whatever its
// ancestors' alpha does to it.
TEST_F(ScreenManagerTest, AFlattenedNodeAppliesItsAlphaOnce) {
    CDrawNode* holder = Box(root, 0, 0, 100, 100, 0);
    CDrawNode* group = Box(holder, 10, 10, 40, 40, 0);
    group->SetFlattenSubtree(1);
    group->SetAlpha(128);
    CDrawNode* inner = Box(group, 0, 0, 20, 20, 0xFFFFFFFF);
    Frame();
    EXPECT_EQ(gop.Pixel(15, 15), 0xFF808080u);
    // The ancestor's alpha joins in when the snapshot is drawn, and a snapshot rebuilt
    // afterwards does not carry it as well.
    group->SetAlpha(255);
    holder->SetAlpha(128);
    Frame();
    EXPECT_EQ(gop.Pixel(15, 15), 0xFF808080u);
    inner->SetBackgroundColor(0xFFFFFFFE);  // the snapshot is rendered again
    Frame();
    EXPECT_EQ(gop.Pixel(15, 15) & 0xFFFFFF00u, 0xFF808000u);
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
