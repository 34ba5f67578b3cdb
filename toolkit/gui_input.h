// Key and pointer input of each loop turn: one key read and dispatched through the key
// hook to the key handlers; the pointer read through the pointer adapter and turned into
// edge events for the pointer handlers, of which the pointer dispatcher (hit test, hover,
// capture, clicks within 20 pixels) is the permanent one.
#pragma once

#include "toolkit/focus_chain.h"
#include "toolkit/gui_state.h"

// 0 when a key was dispatched, -1 otherwise.
INT32 PollKeyInput(GUI_STATE* state);
VOID DispatchKeyAction(GUI_STATE* state);
// 0, or -1 when the adapter reported no change (or there is none).
INT32 PollPointerInput(GUI_STATE* state);
VOID DispatchLeftButton(GUI_STATE* state);
VOID DispatchRightButton(GUI_STATE* state);
VOID DispatchMiddleButton(GUI_STATE* state);
VOID DispatchNoButton(GUI_STATE* state);

// Broadcasts over the key handlers (node arguments borrowed).
VOID RegisterFocusableNode(GUI_STATE* state, CDrawNode* node, UINT8 focusable);
VOID FocusFirstFocusableNode(GUI_STATE* state);
VOID ClearFocusChain(GUI_STATE* state);
VOID SetFocusNode(GUI_STATE* state, CDrawNode* node);
VOID EnsureFocus(GUI_STATE* state);
VOID ReorderFocusRun(GUI_STATE* state, CDrawNode* const* nodes, UINT32 count);
VOID InsertFocusNodesAfter(GUI_STATE* state, CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count);
VOID RemoveFocusNodesAfter(GUI_STATE* state, CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count);
// The first handler's answer (out untouched when none has one).
VOID FindFocusTarget(GUI_STATE* state, UINT8 kind, CDrawNode** outNode);
inline VOID RegisterFocusNode(GUI_STATE* state, CDrawNode* node, UINT8 enabled) {
    RegisterFocusableNode(state, node, enabled);
}
// Over the pointer handlers.
VOID ClearPointerHover(GUI_STATE* state);
VOID CancelPointerCapture(GUI_STATE* state);

// The previous hit-test roots, pushed by each session.
struct HIT_TEST_ROOT_STACK {
    UINT8* Data;
    UINTN Used;      // bytes
    UINTN Capacity;  // bytes
};

class CPointerDispatcher final : public CPointerHandler {
public:
    TOOLKIT_HEAP_OBJECT
    CPointerDispatcher();
    ~CPointerDispatcher();

    VOID OnMove(INT32 x, INT32 y, UINT32 flags) override;
    VOID OnLeftDown(INT32 x, INT32 y, UINT32 flags) override;
    VOID OnLeftUp(INT32 x, INT32 y, UINT32 flags) override;
    VOID OnRightDown(INT32 x, INT32 y, UINT32 flags) override;
    VOID OnRightUp(INT32 x, INT32 y, UINT32 flags) override;
    VOID OnMiddle(INT32 x, INT32 y, UINT32 flags) override;
    VOID OnExtra6(INT32 x, INT32 y, UINT32 flags) override;
    VOID OnExtra7(INT32 x, INT32 y, UINT32 flags) override;
    VOID OnExtra8(INT32 x, INT32 y, UINT32 flags) override;
    VOID ForgetHover() override { mHover = nullptr; }

    // Pushes the previous root and installs a new one (borrowed; the root component owns
    // it). The stack grows by doubling; EFI_OUT_OF_RESOURCES leaves the old root installed.
    EFI_STATUS PushHitTestRoot(CDrawNode* root);
    VOID ForgetNode(const CDrawNode* node);

    HIT_TEST_ROOT_STACK mRootStack = {};
    CDrawNode* mHitTestRoot = nullptr;
    CDrawNode* mCaptured = nullptr;
    INT32 mSlot = -1;
    CDrawNode* mHover = nullptr;
    INT32 mPressX = -1;
    INT32 mPressY = -1;
    CFocusChain* mFocusChain = nullptr;
    // While a release is dispatched: the node that was captured and the node under the
    // pointer, each null once it is destroyed.
    CDrawNode* mReleased = nullptr;
    CDrawNode* mEventHit = nullptr;
};

CPointerDispatcher* GetPointerDispatcher();
// Focus, hover, capture, timers and the screen manager forget a node that is destroyed.
VOID ForgetDestroyedNode(const CDrawNode* node);
VOID ResetGuiInput();
