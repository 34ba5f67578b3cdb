// What the system-information providers share among their files.
#pragma once

#include "uefi/base.h"

// The GUID of the board's live setup stores ("Setup", "Aerix") found through the setup service.
#define BOARD_SETUP_STORE_GUID \
    { 0xec87d643, 0xeba4, 0x4bb5, { 0xa1, 0xe5, 0x3f, 0x3e, 0x36, 0xb2, 0x0d, 0xa9 } }
extern const EFI_GUID kSetupStoreGuid;

// Frees the storage port lines.
VOID FreeStoragePortLines();

// Forgets the memory channels' presence.
VOID ResetLiveValues();
