// A driver entry that fails, so the DXE core unloads the image again.
#include "uefi/system_table.h"

extern "C" EFI_STATUS EFIAPI FailingDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_UNSUPPORTED; }
