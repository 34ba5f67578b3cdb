// The POST-manager protocol's functions that the core calls directly.
//
// FIXME: a stand-in until the POST-manager protocol lands: the text box reports
// EFI_UNSUPPORTED, so callers take their console fallback.
#pragma once

#include "uefi/base.h"

// Shows a box with the title and text; for a non-zero time-out (seconds) `outEvent` gets a
// timer event that closes it.
EFI_STATUS EFIAPI PostManagerTextBox(CHAR16* title, CHAR16* text, UINTN timeoutSeconds, EFI_EVENT* outEvent);

// The POST phase: 0 driver started, 1 POST text screen up, 2 POST logo screen up, 3 options
// enumerated and key wait, 4 entering setup, 5 in setup, 6 boot menu requested, 7 booting.
extern UINT8 gPostStatus;

// The access level of the setup login: 1 for a user login (controls of access level 2 are
// then greyed and of level 3 hidden).
extern UINT8 gAccessLevel;
