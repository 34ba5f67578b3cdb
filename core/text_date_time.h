// Date, time and numeric overrides of the text-mode controls.
#pragma once

#include "uefi/base.h"

// Patches the date, time and numeric method-table slots.
EFI_STATUS PatchTextDateTimeMethodsHook();

// The weekday of the date in the first four bytes of an EFI_TIME (UINT16 year, month,
// day): 0 Sunday to 6 Saturday. Any field values give a result in that range.
UINT8 GetDayOfWeek(const VOID* date);
