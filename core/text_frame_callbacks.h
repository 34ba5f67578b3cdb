// What a text control tells its frame when the user changed something: the record each kind
// fills, and the frame callbacks that store a value or a password, go to a page or select
// a tab. A callback's context is the frame, its object the control, its data the record.
#pragma once

#include "core/text_ui_object.h"

enum CONTROL_CALLBACK_KIND : UINT32 {
    kCallbackGoToPage = 1,
    kCallbackStoreValue = 2,
    kCallbackStorePassword = 7,
    kCallbackSelectTab = 8,
};

struct CONTROL_CALLBACK_RECORD {
    UINT32 Kind;
    UINT32 Size;
    UINT32 Index;   // the variable index (store kinds) or the page index (page and tab kinds)
    UINT32 Offset;  // into the variable; the REF's target question for the page kind
    UINT32 Width;   // bytes
    UINT32 Reserved20;
    VOID* Value;  // the new bytes, or the password text
    EFI_STATUS Result;  // what the callback did with it
};
static_assert(offsetof(CONTROL_CALLBACK_RECORD, Value) == 24 && sizeof(CONTROL_CALLBACK_RECORD) == 40);

// The shared records, one per kind, that a control fills just before calling its callback.
extern CONTROL_CALLBACK_RECORD gGoToPageRecord;
extern CONTROL_CALLBACK_RECORD gSelectTabRecord;
extern CONTROL_CALLBACK_RECORD gStoreValueRecord;
extern CONTROL_CALLBACK_RECORD gStorePasswordRecord;

// Kind 2: writes Width bytes at Offset of a setup variable's cache.
VOID StoreValueCallback(VOID* frame, UI_OBJECT* control, VOID* record);
// Kind 7: the text of a password question. The system's own passwords never reach a
// variable as text: the password record's slots take the one-way form, and the disk
// passwords belong to the disk-security routines. Another driver's question goes to its
// question callback when it has one (the control calls it), else to its own store.
VOID StorePasswordCallback(VOID* frame, UI_OBJECT* control, VOID* record);
// Kind 1: makes the record's page current and focuses the REF's target question there.
VOID GoToPageCallback(VOID* frame, UI_OBJECT* control, VOID* record);
// Kind 8: makes the record's page (a tab) current.
VOID SelectTabCallback(VOID* frame, UI_OBJECT* control, VOID* record);
// Focuses the control of the frame that asks `questionId`; the others lose the focus.
struct UI_FRAME;
VOID FocusQuestion(UI_FRAME* frame, UINT16 questionId);
