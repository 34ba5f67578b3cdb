// The text implementations behind the POST manager's popup slots: message boxes (slots 4
// and 14), the progress box (15), the info box that closes itself (11), the menu (13) and
// the text-entry box (17). They draw with the core's popup classes into the text screen and
// read keys through ReadKeyWithTimeout.
//
// The records come from other drivers: counts, lengths and string ids are checked before
// use, and a bad record gets EFI_INVALID_PARAMETER.
#pragma once

#include "core/text_popups.h"
#include "system/post_popup_records.h"
#include "system/post_screen_override.h"
#include "uefi/base.h"

constexpr UINT32 kMessageTypeClearScreen = 0x1000;
constexpr UINT16 kMaxCustomButtons = 4;
constexpr UINT16 kProgressTitleId = 118;
constexpr UINT16 kProgressTextId = 119;

enum PROGRESS_BOX_REQUEST : UINT8 {
    kProgressCreate = 1,
    kProgressUpdate = 2,
    kProgressClose = 3,
};

// The message box shown by the info box until its timer removes it.
extern UI_MESSAGE_BOX* gInfoBox;

// Waits at most 50 ms for one key (the time-out argument is not used); discards the keys
// queued behind it. EFI_NOT_READY when none came; polls, so any TPL up to TPL_CALLBACK works.
EFI_STATUS ReadKeyWithTimeout(GUI_KEY_DATA* key, UINTN unusedTimeout);

// Shows the text boot menu of the boot-now entries (a member of HOOK_BOOT_POPUP, which no
// code runs).
EFI_STATUS ShowTextBootMenu();

EFI_STATUS ShowSimpleMessageBox(CHAR16* title, CHAR16* message, UINT8 buttonSet, UINT8* outButton);
EFI_STATUS ShowPostInfoBox(CHAR16* title, CHAR16* text, UINTN timeoutSeconds, EFI_EVENT* outEvent);
VOID EFIAPI CloseInfoBoxTimer(EFI_EVENT event, VOID* context);
EFI_STATUS ShowPostMenu(EFI_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, POST_MENU_ITEM* items, UINT16 count,
                        UINT16* selection);
EFI_STATUS ShowPostMessageBox(CHAR16* title, CHAR16* message, CHAR16* footer, UINT32 messageType, UINT8 buttonSet,
                              UINT16* customButtonIds, UINT16 customButtonCount, POST_MSGBOX_KEY* hotKeys,
                              UINT16 hotKeyCount, UINT8* outButton, POST_MSGBOX_KEY* outKey);
// Request 1 creates (*boxHandle gets the box), 2 updates, 3 closes and clears *boxHandle.
// Only boxes this function made are accepted. An open box claims the console's keys.
EFI_STATUS ShowPostProgressBox(UINT8 request, CHAR16* title, CHAR16* message, CHAR16* footer, UINTN percent,
                               VOID** boxHandle, POST_MSGBOX_KEY* outKey);
EFI_STATUS ShowPostTextEntryBox(EFI_HANDLE hiiHandle, UINT16 titleId, POST_TEXT_ENTRY_ITEM* items, UINT16 itemCount,
                                POST_TEXT_ENTRY_FILTER filter);

// Back to the start state (host tests): closes the info box and every progress box.
VOID ResetTextPostPopups();
