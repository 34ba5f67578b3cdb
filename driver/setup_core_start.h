// The driver's start-up at load and the undo of what a setup session builds: the composition
// that brings up the core and hands it the higher subsystems' services (core/upcalls.h).
#pragma once

#include "core/setup_resources.h"  // ReleaseSetupResources, for the callers of start-up
#include "uefi/system_table.h"

// Brings the core up in its fixed order: the upcalls, the system's own strings, the HII protocols, the
// text screens, the setup-data image and its tables, the variable cache, the driver-entry
// hook. Everything it allocates stays for the driver's lifetime.
EFI_STATUS InitializeSetupCore(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
