// Boot services over images, for in-process images only: a test registers an entry
// function under a device path or a buffer's bytes; LoadImage finds it and makes an image
// handle with the loaded-image protocols, StartImage calls the entry, Exit returns from
// it to StartImage with longjmp as firmware does, UnloadImage takes the handle down.
#include <csetjmp>
#include <cstring>

#include "platform/host/host_state.h"
#include "platform/lib/device_path.h"

namespace host {

namespace {


LoadedImageRecord* FindImage(EFI_HANDLE handle) {
    auto it = gHostState->loadedImages.find(handle);
    return it == gHostState->loadedImages.end() ? nullptr : it->second.get();
}

// Compares whole keys, so a path that is only a prefix does not match. Where two registrations
// share kind and bytes, the earlier one wins.
const RegisteredImage* FindRegistered(bool byBuffer, const void* bytes, size_t size) {
    for (auto& image : gHostState->registeredImages)
        if (image->byBuffer == byBuffer && image->key.size() == size && std::memcmp(image->key.data(), bytes, size) == 0)
            return image.get();
    return nullptr;
}

// The handle goes first, because its protocol interfaces point into the record that the erase
// frees.
void DestroyImage(EFI_HANDLE handle) {
    if (HostHandle* record = FindHandle(handle))
        DestroyHandle(record);
    gHostState->loadedImages.erase(handle);
}

EFI_STATUS EFIAPI BsLoadImage(BOOLEAN, EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL* path, VOID* source,
                              UINTN sourceSize, EFI_HANDLE* outImage) {
    HostFirmware::State& state = *gHostState;
    if (!outImage || !FindHandle(parent))
        return EFI_INVALID_PARAMETER;
    *outImage = nullptr;
    const RegisteredImage* image = nullptr;
    UINTN pathSize = 0;
    if (path) {
        // Measured even when a buffer is given, so a malformed path is refused in both cases.
        pathSize = MeasureDevicePath(path);
        if (pathSize == 0)
            return EFI_INVALID_PARAMETER;
    }
    // A buffer takes precedence for the look-up; the path then only describes where the image came
    // from.
    if (source) {
        if (sourceSize == 0)
            return EFI_LOAD_ERROR;
        image = FindRegistered(/*byBuffer=*/true, source, sourceSize);
        if (!image)
            return EFI_LOAD_ERROR;
    } else if (path) {
        image = FindRegistered(/*byBuffer=*/false, path, pathSize);
        if (!image)
            return EFI_NOT_FOUND;
    } else {
        return EFI_NOT_FOUND;
    }
    // A security violation still makes an image handle, which the caller must unload.
    if (IsError(image->loadStatus) && image->loadStatus != EFI_SECURITY_VIOLATION)
        return image->loadStatus;

    // The protocols installed below point into this record. It lives on the heap so that its
    // address stays the same when ownership moves into loadedImages.
    auto record = std::make_unique<LoadedImageRecord>();
    record->image = image;
    EFI_LOADED_IMAGE_PROTOCOL& loaded = record->loaded;
    loaded.Revision = 0x1000;
    loaded.ParentHandle = parent;
    loaded.SystemTable = &state.systemTable;
    // No code is loaded: the base and size cover the registered key, which for an image registered
    // by path is the bytes of that device path.
    loaded.ImageBase = const_cast<uint8_t*>(image->key.data());
    loaded.ImageSize = image->key.size();
    loaded.ImageCodeType = image->isDriver ? EfiBootServicesCode : EfiLoaderCode;
    loaded.ImageDataType = image->isDriver ? EfiBootServicesData : EfiLoaderData;
    if (path) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(path);
        // A copy, so the caller may free or change its path after the load.
        record->devicePath.assign(bytes, bytes + pathSize);
        // The device is the handle whose path begins this one; FilePath is what follows.
        EFI_DEVICE_PATH_PROTOCOL* rest = path;
        EFI_HANDLE device = nullptr;
        // On success `rest` has moved past the matched nodes. For disk/partition/file with
        // disk/partition on a handle, it stands at the file node.
        if (state.bootServices.LocateDevicePath(&kDevicePathProtocolGuid, &rest, &device) == EFI_SUCCESS)
            loaded.DeviceHandle = device;
        else
            rest = path;
        const auto* restBytes = reinterpret_cast<const uint8_t*>(rest);
        // `rest` points into `path`, so this range runs from the first unmatched node through the
        // end node.
        record->filePath.assign(restBytes, bytes + pathSize);
        loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(record->filePath.data());
    }

