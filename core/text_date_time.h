// Date, time and numeric overrides of the text-mode controls.
#pragma once

#include "uefi/base.h"

// Patches the date, time and numeric method-table slots.
EFI_STATUS PatchTextDateTimeMethodsHook();
