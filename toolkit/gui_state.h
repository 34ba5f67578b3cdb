// The GUI state that ties the toolkit together, the broadcast handlers, and the main and
// modal loops. Neither loop ever blocks: a turn polls everything once and starts again.
#pragma once

#include "board/firmware_mouse.h"
#include "board/gui_picture.h"
#include "system/gui_key_data.h"
#include "toolkit/gui_runtime.h"
#include "uefi/protocol/simple_text_input_ex.h"

class CDrawNode;
struct EXTENDED_KEY_INPUT_PROTOCOL;

// The pointer record the pointer adapter fills every turn.
struct POINTER_STATE {
    INT32 X;  // screen pixels
    INT32 Y;
    UINT8 Left;  // button down
    UINT8 Right;
    UINT8 Middle;
    UINT8 WheelUp;  // one notch this turn
    UINT8 WheelDown;
};

// Installed by the setup session over the firmware mouse service. Slot 0 fills the record
// and returns EFI_NOT_READY when nothing changed since its last call; the word after the
// table pointer is the mouse service's interface.
class CPointerAdapter {
public:
    virtual EFI_STATUS ReadPointer(POINTER_STATE* out) = 0;

    FIRMWARE_MOUSE_PROTOCOL* mMouseService = nullptr;

protected:
    ~CPointerAdapter() = default;
};

// Receives every key action; slots fixed. Node arguments are borrowed.
class CKeyHandler {
public:
    virtual VOID OnKey(UINT32 action) = 0;                                        // 0
    virtual VOID Unused1() {}                                                     // 1
    virtual VOID AddOrUpdate(CDrawNode* node, UINT8 focusable) = 0;               // 2
    virtual VOID FocusFirst() = 0;                                                // 3
    virtual VOID ReorderRun(CDrawNode* const* nodes, UINT32 count) = 0;           // 4
    virtual VOID InsertAfter(CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count) = 0;  // 5
    virtual VOID RemoveAfter(CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count) = 0;  // 6
    virtual VOID Clear() = 0;                                                     // 7
    virtual VOID EnsureFocus() = 0;                                               // 8
    virtual VOID SetFocus(CDrawNode* node) = 0;                                   // 9
    virtual VOID Blur(CDrawNode* node) = 0;                                       // 10
    virtual VOID FindFocusTarget(UINT8 kind, CDrawNode** outNode) = 0;            // 11

protected:
    ~CKeyHandler() = default;
};

// Receives every pointer event, at screen positions; the flags word is always 0.
class CPointerHandler {
public:
    virtual VOID OnMove(INT32 x, INT32 y, UINT32 flags) = 0;       // 0
    virtual VOID OnLeftDown(INT32 x, INT32 y, UINT32 flags) = 0;   // 1
    virtual VOID OnLeftUp(INT32 x, INT32 y, UINT32 flags) = 0;     // 2
    virtual VOID OnRightDown(INT32 x, INT32 y, UINT32 flags) = 0;  // 3
    virtual VOID OnRightUp(INT32 x, INT32 y, UINT32 flags) = 0;    // 4
    virtual VOID OnMiddle(INT32 x, INT32 y, UINT32 flags) = 0;     // 5
    virtual VOID OnExtra6(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }  // 6
    virtual VOID OnExtra7(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }  // 7
    virtual VOID OnExtra8(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }  // 8
    virtual VOID ForgetHover() {}                                  // 9

protected:
    ~CPointerHandler() = default;
};

struct GUI_BROADCAST_SLOT {
    CBroadcastHandler* Object;  // null = free
    UINT32 Type;
    UINT32 Argument;
};

constexpr UINT32 GUI_BROADCAST_UPDATE_LAYERS = 1;
constexpr UINT32 GUI_BROADCAST_COMPOSE = 2;
constexpr UINT32 GUI_BROADCAST_TICK = 3;

constexpr UINT32 kKeyHandlerSlots = 5;
constexpr UINT32 kPointerHandlerSlots = 5;
constexpr UINT32 kBroadcastSlots = 10;

struct GUI_STATE {
    UINT8 Quit;        // ends RunGuiMainLoop at the end of the turn
    UINT8 ModalExit;   // ends RunGuiModalLoop at the end of the turn
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* TextInputEx;  // used only without the extended protocol
    EXTENDED_KEY_INPUT_PROTOCOL* ExtendedKeyInput;   // null when absent
    EFI_KEY_DATA FallbackKey;
    GUI_KEY_DATA Key;
    UINT8 LayerUpdateRequest;
    UINT8 ComposeRequest;
    UINT8 AnimationRequest;
    INT32 PointerX;
    INT32 PointerY;
    UINT8 LeftHeld;
    UINT8 MiddleHeld;
    UINT8 RightHeld;
    CKeyHandler* KeyHandlers[kKeyHandlerSlots];
    CPointerHandler* PointerHandlers[kPointerHandlerSlots];
    PERIODIC_CALLBACK_SLOT PeriodicCallbacks[kPeriodicCallbackSlots];
    GUI_BROADCAST_SLOT BroadcastHandlers[kBroadcastSlots];
    POINTER_STATE Pointer;
    CPointerAdapter* PointerAdapter;
};

// While 1, RunGuiModalLoop returns after exactly one turn.
extern UINT8 gGuiPumpOnce;

// The node that has the focus: written by the widgets' focus-gained operation and by the page
// containers, forgotten when the node is destroyed.
extern CDrawNode* gFocusNode;

// The cursor's two pictures in the system's own GUI pictures (kGuiResourceGuid).
constexpr UINT16 kCursorArrowPicture = 2560;
constexpr UINT16 kCursorHandPicture = 2561;

// Bits a widget sets while it forwards an input event to its handler (bit 0 for sub-code
// 10, bit 1 for the others); other drivers read it through the setup service.
extern UINT64 gToolkitInputState;

// The page switch the setup session's event handler asks for; the main loop carries it out
// after the turn's input through gShowItemTree, which the session sets at start-up.
extern UINT8 gPageSwitchPending;
extern VOID* gPageSwitchScreen;
extern VOID* gPageSwitchRecord;
typedef VOID (*SHOW_ITEM_TREE_FUNCTION)(VOID* screen, VOID* record);
extern SHOW_ITEM_TREE_FUNCTION gShowItemTree;

// The graphical setup's screen-refresh-pending flag (set after a language change): on every
// main-loop turn while it is set, the advanced-mode frame is shown again through
// gShowAdvancedFrame and the flag is cleared.
// STUB: the setup session sets gShowAdvancedFrame when its advanced-mode frame exists; until
// then the loop only clears the flag.
extern UINT8 gScreenRefreshPending;
typedef VOID (*SHOW_ADVANCED_FRAME_FUNCTION)();
extern SHOW_ADVANCED_FRAME_FUNCTION gShowAdvancedFrame;

GUI_STATE* GetGuiState();
// Slot index, or -1 when all 10 are taken. The object is borrowed for the driver's life.
INT32 RegisterBroadcastHandler(GUI_STATE* state, CBroadcastHandler* object, UINT32 type, UINT32 argument);
VOID BroadcastGuiEvent(GUI_STATE* state, UINT32 type);
VOID RunGuiMainLoop(GUI_STATE* state);
VOID RunGuiModalLoop(GUI_STATE* state);

// Host tests start from scratch: frees the GUI state and the runtime singletons.
VOID ResetGuiState();
// Every toolkit singleton back to its start state (scene, screen manager, input, runtime).
VOID ResetToolkit();
