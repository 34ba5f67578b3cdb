#include "boot/boot_manager_hooks.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

EFI_STATUS LabelBootOptionDrives() { return EFI_UNSUPPORTED; }

EFI_STATUS LoadDefaultsHook(UINTN defaultsCache, UINTN question) {
    (void)defaultsCache;
    (void)question;
    return EFI_UNSUPPORTED;
}

EFI_STATUS DisableSspOnSecuredDrives() { return EFI_UNSUPPORTED; }

EFI_STATUS FilterPagesByBootFlowHook() { return EFI_UNSUPPORTED; }
