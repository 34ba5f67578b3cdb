// The drawing node: geometry and its notices, alignment, fitting, hit testing, layers on
// and off the screen, alpha, listeners, destruction, and composing a scene.
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/component.h"
#include "toolkit/layer_surface.h"
#include "toolkit/screen_manager.h"

namespace {

struct CountingListener final : CNodeListener {
    int events = 0;
    VOID Event() override { events++; }
};

class DrawNodeTest : public ToolkitTest {
protected:
    // A screen-sized root known to the screen manager, and a back buffer.
    CDrawNode* MakeScreen(INT32 width = 320, INT32 height = 200) {
        root = new CDrawNode(nullptr);
        root->SetWidth(width);
        root->SetHeight(height);
        EXPECT_EQ(GetScreenManager()->BeginSession(root, nullptr, nullptr), EFI_SUCCESS);
        return root;
    }
    ~DrawNodeTest() override {
        if (root != nullptr)
            root->Release();
    }
    CDrawNode* Child(CDrawNode* parent, INT32 x, INT32 y, INT32 w, INT32 h) {
        auto* node = new CDrawNode(parent);
        node->SetX(x);
        node->SetY(y);
        node->SetWidth(w);
        node->SetHeight(h);
        return node;
    }
    CDrawNode* root = nullptr;
};

TEST_F(DrawNodeTest, MovingAParentMovesItsSubtreeDirtiesBothAreasAndRefitsTheGrandparent) {
    MakeScreen();
    CDrawNode* grand = Child(root, 0, 0, 10, 10);
    grand->SetAutoSize(1);
    CDrawNode* parent = Child(grand, 20, 30, 40, 40);
    CDrawNode* child = Child(parent, 5, 6, 10, 10);
    EXPECT_EQ(grand->GetWidth(), 60);
    auto* listener = new CountingListener();
    ASSERT_EQ(parent->AddListener(listener, kNodeEventX), EFI_SUCCESS);
    CScreenManager* manager = GetScreenManager();
    manager->mDirtyCount = 0;

    parent->SetX(30);
    EXPECT_EQ(child->GetAbsoluteX(), 35);
    EXPECT_EQ(child->GetAbsoluteY(), 36);
    EXPECT_EQ(listener->events, 1);
    EXPECT_EQ(grand->GetWidth(), 70);
    // Old (20..60) and new (30..70) areas overlap into one entry, with the grandparent's
    // grown area.
    ASSERT_EQ(manager->mDirtyCount, 1u);
    EXPECT_EQ(manager->mDirtyRects[0], SkRect::MakeLTRB(0, 0, 70, 70));

    // A quiet node moves without making its parent arrange again; the fit still happens.
    parent->SetQuietGeometry(1);
    parent->SetX(0);
    EXPECT_EQ(grand->GetWidth(), 40);
    parent->RemoveListener(listener);
    listener->Release();
}

TEST_F(DrawNodeTest, AlignmentFittingAndEffectiveAlpha) {
    MakeScreen();
    CDrawNode* parent = Child(root, 0, 0, 300, 100);
    CDrawNode* centred = Child(parent, 0, 0, 100, 10);
    centred->SetHorizontalAlign(kAlignCentre);
    EXPECT_EQ(centred->GetX(), 100);
    centred->SetWidth(50);
    EXPECT_EQ(centred->GetX(), 125);
    CDrawNode* right = Child(parent, 0, 0, 40, 10);
    right->SetHorizontalMargin(8);
    right->SetHorizontalAlign(kAlignEnd);
    right->SetVerticalAlign(kAlignEnd);
    EXPECT_EQ(right->GetX(), 252);
    EXPECT_EQ(right->GetY(), 90);
    parent->SetWidth(200);  // children re-align when the parent's size changes
    EXPECT_EQ(centred->GetX(), 75);
    EXPECT_EQ(right->GetX(), 152);

    CDrawNode* box = Child(root, 0, 0, 1, 1);
    box->SetAutoSize(1);
    box->SetAutoSizeExtraA(4);
    box->SetAutoSizeExtraB(6);
    Child(box, 10, 0, 50, 20);
    EXPECT_EQ(box->GetWidth(), 70);
    EXPECT_EQ(box->GetHeight(), 20);

    parent->SetAlpha(128);
    centred->SetAlpha(128);
    EXPECT_EQ(centred->GetEffectiveAlpha(), 64);
}

TEST_F(DrawNodeTest, HitTestTakesTheTopmostAndRespectsClipping) {
    MakeScreen();
    CDrawNode* parent = Child(root, 10, 10, 100, 100);
    CDrawNode* first = Child(parent, 0, 0, 60, 60);
    CDrawNode* second = Child(parent, 30, 30, 60, 60);
    CDrawNode* sticking = Child(parent, 90, 0, 50, 20);
    for (CDrawNode* n : {parent, first, second, sticking})
        n->SetAcceptsPointer(1);
    EXPECT_EQ(root->HitTest(50, 50, 1), second);
    EXPECT_EQ(root->HitTest(15, 15, 1), first);
    EXPECT_EQ(root->HitTest(130, 15, 1), sticking);
    parent->SetClipChildren(1);
    EXPECT_EQ(root->HitTest(130, 15, 1), root);  // the root itself, which the caller checks
    // Nodes that do not accept the pointer are passed over when asked for accepting ones.
    second->SetAcceptsPointer(0);
    EXPECT_EQ(root->HitTest(50, 50, 1), first);
    EXPECT_EQ(root->HitTest(50, 50, 0), second);
    second->SetVisible(0);
    EXPECT_EQ(root->HitTest(80, 80, 0), parent);
}

struct FillComponent final : CComponent {
    UINT32 colour;
    int paints = 0;
    explicit FillComponent(UINT32 c) : colour(c) {}
    VOID Paint(SkCanvas* canvas) override {
        paints++;
        canvas->drawColor(colour);
    }
};

CDrawNode* PaintedChild(CDrawNode* parent, INT32 x, INT32 y, INT32 w, INT32 h, UINT32 colour, FillComponent** out) {
    auto* node = new CDrawNode(parent);
    node->SetX(x);
    node->SetY(y);
    node->SetWidth(w);
    node->SetHeight(h);
    auto* component = new FillComponent(colour);
    node->SetComponent(component);
    component->Release();
    node->SetHasContent(1);
    if (out != nullptr)
        *out = component;
    return node;
}

TEST_F(DrawNodeTest, OffScreenNodesDropTheirLayersAndRepaintWhenBack) {
    MakeScreen();
    FillComponent* parentPaint = nullptr;
    FillComponent* childPaint = nullptr;
    CDrawNode* node = PaintedChild(root, 10, 10, 100, 20, 0xFF00FF00, &parentPaint);
    PaintedChild(node, 0, 0, 10, 10, 0xFF0000FF, &childPaint);
    root->UpdateLayer();
    ASSERT_NE(node->GetLayer(), nullptr);
    EXPECT_EQ(parentPaint->paints, 1);
    EXPECT_EQ(childPaint->paints, 1);

    node->SetX(-200);
    root->UpdateLayer();
    EXPECT_EQ(node->GetLayer(), nullptr);
    EXPECT_EQ(node->GetFirstChild()->GetLayer(), nullptr);
    EXPECT_EQ(parentPaint->paints, 1);
    node->SetX(10);
    root->UpdateLayer();
    EXPECT_NE(node->GetLayer(), nullptr);
    EXPECT_EQ(parentPaint->paints, 2);
    EXPECT_EQ(childPaint->paints, 2);
}

// A node whose paint leaves every pixel transparent (a container whose box draws nothing)
// keeps no layer; back on the screen it paints nothing again, while its children do. Once it
// is invalidated or resized it paints as before.
TEST_F(DrawNodeTest, ANodeThatPaintsNothingKeepsNoLayerUntilItChanges) {
    MakeScreen();
    FillComponent* boxPaint = nullptr;
    FillComponent* childPaint = nullptr;
    CDrawNode* box = PaintedChild(root, 10, 10, 200, 100, 0x00000000, &boxPaint);
    CDrawNode* child = PaintedChild(box, 0, 0, 10, 10, 0xFF0000FF, &childPaint);
    root->UpdateLayer();
    EXPECT_EQ(box->mLayer, nullptr);
    EXPECT_NE(child->mLayer, nullptr);
    EXPECT_EQ(boxPaint->paints, 1);

    box->SetX(-300);
    root->UpdateLayer();
    box->SetX(10);
    root->UpdateLayer();
    EXPECT_EQ(boxPaint->paints, 1);
    EXPECT_EQ(childPaint->paints, 2);
    EXPECT_EQ(box->mLayer, nullptr);

    boxPaint->colour = 0x80FFFFFF;
    box->Invalidate();
    root->UpdateLayer();
    EXPECT_EQ(boxPaint->paints, 2);
    EXPECT_NE(box->mLayer, nullptr);
    boxPaint->colour = 0;
    box->Invalidate();
    root->UpdateLayer();
    EXPECT_EQ(box->mLayer, nullptr);
    box->SetWidth(150);
    root->UpdateLayer();
    EXPECT_EQ(boxPaint->paints, 4);
}

// A closed list keeps its layers: shown again it is only composed. One hidden subtree at a
// time keeps them, within the back buffer's bytes; whatever changed while it was hidden is
// repainted when it shows.
TEST_F(DrawNodeTest, OneSmallHiddenSubtreeKeepsItsLayersUntilAnotherTakesOver) {
    MakeScreen();
    FillComponent* listPaint = nullptr;
    FillComponent* rowPaint = nullptr;
    FillComponent* otherPaint = nullptr;
    CDrawNode* list = PaintedChild(root, 10, 10, 100, 60, 0xFF203040, &listPaint);
    CDrawNode* row = PaintedChild(list, 0, 0, 100, 20, 0xFF405060, &rowPaint);
    CDrawNode* other = PaintedChild(root, 150, 10, 50, 50, 0xFF00FF00, &otherPaint);
    root->UpdateLayer();
    list->SetVisible(0);
    root->UpdateLayer();
    EXPECT_NE(list->mLayer, nullptr);
    EXPECT_NE(row->mLayer, nullptr);
    list->SetVisible(1);
    root->UpdateLayer();
    EXPECT_EQ(listPaint->paints, 1);
    EXPECT_EQ(rowPaint->paints, 1);

    // Changed while hidden: repainted once shown, and only that node.
    list->SetVisible(0);
    root->UpdateLayer();
    row->Invalidate();
    list->SetVisible(1);
    root->UpdateLayer();
    EXPECT_EQ(listPaint->paints, 1);
    EXPECT_EQ(rowPaint->paints, 2);

    // Another hidden subtree takes over; the list, hidden too, lets its layers go.
    list->SetVisible(0);
    root->UpdateLayer();
    other->SetVisible(0);
    root->UpdateLayer();
    EXPECT_EQ(list->mLayer, nullptr);
    EXPECT_EQ(row->mLayer, nullptr);
    EXPECT_NE(other->mLayer, nullptr);
    list->SetVisible(1);
    other->SetVisible(1);
    root->UpdateLayer();
    EXPECT_EQ(listPaint->paints, 2);
    EXPECT_EQ(otherPaint->paints, 1);

    // More than a back buffer's bytes (320 x 200 x 4) are not kept.
    CDrawNode* big = PaintedChild(root, 0, 0, 320, 150, 0xFF101010, nullptr);
    PaintedChild(big, 0, 0, 320, 60, 0xFF202020, nullptr);
    root->UpdateLayer();
    big->SetVisible(0);
    root->UpdateLayer();
    EXPECT_EQ(big->mLayer, nullptr);

    // The kept subtree destroyed while hidden is forgotten (another hidden node after it
    // must not reach it).
    other->SetVisible(0);
    root->UpdateLayer();
    ASSERT_EQ(GetScreenManager()->mKeptHiddenNode, other);
    root->RemoveChild(other);
    EXPECT_EQ(GetScreenManager()->mKeptHiddenNode, nullptr);
    list->SetVisible(0);
    root->UpdateLayer();
    EXPECT_NE(list->mLayer, nullptr);
}

// Setting a node where it already is moves nothing: no area is dirtied and the next layer
// walk may still skip clean subtrees.
TEST_F(DrawNodeTest, APositionSetToWhereTheNodeIsDirtiesNothing) {
    MakeScreen();
    CDrawNode* node = Child(root, 10, 20, 30, 30);
    CScreenManager* manager = GetScreenManager();
    manager->mDirtyCount = 0;
    CDrawNode::sGeometryChanged = 0;
    node->SetX(10);
    node->SetY(20);
    EXPECT_EQ(manager->mDirtyCount, 0u);
    EXPECT_EQ(CDrawNode::sGeometryChanged, 0);
    node->SetX(11);
    EXPECT_EQ(manager->mDirtyCount, 1u);
    EXPECT_EQ(CDrawNode::sGeometryChanged, 1);
}

TEST_F(DrawNodeTest, ListenersMatchByMaskAndDestructionFreesTheWholeSubtree) {
    MakeScreen();
    size_t before = firmware.OutstandingAllocations();
    CDrawNode* node = Child(root, 0, 0, 50, 50);
    auto* listener = new CountingListener();
    node->AddListener(listener, kNodeEventX);
    node->SetY(3);
    EXPECT_EQ(listener->events, 0);
    node->SetX(3);
    EXPECT_EQ(listener->events, 1);
    node->BringToFront();  // 17 shares bit 0
    EXPECT_EQ(listener->events, 2);
    // More listeners than one table holds: the table grows.
    std::vector<CountingListener*> many;
    for (int i = 0; i < 150; i++) {
        many.push_back(new CountingListener());
        ASSERT_EQ(node->AddListener(many.back(), kNodeEventDirty), EFI_SUCCESS);
        many.back()->Release();
    }
    node->MarkDirty();
    EXPECT_EQ(many[149]->events, 1);

    FillComponent* paint = nullptr;
    CDrawNode* child = PaintedChild(node, 0, 0, 20, 20, 0xFFFFFFFF, &paint);
    PaintedChild(child, 0, 0, 5, 5, 0xFFFFFFFF, nullptr);
    root->UpdateLayer();
    EXPECT_EQ(listener->mReferenceCount, 2);
    root->RemoveChild(node);
    EXPECT_EQ(listener->mReferenceCount, 1);
    listener->Release();
    EXPECT_EQ(firmware.OutstandingAllocations(), before);
}

// A column layout that reads the children it is told of, as a list's item array does.
struct ColumnLayout final : CNodeLayout {
    std::string log;
    INT32 references = 1;
    VOID Arrange(CDrawNode* node) override {
        INT32 y = 0;
        for (CDrawNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
            if (child->GetQuietGeometry())
                continue;
            child->mY = y;  // placed without the setter, which would ask again
            y += child->GetHeight();
        }
        log += "arrange ";
    }
    VOID ChildAdded(CDrawNode*, CDrawNode* child) override { log += "added" + std::to_string(child->GetHeight()) + " "; }
    VOID ChildRemoved(CDrawNode*, CDrawNode* child) override {
        log += "removed" + std::to_string(child->GetHeight()) + " ";
    }
    VOID Retain() override { references++; }
    VOID Release() override { references--; }
};

TEST_F(DrawNodeTest, ALayoutArrangesWhenAttachedResizedAndToldOfChildrenStillAlive) {
    MakeScreen();
    CDrawNode* list = Child(root, 0, 0, 100, 100);
    Child(list, 0, 0, 100, 10);
    CDrawNode* second = Child(list, 0, 0, 100, 20);
    CDrawNode* third = Child(list, 0, 0, 100, 30);
    ColumnLayout layout;
    EXPECT_EQ(list->SetLayout(&layout), &layout);
    EXPECT_EQ(layout.references, 2);
    EXPECT_EQ(layout.log, "arrange ");
    EXPECT_EQ(third->GetY(), 30);
    layout.log.clear();
    second->SetHeight(25);  // the parent arranges again
    EXPECT_EQ(third->GetY(), 35);
    layout.log.clear();
    list->NotifyLayout(third);
    EXPECT_EQ(layout.log, "added30 ");
    // The list's reference is the child's last: the layout still sees it whole.
    layout.log.clear();
    list->RemoveChild(second);
    EXPECT_EQ(layout.log, "removed25 ");
    list->SetWidth(120);  // a new width arranges the children
    EXPECT_EQ(third->GetY(), 10);
    root->RemoveChild(list);
    EXPECT_EQ(layout.references, 1);  // the node let go of it
}

struct HighlightProbe final : CComponent {
    int changes = 0;
    VOID OnHighlightChanged() override { changes++; }
};

// Key candidates in tree order, through linked runs and children; the highlight down the
// linked chain; a node kept inside its clipping ancestor.
TEST_F(DrawNodeTest, CandidatesHighlightAndKeepingInside) {
    MakeScreen();
    auto candidate = [&](CDrawNode* parent, bool on) {
        CDrawNode* node = Child(parent, 0, 0, 10, 10);
        auto* probe = new HighlightProbe();
        node->SetComponent(probe);
        probe->Release();
        node->SetEnabled(on);
        node->SetSelectable(1);
        return node;
    };
    CDrawNode* list = Child(root, 0, 0, 100, 100);
    CDrawNode* disabled = candidate(list, false);
    CDrawNode* group = Child(list, 0, 0, 50, 50);  // no component: searched inside
    CDrawNode* inner = candidate(group, true);
    CDrawNode* hidden = candidate(list, true);
    hidden->SetVisible(0);
    CDrawNode* last = candidate(list, true);
    EXPECT_EQ(list->FindNextCandidate(disabled), inner);
    EXPECT_EQ(list->FindNextCandidate(hidden), last);
    EXPECT_EQ(list->FindPreviousCandidate(last), last);
    EXPECT_EQ(list->FindPreviousCandidate(hidden), inner);
    EXPECT_EQ(list->FindPreviousCandidate(disabled), nullptr);
    // A linked run is searched before the node's own children.
    CDrawNode* linked = candidate(root, true);
    group->SetLinkedNode(linked);
    EXPECT_EQ(list->FindNextCandidate(group), linked);

    // The highlight follows the linked chain to its end; UpdateHighlight only while the
    // node tracks it, MarkLastFocusPath always.
    list->SetLinkedNode(group);
    group->SetLinkedNode(inner);
    list->UpdateHighlight();
    EXPECT_EQ(list->GetHighlightedDescendant(), nullptr);
    list->SetTrackHighlight(1);
    EXPECT_EQ(list->GetHighlightedDescendant(), inner);
    EXPECT_TRUE(inner->GetHighlighted());
    list->SetTrackHighlight(0);
    list->SetLinkedNode(last);
    list->MarkLastFocusPath();
    EXPECT_FALSE(inner->GetHighlighted());
    EXPECT_TRUE(last->GetHighlighted());
    EXPECT_EQ(static_cast<HighlightProbe*>(inner->GetComponent())->changes, 2);

    // Sticking out right and below: moved back inside the nearest clipping ancestor.
    CDrawNode* clip = Child(root, 100, 100, 50, 50);
    clip->SetClipChildren(1);
    CDrawNode* popup = Child(clip, 40, 45, 20, 20);
    popup->SetKeepInside(1);
    EXPECT_EQ(popup->GetX(), 30);
    EXPECT_EQ(popup->GetY(), 30);
    popup->SetX(-5);  // a move alone does not keep it inside; a new size does
    popup->SetWidth(10);
    EXPECT_EQ(popup->GetX(), 0);
}

struct SquarePainter final : CComponent {
    VOID Paint(SkCanvas* canvas) override {
        SkPaint paint;
        paint.setColor(0xFFFFFFFF);
        canvas->drawRect(SkRect::MakeWH(10, 10), paint);
    }
};

TEST_F(DrawNodeTest, TheLayerScaleScalesWhatTheComponentPaints) {
    MakeScreen();
    CDrawNode* node = Child(root, 0, 0, 40, 40);
    auto* painter = new SquarePainter();
    node->SetComponent(painter);
    painter->Release();
    node->SetHasContent(1);
    node->SetLayerScale(2.0f);
    root->UpdateLayer();
    const SkBitmap& layer = node->GetLayer()->mBitmap;
    EXPECT_EQ(layer.getPixel32(19, 19), 0xFFFFFFFFu);
    EXPECT_EQ(layer.getPixel32(21, 21), 0u);
}

TEST_F(DrawNodeTest, ComposeDrawsLayersWithAlphaClipAndRotationInsideTheDirtyRectangles) {
    MakeScreen(64, 48);
    CScreenManager* manager = GetScreenManager();
    CDrawNode* back = PaintedChild(root, 0, 0, 64, 48, 0xFF000080, nullptr);
    CDrawNode* half = PaintedChild(back, 8, 8, 16, 16, 0xFFFFFFFF, nullptr);
    half->SetAlpha(128);
    CDrawNode* clip = PaintedChild(back, 40, 8, 16, 16, 0xFF00FF00, nullptr);
    clip->SetClipChildren(1);
    PaintedChild(clip, 8, 8, 16, 16, 0xFFFF0000, nullptr);  // sticks out of its clipping parent
    CDrawNode* turned = PaintedChild(back, 8, 30, 20, 10, 0xFFFFFF00, nullptr);
    turned->SetRotation(90);
    turned->SetPivotX(10);
    turned->SetPivotY(5);
    root->UpdateLayer();
    manager->mDirtyCount = 1;
    manager->mDirtyRects[0] = SkRect::MakeWH(64, 48);
    manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);

