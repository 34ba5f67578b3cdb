// The display EDID driver image's entry.
#include "platform/board/display_edid/display_edid.h"
#include "platform/lib/globals.h"

extern "C" EFI_STATUS EFIAPI BoardDisplayEdidEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    return InstallBoardDisplayEdid();
}
