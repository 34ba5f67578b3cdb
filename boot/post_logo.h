// Logo members of the POST screen's draw hook.
#pragma once

#include "uefi/base.h"

// Draws the board logo centred on the POST screen.
EFI_STATUS DrawPostLogoHook();
// Removes the enter-setup prompt from the logo screen.
EFI_STATUS HideSetupPromptHook();
// Draws the enter-setup prompt scaled for 4K screens.
EFI_STATUS Draw4kSetupPromptHook();
// Removes the 4K enter-setup prompt.
EFI_STATUS Hide4kSetupPromptHook();
