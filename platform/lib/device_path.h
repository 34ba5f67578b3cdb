// Device-path helpers. Device paths come from other drivers and from NVRAM: every walk is
// bounded, and a node shorter than its 4-byte header ends the walk with an error rather than
// a loop.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/device_path.h"

constexpr UINTN kDevicePathNodeHeaderSize = sizeof(EFI_DEVICE_PATH_PROTOCOL);
// A sanity limit for paths whose buffer size nobody told us: no real device path comes near.
constexpr UINTN kMaxDevicePathSize = 64 * 1024;

// Node length from its unaligned little-endian field.
inline UINT16 DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL* node) {
    return UINT16(node->Length[0] | (node->Length[1] << 8));
}
inline VOID SetDevicePathNodeLength(EFI_DEVICE_PATH_PROTOCOL* node, UINT16 length) {
    node->Length[0] = UINT8(length);
    node->Length[1] = UINT8(length >> 8);
}
inline bool IsDevicePathEndType(const EFI_DEVICE_PATH_PROTOCOL* node) {
    return node->Type == END_DEVICE_PATH_TYPE;
}
// The end of the entire path (not an end of instance).
inline bool IsDevicePathEnd(const EFI_DEVICE_PATH_PROTOCOL* node) {
    return node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}
inline bool IsDevicePathEndInstance(const EFI_DEVICE_PATH_PROTOCOL* node) {
    return node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE;
}
// The node after this one; the caller has checked the node (ValidDevicePathNode).
inline EFI_DEVICE_PATH_PROTOCOL* NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL* node) {
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(
        const_cast<UINT8*>(reinterpret_cast<const UINT8*>(node) + DevicePathNodeLength(node)));
}
// A node with room for its header and its whole length within the `remaining` bytes.
inline bool ValidDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL* node, UINTN remaining) {
    return remaining >= kDevicePathNodeHeaderSize && DevicePathNodeLength(node) >= kDevicePathNodeHeaderSize &&
           DevicePathNodeLength(node) <= remaining;
}
VOID SetDevicePathEndNode(EFI_DEVICE_PATH_PROTOCOL* node);

// Size of a path in bytes, end node included, when every node up to the end node lies in
// the first `maxSize` bytes; EFI_INVALID_PARAMETER for null, a node shorter than its header
// or one that runs past the buffer.
EFI_STATUS MeasureDevicePathWithin(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxSize, UINTN* outSize);
// The same within kMaxDevicePathSize; 0 for a null or malformed path.
UINTN MeasureDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path);
// A pool copy of a well-formed path, or null (null path, malformed, pool exhausted).
EFI_DEVICE_PATH_PROTOCOL* CloneDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path);
// Number of nodes before the end node, or 0 for a malformed path.
UINTN CountDevicePathNodes(const EFI_DEVICE_PATH_PROTOCOL* path);

// The first path without its end node, then the whole second path, in one new buffer. A
// null path counts as empty (a copy of the other, or a lone end node for two nulls). Null
// when memory runs out or a path is malformed.
EFI_DEVICE_PATH_PROTOCOL* JoinDevicePaths(const EFI_DEVICE_PATH_PROTOCOL* first, const EFI_DEVICE_PATH_PROTOCOL* second);
// A file-path media node holding `pathText`, then an end node; with a handle, the handle's
// device path comes first. Null when memory runs out or the text does not fit a node.
EFI_DEVICE_PATH_PROTOCOL* BuildFileDevicePath(EFI_HANDLE handle, const CHAR16* pathText);

// Borrowed: the handle's device path protocol, or null (no handle, no path).
EFI_DEVICE_PATH_PROTOCOL* GetHandleDevicePath(EFI_HANDLE handle);
