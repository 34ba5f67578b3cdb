// What the callers of the form browser on OVMF share: finding the firmware's one form browser
// (ours, on the POST manager's handle), the task priority level, and a nested SendForm whose
// message box is logged instead of shown.
#pragma once

#include "system/post_manager_protocol.h"
#include "uefi/hii.h"
#include "uefi/protocol/form_browser2.h"

extern EFI_FORM_BROWSER2_PROTOCOL* gBrowser;
extern POST_MANAGER_PROTOCOL* gPostManager;

// Checks that exactly one form browser is installed and that it shares its handle with the
// POST manager, and sets gBrowser and gPostManager. `app` names the log lines.
bool FindOurFormBrowser(const char* app);

EFI_TPL CurrentTpl();

// SendForm on `handle` from inside a session. The message box it shows is taken through
// slot 4 of the POST manager (the slot a graphical session also takes over) and logged:
//     APP <app>: message box "<title>" "<text>" buttons <set>
EFI_STATUS NestedSendForm(const char* app, EFI_HII_HANDLE handle);
