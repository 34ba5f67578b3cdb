// The five POST-manager slots a setup session lends to the GUI, so that other code's
// message boxes, progress bars, menus and progress boxes appear inside the session.
#pragma once

#include "gsetup/dialogs.h"
#include "system/post_manager_protocol.h"

// What the slots held before the session: put back by RestorePostManagerSlots.
struct LENT_POST_MANAGER_SLOTS {
    POST_MANAGER_PROTOCOL* Protocol;  // null while nothing is lent
    decltype(POST_MANAGER_PROTOCOL::MessageBox) MessageBox;
    decltype(POST_MANAGER_PROTOCOL::InitProgressBar) InitProgressBar;
    decltype(POST_MANAGER_PROTOCOL::AdvanceProgressBar) AdvanceProgressBar;
    decltype(POST_MANAGER_PROTOCOL::DisplayMenu) DisplayMenu;
    decltype(POST_MANAGER_PROTOCOL::ProgressBox) ProgressBox;
};
extern LENT_POST_MANAGER_SLOTS gLentPostManagerSlots;

// Slots 4 (message box), 8 and 9 (the progress bar, which does nothing inside the GUI), 13
// (menu) and 15 (progress box) of the located POST_MANAGER_PROTOCOL take the GUI's dialogs.
// EFI_NOT_FOUND without the protocol (nothing is lent); EFI_ALREADY_STARTED when lent.
EFI_STATUS LendPostManagerSlots();
// Puts back what the slots held before; nothing when nothing is lent.
VOID RestorePostManagerSlots();

// The replacements of slots 8 and 9; the other three are the dialogs (gsetup/dialogs.h).
EFI_STATUS EFIAPI ReturnSuccessInitProgressBar(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps);
EFI_STATUS EFIAPI ReturnSuccessAdvanceProgressBar();
