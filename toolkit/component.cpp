// The component base: node ownership, reference counting, bubbling pointer events, class
// tokens; and the root component.
#include "toolkit/component.h"

#include "toolkit/screen_manager.h"

const CHAR16* const gTreeNodeContainerClassName = u"CTreeNodeContainer";
const CHAR16* const gVerticalListContainerClassName = u"CVerticalListContainer";
const CHAR16* const gPageContainerClassName = u"CPageContainer";
const CHAR16* const gSetupPageContainerClassName = u"CKavoSetupPageContainer";
const CHAR16* const gHorizontalListContainerClassName = u"CHorizontalListContainer";

namespace {

CRootComponent* gRootComponent = nullptr;

}  // namespace

VOID CComponent::SetNode(CDrawNode* node) {
    if (node != nullptr || mNode == nullptr) {
        mNode = node;
        return;
    }
    // The node is going away: its reference goes with it.
    mNode = nullptr;
    Release();
}

VOID CComponent::Release() {
    if (--mReferenceCount == 0)
        delete this;
}

#define BUBBLE_TO_PARENT(Operation)                                                   \
    VOID CComponent::Operation(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {      \
        if (CDrawNode* parent = ParentNode())                                         \
            parent->Operation(x, y, flags, hit);                                      \
    }
BUBBLE_TO_PARENT(OnLeftDown)
BUBBLE_TO_PARENT(OnLeftUp)
BUBBLE_TO_PARENT(OnReleasedElsewhere)
BUBBLE_TO_PARENT(OnClick)
BUBBLE_TO_PARENT(OnMiddleButton)
BUBBLE_TO_PARENT(OnHover)
BUBBLE_TO_PARENT(OnHoverLeave)
#undef BUBBLE_TO_PARENT

CRootComponent::~CRootComponent() { TearDownScene(); }

EFI_STATUS CRootComponent::BuildScene(INT32 width, INT32 height) {
    TearDownScene();
    mRootNode = new CDrawNode(nullptr);
    if (mRootNode == nullptr)
        return EFI_OUT_OF_RESOURCES;
    mRootNode->SetWidth(width);
    mRootNode->SetHeight(height);
    CDrawNode* content = new CDrawNode(mRootNode);
    if (content == nullptr) {
        TearDownScene();
        return EFI_OUT_OF_RESOURCES;
    }
    content->SetWidth(width);
    content->SetHeight(height);
    // The content node holds a reference on the root component, as every node holds its
    // component's; the root component outlives its scenes, so it takes one for that.
    AddRef();
    content->SetComponent(this);
    mScreenWidth = width;
    mScreenHeight = height;
    return EFI_SUCCESS;
}

VOID CRootComponent::TearDownScene() {
    if (mNode != nullptr) {
        // The content node lets go of this component without a release: it is not the
        // scene's to destroy.
        mNode->mComponent = nullptr;
        mNode = nullptr;
        mReferenceCount--;
    }
    if (mRootNode != nullptr) {
        CDrawNode* root = mRootNode;
        mRootNode = nullptr;
        root->Release();
    }
    mCursor = nullptr;
    mTooltip = nullptr;
}

CRootComponent* GetRootComponent() {
    if (gRootComponent == nullptr) {
        gRootComponent = new CRootComponent();
        if (gRootComponent != nullptr)
            gRootComponent->mReferenceCount = 1;  // the creation reference is dropped at once
    }
    return gRootComponent;
}

VOID ResetRootComponent() {
    delete gRootComponent;
    gRootComponent = nullptr;
}
