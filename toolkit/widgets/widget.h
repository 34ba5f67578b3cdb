// CWidget: the base of every widget and container. It adds to the element a visual state
// with per-state colours and pictures, hover and focus tracking with notifications to the
// ancestors, the key-to-notification mapping, the attribute intake, an event handler with
// its context, the bound value and option data with their type codes, focus-chain
// registration, and a built-in 100 ms animation that moves a node into view.
//
// Virtual operations continue the CComponent and CElement order (slot numbers in the
// comments); a subclass overrides by place and keeps the order.
#pragma once

#include "system/gui_key_data.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/property_entry.h"

// States (SetState).
constexpr INT32 WIDGET_STATE_NORMAL = 0;
constexpr INT32 WIDGET_STATE_GREYED = 1;  // shown greyed, cannot take the focus
constexpr INT32 WIDGET_STATE_HIDDEN = 2;  // not shown, cannot take the focus

// Notifications that travel up the node tree to the nearest ancestor with a component.
constexpr UINT32 NOTIFY_FOCUS_GAINED = 0x10001;
constexpr UINT32 NOTIFY_FOCUS_LOST = 0x10002;
constexpr UINT32 NOTIFY_HOVER_ENTER = 0x10003;
constexpr UINT32 NOTIFY_HOVER_LEAVE = 0x10004;
constexpr UINT32 NOTIFY_CONTENT_CHANGED = 0x10009;
constexpr UINT32 NOTIFY_KEY_LEFT = 0x9006;
constexpr UINT32 NOTIFY_KEY_RIGHT = 0x9007;
constexpr UINT32 NOTIFY_KEY_UP = 0x9008;
constexpr UINT32 NOTIFY_KEY_DOWN = 0x9009;
constexpr UINT32 NOTIFY_SHOW_FOCUSED = 0x900C;  // bring the focused node into view
constexpr UINT32 NOTIFY_KEY_TAB = 0x900D;
constexpr UINT32 NOTIFY_KEY_PAGE_UP = 0x9010;
constexpr UINT32 NOTIFY_KEY_PAGE_DOWN = 0x9011;
constexpr UINT32 NOTIFY_KEY_HOME = 0x9012;
constexpr UINT32 NOTIFY_KEY_END = 0x9013;

// Key actions (MapKeyToAction).
constexpr UINT32 KEY_ACTION_LEFT = 1;
constexpr UINT32 KEY_ACTION_RIGHT = 2;
constexpr UINT32 KEY_ACTION_UP = 3;
constexpr UINT32 KEY_ACTION_DOWN = 4;
constexpr UINT32 KEY_ACTION_PAGE_UP = 5;
constexpr UINT32 KEY_ACTION_PAGE_DOWN = 6;
constexpr UINT32 KEY_ACTION_TAB = 7;
constexpr UINT32 KEY_ACTION_SHIFT_TAB = 8;
constexpr UINT32 KEY_ACTION_ENTER = 9;
constexpr UINT32 KEY_ACTION_ESCAPE = 13;
constexpr UINT32 KEY_ACTION_HOME = 18;
constexpr UINT32 KEY_ACTION_END = 19;

// Focus moves (MoveFocus): the focus chain's FindFocusTarget kinds.
constexpr UINT8 FOCUS_MOVE_PREVIOUS = 1;        // nearest earlier-registered focusable
constexpr UINT8 FOCUS_MOVE_NEXT = 2;            // nearest later-registered focusable
constexpr UINT8 FOCUS_MOVE_FIRST_ENTRY = 3;     // first registered, focusable or not
constexpr UINT8 FOCUS_MOVE_LAST_ENTRY = 4;      // last registered, focusable or not
constexpr UINT8 FOCUS_MOVE_LAST = 5;            // last-registered focusable (End)
constexpr UINT8 FOCUS_MOVE_FIRST = 6;           // first-registered focusable (Home)
constexpr UINT8 FOCUS_MOVE_CURRENT = 7;

// handler(context, event record whose first word is the code, value or null).
typedef VOID (*WIDGET_EVENT_HANDLER)(VOID* context, UINT32* event, VOID* value);

// The five visual cases, in the order of the state colours and image slots 0-4.
constexpr UINT32 kCaseNormal = 0;
constexpr UINT32 kCaseFocused = 1;
constexpr UINT32 kCaseGreyed = 2;
constexpr UINT32 kCaseHover = 3;
constexpr UINT32 kCaseHoverFocused = 4;
constexpr UINT32 kVisualCases = 5;

