// The console-control driver image's entry.
#include "platform/board/console_control/console_control.h"
#include "platform/lib/globals.h"

extern "C" EFI_STATUS EFIAPI BoardConsoleControlEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    return InstallBoardConsoleControl(nullptr);
}
