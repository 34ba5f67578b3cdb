// The extended key input driver image's entry.
#include "platform/board/extended_key_input/extended_key_input.h"
#include "platform/lib/globals.h"

extern "C" EFI_STATUS EFIAPI BoardExtendedKeyInputEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    return InstallBoardExtendedKeyInput();
}
