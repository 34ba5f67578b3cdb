// The badging driver image's entry: its picture is a section of its own file.
#include "platform/board/oem_badging/oem_badging.h"
#include "platform/lib/globals.h"
#include "uefi/protocol/loaded_image.h"

extern "C" EFI_STATUS EFIAPI BoardBadgingEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(imageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&image)));
    return InstallBoardBadging(image->DeviceHandle);
}
