// The text UI object model: table-driven classes whose objects begin with a pointer to their
// class's method table. A table is a mutable record of function pointers in slot order (the
// numeric overrides patch slots at run time), never a C++ vtable. A derived operation
// reaches its parent's behaviour through the parent's table object, never through the
// object's own pointer.
//
// Create allocates once, at the most derived class (each level builds in the storage it is
// given and sets its own table when its parent succeeded); Destroy with free set calls the
// parent with free clear and frees the object only when asked. EFI_UNSUPPORTED is the
// answer of an operation that does not handle a request.
//
// The classes draw into the boot manager's text screen buffer, and the action source reads
// keys through its key reader; the core reaches both through gTextUiScreen, which the text
// screen fills when its buffers are allocated. Without it nothing is drawn and no key comes.
#pragma once

#include "core/setup_tables.h"
#include "platform/lib/pool_ptr.h"
#include "system/gui_key_data.h"
#include "system/ui_action.h"
#include "uefi/base.h"
#include "uefi/hii.h"

struct UI_OBJECT;

// callback(context, object, data): the stored context, the object that fires, the data
// record (the popups write their result into it; a null data pointer tells cancel).
typedef VOID (*UI_CALLBACK)(VOID* context, UI_OBJECT* object, VOID* data);

// The 11-slot method table. Classes with more operations append them in a larger record
// that begins with this one.
struct CONTROL_METHODS {
    EFI_STATUS (*Create)(VOID** inOutObject);                                         // 0
    EFI_STATUS (*Destroy)(UI_OBJECT* object, BOOLEAN free);                           // 1
    EFI_STATUS (*Initialize)(UI_OBJECT* object, const SETUP_CONTROL* control);        // 2
    EFI_STATUS (*Draw)(UI_OBJECT* object);                                            // 3
    EFI_STATUS (*HandleAction)(UI_OBJECT* object, struct UI_ACTION_SOURCE* source);  // 4
    EFI_STATUS (*SetCallback)(UI_OBJECT* object, VOID* context, UI_CALLBACK callback, VOID* data);  // 5
    EFI_STATUS (*SetFocus)(UI_OBJECT* object, BOOLEAN focus);                         // 6
    EFI_STATUS (*SetPosition)(UI_OBJECT* object, UINT16 column, UINT16 row);          // 7
    EFI_STATUS (*SetDimensions)(UI_OBJECT* object, UINT16 width, UINT16 height);      // 8
    EFI_STATUS (*SetAttributes)(UI_OBJECT* object, UINT8 normal, UINT8 selected);     // 9
    EFI_STATUS (*GetControlHeight)(UI_OBJECT* object, UI_OBJECT* frame, UINT16* outHeight);  // 10
};

// The bytes of a control record the control keeps: the SETUP_CONTROL header.
constexpr UINTN kUiControlRecordSize = 64;

struct UI_OBJECT {
    CONTROL_METHODS* Methods;
    UI_CALLBACK Callback;
    VOID* CallbackContext;
    VOID* CallbackData;
};
static_assert(sizeof(UI_OBJECT) == 32);

struct UI_CONTROL {
    UI_OBJECT Object;
    // The first 64 bytes of the record given to Initialize: the SETUP_CONTROL header.
    alignas(8) UINT8 ControlBytes[kUiControlRecordSize];
    UINT16 Left;
    UINT16 Top;
    UINT16 Width;
    UINT16 Height;
    UINT8 NormalAttribute;
    UINT8 SelectedAttribute;  // the popups draw with the OR of the two
    UINT8 Focus;
    UINT8 State;       // the derived class's own mark
    UINT32 FrameKind;  // set by a holding frame; 2 is the help frame

    SETUP_CONTROL& Control() { return *reinterpret_cast<SETUP_CONTROL*>(ControlBytes); }
    const SETUP_CONTROL& Control() const { return *reinterpret_cast<const SETUP_CONTROL*>(ControlBytes); }
};
static_assert(offsetof(SETUP_CONTROL, Values) == kUiControlRecordSize);
static_assert(offsetof(UI_CONTROL, ControlBytes) == 32 && offsetof(UI_CONTROL, Left) == 96 &&
              offsetof(UI_CONTROL, NormalAttribute) == 104 && offsetof(UI_CONTROL, State) == 107 &&
              sizeof(UI_CONTROL) == 112);

