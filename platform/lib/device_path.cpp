/*
 * Measures, copies, joins and builds device paths, which are packed runs of variable-length nodes
 * closed by an end node. MeasureDevicePathWithin does the checked walk; the other functions
 * measure a path first, and only then follow its nodes with the unchecked NextDevicePathNode. A
 * size of 0 means a bad path, since even an empty one holds a 4-byte end node. Copies come from
 * the pool and belong to the caller, while GetHandleDevicePath lends the installed path.
 */
#include "platform/lib/device_path.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

namespace {
}  // namespace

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
        // The subtraction cannot wrap: each accepted node fits in what remained, so offset stays
        // at or below maxSize.
        if (!ValidDevicePathNode(node, maxSize - offset))
            return EFI_INVALID_PARAMETER;
        offset += DevicePathNodeLength(node);
        // An end-of-instance node does not stop the walk, so a multi-instance path is measured as
        // a whole.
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

EFI_DEVICE_PATH_PROTOCOL* JoinDevicePaths(const EFI_DEVICE_PATH_PROTOCOL* first, const EFI_DEVICE_PATH_PROTOCOL* second) {
    // Stands in for a null path. It can live on the stack because its bytes are copied into the
    // joined buffer before return.
    EFI_DEVICE_PATH_PROTOCOL end;
    SetDevicePathEndNode(&end);
    if (!first)
        first = &end;
    if (!second)
        second = &end;
    UINTN firstSize = MeasureDevicePath(first);
    UINTN secondSize = MeasureDevicePath(second);
    if (firstSize == 0 || secondSize == 0)
        return nullptr;
    // The first path up to its end node, whatever length that node claims: an end node
    // longer than its header would otherwise leave part of itself inside the joined path.
    UINTN firstBody = 0;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = first; !IsDevicePathEnd(node); node = NextDevicePathNode(node))
        firstBody += DevicePathNodeLength(node);
    // Each size is at most 64 KiB, so the sum cannot overflow. A 24-byte first path with a 4-byte
    // end node gives 20 bytes, followed by all of the second.
    auto* joined = static_cast<UINT8*>(AllocateBuffer(firstBody + secondSize));
    if (!joined)
        return nullptr;
    MoveBytes(joined, first, firstBody);
    MoveBytes(joined + firstBody, second, secondSize);
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(joined);
}

EFI_DEVICE_PATH_PROTOCOL* BuildFileDevicePath(EFI_HANDLE handle, const CHAR16* pathText) {
    if (!pathText)
        return nullptr;
    UINTN textSize = StringSize(pathText);
    UINTN nodeLength = kDevicePathNodeHeaderSize + textSize;
    // The node's length field is 16 bits.
    if (nodeLength > 0xFFFF)
        return nullptr;
    // The extra header is the end node. With 10 bytes of text the file node takes 14 bytes, the
    // block 18, and the end node starts at offset 14.
    auto* block = static_cast<UINT8*>(AllocateBuffer(nodeLength + kDevicePathNodeHeaderSize));
    if (!block)
        return nullptr;
    auto* node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(block);
    node->Type = MEDIA_DEVICE_PATH;
    node->SubType = MEDIA_FILEPATH_DP;
    SetDevicePathNodeLength(node, UINT16(nodeLength));
    MoveBytes(block + kDevicePathNodeHeaderSize, pathText, textSize);
    SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(block + nodeLength));
    // Without a handle the block itself is the result and passes to the caller.
    if (!handle)
        return node;
    EFI_DEVICE_PATH_PROTOCOL* devicePath = nullptr;
    // A handle without a device path is no error: the null counts as an empty first path, so the
    // result is the file node alone.
    if (IsError(gBS->HandleProtocol(handle, &kDevicePathProtocolGuid, reinterpret_cast<VOID**>(&devicePath))))
        devicePath = nullptr;
    EFI_DEVICE_PATH_PROTOCOL* joined = JoinDevicePaths(devicePath, node);
    // The join copied the node, so the block is released whether or not the join succeeded.
    FreeBuffer(block);
    return joined;
}

EFI_DEVICE_PATH_PROTOCOL* GetHandleDevicePath(EFI_HANDLE handle) {
    VOID* path = nullptr;
    if (!handle || IsError(gBS->HandleProtocol(handle, &kDevicePathProtocolGuid, &path)))
        return nullptr;
    return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
}
