// The setup variables' preparation at start-up, above the cache it fills: the form sets are
// taken in, their drivers see the forms open, the default arrays and the cache are built,
// the drivers are asked for their values, and a first boot's password record is written.
#pragma once

#include "uefi/base.h"

// The first failure is returned; the NVRAM copy the build made is freed either way.
EFI_STATUS PrepareFirstBootVariables();