inline UINT8 PopupColor(const UI_CONTROL* control) {
    return UINT8(control->NormalAttribute | control->SelectedAttribute);
}

// ---- The action source: keys and 100 ms timer ticks as actions ----

enum UI_ACTION_KIND : UINT16 {
    kUiActionKindNone = 0,
    kUiActionKindKey = 1,
    kUiActionKindTick = 2,
    kUiActionKindClick = 3,
};

struct UI_CLICK_DATA {
    UINT32 Row;
    UINT32 Column;
    UINT32 EventType;
};

union UI_ACTION_DATA {
    GUI_KEY_DATA Key;
    UINT32 Ticks;  // 100 ms ticks since the previous tick action
    UI_CLICK_DATA Click;
    UINT8 Bytes[20];
};
static_assert(sizeof(UI_ACTION_DATA) == 20);

struct UI_ACTION_SOURCE;
// A source that Create made holds a claim on the console's keys (core/console_key_claims.h)
// until its Destroy: the popup that reads it has the keys, not the POST key poll.
struct UI_ACTION_SOURCE_METHODS {
    EFI_STATUS (*Create)(VOID** inOutSource);
    EFI_STATUS (*Destroy)(UI_ACTION_SOURCE* source, BOOLEAN free);
    EFI_STATUS (*GetAction)(UI_ACTION_SOURCE* source);
    EFI_STATUS (*ClearAction)(UI_ACTION_SOURCE* source);
};

struct UI_ACTION_SOURCE {
    UI_ACTION_SOURCE_METHODS* Methods;
    UINT16 Kind;
    UI_ACTION_DATA Data;
    UINT32 TickCount;  // incremented by the timer at TPL_CALLBACK
    EFI_EVENT Timer;
    // The key reader's last answer: EFI_NOT_READY when no key came in time; any other error
    // means no key will ever come (no key service), so a modal loop must end.
    EFI_STATUS LastReadStatus;
};

// True when the source's key reader cannot deliver keys at all.
inline bool ActionSourceHasNoKeys(const UI_ACTION_SOURCE* source) {
    return IsError(source->LastReadStatus) && source->LastReadStatus != EFI_NOT_READY &&
           source->LastReadStatus != EFI_TIMEOUT;
}
static_assert(offsetof(UI_ACTION_SOURCE, Kind) == 8 && offsetof(UI_ACTION_SOURCE, Data) == 12 &&
              offsetof(UI_ACTION_SOURCE, TickCount) == 32 && offsetof(UI_ACTION_SOURCE, Timer) == 40);

constexpr UINT64 kUiTickPeriod = 1000000;  // 100 ms in 100 ns units

// The action code of the pending action: a key through HOOK_KEY_TO_ACTION, a click through
// HOOK_CLICK_TO_ACTION; 0 for ticks and for no action.
UINT32 GetPendingActionCode(const UI_ACTION_SOURCE* source);

// ---- The class tables (mutable: they may be patched at run time) ----

extern CONTROL_METHODS gUiObjectMethods;  // slots 6 to 10 are null: the table ends after slot 5
extern CONTROL_METHODS gUiControlMethods;
extern UI_ACTION_SOURCE_METHODS gUiActionSourceMethods;

// The shared methods: not handled, and nothing to do (ReturnSuccess of the hooks is the
// one-argument member form).
template <typename... Arguments>
EFI_STATUS ReturnNotHandled(UI_OBJECT*, Arguments...) {
    return EFI_UNSUPPORTED;
}
template <typename... Arguments>
EFI_STATUS MethodReturnSuccess(UI_OBJECT*, Arguments...) {
    return EFI_SUCCESS;
}
// A slot that takes the parent's behaviour: it calls through the parent class's table,
// whatever the object's own table says (the tables may be patched).
template <CONTROL_METHODS* Parent>
struct ParentSlots {
    static EFI_STATUS SetCallback(UI_OBJECT* object, VOID* context, UI_CALLBACK callback, VOID* data) {
        return Parent->SetCallback(object, context, callback, data);
    }
    static EFI_STATUS SetPosition(UI_OBJECT* object, UINT16 column, UINT16 row) {
        return Parent->SetPosition(object, column, row);
    }
    static EFI_STATUS SetDimensions(UI_OBJECT* object, UINT16 width, UINT16 height) {
        return Parent->SetDimensions(object, width, height);
    }
    static EFI_STATUS SetAttributes(UI_OBJECT* object, UINT8 normal, UINT8 selected) {
        return Parent->SetAttributes(object, normal, selected);
    }
};
// Plain focus: stores the flag it is given.
EFI_STATUS SetFocusFlag(UI_OBJECT* object, BOOLEAN focus);

