// CComponent: the root of every class that receives events and paints. A component owns
// one drawing node: the node holds geometry, layer and tree, the component gives it content
// (Paint) and behaviour. The base's pointer handlers pass each event to the parent node, so
// unhandled events bubble. Also the root component singleton and the class tokens.
#pragma once

#include "toolkit/draw_node.h"

class SkCanvas;

// The address of a slot that holds the class's UTF-16 name: compared by address only.
typedef const CHAR16* const* CLASS_TOKEN;

class CComponent {
public:
    TOOLKIT_HEAP_OBJECT
    // The reference count starts at 2: the creation reference, which the creator drops
    // once it has wired the component up, and the node's.
    CComponent() = default;

    virtual CDrawNode* GetNode() { return mNode; }                                 // 0
    virtual VOID SetNode(CDrawNode* node);                                         // 1
    virtual VOID Paint(SkCanvas* canvas) { (void)canvas; }                         // 2
    virtual VOID Operation3(INT32, INT32, UINT32, CDrawNode*) {}                   // 3
    virtual VOID OnLeftDown(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);       // 4
    virtual VOID OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);         // 5
    virtual VOID OnReleasedElsewhere(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);  // 6
    virtual VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);          // 7
    virtual VOID Operation8() {}                                                   // 8
    virtual VOID Operation9() {}                                                   // 9
    virtual VOID OnMiddleButton(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);   // 10
    virtual VOID Operation11() {}                                                  // 11
    virtual VOID Operation12() {}                                                  // 12
    virtual VOID Operation13() {}                                                  // 13
    virtual VOID OnDrag(INT32, INT32, UINT32, CDrawNode*) {}                       // 14
    virtual VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);          // 15
    virtual VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);     // 16
    virtual VOID Operation17() {}                                                  // 17
    virtual VOID Operation18() {}                                                  // 18
    virtual VOID Operation19() {}                                                  // 19
    virtual VOID Operation20() {}                                                  // 20
    virtual UINT8 OnKey(UINT32 action) { (void)action; return 0; }                 // 21
    virtual VOID OnFocusGained(UINTN argument) { (void)argument; }                 // 22
    virtual VOID OnFocusLost(UINTN argument) { (void)argument; }                   // 23
    virtual VOID OnXChanged() {}                                                   // 24
    virtual VOID OnYChanged() {}                                                   // 25
    virtual VOID OnWidthChanged() {}                                               // 26
    virtual VOID OnHeightChanged() {}                                              // 27
    virtual VOID OnTimer(UINT32 argument) { (void)argument; }                      // 28
    virtual UINTN Query29(UINTN, UINTN) { return 0; }                              // 29
    virtual VOID Operation30(UINTN, UINTN) {}                                      // 30
    virtual UINTN Query31(UINTN, UINTN) { return 0; }                              // 31
    virtual VOID Operation32(UINTN, UINTN) {}                                      // 32
    virtual VOID OnNotify(UINT32 code) { (void)code; }                             // 33
    virtual VOID OnHighlightChanged() {}                                           // 34
    virtual BOOLEAN IsClass(CLASS_TOKEN token) { return mClassToken != nullptr && token == mClassToken; }  // 35
    virtual ~CComponent() = default;                                               // 36
    virtual VOID SetClass(CLASS_TOKEN token) { mClassToken = token; }              // 37
    virtual CLASS_TOKEN GetClass() { return mClassToken; }                         // 38

    VOID AddRef() { mReferenceCount++; }
    // At 0 the component is destroyed.
    VOID Release();
    // The names the widget classes use for the same operations.
    VOID HandleNotify(UINT32 code) { OnNotify(code); }

    CLASS_TOKEN mClassToken = nullptr;
    CDrawNode* mNode = nullptr;
    INT32 mReferenceCount = 2;

protected:
    CDrawNode* ParentNode() { return mNode != nullptr ? mNode->GetParent() : nullptr; }
};

// The class tokens of the containers that set one.
extern const CHAR16* const gTreeNodeContainerClassName;
extern const CHAR16* const gVerticalListContainerClassName;
extern const CHAR16* const gPageContainerClassName;
extern const CHAR16* const gSetupPageContainerClassName;
extern const CHAR16* const gHorizontalListContainerClassName;
#define CLASS_TOKEN_OF(name) (&(name))

// The top of a session's scene. Its own node is the content node (the screens), a child of
// the screen-sized root node, which has no component.
class CRootComponent final : public CComponent {
public:
    CRootComponent() = default;
    ~CRootComponent() override;

    // Builds the root node and the content node of the screen's size (the session's
    // start-up calls it once the graphics mode is chosen). EFI_OUT_OF_RESOURCES.
    EFI_STATUS BuildScene(INT32 width, INT32 height);
    // Destroys the scene (the session's end).
    VOID TearDownScene();

    CDrawNode* mRootNode = nullptr;
    CComponent* mCursor = nullptr;
    CComponent* mTooltip = nullptr;
    INT32 mScreenWidth = 0;
    INT32 mScreenHeight = 0;
};

CRootComponent* GetRootComponent();
VOID ResetRootComponent();
