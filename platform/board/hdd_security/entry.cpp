// The board's ATA security service as a driver image: dispatched before the setup driver,
// once the firmware has connected its disks, so the unlock pass at POST finds the drives.
#include "platform/board/hdd_security/ata_security_service.h"
#include "platform/lib/globals.h"

extern "C" EFI_STATUS EFIAPI BoardAtaSecurityEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    // A board without disks loads the driver for nothing; it stays, harmless, to keep the
    // firmware volume the same for every board.
    const EFI_STATUS status = StartAtaSecurityService();
    return status == EFI_NOT_FOUND ? EFI_SUCCESS : status;
}
