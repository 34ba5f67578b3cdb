// The component base: bubbling, class tokens, reference counts, the element's box and drag
// modes, and the widget's notices.
#include <string>

#include "platform/gfx/canvas.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/widgets/element.h"
#include "toolkit/layer_surface.h"
#include "toolkit/screen_manager.h"

namespace {

// Exercises components through small node trees hung under one 640x480 root. The fixture starts a
// screen manager session on that root and releases it when the test ends. Ownership runs through
// the tree: a parent keeps its child nodes and a node keeps its component, so tests drop their own
// component references early and reach the objects through raw pointers. Clicks are sent straight
// to a node, with no input loop involved.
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
    // Borrowed, so the string must outlive the node tree that holds this component.
    std::string* log;
    explicit ClickTarget(std::string* l) : log(l) {}
    VOID OnClick(INT32 x, INT32 y, UINT32, CDrawNode*) override { *log += std::to_string(x) + "," + std::to_string(y); }
};

CDrawNode* WithComponent(CDrawNode* parent, CComponent* component) {
    auto* node = new CDrawNode(parent);
    node->SetComponent(component);
    // The node took its own reference in SetComponent, so dropping the creator's leaves the
    // component living exactly as long as the node.
    component->Release();
    return node;
}

TEST_F(ComponentTest, AnUnhandledClickClimbsToTheFirstOverridingComponentAndStopsAtAPlainNode) {
    std::string log;
    CDrawNode* top = WithComponent(root, new ClickTarget(&log));
    CDrawNode* a = WithComponent(top, new CComponent());
    CDrawNode* b = WithComponent(a, new CComponent());
    CDrawNode* c = WithComponent(b, new CComponent());
    // c, b and a carry plain components, so the click passes three levels before top logs it.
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
    // A token is the address of a pointer variable, so this separate variable is a different token
    // whatever its text.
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
    // One reference is the creator's and one the node's.
    EXPECT_EQ(component->mReferenceCount, 2);
    // This destroys the node, so only the component may be used afterwards.
    root->RemoveChild(node);
    EXPECT_EQ(component->mReferenceCount, 1);
    EXPECT_EQ(component->GetNode(), nullptr);
    component->Release();
}

TEST_F(ComponentTest, TheRootComponentOwnsTheSceneForItsLife) {
    // Taken before the root component is first requested, so the final comparison covers that
    // object as well as its scene.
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
