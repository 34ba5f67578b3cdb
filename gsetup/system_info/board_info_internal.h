// What the system-information providers share among their files.
#pragma once

#include "system/setup_guids.h"
#include "uefi/base.h"


// Frees the storage port lines.
VOID FreeStoragePortLines();

// Forgets the memory channels' presence.
VOID ResetLiveValues();
