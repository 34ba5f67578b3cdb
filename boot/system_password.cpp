#include "boot/system_password.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

UINT64 PromptBootPassword() { return 0; }

UINT64 CheckBootPasswordHook() { return 0; }

EFI_STATUS PromptSetupPasswordHook() { return EFI_UNSUPPORTED; }
