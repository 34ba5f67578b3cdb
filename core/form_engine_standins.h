// The form engine's entry points that the variable cache's first-boot preparation calls.
//
// STUB: stand-ins until the form-set intake and the form-driver callbacks land: the intake
// takes in nothing and no form driver is called.
#pragma once

#include "uefi/base.h"

EFI_STATUS LoadFormSets();
// Tells every form driver with callback questions about `action` (FORM_OPEN, RETRIEVE ...).
EFI_STATUS BroadcastQuestionCallback(UINTN action);