    EFI_HANDLE handle = nullptr;
    // Held over both installs, so a notify signalled by the first runs when both protocols are in
    // place. A level already above TPL_NOTIFY is kept, not lowered.
    const EFI_TPL old = HostRaiseTpl(state.tpl > TPL_NOTIFY ? state.tpl : TPL_NOTIFY);
    EFI_STATUS status = InstallProtocol(&handle, kLoadedImageProtocolGuid, &record->loaded);
    if (!IsError(status))
        status = InstallProtocol(&handle, kLoadedImageDevicePathProtocolGuid,
                                 path ? record->devicePath.data() : nullptr);
    HostRestoreTpl(old);
    if (IsError(status)) {
        // The handle is still null when the first install failed. Otherwise it must go before the
        // return frees the record it points into.
        if (handle)
            DestroyHandle(FindHandle(handle));
        return status;
    }
    state.loadedImages[handle] = std::move(record);
    *outImage = handle;
    // Not always success: EFI_SECURITY_VIOLATION comes back together with a usable image handle.
    return image->loadStatus;
}

EFI_STATUS EFIAPI BsStartImage(EFI_HANDLE handle, UINTN* outExitDataSize, CHAR16** outExitData) {
    HostFirmware::State& state = *gHostState;
    LoadedImageRecord* record = FindImage(handle);
    // `started` is never cleared, so a driver that stayed loaded cannot be started a second time.
    if (!record || record->started)
        return EFI_INVALID_PARAMETER;
    // The image made under a security violation ends here; its handle stays until it is unloaded.
    if (IsError(record->image->loadStatus))
        return record->image->loadStatus;
    record->started = true;
    record->running = true;
    state.runningImages.push_back(record);
    EFI_STATUS status = EFI_SUCCESS;
    // setjmp gives 0 on the direct call and 1 when BsExit jumps back. `record` and `handle` do not
    // change in between, so they still hold after the jump, and `status` is set afresh on either
    // branch.
    if (setjmp(record->exitJump) == 0)
        status = record->image->entry(handle, &state.systemTable);
    else
        status = record->exitStatus;
    record->running = false;
    state.runningImages.pop_back();

    // The exit data is read out before DestroyImage frees the record. The pool buffer passes to a
    // caller that asks for it and is freed here otherwise.
    if (outExitDataSize)
        *outExitDataSize = record->exitDataSize;
    if (outExitData)
        *outExitData = record->exitData;
    else if (record->exitData)
        (void)HostFreePool(record->exitData);
    // Applications end with their entry; a driver stays unless it failed.
    if (IsError(status) || !record->image->isDriver)
        DestroyImage(handle);
    return status;
}

EFI_STATUS EFIAPI BsExit(EFI_HANDLE handle, EFI_STATUS exitStatus, UINTN exitDataSize, CHAR16* exitData) {
    HostFirmware::State& state = *gHostState;
    LoadedImageRecord* record = FindImage(handle);
    if (!record)
        return EFI_INVALID_PARAMETER;
    // Exit on an image that was loaded but not started simply unloads it and returns to the
    // caller.
    if (!record->started) {
        DestroyImage(handle);
        return EFI_SUCCESS;
    }
    // Only the innermost running image may exit, since a jump to an outer one would skip the inner
    // BsStartImage's cleanup. This also refuses a driver whose entry has already returned.
    if (state.runningImages.empty() || state.runningImages.back() != record)
        return EFI_INVALID_PARAMETER;
    record->exitStatus = exitStatus;
    record->exitDataSize = exitData ? exitDataSize : 0;
    record->exitData = exitData;
    // Does not return. The BsStartImage frame it jumps to is still live, because the image is on
    // the running stack.
    std::longjmp(record->exitJump, 1);
}

EFI_STATUS EFIAPI BsUnloadImage(EFI_HANDLE handle) {
    LoadedImageRecord* record = FindImage(handle);
    if (!record || record->running)
        return EFI_INVALID_PARAMETER;
    // A started image goes only if it set an Unload function and that succeeds; a failure leaves
    // it loaded. One that was never started has nothing to undo.
    if (record->started) {
        if (!record->loaded.Unload)
            return EFI_UNSUPPORTED;
        RETURN_IF_ERROR(record->loaded.Unload(handle));
    }
    DestroyImage(handle);
    return EFI_SUCCESS;
}

void Register(bool byBuffer, const void* bytes, size_t size, HostFirmware::ImageEntry entry, EFI_STATUS loadStatus,
              bool isDriver) {
    auto image = std::make_unique<RegisteredImage>();
    // The key is a copy, so the caller's path or buffer need not outlive the registration.
    image->key.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    image->byBuffer = byBuffer;
    image->entry = std::move(entry);
    image->loadStatus = loadStatus;
    image->isDriver = isDriver;
    gHostState->registeredImages.push_back(std::move(image));
}

}  // namespace

void InstallImageServices(HostFirmware::State& state) {
    EFI_BOOT_SERVICES& bs = state.bootServices;
    bs.LoadImage = BsLoadImage;
    bs.StartImage = BsStartImage;
    bs.Exit = BsExit;
    bs.UnloadImage = BsUnloadImage;
}

void ReleaseImages(HostFirmware::State& state) {
    // Released from borrower to owner: the running list points at loaded records, and those point
    // at registered images.
    state.runningImages.clear();
    state.loadedImages.clear();
    state.registeredImages.clear();
}

void HostFirmware::RegisterImageAtPath(const EFI_DEVICE_PATH_PROTOCOL* path, ImageEntry entry,
                                       EFI_STATUS loadStatus, bool isDriver) {
    const UINTN size = MeasureDevicePath(path);
    if (size == 0)
        HostFault("RegisterImageAtPath: malformed device path");
    Register(/*byBuffer=*/false, path, size, std::move(entry), loadStatus, isDriver);
}

void HostFirmware::RegisterImageBuffer(const void* buffer, size_t size, ImageEntry entry, EFI_STATUS loadStatus,
                                       bool isDriver) {
    Register(/*byBuffer=*/true, buffer, size, std::move(entry), loadStatus, isDriver);
}

}  // namespace host
