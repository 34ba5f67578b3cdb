// Boot manager members of the core's hooks.
#pragma once

#include "uefi/base.h"

// Labels the boot options with their drives' names.
EFI_STATUS LabelBootOptionDrives();
// Loads the given defaults into the variable cache.
EFI_STATUS LoadDefaultsHook(UINTN defaultsCache, UINTN question);
// Turns off staggered spin-up on drives with security enabled.
EFI_STATUS DisableSspOnSecuredDrives();
// Hides the setup pages the current boot flow does not show.
EFI_STATUS FilterPagesByBootFlowHook();
