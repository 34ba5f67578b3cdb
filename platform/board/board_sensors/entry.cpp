// The board sensor driver image's entry.
#include "platform/board/board_sensors/board_sensors.h"
#include "platform/lib/globals.h"

extern "C" EFI_STATUS EFIAPI BoardSensorsEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    return InstallBoardSensors();
}
