// The firmware tables every module reaches through, set once at entry.
#pragma once

#include "uefi/system_table.h"

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE* gST;
extern EFI_BOOT_SERVICES* gBS;
extern EFI_RUNTIME_SERVICES* gRT;

// Keeps the tables in the globals above. Called by the driver entry before any other
// code, and by the host firmware when a test builds one.
void InitializePlatformLib(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
