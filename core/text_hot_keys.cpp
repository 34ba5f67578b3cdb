/*
 * Turns key presses and mouse clicks into callback calls, through one method table for each of the
 * two object kinds. Create allocates the object and installs its table, Initialize copies a row
 * into it, and HandleAction tests the pending action against that copy. A mismatch returns
 * EFI_UNSUPPORTED and leaves the source as it was; a match runs the callback and then clears the
 * action. The table lookup at the end shares the key comparison, so both agree on what counts as a
 * match.
 */
#include "core/text_hot_keys.h"

#include "core/setup_data.h"
#include "core/text_page_history.h"
#include "platform/lib/memory.h"

namespace {

bool ShiftMatches(UINT32 state, UINT32 pattern) {
    if (gTextUiScreen.MatchKeyShiftState)
        return gTextUiScreen.MatchKeyShiftState(state, pattern);
    // Without a matcher the whole state must be equal: state 3 does not match pattern 1.
    return state == pattern;
}

bool KeyMatches(UINT16 scanCode, UINT16 character, UINT32 pattern, const GUI_KEY_DATA& key) {
    return key.ScanCode == scanCode && key.UnicodeChar == character && ShiftMatches(key.KeyShiftState, pattern);
}

EFI_STATUS Fire(UI_OBJECT* object, UI_ACTION_SOURCE* source, UINT64 data) {
    // The number itself travels in the pointer argument, so a handler converts it back and must
    // not dereference it. Without a callback the action is still consumed.
    if (object->Callback)
        object->Callback(object->CallbackContext, object, reinterpret_cast<VOID*>(UINTN(data)));
    return source->Methods->ClearAction(source);
}

EFI_STATUS HotKeyCreate(VOID** inOutObject) {
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_HOTKEY));
    if (IsError(status))
        return status;
    status = gUiObjectMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    // Set after the base Create, so this table is the one that stays.
    static_cast<UI_OBJECT*>(*inOutObject)->Methods = &gUiHotKeyMethods;
    return EFI_SUCCESS;
}

EFI_STATUS HotClickCreate(VOID** inOutObject) {
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_HOTCLICK));
    if (IsError(status))
        return status;
    status = gUiObjectMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    static_cast<UI_OBJECT*>(*inOutObject)->Methods = &gUiHotClickMethods;
    return EFI_SUCCESS;
}

// Hot keys and hot clicks own nothing beyond themselves.
EFI_STATUS HotDestroy(UI_OBJECT* object, BOOLEAN free) { return gUiObjectMethods.Destroy(object, free); }

EFI_STATUS HotKeyInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    const auto* entry = reinterpret_cast<const SETUP_HOT_KEY_ENTRY*>(record);
    if (!entry)
        return EFI_INVALID_PARAMETER;
    auto* key = reinterpret_cast<UI_HOTKEY*>(object);
    // The row's Handler is not copied, so a match calls nothing until SetCallback has run.
    key->ScanCode = entry->ScanCode;
    key->UnicodeChar = entry->UnicodeChar;
    key->ShiftPattern = entry->ShiftPattern;
    key->Data = entry->Flags;
    return EFI_SUCCESS;
}

EFI_STATUS HotClickInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    const auto* row = reinterpret_cast<const HOT_CLICK_ROW*>(record);
    if (!row)
        return EFI_INVALID_PARAMETER;
    auto* click = reinterpret_cast<UI_HOTCLICK*>(object);
    click->Left = row->Left;
    click->Top = row->Top;
    click->Right = row->Right;
    click->Bottom = row->Bottom;
    click->Data = row->Data;
    return EFI_SUCCESS;
}

EFI_STATUS HotKeyHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    const auto* key = reinterpret_cast<UI_HOTKEY*>(object);
    if (!source || source->Kind != kUiActionKindKey ||
        !KeyMatches(key->ScanCode, key->UnicodeChar, key->ShiftPattern, source->Data.Key))
        return EFI_UNSUPPORTED;
    return Fire(object, source, key->Data);
}

EFI_STATUS HotClickHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    const auto* click = reinterpret_cast<UI_HOTCLICK*>(object);
    // Unlike hot keys, clicks are declined while the current page is modal or has no page object.
    if (!source || source->Kind != kUiActionKindClick || !gTextApplication ||
        !GetTextPage(gTextApplication->CurrentPage) || IsModalPage(gTextApplication->CurrentPage))
        return EFI_UNSUPPORTED;
    const INT64 row = source->Data.Click.Row, column = source->Data.Click.Column;
    // All four edges are inclusive: Left 10 and Right 12 accept columns 10, 11 and 12.
    if (row < click->Top || row > click->Bottom || column < click->Left || column > click->Right)
        return EFI_UNSUPPORTED;
    return Fire(object, source, click->Data);
}

}  // namespace

// The focus, position, size, attribute and height slots are null, so callers that use them
// unchecked, as FocusQuestion does with SetFocus, must not be handed these objects.
CONTROL_METHODS gUiHotKeyMethods = {
    HotKeyCreate, HotDestroy, HotKeyInitialize, MethodReturnSuccess<>, HotKeyHandleAction,
    ParentSlots<&gUiObjectMethods>::SetCallback, nullptr, nullptr, nullptr, nullptr, nullptr,
};
CONTROL_METHODS gUiHotClickMethods = {
    HotClickCreate, HotDestroy, HotClickInitialize, MethodReturnSuccess<>, HotClickHandleAction,
    ParentSlots<&gUiObjectMethods>::SetCallback, nullptr, nullptr, nullptr, nullptr, nullptr,
};

BOOLEAN IsHotKeyOf(const SETUP_HOT_KEY_ENTRY* table, UINTN count, const GUI_KEY_DATA* key) {
    for (UINTN i = 0; table && key && i < count; i++) {
        if (KeyMatches(table[i].ScanCode, table[i].UnicodeChar, table[i].ShiftPattern, *key))
            return TRUE;
    }
    return FALSE;
}
