// The board's picture service image: serves the picture package of its own firmware file.
#include "platform/board/picture_service/picture_service.h"
#include "platform/lib/globals.h"
#include "system/driver_file_guids.h"

extern "C" EFI_STATUS EFIAPI PictureServiceEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    return InitializePictureService(&kPictureServiceFileGuid);
}