// Creates into *inOutObject, allocating `size` zeroed bytes when it holds null; the caller's
// pointer stays null when that fails.
EFI_STATUS AllocateUiObject(VOID** inOutObject, UINTN size);

// Calls through the object's own table (null objects are refused).
inline EFI_STATUS UiDestroy(UI_OBJECT* object, BOOLEAN free) {
    return object ? object->Methods->Destroy(object, free) : EFI_SUCCESS;
}

// A string of a control record's package list (all-ones: the system's own), owned by the
// caller; empty for ids 0 and 0xFFFF and for a missing string.
PoolPtr<CHAR16> GetUiString(UINT64 hiiHandle, UINT16 id);
EFI_HII_HANDLE UiHiiHandle(UINT64 hiiHandle);

// ---- The text screen and key reader the classes use ----

struct TEXT_UI_SCREEN {
    VOID (*DrawTextAt)(UINTN column, UINTN row, const CHAR16* text, UINT8 attribute);
    VOID (*DrawTextJustified)(UINTN startColumn, UINTN endColumn, UINTN row, UINTN alignment, const CHAR16* text,
                              UINT8 attribute);
    VOID (*DrawTextLines)(UINTN column, UINTN row, UINTN width, UINTN maxLines, const CHAR16* text, UINT8 attribute);
    VOID (*FillTextRect)(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute);
    VOID (*DrawTextWindow)(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute, BOOLEAN frame,
                           BOOLEAN shadow);
    VOID (*DrawBoxFrame)(UINTN column, UINTN row, UINTN width, UINTN height);
    VOID (*MarkTextRowsDirty)(UINT64 first, UINT64 last);
    VOID (*FlushTextScreen)();
    VOID* (*SaveTextScreen)();              // an owned copy, or null
    VOID (*RestoreTextScreen)(VOID* copy);  // consumes the copy
    VOID (*ClearTextScreen)();
    VOID (*ClearGraphicsScreen)();
    CHAR16* (*WrapTextToWidth)(const CHAR16* text, UINTN width, UINTN* outLineCount);
    UINTN (*GetTextCellWidth)(const CHAR16* text);
    UINT16 (*GetCharsFittingWidth)(const CHAR16* text, UINTN columns);
    // Waits at most 50 ms for one key; an error when none came.
    EFI_STATUS (*ReadKeyWithTimeout)(GUI_KEY_DATA* key, UINTN unusedTimeout);
    BOOLEAN (*MatchKeyShiftState)(UINT32 state, UINT32 pattern);
    const UINT64* Columns;
    const UINT64* Rows;
};
extern TEXT_UI_SCREEN gTextUiScreen;

// The screen size the classes lay out against (100 x 31 without a bound screen).
UINTN TextUiColumns();
UINTN TextUiRows();
// Null-safe forwarders to gTextUiScreen.
VOID UiDrawTextAt(UINTN column, UINTN row, const CHAR16* text, UINT8 attribute);
VOID UiDrawTextJustified(UINTN startColumn, UINTN endColumn, UINTN row, UINTN alignment, const CHAR16* text,
                         UINT8 attribute);
VOID UiFillTextRect(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute);
VOID UiMarkRowsDirty(UINT64 first, UINT64 last);
VOID UiFlushTextScreen();
UINTN UiTextWidth(const CHAR16* text);
UINT16 UiCharsFitting(const CHAR16* text, UINTN columns);
// A new pool string of LF-ended lines no wider than `width`; null on failure.
CHAR16* UiWrapText(const CHAR16* text, UINTN width, UINTN* outLineCount);
