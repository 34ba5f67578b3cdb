#include "platform/lib/firmware_files.h"

#include "pi/firmware_volume2.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

namespace {
constexpr EFI_GUID kFirmwareVolume2Guid = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;
}  // namespace

EFI_STATUS ReadFirmwareFileRawSection(const EFI_GUID* fileGuid, VOID** outData, UINTN* outSize) {
    *outData = nullptr;
    *outSize = 0;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kFirmwareVolume2Guid, nullptr, &count, &handles)))
        return EFI_NOT_FOUND;
    EFI_STATUS result = EFI_NOT_FOUND;
    for (UINTN i = 0; i < count; i++) {
        EFI_FIRMWARE_VOLUME2_PROTOCOL* volume = nullptr;
        if (IsError(gBS->HandleProtocol(handles[i], &kFirmwareVolume2Guid, reinterpret_cast<VOID**>(&volume))) ||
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
            (void)gBS->FreePool(data);
        if (status == EFI_OUT_OF_RESOURCES) {
            result = status;
            break;
        }
    }
    (void)gBS->FreePool(handles);
    return result;
}
