// Text-mode POST popups: the text implementations behind the popup slots of the POST
// manager (message boxes, progress box, info box, menu, text entry).
//
// STUB: not built yet; each answers EFI_UNSUPPORTED, so a popup slot without an override
// reports that it was not shown.
#pragma once

#include "system/post_screen_override.h"
#include "uefi/base.h"

// Shows the text boot menu of the boot-now entries (no caller runs it).
EFI_STATUS ShowTextBootMenu();

EFI_STATUS ShowSimpleMessageBox(CHAR16* title, CHAR16* message, UINT8 buttonSet, UINT8* outButton);
EFI_STATUS ShowPostInfoBox(CHAR16* title, CHAR16* text, UINTN timeoutSeconds, EFI_EVENT* outEvent);
EFI_STATUS ShowPostMenu(EFI_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, POST_MENU_ITEM* items, UINT16 count,
                        UINT16* selection);
EFI_STATUS ShowPostMessageBox(CHAR16* title, CHAR16* message, CHAR16* footer, UINT32 messageType, UINT8 buttonSet,
                              UINT16* customButtonIds, UINT16 customButtonCount, POST_MSGBOX_KEY* hotKeys,
                              UINT16 hotKeyCount, UINT8* outButton, POST_MSGBOX_KEY* outKey);
EFI_STATUS ShowPostProgressBox(UINT8 request, CHAR16* title, CHAR16* message, CHAR16* footer, UINTN percent,
                               VOID** boxHandle, POST_MSGBOX_KEY* outKey);
EFI_STATUS ShowPostTextEntryBox(EFI_HANDLE hiiHandle, UINT16 titleId, POST_TEXT_ENTRY_ITEM* items, UINT16 itemCount,
                                POST_TEXT_ENTRY_FILTER filter);
