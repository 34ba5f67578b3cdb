// The save road's entry point that the form-driver callbacks call.
//
// STUB: a stand-in until the save of changed variables and the browser action requests
// land: a request only marks a discard (FORM_DISCARD_EXIT, FORM_DISCARD) for the callback
// that asked for it, and empties the visited-page list.
#pragma once

#include "uefi/base.h"

// Carries out the EFI_BROWSER_ACTION_REQUEST a form driver returned; EFI_SUCCESS.
EFI_STATUS HandleActionRequest(UINTN request);
