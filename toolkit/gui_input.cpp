// Key and pointer polling, the edge steps, and the pointer dispatcher.
#include "toolkit/gui_input.h"

#include "core/hooks.h"
#include "platform/lib/memory.h"
#include "system/extended_key_input.h"
#include "toolkit/draw_node.h"
#include "toolkit/screen_manager.h"

namespace {

CPointerDispatcher* gPointerDispatcher = nullptr;

// Inclusive, on each axis, and tested at the release only. Since DispatchNoButton sends the
// release before the move, a pointer that jumps 15 pixels between the last held report and the
// release still clicks, although 15 is beyond kMoveSlop.
constexpr INT32 kClickDistance = 20;
// Moves between a press and its release keep it a click within this distance of the press:
// the distance within which a released drag does not fling, so that no press does both.
constexpr INT32 kMoveSlop = 10;
// In bytes, not entries: with 8-byte pointers it holds two roots, and the third push makes
// PushHitTestRoot double it to 40.
constexpr UINTN kHitTestRootStackStart = 20;
// Far from (0, 0): a release sent there to cancel a capture is never a click.
constexpr INT32 kCancelOrigin = 100;

bool IsNoKey(const GUI_KEY_DATA& key) { return key.ScanCode == 0 && key.UnicodeChar == 0; }

// Slots are read one at a time as the loop reaches them, so a handler may empty its own slot
// during the call, and one put into a later slot is called in the same pass.
template <typename Call>
VOID ForEachKeyHandler(GUI_STATE* state, Call&& call) {
    if (state == nullptr)
        return;
    for (CKeyHandler* handler : state->KeyHandlers)
        if (handler != nullptr)
            call(handler);
}

template <typename Call>
VOID ForEachPointerHandler(GUI_STATE* state, Call&& call) {
    for (CPointerHandler* handler : state->PointerHandlers)
        if (handler != nullptr)
            call(handler);
}

// Works in 64 bits because the difference of two INT32 values can overflow: 2147483647 and -1 are
// 2147483648 apart, which is limited to 2147483647.
INT32 Distance(INT32 a, INT32 b) {
    INT64 d = static_cast<INT64>(a) - b;
    return d < 0 ? static_cast<INT32>(-d > 0x7FFFFFFF ? 0x7FFFFFFF : -d) : static_cast<INT32>(d > 0x7FFFFFFF ? 0x7FFFFFFF : d);
}

INT32 Clamp(INT32 value, INT32 low, INT32 high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

// ---- Keys ----

INT32 PollKeyInput(GUI_STATE* state) {
    // Returns 0 when a key was dispatched and -1 otherwise. The extended key service is used
    // whenever there is one; the standard text input is then not read, even if the service has no
    // key.
    if (state->ExtendedKeyInput != nullptr) {
        EXTENDED_KEY_INPUT_PROTOCOL* input = state->ExtendedKeyInput;
        GUI_KEY_DATA key = {};
        EFI_STATUS status = input->ReadKey(input, &key);
        if (IsError(status))
            return -1;
        // Only an exposed report (a shift or toggle change alone) with neither scan code
        // nor character is no key; any other report is the board's key, passed on.
        if ((key.KeyToggleState & kKeyToggleStateExposed) != 0 && IsNoKey(key))
            return -1;
        state->Key = key;
        // Keys that queued up during the turn are dropped; only the first is used. Bounded,
        // in case a service never runs dry.
        for (UINT32 i = 0; i < 64; i++) {
            GUI_KEY_DATA scratch = {};
            if (IsError(input->ReadKey(input, &scratch)))
                break;
            if ((scratch.KeyToggleState & kKeyToggleStateExposed) != 0 && IsNoKey(scratch))
                break;
        }
    } else {
        EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* input = state->TextInputEx;
        if (input == nullptr)
            return -1;
        if (IsError(input->ReadKeyStrokeEx(input, &state->FallbackKey)))
            return -1;
        // A shift or toggle change alone is no key here either.
        if (state->FallbackKey.Key.ScanCode == 0 && state->FallbackKey.Key.UnicodeChar == 0)
            return -1;
        state->Key.ScanCode = state->FallbackKey.Key.ScanCode;
        state->Key.UnicodeChar = state->FallbackKey.Key.UnicodeChar;
        state->Key.KeyShiftState = state->FallbackKey.KeyState.KeyShiftState;
        state->Key.KeyToggleState = state->FallbackKey.KeyState.KeyToggleState;
    }
    DispatchKeyAction(state);
    return 0;
}

VOID DispatchKeyAction(GUI_STATE* state) {
    // The hook works on a copy, so state->Key keeps the key as read whatever the hook does to its
    // argument.
    GUI_KEY_DATA copy = state->Key;
    UINT32 action = RunKeyToActionHook(&copy);
    ForEachKeyHandler(state, [&](CKeyHandler* handler) { handler->OnKey(action); });
}

// This and the calls below pass the request to the key handlers in their slots; a null state does
// nothing. The focus chain takes its slot when the pointer dispatcher is built, so a node
// registered before that does not reach it.
VOID RegisterFocusableNode(GUI_STATE* state, CDrawNode* node, UINT8 focusable) {
    ForEachKeyHandler(state, [&](CKeyHandler* handler) { handler->AddOrUpdate(node, focusable); });
}
VOID FocusFirstFocusableNode(GUI_STATE* state) {
    ForEachKeyHandler(state, [&](CKeyHandler* handler) { handler->FocusFirst(); });
}
VOID ClearFocusChain(GUI_STATE* state) {
    ForEachKeyHandler(state, [&](CKeyHandler* handler) { handler->Clear(); });
}
VOID SetFocusNode(GUI_STATE* state, CDrawNode* node) {
    ForEachKeyHandler(state, [&](CKeyHandler* handler) { handler->SetFocus(node); });
}
VOID EnsureFocus(GUI_STATE* state) {
    ForEachKeyHandler(state, [&](CKeyHandler* handler) { handler->EnsureFocus(); });
}
VOID ReorderFocusRun(GUI_STATE* state, CDrawNode* const* nodes, UINT32 count) {
    ForEachKeyHandler(state, [&](CKeyHandler* handler) { handler->ReorderRun(nodes, count); });
}
VOID InsertFocusNodesAfter(GUI_STATE* state, CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count) {
    ForEachKeyHandler(state, [&](CKeyHandler* handler) { handler->InsertAfter(anchor, nodes, count); });
}
VOID RemoveFocusNodesAfter(GUI_STATE* state, CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count) {
    ForEachKeyHandler(state, [&](CKeyHandler* handler) { handler->RemoveAfter(anchor, nodes, count); });
}
VOID FindFocusTarget(GUI_STATE* state, UINT8 kind, CDrawNode** outNode) {
    ForEachKeyHandler(state, [&](CKeyHandler* handler) { handler->FindFocusTarget(kind, outNode); });
}

// ---- Pointer ----

INT32 PollPointerInput(GUI_STATE* state) {
    if (state->PointerAdapter == nullptr)
        return -1;
    if (IsError(state->PointerAdapter->ReadPointer(&state->Pointer)))
        return -1;
    // A wheel step becomes an arrow key, scan code 1 for up and 2 for down, and ends the poll: the
    // report's position and buttons are not used. Up wins if both are set.
    if (state->Pointer.WheelUp || state->Pointer.WheelDown) {
        state->Key.ScanCode = state->Pointer.WheelUp ? 1 : 2;
        state->Key.UnicodeChar = 0;
        DispatchKeyAction(state);
        return 0;
    }
    // Positions off the screen are clamped to it.
    INT32 x = state->Pointer.X;
    INT32 y = state->Pointer.Y;
    CScreenManager* manager = PeekScreenManager();
    if (manager != nullptr && manager->mRootNode != nullptr) {
        // The last column is the width less 1: on a root 1024 wide, an x of 1500 becomes 1023.
        // Without a root only negative values are corrected.
        x = Clamp(x, 0, manager->mRootNode->GetWidth() - 1);
        y = Clamp(y, 0, manager->mRootNode->GetHeight() - 1);
    } else {
        x = x < 0 ? 0 : x;
        y = y < 0 ? 0 : y;
    }
    state->PointerX = x;
    state->PointerY = y;
    if (state->Pointer.Left)
        DispatchLeftButton(state);
    else if (state->Pointer.Right)
        DispatchRightButton(state);
    else if (state->Pointer.Middle)
        DispatchMiddleButton(state);
    else
        DispatchNoButton(state);
    // Asked for again because the handlers just run may have changed it.
    manager = PeekScreenManager();
    if (manager != nullptr && manager->mCursorNode != nullptr) {
        manager->mCursorNode->SetX(state->PointerX);
        manager->mCursorNode->SetY(state->PointerY);
    }
    return 0;
}

// The first report with the left button is a press and the following ones are moves. The held
// flags are updated after the handlers have run, so they still describe the previous report during
// the calls. Going straight from right to left gives OnLeftDown and then OnRightUp.
VOID DispatchLeftButton(GUI_STATE* state) {
    INT32 x = state->PointerX, y = state->PointerY;
    bool rightWasHeld = state->RightHeld;
    if (state->LeftHeld)
        ForEachPointerHandler(state, [&](CPointerHandler* h) { h->OnMove(x, y, 0); });
    else
        ForEachPointerHandler(state, [&](CPointerHandler* h) { h->OnLeftDown(x, y, 0); });
    if (rightWasHeld)
        ForEachPointerHandler(state, [&](CPointerHandler* h) { h->OnRightUp(x, y, 0); });
    state->LeftHeld = 1;
    state->MiddleHeld = 0;
    state->RightHeld = 0;
}

VOID DispatchRightButton(GUI_STATE* state) {
    INT32 x = state->PointerX, y = state->PointerY;
    bool leftWasHeld = state->LeftHeld;
    if (state->RightHeld)
        ForEachPointerHandler(state, [&](CPointerHandler* h) { h->OnMove(x, y, 0); });
    else
        ForEachPointerHandler(state, [&](CPointerHandler* h) { h->OnRightDown(x, y, 0); });
    if (leftWasHeld)
        ForEachPointerHandler(state, [&](CPointerHandler* h) { h->OnLeftUp(x, y, 0); });
    state->RightHeld = 1;
    state->LeftHeld = 0;
    state->MiddleHeld = 0;
}

VOID DispatchMiddleButton(GUI_STATE* state) {
    INT32 x = state->PointerX, y = state->PointerY;
    bool rightWasHeld = state->RightHeld;
    ForEachPointerHandler(state, [&](CPointerHandler* h) { h->OnMiddle(x, y, 0); });
    if (rightWasHeld)
        ForEachPointerHandler(state, [&](CPointerHandler* h) { h->OnRightUp(x, y, 0); });
    state->MiddleHeld = 1;
    state->LeftHeld = 0;
    state->RightHeld = 0;
}

VOID DispatchNoButton(GUI_STATE* state) {
    INT32 x = state->PointerX, y = state->PointerY;
    // Releases come before the move. The other way round, the move would be a drag for the
    // captured node, and one beyond kMoveSlop would clear the press origin and lose the click.
    if (state->LeftHeld)
        ForEachPointerHandler(state, [&](CPointerHandler* h) { h->OnLeftUp(x, y, 0); });
    if (state->RightHeld)
        ForEachPointerHandler(state, [&](CPointerHandler* h) { h->OnRightUp(x, y, 0); });
    ForEachPointerHandler(state, [&](CPointerHandler* h) { h->OnMove(x, y, 0); });
    state->LeftHeld = state->MiddleHeld = state->RightHeld = 0;
}

VOID ClearPointerHover(GUI_STATE* state) {
    ForEachPointerHandler(state, [&](CPointerHandler* h) { h->ForgetHover(); });
}

// Ends a press without a click: the captured node gets its OnLeftUp, but the release at (0, 0) is
// 100 away from the origin set here, above kClickDistance, so OnClick is not sent.
VOID CancelPointerCapture(GUI_STATE* state) {
    CPointerDispatcher* dispatcher = GetPointerDispatcher();
    if (dispatcher == nullptr)
        return;
    INT32 originX = dispatcher->mPressX;
    INT32 originY = dispatcher->mPressY;
    dispatcher->mPressX = dispatcher->mPressY = kCancelOrigin;
    if (state->PointerHandlers[0] != nullptr)
        state->PointerHandlers[0]->OnLeftUp(0, 0, 0);
    for (UINT32 i = 1; i < kPointerHandlerSlots; i++) {
        CPointerHandler* handler = state->PointerHandlers[i];
        if (handler == nullptr)
            continue;
        // Set again each time, as the dispatcher's OnLeftUp resets the origin to -1.
        dispatcher->mPressX = dispatcher->mPressY = kCancelOrigin;
        handler->OnLeftUp(0, 0, 0);
        // Emptied whether or not the handler gave up the slot itself; slot 0 keeps its handler.
        state->PointerHandlers[i] = nullptr;
    }
    dispatcher->mPressX = originX;
    dispatcher->mPressY = originY;
}

// ---- Pointer dispatcher ----

CPointerDispatcher::CPointerDispatcher() {
    mRootStack.Data = static_cast<UINT8*>(AllocateZeroedHeapBlock(kHitTestRootStackStart));
    mRootStack.Capacity = mRootStack.Data != nullptr ? kHitTestRootStackStart : 0;
    GUI_STATE* state = GetGuiState();
    if (state != nullptr) {
        for (UINT32 i = 0; i < kPointerHandlerSlots; i++) {
            if (state->PointerHandlers[i] == nullptr) {
                state->PointerHandlers[i] = this;
                mSlot = static_cast<INT32>(i);
                break;
            }
        }
    }
    // Owned by the dispatcher and deleted with it. Its key-handler slot is what lets the key and
    // focus calls above reach it.
    mFocusChain = new CFocusChain();
    if (mFocusChain != nullptr && state != nullptr) {
        for (UINT32 i = 0; i < kKeyHandlerSlots; i++) {
            if (state->KeyHandlers[i] == nullptr) {
                state->KeyHandlers[i] = mFocusChain;
                mFocusChain->mSlot = static_cast<INT32>(i);
                break;
            }
        }
    }
}

CPointerDispatcher::~CPointerDispatcher() {
    HeapFree(mRootStack.Data);
    delete mFocusChain;
}

// The stack holds the roots that were replaced, not the present one: with root A set, pushing B
// stores A and makes B current. The first push may store null. On failure nothing changes and the
// old root stays current.
EFI_STATUS CPointerDispatcher::PushHitTestRoot(CDrawNode* root) {
    constexpr UINTN kEntry = sizeof(CDrawNode*);
    if (mRootStack.Used + kEntry > mRootStack.Capacity) {
        UINTN capacity = mRootStack.Capacity < kEntry ? 4 * kEntry : mRootStack.Capacity * 2;
        VOID* grown = HeapReallocate(mRootStack.Data, capacity);
        if (grown == nullptr)
            return EFI_OUT_OF_RESOURCES;
        mRootStack.Data = static_cast<UINT8*>(grown);
        mRootStack.Capacity = capacity;
    }
    MoveBytes(mRootStack.Data + mRootStack.Used, &mHitTestRoot, kEntry);
    mRootStack.Used += kEntry;
    mHitTestRoot = root;
    return EFI_SUCCESS;
}

VOID CPointerDispatcher::ForgetNode(const CDrawNode* node) {
    if (mHitTestRoot == node)
        mHitTestRoot = nullptr;
    if (mCaptured == node)
        mCaptured = nullptr;
    if (mReleased == node)
        mReleased = nullptr;
    if (mEventHit == node)
        mEventHit = nullptr;
    if (mHover == node)
        mHover = nullptr;
    // Entries are zeroed in place, not taken out, so those above keep their positions and Used is
    // unchanged.
    for (UINTN at = 0; at + sizeof(CDrawNode*) <= mRootStack.Used; at += sizeof(CDrawNode*)) {
        CDrawNode* entry;
        MoveBytes(&entry, mRootStack.Data + at, sizeof(entry));
        if (entry == node)
            ZeroBytes(mRootStack.Data + at, sizeof(entry));
    }
    if (mFocusChain != nullptr)
        mFocusChain->ForgetNode(node);
}

// Handlers may destroy nodes, their own included: the nodes an event is about are kept in
// fields that ForgetNode clears, and each is read again after every handler call.
VOID CPointerDispatcher::OnMove(INT32 x, INT32 y, UINT32 flags) {
    if (mHitTestRoot != nullptr) {
        mEventHit = mHitTestRoot->HitTest(x, y, 1);
        if (mHover != nullptr && mHover != mEventHit) {
            CDrawNode* old = mHover;
            mHover = nullptr;
            old->OnHoverLeave(x - old->GetAbsoluteX(), y - old->GetAbsoluteY(), flags, old);
        }
        // While a node is captured it gets the drags even when the pointer is outside it, with x
        // and y relative to its own corner and so possibly negative; no OnHover is sent then.
        if (mCaptured != nullptr) {
            mCaptured->OnDrag(x - mCaptured->GetAbsoluteX(), y - mCaptured->GetAbsoluteY(), flags, mEventHit);
        } else if (CDrawNode* hit = mEventHit) {
            mHover = hit;
            hit->OnHover(x - hit->GetAbsoluteX(), y - hit->GetAbsoluteY(), flags, hit);
        }
        mEventHit = nullptr;
    }
    // A press stays a click while the pointer keeps within the slop of where it went down (a
    // tablet reports every pixel it moves); once it goes further the press is a drag, and no
    // return near the origin makes it a click again.
    if (mPressX != -1 || mPressY != -1)
        if (Distance(x, mPressX) > kMoveSlop || Distance(y, mPressY) > kMoveSlop)
            mPressX = mPressY = -1;
}

VOID CPointerDispatcher::OnLeftDown(INT32 x, INT32 y, UINT32 flags) {
    CDrawNode* hit = mHitTestRoot != nullptr ? mHitTestRoot->HitTest(x, y, 1) : nullptr;
    if (hit == nullptr)
        return;
    // Set before the call, so that ForgetNode can clear it if the handler destroys the node;
    // setting it afterwards would keep a dead pointer. A press that hits nothing returns above and
    // changes nothing.
    mCaptured = hit;
    mPressX = x;
    mPressY = y;
    hit->OnLeftDown(x - hit->GetAbsoluteX(), y - hit->GetAbsoluteY(), flags, hit);
}

VOID CPointerDispatcher::OnLeftUp(INT32 x, INT32 y, UINT32 flags) {
    // (-1, -1) is "no press left": the pointer went beyond the click distance, wherever the
    // release lands.
    bool pressed = !(mPressX == -1 && mPressY == -1);
    // With a press at (50, 50), a release at (70, 40) is near and one at (71, 50) is not.
    bool near = pressed && Distance(x, mPressX) <= kClickDistance && Distance(y, mPressY) <= kClickDistance;
    mPressX = mPressY = -1;
    if (mHitTestRoot == nullptr || mCaptured == nullptr)
        return;
    mEventHit = mHitTestRoot->HitTest(x, y, 1);
    CDrawNode* holder = mFocusChain != nullptr ? mFocusChain->GetFocusedNode() : nullptr;
    // The capture ends before any handler of this release runs, and the node moves to a field that
    // ForgetNode clears if the node dies meanwhile.
    mReleased = mCaptured;
    mCaptured = nullptr;
    // Compared only: the holder may go away in its own handler.
    bool elsewhere = holder != nullptr && holder != mReleased;
    // The focus holder hears first that a press on another node was released. The coordinates are
    // relative to the node under the pointer, or plain screen ones when nothing is there.
    if (elsewhere) {
        INT32 hx = mEventHit != nullptr ? x - mEventHit->GetAbsoluteX() : x;
        INT32 hy = mEventHit != nullptr ? y - mEventHit->GetAbsoluteY() : y;
        holder->OnReleasedElsewhere(hx, hy, flags, mEventHit);
    }
    if (mReleased != nullptr)
        mReleased->OnLeftUp(x - mReleased->GetAbsoluteX(), y - mReleased->GetAbsoluteY(), flags, mEventHit);
    if (mReleased != nullptr && near) {
        // A click moves the focus here only when another node held it. SetFocus ignores an
        // unfocusable node, so the holder then keeps the focus, and OnClick still follows.
        if (elsewhere && mFocusChain != nullptr)
            mFocusChain->SetFocus(mReleased);
        if (mReleased != nullptr)
            mReleased->OnClick(x - mReleased->GetAbsoluteX(), y - mReleased->GetAbsoluteY(), flags, mEventHit);
    }
    mReleased = nullptr;
    mEventHit = nullptr;
}

// These operations ignore the capture: each goes to the node under the pointer at that moment. The
// hit is not used after the handler returns, so it needs no field that ForgetNode can clear.
#define SIMPLE_POINTER_OPERATION(Name, NodeOperation)                                    \
    VOID CPointerDispatcher::Name(INT32 x, INT32 y, UINT32 flags) {                       \
        CDrawNode* hit = mHitTestRoot != nullptr ? mHitTestRoot->HitTest(x, y, 1) : nullptr; \
        if (hit != nullptr)                                                               \
            hit->NodeOperation(x - hit->GetAbsoluteX(), y - hit->GetAbsoluteY(), flags, hit); \
    }
SIMPLE_POINTER_OPERATION(OnRightDown, OnRightDown)
SIMPLE_POINTER_OPERATION(OnRightUp, OnRightUp)
SIMPLE_POINTER_OPERATION(OnMiddle, OnMiddleButton)
SIMPLE_POINTER_OPERATION(OnExtra6, OnExtra80)
SIMPLE_POINTER_OPERATION(OnExtra7, OnExtra81)
SIMPLE_POINTER_OPERATION(OnExtra8, OnExtra82)
#undef SIMPLE_POINTER_OPERATION

CPointerDispatcher* GetPointerDispatcher() {
    // Built at the first call, which also puts the dispatcher and its focus chain into free slots
    // of the GUI state, if there is one.
    if (gPointerDispatcher == nullptr)
        gPointerDispatcher = new CPointerDispatcher();
    return gPointerDispatcher;
}

// The dispatcher is read directly, not through GetPointerDispatcher, so destroying a node does not
// build one. gFocusNode is cleared separately because it is a global of the widgets, apart from
// the chain's own focused entry.
VOID ForgetDestroyedNode(const CDrawNode* node) {
    if (gPointerDispatcher != nullptr)
        gPointerDispatcher->ForgetNode(node);
    if (CScreenManager* manager = PeekScreenManager())
        manager->ForgetNode(node);
    if (CTimerManager* timers = PeekTimerManager())
        timers->ForgetNode(node);
    if (gFocusNode == node)
        gFocusNode = nullptr;
}

VOID ResetGuiInput() {
    delete gPointerDispatcher;
    // Cleared so that the next GetPointerDispatcher builds a new one and does not return the
    // deleted object.
    gPointerDispatcher = nullptr;
}
