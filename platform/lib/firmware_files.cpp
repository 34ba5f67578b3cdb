#include "platform/lib/firmware_files.h"

#include "pi/firmware_volume2.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/loaded_image.h"

namespace {
}  // namespace

EFI_STATUS ReadRawSectionFromAnyFv(const EFI_GUID* fileGuid, VOID** outData, UINTN* outSize, UINTN handleCount,
                                   EFI_HANDLE* handles) {
    EFI_STATUS result = EFI_NOT_FOUND;
    *outData = nullptr;
    *outSize = 0;
    for (UINTN i = 0; i < handleCount && handles; i++) {
        EFI_FIRMWARE_VOLUME2_PROTOCOL* volume = nullptr;
        if (IsError(gBS->HandleProtocol(handles[i], &kFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID**>(&volume))) ||
            !volume)
            continue;
        VOID* data = nullptr;
        UINTN size = 0;
        UINT32 authentication = 0;
        // A null buffer asks the volume to allocate one from the pool.
        EFI_STATUS status = volume->ReadSection(volume, fileGuid, EFI_SECTION_RAW, 0, &data, &size, &authentication);
        if (!IsError(status) && data) {
            *outData = data;
            *outSize = size;
            result = EFI_SUCCESS;
            break;
        }
        if (data)
            FreeBuffer(data);
        if (status == EFI_BUFFER_TOO_SMALL || status == EFI_OUT_OF_RESOURCES) {
            result = status;
            break;
        }
    }
    if (handles)
        FreeBuffer(handles);
    return result;
}

EFI_STATUS ReadRawSectionFromAllFvs(const EFI_GUID* fileGuid, VOID** outData, UINTN* outSize) {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    *outData = nullptr;
    *outSize = 0;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kFirmwareVolume2ProtocolGuid, nullptr, &count, &handles)))
        return EFI_NOT_FOUND;
    // The volume the running image came from is the board's own and is searched first, so
    // the board's files win over a default of the same name in the firmware's main volume.
    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    if (!IsError(gBS->HandleProtocol(gImageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&image))) && image)
        for (UINTN i = 1; i < count; i++)
            if (handles[i] == image->DeviceHandle) {
                EFI_HANDLE own = handles[i];
                MoveBytes(handles + 1, handles, i * sizeof(EFI_HANDLE));
                handles[0] = own;
                break;
            }
    return ReadRawSectionFromAnyFv(fileGuid, outData, outSize, count, handles);
}
