// What the callers of the form browser on OVMF share: finding the firmware's one form browser
// (ours, on the POST manager's handle), the task priority level, a nested SendForm whose
// message box is logged instead of shown, and a small form set of the caller's own whose
// checkbox asks for callbacks.
#pragma once

#include "system/post_manager_protocol.h"
#include "uefi/hii.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/hii_config_access.h"
#include "uefi/protocol/hii_database.h"

extern EFI_FORM_BROWSER2_PROTOCOL* gBrowser;
extern POST_MANAGER_PROTOCOL* gPostManager;
// The caller's form set and its 4-byte store "Store" (11 22 33 44 when published).
extern const EFI_GUID kCallerFormSetGuid;
extern UINT8 gCallerStore[4];

// Checks that exactly one form browser is installed and that it shares its handle with the
// POST manager, and sets gBrowser and gPostManager. `app` names the log lines.
bool FindOurFormBrowser(const char* app);

EFI_TPL CurrentTpl();

// Starts logging message boxes shown through slot 4 of the POST manager (the slot a
// graphical session also takes over) instead of showing them; Stop puts the slot back.
//     APP <app>: message box "<title>" "<text>" buttons <set>
VOID StartRecordingMessageBoxes(const char* app);
VOID StopRecordingMessageBoxes();

// SendForm on `handle` from inside a session, its message box recorded.
EFI_STATUS NestedSendForm(const char* app, EFI_HII_HANDLE handle);

// The caller's form set: FORM_SET "Browser caller" { VARSTORE "Store", FORM 1 { CHECKBOX at
// store offset 1 with the callback flag } }, published on a driver handle of its own whose
// configuration access answers from gCallerStore and calls `onAction` for each browser
// action.
using CALLER_ACTION_HANDLER = VOID (*)(EFI_BROWSER_ACTION action);
EFI_STATUS PublishCallerFormSet(EFI_HII_DATABASE_PROTOCOL* database, CALLER_ACTION_HANDLER onAction,
                                EFI_HII_HANDLE* outHandle);
VOID WithdrawCallerFormSet(EFI_HII_DATABASE_PROTOCOL* database, EFI_HII_HANDLE handle);

// During a callback: the store's results (BrowserCallback, no GUID) as ASCII text, the value's
// hex digits in lower case.
EFI_STATUS RetrieveResults(CHAR8* out, UINTN capacity);
