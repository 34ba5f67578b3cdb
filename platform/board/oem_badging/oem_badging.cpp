/*
 * Reads the badging picture out of a firmware volume once, keeps it in a driver-owned buffer and
 * hands out copies of it through a protocol installed on a new handle. InstallBoardBadging fills
 * gPicture and gPictureSize before the protocol becomes visible, and GetImage serves from them
 * until ReleaseBoardBadging frees the buffer.
 */
#include "platform/board/oem_badging/oem_badging.h"

#include "pi/firmware_volume2.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

namespace {

constexpr UINTN kEdgeDistance = 16;

VOID* gPicture = nullptr;
UINTN gPictureSize = 0;

EFI_STATUS EFIAPI GetImage(EFI_OEM_BADGING_PROTOCOL*, UINT32* instance, EFI_BADGING_FORMAT* format, UINT8** data,
                           UINTN* size, EFI_BADGING_DISPLAY_ATTRIBUTE* attribute, UINTN* x, UINTN* y) {
    if (!instance || !format || !data || !size || !attribute || !x || !y)
        return EFI_INVALID_PARAMETER;
    // There is one picture, instance 0. A successful call raises *instance to 1, so a caller
    // looping with the same variable gets EFI_NOT_FOUND next and stops.
    if (*instance != 0 || !gPicture)
        return EFI_NOT_FOUND;
    *data = static_cast<UINT8*>(AllocateCopyBuffer(gPictureSize, gPicture));
    // Failing here leaves *instance unchanged, so the same picture can be requested again.
    if (!*data)
        return EFI_OUT_OF_RESOURCES;
    (*instance)++;
    *format = EfiBadgingFormatBMP;
    *size = gPictureSize;
    *attribute = EfiBadgingDisplayAttributeRightBottom;
    *x = kEdgeDistance;
    *y = kEdgeDistance;
    return EFI_SUCCESS;
}

EFI_OEM_BADGING_PROTOCOL gBoardBadging = {GetImage};

}  // namespace

EFI_STATUS InstallBoardBadging(EFI_HANDLE volumeHandle) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL* volume = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(volumeHandle, &kFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID**>(&volume)));
    UINT32 authentication = 0;
    gPicture = nullptr;  // ReadSection fills a buffer it is given: it must allocate one
    gPictureSize = 0;
    RETURN_IF_ERROR(volume->ReadSection(volume, &kBoardBadgingFileGuid, EFI_SECTION_RAW, 0, &gPicture, &gPictureSize,
                                        &authentication));
    EFI_HANDLE handle = nullptr;
    return gBS->InstallProtocolInterface(&handle, &kOemBadgingProtocolGuid, EFI_NATIVE_INTERFACE, &gBoardBadging);
}

VOID ReleaseBoardBadging() {
    FreeBuffer(gPicture);
    gPicture = nullptr;
    gPictureSize = 0;
}
