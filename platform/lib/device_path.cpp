#include "platform/lib/device_path.h"

#include "platform/lib/memory.h"

VOID SetDevicePathEndNode(EFI_DEVICE_PATH_PROTOCOL* node) {
    node->Type = END_DEVICE_PATH_TYPE;
    node->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    SetDevicePathNodeLength(node, kDevicePathNodeHeaderSize);
}

EFI_STATUS MeasureDevicePathWithin(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxSize, UINTN* outSize) {
    if (outSize)
        *outSize = 0;
    if (!path || !outSize)
        return EFI_INVALID_PARAMETER;
    UINTN offset = 0;
    const UINT8* base = reinterpret_cast<const UINT8*>(path);
    for (;;) {
        const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(base + offset);
        if (!ValidDevicePathNode(node, maxSize - offset))
            return EFI_INVALID_PARAMETER;
        offset += DevicePathNodeLength(node);
        if (IsDevicePathEnd(node))
            break;
    }
    *outSize = offset;
    return EFI_SUCCESS;
}

UINTN MeasureDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
    UINTN size = 0;
    (void)MeasureDevicePathWithin(path, kMaxDevicePathSize, &size);
    return size;
}

EFI_DEVICE_PATH_PROTOCOL* CloneDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
    UINTN size = MeasureDevicePath(path);
    if (size == 0)
        return nullptr;
    return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateCopyBuffer(size, path));
}

UINTN CountDevicePathNodes(const EFI_DEVICE_PATH_PROTOCOL* path) {
    UINTN size = MeasureDevicePath(path);
    if (size == 0)
        return 0;
    UINTN count = 0;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = path; !IsDevicePathEnd(node); node = NextDevicePathNode(node))
        count++;
    return count;
}
