/*
 * Gives the capacity text of the disk behind a device path. GetDevicePathSizeText scans for a node
 * that names a disk, then passes the whole path to GetDiskSizeText. That function finds the
 * nearest block I/O handle, climbs from a partition to its disk by shortening the handle's own
 * path, and formats the size in megabytes. The caller frees the returned string, while the path
 * copies made on the climb are freed here.
 */
#include "boot/options/disk_size_text.h"

#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "uefi/protocol/block_io.h"

namespace {

// The fixed characters of the format take 6 places and the terminator one, which leaves 13 digits
// for the number.
constexpr UINTN kSizeTextLength = 20;  // 40 bytes
// Sanity limit on partition nesting: no disk has more levels than this.
constexpr UINTN kMaxPartitionDepth = 8;

constexpr UINT8 kDiskMessagingSubTypes[] = {1, 5, 18, 23};  // ATAPI, USB, SATA, NVMe

bool NamesDisk(const EFI_DEVICE_PATH_PROTOCOL* node) {
    if (node->Type == BBS_DEVICE_PATH && node->SubType == 9)
        return true;
    if (node->Type != MESSAGING_DEVICE_PATH)
        return false;
    for (UINT8 subType : kDiskMessagingSubTypes)
        if (node->SubType == subType)
            return true;
    return false;
}

// A copy of the path without its last node (before the end), or null.
EFI_DEVICE_PATH_PROTOCOL* ParentPath(const EFI_DEVICE_PATH_PROTOCOL* path) {
    const UINTN size = MeasureDevicePath(path);
    if (size == 0 || CountDevicePathNodes(path) < 2)
        return nullptr;
    const EFI_DEVICE_PATH_PROTOCOL* last = path;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = path; !IsDevicePathEnd(node); node = NextDevicePathNode(node))
        last = node;
    // Bytes before the last node. For nodes of 12, 6 and 42 bytes this keeps 18, and the
    // allocation adds a 4-byte end node.
    const UINTN keep = UINTN(reinterpret_cast<const UINT8*>(last) - reinterpret_cast<const UINT8*>(path));
    auto* parent = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateBuffer(keep + kDevicePathNodeHeaderSize));
    if (!parent)
        return nullptr;
    MoveBytes(parent, path, keep);
    SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<UINT8*>(parent) + keep));
    return parent;
}

EFI_BLOCK_IO_PROTOCOL* BlockIoOf(EFI_HANDLE handle) {
    VOID* blockIo = nullptr;
    if (IsError(gBS->HandleProtocol(handle, &kBlockIoProtocolGuid, &blockIo)))
        return nullptr;
    return static_cast<EFI_BLOCK_IO_PROTOCOL*>(blockIo);
}

// The handle whose device path is exactly `path` and that has block I/O, or null.
EFI_BLOCK_IO_PROTOCOL* BlockIoAtExactPath(const EFI_DEVICE_PATH_PROTOCOL* path) {
    auto* rest = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
    EFI_HANDLE handle = nullptr;
    // LocateDevicePath accepts the longest matching prefix and moves `rest` behind it. Without the
    // end check, a device further up the path could pass for the exact parent.
    if (IsError(gBS->LocateDevicePath(&kBlockIoProtocolGuid, &rest, &handle)) || !IsDevicePathEnd(rest))
        return nullptr;
    return BlockIoOf(handle);
}

}  // namespace

CHAR16* GetDevicePathSizeText(const EFI_DEVICE_PATH_PROTOCOL* path) {
    UINTN remaining = kMaxDevicePathSize;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = path; node && ValidDevicePathNode(node, remaining) && !IsDevicePathEnd(node);
         node = NextDevicePathNode(node)) {
        if (NamesDisk(node)) {
            CHAR16* text = GetDiskSizeText(path);
            if (text)
                return text;
        }
        // Lowered before the loop steps on, so the next node is checked against the bytes that are
        // really left.
        remaining -= DevicePathNodeLength(node);
    }
    return nullptr;
}

CHAR16* GetDiskSizeText(const EFI_DEVICE_PATH_PROTOCOL* path) {
    // LocateDevicePath takes no size limit, so a path that cannot be measured is refused before
    // the call.
    if (MeasureDevicePath(path) == 0)
        return nullptr;
    auto* rest = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
    EFI_HANDLE handle = nullptr;
    if (IsError(gBS->LocateDevicePath(&kBlockIoProtocolGuid, &rest, &handle)))
        return nullptr;
    EFI_BLOCK_IO_PROTOCOL* blockIo = BlockIoOf(handle);
    if (!blockIo || !blockIo->Media)
        return nullptr;
    // A partition climbs to its whole disk: the handle whose path is one node shorter.
    VOID* found = nullptr;
    // The handle's path is used because the caller's may run on past the device, for instance into
    // a file path. It is cloned because the loop frees `current`, and the original belongs to the
    // handle.
    EFI_DEVICE_PATH_PROTOCOL* current = nullptr;
    if (!IsError(gBS->HandleProtocol(handle, &kDevicePathProtocolGuid, &found)))
        current = CloneDevicePath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(found));
    for (UINTN depth = 0; current && blockIo->Media->LogicalPartition && depth < kMaxPartitionDepth; depth++) {
        EFI_DEVICE_PATH_PROTOCOL* parent = ParentPath(current);
        FreePoolAndClear(&current);
        EFI_BLOCK_IO_PROTOCOL* disk = parent ? BlockIoAtExactPath(parent) : nullptr;
        // When no parent disk is found, blockIo keeps the last level reached, and its size is the
        // one reported.
        if (!disk || !disk->Media) {
            FreePoolAndClear(&parent);
            break;
        }
        blockIo = disk;
        // Ownership of the parent path passes to `current`, which the next round or the final free
        // releases.
        current = parent;
    }
    FreePoolAndClear(&current);
    const EFI_BLOCK_IO_MEDIA* media = blockIo->Media;
    if (!media->MediaPresent || media->BlockSize == 0xFFFF)
        return nullptr;
    // LastBlock is zero-based, hence the + 1. The product is formed before the shift: 512 *
    // 2097152 >> 20 gives 1024, shown as " (1024MB) ".
    const UINT64 megabytes = UINT64(media->BlockSize) * (media->LastBlock + 1) >> 20;
    auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer(kSizeTextLength * sizeof(CHAR16)));
    if (text)
        FormatString(text, kSizeTextLength, u" (%ldMB) ", megabytes);
    return text;
}
