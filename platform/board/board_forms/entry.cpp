// The board's forms driver image's entry: its package list and defaults images are sections
// of its own file.
#include "platform/board/board_forms/board_forms.h"
#include "platform/lib/globals.h"
#include "uefi/protocol/loaded_image.h"

extern "C" EFI_STATUS EFIAPI BoardFormsEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(imageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&image)));
    return InstallBoardForms(image->DeviceHandle);
}
