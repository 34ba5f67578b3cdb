#include "boot/boot_manager_hooks.h"

// Not built yet: each member does the least; the header says what it will do.

EFI_STATUS LabelBootOptionDrives() { return EFI_UNSUPPORTED; }

EFI_STATUS LoadDefaultsHook(UINTN defaultsCache, UINTN question) {
    (void)defaultsCache;
    (void)question;
    return EFI_UNSUPPORTED;
}

EFI_STATUS DisableSspOnSecuredDrives() { return EFI_UNSUPPORTED; }

EFI_STATUS FilterPagesByBootFlowHook() { return EFI_UNSUPPORTED; }
