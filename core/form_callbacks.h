// Form-driver callbacks: a question whose IFR flags ask for a callback belongs to a form
// driver that wants to see changes. Its EFI_HII_CONFIG_ACCESS_PROTOCOL.Callback is called
// with the browser action, the question id and the typed value: for one question after the
// user changed it (CHANGING, then CHANGED), for all callback questions when forms open or
// close or values are retrieved, and for ACTION and REF questions.
#pragma once

#include "core/setup_tables.h"
#include "uefi/hii.h"
#include "uefi/protocol/hii_config_access.h"

// Request kinds of InvokeQuestionCallback.
enum : UINTN {
    kCallbackChange = 1,  // CHANGING, then CHANGED
    kCallbackRetrieve = 2,
    kCallbackFormOpen = 3,
    kCallbackFormClose = 4,
    kCallbackDefaultStandard = 0x1000,
    kCallbackDefaultManufacturing = 0x1001,
};

// Set while a broadcast or a single callback runs; BrowserCallback reads it.
extern UINT8 gCallbackBroadcast;
extern EFI_BROWSER_ACTION gCallbackAction;
// The entry count the text-mode ordered-list control sets when it opens its list; 0
// otherwise.
extern UINT16 gOrderedListEntryCount;

EFI_STATUS InvokeConfigAccessCallback(EFI_HII_HANDLE handle, EFI_QUESTION_ID questionId, UINT8 type,
                                      EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION action);
EFI_STATUS InvokeQuestionCallback(const SETUP_CONTROL* control, EFI_QUESTION_ID questionId, UINTN reserved,
                                  UINTN request);
// An ACTION or REF question: type 8 with its prompt string id as the value.
EFI_STATUS InvokeActionCallback(const SETUP_CONTROL* control, EFI_BROWSER_ACTION action);
// Keeps the question's current cached value for the next InvokeQuestionCallback; with a
// null control it only frees a kept value.
VOID SaveQuestionValueForCallback(const SETUP_CONTROL* control);
// Keeps the question's old text (at most the question's storage width, never past the
// text's terminator).
VOID SaveQuestionStringForCallback(const SETUP_CONTROL* control, const CHAR16* text);
// A password question's driver told a typed text: CHANGING with the text as a string that
// lives only for the call (an empty text as string 0), then, when `notifyChanged` is set and
// the driver took it, CHANGED. Nothing is stored anywhere: the driver keeps its password
// itself. The status is the driver's answer to CHANGING.
EFI_STATUS InvokePasswordCallback(const SETUP_CONTROL* control, const CHAR16* text, BOOLEAN notifyChanged);
// InvokeQuestionCallback with the request for every callback question of every page.
EFI_STATUS BroadcastQuestionCallback(UINTN request);

// The form the user is shown. Opening a page's form tells each of its callback questions'
// drivers FORM_OPEN before the form is drawn, after FORM_CLOSE for the form it replaces;
// opening the form already open tells nothing (a page rebuilt over an updated form stays
// open). A page without a driver's form (none, or the placeholder of a form set being
// replaced) only closes the open one.
VOID OpenSetupForm(UINTN pageIndex);
// The user left the open form (the setup ends): its callback questions hear FORM_CLOSE. The
// form is found again by its package list and form id, so a page table rebuilt while it was
// open still reaches it; a form set removed meanwhile has no driver left to tell.
VOID CloseSetupForm();
// The open form's package list and form id; FALSE when none is open.
BOOLEAN GetOpenSetupForm(UINT64* outHiiHandle, UINT16* outFormId);


// The notify function of refresh events: reloads the control's value and, for a callback
// question, tells the form driver of the change.
VOID EFIAPI RefreshEventHandler(EFI_EVENT event, VOID* context);

// Back to the start state (host tests).
VOID ResetFormCallbacks();

// Takes the stored value into the cache when NVRAM changed and the user has not edited it
// since the cache was built (an unsaved edit is kept); an unchanged value of a callback
// question is offered to its driver with RETRIEVE.
EFI_STATUS ReloadControlValue(const SETUP_CONTROL* control);
// CHANGED for one question, straight to the driver of the package list, with the value as a
// 64-bit number; the pages the driver changed meanwhile are taken in afterwards.
EFI_STATUS SendQuestionChangedCallback(UINT64 hiiHandle, UINT16 questionId, UINT64 value);
