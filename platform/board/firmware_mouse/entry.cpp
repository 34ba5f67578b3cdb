// The board's mouse driver image: packed into the firmware volume before the setup driver,
// so the mouse service is there when the setup looks for it. The driver has no globals
// that need constructors.
#include "platform/board/firmware_mouse/firmware_mouse.h"
#include "platform/lib/globals.h"

extern "C" EFI_STATUS EFIAPI FirmwareMouseEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    return InitializeFirmwareMouse(imageHandle);
}