// The ten kept attribute words, in their order.
constexpr UINT32 kKeptWordCodes[10] = {305, 314, 315, 316, 317, 306, 336, 339, 337, 338};
constexpr UINT32 kImageSlots = 10;
constexpr UINT32 kListWords = 8;  // attributes 340-347

// Keeps a component alive across a call that may destroy its node (an event handler that
// closes the widget's dialog); the component's node is null afterwards when that happened.
class CComponentHold {
public:
    explicit CComponentHold(CComponent* component) : mComponent(component) { mComponent->AddRef(); }
    ~CComponentHold() { mComponent->Release(); }
    CComponentHold(const CComponentHold&) = delete;
    CComponentHold& operator=(const CComponentHold&) = delete;

private:
    CComponent* mComponent;
};

// The font size a label is given from attribute 310: a table's value is held between 1 and
// 512 pixels, so that a hostile size cannot blow up the text layout.
constexpr INT32 kMostFontSize = 512;
inline INT32 ClampFontSize(INT32 size) { return size < 1 ? 1 : (size > kMostFontSize ? kMostFontSize : size); }

struct WIDGET_IMAGE_SLOT {
    UINT16 Id;
    EFI_GUID* Guid;  // owned 16-byte pool buffer (GUI_RESOURCE_GUID at first); null when none
};

class CWidget : public CElement, public CAnimationHook {
public:
    explicit CWidget(CDrawNode* parent);
    // Frees the bound value, the option data, the attribute buffers and the built-in
    // animation. The node belongs to the node tree and stays.
    ~CWidget() override;

    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 16
    UINT8 OnKey(UINT32 action) override;                                          // 21
    VOID OnFocusGained(UINTN argument) override;                                  // 22
    VOID OnFocusLost(UINTN argument) override;                                    // 23
    VOID OnNotify(UINT32 code) override;                                          // 33
    VOID OnHighlightChanged() override;                                           // 34

    virtual VOID Activate() {}                                                    // 40
    virtual VOID InitFromAttributes(const PROPERTY_ENTRY* list);                  // 41
    virtual VOID SetEventContext(VOID* context) { mEventContext = context; }      // 42
    virtual VOID* GetEventContext() { return mEventContext; }                     // 43
    virtual VOID SetValueType(UINT32 code) { mValueType = code; }                 // 44
    virtual VOID SetOptionDataType(UINT32 code) { mOptionDataType = code; }       // 45
    virtual VOID SetEventHandler(WIDGET_EVENT_HANDLER handler) { mEventHandler = handler; }  // 46
    // Takes the value (a pool buffer of `size` bytes, 0 = unknown) and frees the previous.
    virtual VOID BindData(VOID* value, UINTN size);                               // 47
    virtual VOID SetState(INT32 state);                                           // 48
    virtual INT32 GetState() { return mState; }                                   // 49
    // Takes the option data and releases the previous by its option data type.
    virtual VOID SetOptionData(VOID* data);                                       // 50
    virtual VOID SetFocusable(UINT8 flag);                                        // 51
    virtual VOID UpdateFocusRegistration();                                       // 52
    virtual CDrawNode* GetContentNode() { return nullptr; }                       // 53
    virtual CHAR16 GetKeyChar();                                                  // 54
    virtual UINT16 GetKeyScanCode();                                              // 55
    // The first key handler's target for the move (FOCUS_MOVE_*), or null.
    virtual CDrawNode* MoveFocus(UINT8 direction);                                // 56
    virtual VOID ReorderFocus(CDrawNode* const* nodes, UINT32 count);             // 57
    virtual VOID InsertFocusNodes(CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count);  // 58
    virtual VOID RemoveFocusNodes(CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count);  // 59
    // Null when extendedOnly is 1 and the extended key-input protocol is absent.
    virtual GUI_KEY_DATA* GetKeyData(UINT8 extendedOnly);                         // 60
    virtual VOID RepaintByState();                                                // 61

    // The animation hook: the built-in animation moves mMovedNode.
    VOID OnAnimationStep(UINT32 argument, double progress) override;

