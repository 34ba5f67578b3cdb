// The stand-in legacy BIOS as a driver image of the board: loaded before the boot manager
// enumerates, it installs the interface and, on a first boot, the legacy boot options the
// board's boot-device selection would make.
#include "platform/board/legacy_bios/legacy_bios_stand_in.h"
#include "platform/lib/globals.h"

extern "C" EFI_STATUS EFIAPI LegacyBiosStandInEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    RETURN_IF_ERROR(InstallLegacyBiosStandIn());
    return WriteLegacyBootOptions(0x0100);
}
