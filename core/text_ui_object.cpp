/*
 * Supplies the base layers of a table-driven text UI: a root object, a control built on it, and a
 * source that turns timer ticks and key presses into actions. Creation runs from the derived level
 * to its parent over one shared buffer, and each level then installs its own method table. A modal
 * loop polls the source for an action, translates it into a code, then clears it, because a
 * pending action blocks the next one. Drawing and key reading go through the function pointers in
 * gTextUiScreen, which are tested before use so that the code also runs while they are still null.
 */
#include "core/text_ui_object.h"

#include "core/console_key_claims.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

namespace {

constexpr UINT64 kDefaultColumns = 100;
constexpr UINT64 kDefaultRows = 31;

EFI_STATUS UiObjectCreate(VOID** inOutObject) {
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_OBJECT));
    if (IsError(status))
        return status;
    static_cast<UI_OBJECT*>(*inOutObject)->Methods = &gUiObjectMethods;
    return EFI_SUCCESS;
}

EFI_STATUS UiObjectDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (object && free)
        FreeBuffer(object);
    return EFI_SUCCESS;
}

// Only the three pointers are stored, so whatever context and data point to must stay valid until
// the callback can no longer fire.
EFI_STATUS UiObjectSetCallback(UI_OBJECT* object, VOID* context, UI_CALLBACK callback, VOID* data) {
    object->Callback = callback;
    object->CallbackContext = context;
    object->CallbackData = data;
    return EFI_SUCCESS;
}

EFI_STATUS UiControlCreate(VOID** inOutObject) {
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_CONTROL));
    if (IsError(status))
        return status;
    // *inOutObject already holds the 112-byte control here, so the parent's own 32-byte allocation
    // is skipped and it builds in the same buffer.
    status = gUiObjectMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    // Must follow the parent's Create, which has just stored its own table in this field.
    static_cast<UI_OBJECT*>(*inOutObject)->Methods = &gUiControlMethods;
    return EFI_SUCCESS;
}

EFI_STATUS UiControlDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    // The parent gets FALSE so that the buffer is freed once, by this level.
    EFI_STATUS status = gUiObjectMethods.Destroy(object, FALSE);
    if (free)
        FreeBuffer(object);
    return status;
}

EFI_STATUS UiControlInitialize(UI_OBJECT* object, const SETUP_CONTROL* control) {
    EFI_STATUS status = gUiObjectMethods.Initialize(object, control);
    if (IsError(status))
        return status;
    // Bit 0 of Flags must be set: Flags 6 is refused, 7 is accepted. A refused record leaves
    // ControlBytes as they were.
    if (!control || control->Opcode == 0 || (control->Flags & 1) == 0)
        return EFI_UNSUPPORTED;
    // Values begins at offset 64, just past the copy, so the stored header must not be used to
    // reach them.
    MoveBytes(reinterpret_cast<UI_CONTROL*>(object)->ControlBytes, control, kUiControlRecordSize);
    return EFI_SUCCESS;
}

EFI_STATUS UiControlSetPosition(UI_OBJECT* object, UINT16 column, UINT16 row) {
    auto* control = reinterpret_cast<UI_CONTROL*>(object);
    control->Left = column;
    control->Top = row;
    return EFI_SUCCESS;
}

EFI_STATUS UiControlSetDimensions(UI_OBJECT* object, UINT16 width, UINT16 height) {
    auto* control = reinterpret_cast<UI_CONTROL*>(object);
    control->Width = width;
    control->Height = height;
    return EFI_SUCCESS;
}

// Zero means "keep the current attribute", so one of the two can be changed alone; neither can be
// reset to 0 this way.
EFI_STATUS UiControlSetAttributes(UI_OBJECT* object, UINT8 normal, UINT8 selected) {
    auto* control = reinterpret_cast<UI_CONTROL*>(object);
    if (normal)
        control->NormalAttribute = normal;
    if (selected)
        control->SelectedAttribute = selected;
    return EFI_SUCCESS;
}

// The action source's timer only counts; GetAction reads and resets the count.
VOID EFIAPI CountTick(EFI_EVENT, VOID* context) { static_cast<UI_ACTION_SOURCE*>(context)->TickCount++; }

