// The save's writers of the load-option orders: the cached "BootOrder" or "DriverOrder",
// whose disabled places hold the list's spare number, goes back to NVRAM with each option's
// ACTIVE bit rewritten to match it.
#pragma once

#include "uefi/base.h"

// For variable index 7 ("BootOrder", the boot options) or 23 ("DriverOrder", the driver
// options):
// - every option that is not HIDDEN is ACTIVE exactly when the cached order names it;
// - each option's Boot####/Driver#### gets that attribute word (an option variable that
//   cannot be read, or shorter than its attribute word, is left alone);
// - each spare place of the order takes the next option that is neither ACTIVE nor HIDDEN,
//   in the order the stored variable listed them (options it did not list follow in list
//   order), so disabled options keep their relative order; with none left the place keeps
//   the spare number;
// - the order is written at the cached entry's own length (an odd last byte dropped).
// A "BootOrder" that differs from the stored one is announced (kBootOrderChangedGuid).
// Every write is tried; the first failure is returned. EFI_INVALID_PARAMETER for another
// index, EFI_NOT_READY without a variable cache.
EFI_STATUS SaveLoadOptionOrder(UINTN variableIndex);
