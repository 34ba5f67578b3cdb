// Setup's management of the load options: deleting a boot or driver option from the cached
// lists, and the save of the cached legacy device order.
#pragma once

#include "core/variable_cache.h"
#include "uefi/base.h"

// Removes the option from gBootOptions and from the cached "BootOrder" (hidden options
// moved last), updates the cached option and boot-now counts and tells the user through the
// POST manager's message box. The Boot#### variable stays: the option leaves the stored
// order when the cache is saved. Nothing changes, and the status says why, for an unknown
// number (EFI_NOT_FOUND), a legacy option (EFI_UNSUPPORTED: legacy options are not deleted
// here), no loaded order (EFI_NOT_READY) or no POST manager (its locate status).
EFI_STATUS DeleteBootOption(UINT16 number);
// The same over gDriverOptions and the cached "DriverOrder".
EFI_STATUS DeleteDriverOption(UINT16 number);

// Writes the cached "LegacyDevOrder" (the `entry`, normally gVariableCache[8]) in the order
// of the stored "BootOrder": each legacy option's group once, every device of the option
// that its group no longer lists written back disabled (high byte 0xFF) in the group's
// first spare place, and the disabled devices' paths written to "DisabledDevs". The entry
// takes the reordered groups without the disabled marks; the options' group offsets follow.
// Every group is bounded by both the cached entry and the buffers it is copied into.
EFI_STATUS SaveLegacyDevOrder(VARIABLE_CACHE_ENTRY* entry);