EFI_STATUS ActionSourceCreate(VOID** inOutSource) {
    // Noted before the allocation fills the pointer, so that a later failure frees only a buffer
    // made here and not storage the caller passed in.
    bool allocated = *inOutSource == nullptr;
    EFI_STATUS status = AllocateUiObject(inOutSource, sizeof(UI_ACTION_SOURCE));
    if (IsError(status))
        return status;
    auto* source = static_cast<UI_ACTION_SOURCE*>(*inOutSource);
    source->Methods = &gUiActionSourceMethods;
    status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountTick, source, &source->Timer);
    if (!IsError(status)) {
        status = gBS->SetTimer(source->Timer, TimerPeriodic, kUiTickPeriod);
        // The event carries the source as its context, so it has to be closed before the buffer
        // can be released below.
        if (IsError(status))
            CloseEventAndClear(&source->Timer);
    }
    // Without its timer the source is not made: the caller's pointer stays as it was.
    if (IsError(status)) {
        if (allocated)
            FreePoolAndClear(inOutSource);
        return status;
    }
    // A source lives exactly as long as the popup that waits for its keys.
    ClaimConsoleKeys();
    return status;
}

EFI_STATUS ActionSourceDestroy(UI_ACTION_SOURCE* source, BOOLEAN free) {
    if (!source)
        return EFI_SUCCESS;
    // Only a source that Create made holds a claim; its timer says so, once.
    if (source->Timer)
        ReleaseConsoleKeys();
    // Closing the timer comes before the free because CountTick writes into the source.
    CloseEventAndClear(&source->Timer);
    if (free)
        FreeBuffer(source);
    return EFI_SUCCESS;
}

// An action not yet cleared is reported again unchanged. Otherwise waiting ticks go ahead of keys,
// and the key reader is not called on that poll.
EFI_STATUS ActionSourceGetAction(UI_ACTION_SOURCE* source) {
    if (source->Kind != kUiActionKindNone)
        return EFI_SUCCESS;
    // Ticks that passed while nobody asked are reported together, as one action.
    if (source->TickCount > 0) {
        // CountTick runs at TPL_CALLBACK, so raising to TPL_NOTIFY keeps a tick from landing
        // between the copy and the reset and being lost. Three firings since the last tick action
        // give Ticks = 3, about 300 ms.
        EFI_TPL old = gBS->RaiseTPL(TPL_NOTIFY);
        source->Data.Ticks = source->TickCount;
        source->TickCount = 0;
        gBS->RestoreTPL(old);
        source->Kind = kUiActionKindTick;
        return EFI_SUCCESS;
    }
    if (!gTextUiScreen.ReadKeyWithTimeout) {
        // EFI_NOT_FOUND makes ActionSourceHasNoKeys true, which lets a modal loop end instead of
        // waiting for keys.
        source->LastReadStatus = EFI_NOT_FOUND;
        return EFI_UNSUPPORTED;
    }
    GUI_KEY_DATA key = {};
    EFI_STATUS status = gTextUiScreen.ReadKeyWithTimeout(&key, 0);
    source->LastReadStatus = status;
    if (IsError(status))
        return EFI_UNSUPPORTED;
    source->Data.Key = key;
    source->Kind = kUiActionKindKey;
    return status;
}

// TickCount is left alone, so ticks counted while the action was pending show up in the next tick
// action.
EFI_STATUS ActionSourceClearAction(UI_ACTION_SOURCE* source) {
    source->Kind = kUiActionKindNone;
    ZeroBytes(&source->Data, sizeof(source->Data));
    return EFI_SUCCESS;
}

}  // namespace

CONTROL_METHODS gUiObjectMethods = {
    UiObjectCreate, UiObjectDestroy, MethodReturnSuccess, MethodReturnSuccess, ReturnNotHandled, UiObjectSetCallback,
    nullptr,        nullptr,         nullptr,       nullptr,       nullptr,
};

CONTROL_METHODS gUiControlMethods = {
    UiControlCreate,        UiControlDestroy,
    UiControlInitialize,    MethodReturnSuccess,
    ReturnNotHandled,       UiObjectSetCallback,
    ReturnNotHandled,       UiControlSetPosition,
    UiControlSetDimensions, UiControlSetAttributes,
    nullptr,
};

UI_ACTION_SOURCE_METHODS gUiActionSourceMethods = {ActionSourceCreate, ActionSourceDestroy, ActionSourceGetAction,
                                                   ActionSourceClearAction};

