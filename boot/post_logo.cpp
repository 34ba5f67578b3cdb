#include "boot/post_logo.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

EFI_STATUS DrawPostLogoHook() { return EFI_UNSUPPORTED; }

EFI_STATUS HideSetupPromptHook() { return EFI_UNSUPPORTED; }

EFI_STATUS Draw4kSetupPromptHook() { return EFI_UNSUPPORTED; }

EFI_STATUS Hide4kSetupPromptHook() { return EFI_UNSUPPORTED; }
