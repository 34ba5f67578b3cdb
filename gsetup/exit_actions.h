// The setup's exit actions that other subsystems start: the confirmations of save and exit,
// exit without saving and reset without saving, and the exit from the current form.
//
// STUB: the graphical confirmation dialog is not built yet: until it lands the POST
// manager's message box (slot 4) asks, and Ok carries the action out as the dialog's Ok
// will; a quit ends the session's main loop.
#pragma once

#include "uefi/base.h"

// The session's quit request and what the last save reported.
extern UINT8 gSetupQuitRequested;
extern EFI_STATUS gLastSaveStatus;

VOID ConfirmSaveAndExit();
VOID ConfirmExitWithoutSaving();
VOID ConfirmResetWithoutSaving();
// Saves the cache. A save that failed is told to the user and neither quits nor resets: the
// session stays, with its edits, so nothing is lost behind a reset that looks like a save.
EFI_STATUS SaveAndExitAction();

// Ends the session without saving and without a reset.
VOID LeaveSetupWithoutSaving();

VOID ResetExitActions();