TEXT_UI_SCREEN gTextUiScreen = {};

EFI_STATUS SetFocusFlag(UI_OBJECT* object, BOOLEAN focus) {
    reinterpret_cast<UI_CONTROL*>(object)->Focus = focus ? 1 : 0;
    return EFI_SUCCESS;
}

EFI_STATUS AllocateUiObject(VOID** inOutObject, UINTN size) {
    if (!inOutObject)
        return EFI_INVALID_PARAMETER;
    // Storage passed in is used as it is, without being zeroed; it must hold at least `size`
    // bytes.
    if (*inOutObject)
        return EFI_SUCCESS;
    *inOutObject = AllocateZeroedBuffer(size);
    return *inOutObject ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

UINT32 GetPendingActionCode(const UI_ACTION_SOURCE* source) {
    if (source->Kind == kUiActionKindKey)
        return RunKeyToActionHook(&source->Data.Key);
    if (source->Kind == kUiActionKindClick) {
        // The click hook reads the mouse event kind as the record's first word.
        UINT32 event = source->Data.Click.EventType;
        // Click data starts with Row, so passing the record itself would hand the hook a row
        // number as the event kind.
        return RunClickToActionHook(&event);
    }
    return UiActionNone;
}

EFI_HII_HANDLE UiHiiHandle(UINT64 hiiHandle) {
    return hiiHandle == UINT64(-1) ? gHiiHandle : reinterpret_cast<EFI_HII_HANDLE>(hiiHandle);
}

PoolPtr<CHAR16> GetUiString(UINT64 hiiHandle, UINT16 id) {
    if (id == 0 || id == 0xFFFF)
        return PoolPtr<CHAR16>();
    return GetHiiString(UiHiiHandle(hiiHandle), id);
}

// The default applies both when no screen is bound and when the bound value is still 0, so callers
// never get a zero width.
UINTN TextUiColumns() {
    return UINTN(gTextUiScreen.Columns && *gTextUiScreen.Columns ? *gTextUiScreen.Columns : kDefaultColumns);
}
UINTN TextUiRows() { return UINTN(gTextUiScreen.Rows && *gTextUiScreen.Rows ? *gTextUiScreen.Rows : kDefaultRows); }

VOID UiDrawTextAt(UINTN column, UINTN row, const CHAR16* text, UINT8 attribute) {
    if (gTextUiScreen.DrawTextAt)
        gTextUiScreen.DrawTextAt(column, row, text, attribute);
}
VOID UiDrawTextJustified(UINTN startColumn, UINTN endColumn, UINTN row, UINTN alignment, const CHAR16* text,
                         UINT8 attribute) {
    if (gTextUiScreen.DrawTextJustified && text)
        gTextUiScreen.DrawTextJustified(startColumn, endColumn, row, alignment, text, attribute);
}
VOID UiFillTextRect(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute) {
    if (gTextUiScreen.FillTextRect)
        gTextUiScreen.FillTextRect(column, row, width, height, attribute);
}
VOID UiMarkRowsDirty(UINT64 first, UINT64 last) {
    // `last` is inclusive: with 31 rows, 40 becomes 30. TextUiRows is never 0, so the subtraction
    // cannot wrap.
    if (gTextUiScreen.MarkTextRowsDirty)
        gTextUiScreen.MarkTextRowsDirty(first, last < TextUiRows() ? last : TextUiRows() - 1);
}
VOID UiFlushTextScreen() {
    if (gTextUiScreen.FlushTextScreen)
        gTextUiScreen.FlushTextScreen();
}
UINTN UiTextWidth(const CHAR16* text) {
    return text && gTextUiScreen.GetTextCellWidth ? gTextUiScreen.GetTextCellWidth(text) : 0;
}
UINT16 UiCharsFitting(const CHAR16* text, UINTN columns) {
    return text && gTextUiScreen.GetCharsFittingWidth ? gTextUiScreen.GetCharsFittingWidth(text, columns) : 0;
}
CHAR16* UiWrapText(const CHAR16* text, UINTN width, UINTN* outLineCount) {
    *outLineCount = 0;
    return text && gTextUiScreen.WrapTextToWidth ? gTextUiScreen.WrapTextToWidth(text, width, outLineCount) : nullptr;
}
