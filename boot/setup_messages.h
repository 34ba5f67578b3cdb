// The message boxes of setup's actions (confirmations, results): a message named by its
// HII strings, shown through slot 4 of the POST manager, so that a graphical session's
// message box (which replaces that slot) shows it when one runs.
#pragma once

#include "uefi/base.h"
#include "uefi/hii.h"

// Button sets of slot 4.
constexpr UINT8 kMessageButtonsOk = 1;
constexpr UINT8 kMessageButtonsOkCancel = 2;
constexpr UINT8 kMessageButtonsYesNo = 3;
// The first button (Ok, Yes) is 0; cancel gives 1.
constexpr UINT8 kMessageFirstButton = 0;

// The title and text strings of `handle` (HII_HANDLE_SYSTEM for the system's own; an id of
// 0 or a missing string shows empty) through slot 4; the button in *outButton.
EFI_STATUS ShowSetupMessage(EFI_HII_HANDLE handle, UINT16 titleId, UINT16 textId, UINT8 buttonSet, UINT8* outButton);
// A message record in the layout of the text popups' MESSAGE_BOX_TEXT (24 bytes: title id
// at 2, HII handle at 8, all ones for the system's own, text id at 16), borrowed.
EFI_STATUS ShowSetupMessageRecord(const VOID* record, UINT8 buttonSet, UINT8* outButton);
// EFI_SUCCESS when the user chose the first button of a Yes/No box; EFI_ABORTED for any
// other answer; a box that could not be shown gives its status (nothing is confirmed).
EFI_STATUS ConfirmSetupMessageRecord(const VOID* record);
