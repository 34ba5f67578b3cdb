// The weekday of a date, for the clocks and date fields that show one.
#pragma once

#include "uefi/base.h"

// The weekday of the date in the first four bytes of an EFI_TIME (UINT16 year, month,
// day): 0 Sunday to 6 Saturday. Any field values give a result in that range.
UINT8 GetDayOfWeek(const VOID* date);