    // The same scene drawn straight with the kit.
    SkBitmap expected;
    expected.setConfig(SkBitmap::kARGB_8888_Config, 64, 48);
    expected.allocPixels();
    expected.eraseColor(0xFF000080);
    SkCanvas canvas(expected);
    SkPaint white;
    white.setColor(0x80FFFFFF);
    canvas.drawRect(SkRect::MakeXYWH(8, 8, 16, 16), white);
    SkPaint green;
    green.setColor(0xFF00FF00);
    canvas.drawRect(SkRect::MakeXYWH(40, 8, 16, 16), green);
    SkPaint red;
    red.setColor(0xFFFF0000);
    canvas.drawRect(SkRect::MakeXYWH(48, 16, 8, 8), red);
    canvas.rotate(90, 18, 35);
    SkPaint yellow;
    yellow.setColor(0xFFFFFF00);
    canvas.drawRect(SkRect::MakeXYWH(8, 30, 20, 10), yellow);
    int differing = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) {
            UINT32 a = *manager->mBackBuffer.getAddr32(x, y);
            UINT32 b = *expected.getAddr32(x, y);
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) {
                    differing++;
                    break;
                }
        }
    EXPECT_EQ(differing, 0);

    // Outside the dirty rectangles nothing is drawn.
    back->SetBackgroundColor(0xFF123456);
    root->UpdateLayer();
    manager->mDirtyCount = 1;
    manager->mDirtyRects[0] = SkRect::MakeLTRB(0, 0, 4, 4);
    manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    EXPECT_EQ(*manager->mBackBuffer.getAddr32(30, 30), *expected.getAddr32(30, 30));
}

TEST_F(DrawNodeTest, FlattenedSubtreeComposesFromOneSnapshotRebuiltWhenADescendantChanges) {
    MakeScreen(64, 48);
    CScreenManager* manager = GetScreenManager();
    CDrawNode* group = PaintedChild(root, 0, 0, 64, 48, 0xFF000000, nullptr);
    group->SetFlattenSubtree(1);
    CDrawNode* inner = PaintedChild(group, 10, 10, 8, 8, 0xFFFF0000, nullptr);
    auto frame = [&] {
        root->UpdateLayer();
        manager->mDirtyCount = 1;
        manager->mDirtyRects[0] = SkRect::MakeWH(64, 48);
        manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    };
    frame();
    EXPECT_EQ(*manager->mBackBuffer.getAddr32(12, 12), 0xFFFF0000u);
    inner->SetX(30);
    frame();
    EXPECT_EQ(*manager->mBackBuffer.getAddr32(12, 12), 0xFF000000u);
    EXPECT_EQ(*manager->mBackBuffer.getAddr32(32, 12), 0xFFFF0000u);
}

}  // namespace
