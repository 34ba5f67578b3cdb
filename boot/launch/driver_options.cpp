// The Driver#### options: loaded and started in "DriverOrder"'s order before the boot, with
// the reconnect a LOAD_OPTION_FORCE_RECONNECT option asks for.
#include "boot/launch/boot_launch.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/variables.h"
#include "system/boot_option.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/loaded_image.h"

namespace {

bool IsShortForm(const EFI_DEVICE_PATH_PROTOCOL* path) {
    return path->Type == MEDIA_DEVICE_PATH && (path->SubType == MEDIA_FILEPATH_DP || path->SubType == MEDIA_HARDDRIVE_DP);
}

// Whether an image loaded from `path` is resident: a loaded image's path that is the
// option's, or, for a short form, ends with it (the short form spread over its device).
bool IsLoadedFrom(const EFI_DEVICE_PATH_PROTOCOL* path) {
    const UINTN size = MeasureDevicePath(path);
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (size == 0 || IsError(gBS->LocateHandleBuffer(ByProtocol, &kLoadedImageDevicePathProtocolGuid, nullptr, &count, &handles)))
        return false;
    bool loaded = false;
    for (UINTN i = 0; i < count && !loaded; i++) {
        VOID* interface = nullptr;
        if (IsError(gBS->HandleProtocol(handles[i], &kLoadedImageDevicePathProtocolGuid, &interface)) || !interface)
            continue;
        const UINTN imageSize = MeasureDevicePath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(interface));
        const auto* bytes = static_cast<const UINT8*>(interface);
        loaded = imageSize >= size && (imageSize == size || IsShortForm(path)) &&
                 CompareBytes(bytes + imageSize - size, path, size) == 0;
    }
    FreePoolAndClear(&handles);
    return loaded;
}

EFI_STATUS StartDriverOption(const BOOT_OPTION_ENTRY& option) {
    RETURN_IF_ERROR(CheckOptionPathAllowed(option.DevicePath));
    EFI_DEVICE_PATH_PROTOCOL* expanded = nullptr;
    const EFI_DEVICE_PATH_PROTOCOL* path = option.DevicePath;
    if (path->Type == MEDIA_DEVICE_PATH && path->SubType == MEDIA_HARDDRIVE_DP) {
        expanded = ExpandHardDrivePath(path);
        if (!expanded)
            return EFI_NOT_FOUND;
        path = expanded;
    }
    EFI_HANDLE image = nullptr;
    EFI_STATUS status = LoadOptionImage(path, FALSE, &image);
    FreePoolAndClear(&expanded);
    RETURN_IF_ERROR(status);
    // A resident driver may keep its options, while the option records are rebuilt whenever
    // the options are enumerated again: the image gets a copy of its own, which stays with it.
    VOID* options = nullptr;
    VOID* interface = nullptr;
    if (option.OptionalData && option.OptionalDataSize && option.OptionalDataSize <= 0xFFFFFFFF &&
        !IsError(gBS->HandleProtocol(image, &kLoadedImageProtocolGuid, &interface))) {
        options = AllocateCopyBuffer(UINTN(option.OptionalDataSize), option.OptionalData);
        if (options) {
            auto* loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface);
            loaded->LoadOptions = options;
            loaded->LoadOptionsSize = UINT32(option.OptionalDataSize);
        }
    }
    status = gBS->StartImage(image, nullptr, nullptr);
    // A driver whose entry failed is unloaded again and nothing of it runs any more.
    if (IsError(status))
        FreeBuffer(options);
    return status;
}

// Every controller disconnected, then all connected again, so that a driver loaded late
// may take over the devices it supports.
VOID ReconnectEveryController() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (!IsError(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles)))
        for (UINTN i = 0; i < count; i++)
            (void)gBS->DisconnectController(handles[i], nullptr, nullptr);  // a handle no driver manages says so
    FreePoolAndClear(&handles);
    if (!IsError(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles)))
        for (UINTN i = 0; i < count; i++)
            (void)gBS->ConnectController(handles[i], nullptr, nullptr, TRUE);  // most handles have no driver
    FreePoolAndClear(&handles);
}

}  // namespace

EFI_STATUS LoadDriverOptions() {
    UINTN size = 0;
    auto* order =
        static_cast<UINT16*>(ReadVariableOfAttributes(u"DriverOrder", &kGlobalVariableGuid, kUefiVariableAttributes, &size));
    const UINTN count = order ? size / sizeof(UINT16) : 0;
    // What was resident before this pass is left alone; two options of one file both load.
    auto* resident = static_cast<BOOLEAN*>(count ? AllocateZeroedBuffer(count * sizeof(BOOLEAN)) : nullptr);
    if (count && !resident) {
        FreePoolAndClear(&order);
        return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN i = 0; i < count; i++) {
        const BOOT_OPTION_ENTRY* option = FindDriverOption(ReadLittleEndian16(&order[i]));
        resident[i] = option && option->DevicePath && IsLoadedFrom(option->DevicePath);
    }
    EFI_STATUS result = EFI_SUCCESS;
    bool reconnect = false;
    for (UINTN i = 0; i < count; i++) {
        const UINT16 number = ReadLittleEndian16(&order[i]);
        const BOOT_OPTION_ENTRY* option = FindDriverOption(number);
        if (!option || !(option->Attributes & LOAD_OPTION_ACTIVE) || !option->DevicePath)
            continue;
        if (resident[i]) {
            DebugPrint(DEBUG_INFO, "boot: Driver%04x is loaded already\n", UINT32(number));
            continue;
        }
        const EFI_STATUS status = StartDriverOption(*option);
        DebugPrint(IsError(status) ? DEBUG_ERROR : DEBUG_INFO, "boot: Driver%04x started: %r\n", UINT32(number), status);
        if (IsError(status)) {
            if (!IsError(result))
                result = status;
            continue;
        }
        reconnect |= (option->Attributes & LOAD_OPTION_FORCE_RECONNECT) != 0;
    }
    FreePoolAndClear(&resident);
    FreePoolAndClear(&order);
    if (reconnect)
        ReconnectEveryController();
    return result;
}
