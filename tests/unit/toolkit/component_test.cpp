// The component base: bubbling, class tokens, reference counts, the element's box and drag
// modes, and the widget's notices.
#include <string>

#include "platform/gfx/canvas.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/element.h"
#include "toolkit/layer_surface.h"
#include "toolkit/screen_manager.h"

namespace {

class ComponentTest : public ToolkitTest {
protected:
    ComponentTest() {
        root = new CDrawNode(nullptr);
        root->SetWidth(640);
        root->SetHeight(480);
        GetScreenManager()->BeginSession(root, nullptr, nullptr);
    }
    ~ComponentTest() override { root->Release(); }
    CDrawNode* root;
};

struct ClickTarget final : CComponent {
    std::string* log;
    explicit ClickTarget(std::string* l) : log(l) {}
    VOID OnClick(INT32 x, INT32 y, UINT32, CDrawNode*) override { *log += std::to_string(x) + "," + std::to_string(y); }
};

CDrawNode* WithComponent(CDrawNode* parent, CComponent* component) {
    auto* node = new CDrawNode(parent);
    node->SetComponent(component);
    component->Release();
    return node;
}

TEST_F(ComponentTest, AnUnhandledClickClimbsToTheFirstOverridingComponentAndStopsAtAPlainNode) {
    std::string log;
    CDrawNode* top = WithComponent(root, new ClickTarget(&log));
    CDrawNode* a = WithComponent(top, new CComponent());
    CDrawNode* b = WithComponent(a, new CComponent());
    CDrawNode* c = WithComponent(b, new CComponent());
    c->OnClick(4, 5, 0, c);
    EXPECT_EQ(log, "4,5");
    // A node without a component between them: the click is dropped there.
    log.clear();
    CDrawNode* bare = new CDrawNode(top);
    CDrawNode* d = WithComponent(bare, new CComponent());
    d->OnClick(1, 1, 0, d);
    EXPECT_EQ(log, "");
}

TEST_F(ComponentTest, ClassTokensCompareByAddressOnly) {
    auto* page = new CComponent();
    page->SetClass(CLASS_TOKEN_OF(gPageContainerClassName));
    EXPECT_TRUE(page->IsClass(CLASS_TOKEN_OF(gPageContainerClassName)));
    EXPECT_FALSE(page->IsClass(CLASS_TOKEN_OF(gSetupPageContainerClassName)));
    static const CHAR16* const sameText = u"CPageContainer";
    EXPECT_FALSE(page->IsClass(&sameText));
    EXPECT_FALSE(page->IsClass(nullptr));
    auto* plain = new CComponent();
    EXPECT_FALSE(plain->IsClass(nullptr));
    page->Release();
    page->Release();
    plain->Release();
    plain->Release();
}

TEST_F(ComponentTest, DestroyingTheNodeDropsOnlyTheNodesReference) {
    auto* component = new CComponent();
    auto* node = new CDrawNode(root);
    node->SetComponent(component);
    EXPECT_EQ(component->mReferenceCount, 2);
    root->RemoveChild(node);
    EXPECT_EQ(component->mReferenceCount, 1);
    EXPECT_EQ(component->GetNode(), nullptr);
    component->Release();
}

TEST_F(ComponentTest, AnElementPaintsItsBoxInsideTheInsetWithTheFillLast) {
    auto* element = new CElement(root);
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
    EXPECT_EQ(layer.getPixel32(100, 50), 0u);
    // The shadow reaches inset - 2 = 8 pixels beyond the box, not 10.
    node->SetDrawShadow(1);
    root->UpdateLayer();
    const SkBitmap& shadowed = node->GetLayer()->mBitmap;
    EXPECT_NE(shadowed.getPixel32(5, 30), 0u);
    EXPECT_EQ(shadowed.getPixel32(1, 30), 0u);
    // The inner node follows the height at the inner margins.
    node->SetHeight(100);
    EXPECT_EQ(element->mInnerNode->GetHeight(), 40);
    element->Release();
}

TEST_F(ComponentTest, DragModeOneFollowsThePointerUntilTheRelease) {
    GUI_STATE* state = GetGuiState();
    auto* element = new CElement(root);
    CDrawNode* node = element->GetNode();
    node->SetX(100);
    node->SetY(50);
    element->mDragMode[0] = 1;
    state->PointerX = 110;
    state->PointerY = 60;
    node->OnLeftDown(10, 10, 0, node);
    EXPECT_TRUE(element->mDragTrackers[0].mDragging);
    ASSERT_EQ(element->mDragTrackers[0].mSlot, 1);
    EXPECT_EQ(state->PointerHandlers[1], &element->mDragTrackers[0]);
    state->PointerHandlers[1]->OnMove(150, 90, 0);
    EXPECT_EQ(node->GetX(), 140);
    EXPECT_EQ(node->GetY(), 80);
    CDragTracker copy;
    element->CopyDragTracker(&copy);
    EXPECT_EQ(copy.mOffsetX, -10);
    EXPECT_EQ(copy.mSlot, -1);
    node->OnLeftUp(0, 0, 0, node);
    EXPECT_FALSE(element->mDragTrackers[0].mDragging);
    EXPECT_EQ(state->PointerHandlers[1], nullptr);
    element->Release();
}

struct NotifyRecorder final : CComponent {
    std::string* log;
    explicit NotifyRecorder(std::string* l) : log(l) {}
    VOID OnNotify(UINT32 code) override { *log += std::to_string(code) + " "; }
};

TEST_F(ComponentTest, AWidgetPassesOnlyFocusAndChangeNoticesToItsContainer) {
    std::string log;
    CDrawNode* container = WithComponent(root, new NotifyRecorder(&log));
    CDrawNode* plain = new CDrawNode(container);
    auto* widget = new CWidget(plain);
    for (UINT32 code : {NOTIFY_HOVER_ENTER, NOTIFY_HOVER_LEAVE, NOTIFY_FOCUS_GAINED, 0x900Cu, 7u})
        widget->OnNotify(code);
    EXPECT_EQ(log, "65537 36876 ");
    // Hovering tells the container on its own.
    log.clear();
    widget->GetNode()->OnHover(1, 1, 0, widget->GetNode());
    widget->GetNode()->OnHover(2, 2, 0, widget->GetNode());
    widget->GetNode()->OnHoverLeave(2, 2, 0, widget->GetNode());
    EXPECT_EQ(log, "65539 65540 ");
    widget->Release();
}

TEST_F(ComponentTest, TheRootComponentOwnsTheSceneForItsLife) {
    size_t before = firmware.OutstandingAllocations();
    CRootComponent* rootComponent = GetRootComponent();
    ASSERT_EQ(rootComponent->BuildScene(640, 480), EFI_SUCCESS);
    CDrawNode* content = rootComponent->GetNode();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->GetParent(), rootComponent->mRootNode);
    EXPECT_EQ(content->GetWidth(), 640);
    auto* element = new CElement(content);
    element->Release();
    rootComponent->TearDownScene();
    EXPECT_EQ(rootComponent->mReferenceCount, 1);
    EXPECT_EQ(GetRootComponent(), rootComponent);
    ResetRootComponent();
    EXPECT_EQ(firmware.OutstandingAllocations(), before);
}

}  // namespace