    // Moves `content` by the built-in animation so that `item` comes into view inside
    // `viewport`: axis 0 vertical, 1 horizontal; alignment 1 the item's leading edge at the
    // margin, 2 its trailing edge.
    VOID ScrollToNode(CDrawNode* content, CDrawNode* viewport, CDrawNode* item, INT32 margin, INT32 axis,
                      INT32 alignment);
    // The vertical placement of ScrollToNode, done at once.
    VOID PlaceNodeVertically(CDrawNode* content, CDrawNode* viewport, CDrawNode* item, INT32 margin,
                             INT32 alignment);
    // Picture setters of image slots 0, 3 and 1: a non-zero id names a picture of the source
    // GUID in `data` (16 bytes); id 0 makes `data` the slot's picture-file GUID.
    VOID SetNormalImage(UINTN size, const VOID* data, UINT16 id);
    VOID SetHoverImageData(UINTN size, const VOID* data, UINT16 id);
    VOID SetFocusImageData(UINTN size, const VOID* data, UINT16 id);
    VOID SetFontGuid(UINTN size, const VOID* data);

    // Calls the handler with the code and value when a handler is set and the context is
    // neither null nor all ones.
    VOID SendEvent(UINT32 code, VOID* value);
    BOOLEAN HasEventTarget() const;
    // The kept word of an attribute code of kKeptWordCodes (0 for any other).
    UINT32 KeptWord(UINT32 code) const;
    INT32 GetListWord(UINT32 code) const;
    // The visual case of the state, hover and focus: greyed, hover-focused, hover, focused,
    // normal.
    UINT32 VisualCase() const;

    // The names other descriptions use for the same operations.
    BOOLEAN HandleKey(UINT32 action) { return OnKey(action) != 0; }
    // Kind 1 aligns the target's top at the margin inside the viewport, kind 2 its bottom.
    VOID ScrollIntoViewAnimated(CDrawNode* content, CDrawNode* target, CDrawNode* viewport, INT32 margin, INT32 axis,
                                INT32 kind) {
        ScrollToNode(content, viewport, target, margin, axis, kind);
    }
    VOID ScrollIntoViewInstant(CDrawNode* content, CDrawNode* target, CDrawNode* viewport, INT32 margin, INT32 axis,
                               INT32 kind) {
        (void)axis;  // vertical: the only placement done at once
        PlaceNodeVertically(content, viewport, target, margin, kind);
    }
    VOID OnMarkChanged() { OnHighlightChanged(); }

    INT32 mState = WIDGET_STATE_NORMAL;
    INT32 mHover = 0;
    UINT8 mHasFocusImage = 0;
    UINT8 mHasGreyedImage = 0;
    UINT8 mHasHoverImage = 0;
    UINT8 mHasHoverFocusImage = 0;
    UINT8 mFocused = 0;
    UINT8 mMarked = 0;
    UINT8 mLatched = 0;
    VOID* mEventContext = nullptr;
    UINT32 mValueType = 0;
    UINT32 mOptionDataType = 0;
    WIDGET_EVENT_HANDLER mEventHandler = nullptr;
    VOID* mValue = nullptr;  // owned pool buffer
    UINTN mValueSize = 0;
    VOID* mOptionData = nullptr;  // owned
    const PROPERTY_ENTRY* mAttributes = nullptr;  // the last list given; not owned
    UINT32 mKeptWords[10] = {0xFF404040, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    UINT32 mStateBorderColors[kVisualCases] = {0xFFFFFFFF, 0xFF1CECFE, 0, 0xFF1CECFE, 0};
    UINT32 mStateFillColors[kVisualCases] = {0x33FFFFFF, 0x33FFFFFF, 0x0CFFFFFF, 0x33FFFFFF, 0};
    UINT32 mExtraWord = 0;
    EFI_GUID* mPictureFileGuids[kVisualCases] = {};  // owned
    WIDGET_IMAGE_SLOT mImageSlots[kImageSlots] = {};
    VOID* mBufferA = nullptr;  // owned copy of attribute 308
    UINTN mBufferASize = 0;
    INT32 mFontSize = 0;
    EFI_GUID* mFontGuid = nullptr;  // owned
    INT32 mWord312 = 0;
    CDrawNode* mNotifyCursor = nullptr;
    INT32 mListWords[kListWords] = {-1, 0, 0, 0, 0, 0, 0, 0};
    CAnimation* mAnimation = nullptr;  // owned
    INT32 mMoveStartX = 0;
    INT32 mMoveStartY = 0;
    INT32 mMoveEndX = 0;
    INT32 mMoveEndY = 0;
    CDrawNode* mMovedNode = nullptr;  // borrowed

protected:
    // Frees what InitFromAttributes fills (buffer A, the picture-file GUIDs of slots 0, 1, 3
    // and 4, the font GUID).
    VOID FreeAttributeBuffers();
    // Shows image slot `slot`'s picture on the node when it has a GUID and an id.
    VOID ShowSlotPicture(UINT32 slot);
};
