#include "boot/setup_service.h"

// Not built yet: each member does the least; the header says what it will do.

EFI_STATUS InstallSetupServiceHook() { return EFI_UNSUPPORTED; }
