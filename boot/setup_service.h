// The setup service protocol.
#pragma once

#include "uefi/base.h"

// Installs the setup service protocol on the driver's image handle.
EFI_STATUS InstallSetupServiceHook();
