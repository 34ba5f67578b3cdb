// CElement and CWidget: the element base over CComponent (a box with shadow, outline and
// fill, an inner node at its margins, and drag trackers) and the widget base over it (state,
// focus and hover bytes, an event handler). Only what the toolkit's base and the widgets
// built on it so far call is here; the widget kinds add the rest.
#pragma once

#include "toolkit/component.h"
#include "toolkit/gui_state.h"

class CElement;

// Follows the pointer while the button is held, moving its target node: a pointer handler
// of its own in a free slot of the GUI state from the press to the release.
class CDragTracker final : public CPointerHandler {
public:
    CDragTracker() = default;
    // Operation 0: the press. Records the pointer and the target's offset from it and takes
    // the first free pointer-handler slot after the dispatcher's (-1 when none is free).
    VOID Press(CDrawNode* target);
    // Operation 1: the release; frees the slot.
    VOID End();

    VOID OnMove(INT32 x, INT32 y, UINT32 flags) override;
    VOID OnLeftDown(INT32, INT32, UINT32) override {}
    VOID OnLeftUp(INT32, INT32, UINT32) override { End(); }
    VOID OnRightDown(INT32, INT32, UINT32) override {}
    VOID OnRightUp(INT32, INT32, UINT32) override {}
    VOID OnMiddle(INT32, INT32, UINT32) override {}

    CDrawNode* mTarget = nullptr;  // borrowed: the element's node
    INT32 mStartPointerX = 0;
    INT32 mStartPointerY = 0;
    INT32 mOffsetX = 0;
    INT32 mOffsetY = 0;
    UINT64 mPressTime = 0;
    INT32 mSlot = -1;
    UINT8 mDragging = 0;
};

class CElement : public CComponent {
public:
    // Builds its node under the parent (borrowed) and the inner node under that.
    explicit CElement(CDrawNode* parent);
    ~CElement() override;

    VOID Paint(SkCanvas* canvas) override;                                     // 2
    VOID OnLeftDown(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 4
    VOID OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;    // 5
    VOID OnHeightChanged() override;                                           // 27
    virtual CDragTracker* CopyDragTracker(CDragTracker* out);                  // 39

    INT32 mInnerMarginX = 30;
    INT32 mInnerMarginY = 30;
    UINT32 mFillColor = 0x80FFFFFF;
    UINT32 mOutlineColor = 0xFF404040;
    UINT32 mShadowColor = 0xFF000000;
    INT32 mCornerRadius = 5;
    INT32 mInset = 10;
    UINT8 mDragMode[3] = {0, 0, 0};  // at most one is set
    CDragTracker mDragTrackers[3];
    CDrawNode* mInnerNode = nullptr;
};

// Notification codes between widgets and their containers.
constexpr UINT32 NOTIFY_FOCUS_GAINED = 65537;
constexpr UINT32 NOTIFY_FOCUS_LOST = 65538;
constexpr UINT32 NOTIFY_HOVER_ENTER = 65539;
constexpr UINT32 NOTIFY_HOVER_LEAVE = 65540;
constexpr UINT32 NOTIFY_ITEM_CHANGED = 0x900C;

// The cursor pictures of the system's own picture source.
constexpr UINT16 kCursorArrowPicture = 2560;
constexpr UINT16 kCursorHandPicture = 2561;
extern const EFI_GUID gGuiResourceGuid;

// The node that has the focus (set by the widgets' focus-gained operation).
extern CDrawNode* gFocusNode;

// handler(context, event record, second record or null); a context of 0 or all ones is none.
typedef VOID (*WIDGET_EVENT_HANDLER)(VOID* context, INT32* event, INT32* detail);

class CWidget : public CElement {
public:
    explicit CWidget(CDrawNode* parent);

    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 16
    VOID OnFocusGained(UINTN argument) override;                                  // 22
    VOID OnFocusLost(UINTN argument) override;                                    // 23
    VOID OnNotify(UINT32 code) override;                                          // 33
    VOID OnHighlightChanged() override;                                           // 34

    // Calls the handler with an event code (and a sub-code record when detail is given).
    VOID SendEvent(INT32 code, INT32* detail);

    INT32 mState = 0;  // 0 normal, 1 pressed, 2 disabled
    UINT8 mFocused = 0;
    UINT8 mHovered = 0;
    UINT8 mSelected = 0;
    UINT8 mHighlighted = 0;
    UINT8 mClickable = 0;  // hovering shows the hand cursor
    WIDGET_EVENT_HANDLER mHandler = nullptr;
    VOID* mHandlerContext = nullptr;
};
