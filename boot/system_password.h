// The system password: the boot prompt and the setup-entry prompt.
#pragma once

#include "uefi/base.h"

// Asks for the boot password; low byte 1 when one was accepted.
UINT64 PromptBootPassword();
// Runs PromptBootPassword when a password is installed and asked for at boot.
UINT64 CheckBootPasswordHook();
// Asks for the setup password and sets the access level.
EFI_STATUS PromptSetupPasswordHook();
