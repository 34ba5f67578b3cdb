#include "boot/setup_service.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

EFI_STATUS InstallSetupServiceHook() { return EFI_UNSUPPORTED; }
