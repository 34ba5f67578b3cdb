// The POST-manager protocol's functions that the core reaches through its upcalls.
//
// STUB: a stand-in until the POST-manager protocol lands: the text box reports
// EFI_UNSUPPORTED, so callers take their console fallback.
#pragma once

#include "system/post_status.h"
#include "uefi/base.h"

// Shows a box with the title and text; for a non-zero time-out (seconds) `outEvent` gets a
// timer event that closes it.
EFI_STATUS EFIAPI PostManagerTextBox(CHAR16* title, CHAR16* text, UINTN timeoutSeconds, EFI_EVENT* outEvent);
