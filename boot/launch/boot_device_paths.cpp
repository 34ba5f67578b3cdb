// The device-path work of the boot launch: short-form hard-drive paths, the file systems
// for the default boot file, USB devices named by class or serial number, and the
// driver-health repair of a boot device.
#include "boot/launch/boot_launch.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "platform/lib/little_endian.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/disk_io.h"
#include "uefi/protocol/driver_health.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/simple_file_system.h"
#include "uefi/protocol/usb_io.h"

namespace {


// Hard-drive node: partition number at 4, signature at 24 (16 bytes), signature type at 41.
constexpr UINTN kHardDriveNodeSize = 42;
// Messaging-path subtypes. A class node holds the vendor at 4, the product at 6, then class,
// subclass and protocol at 8, 9 and 10, hence 11 bytes; a WWID node holds the vendor at 6, the
// product at 8 and its serial number from 10.
constexpr UINT8 kUsbClassSubType = 0x0F;
constexpr UINT8 kUsbWwidSubType = 0x10;
constexpr UINTN kUsbClassNodeSize = 11;
constexpr UINTN kUsbWwidSerialOffset = 10;
constexpr UINT32 kOpenedByDriverOrChild = 0x18;
// Sanity limit on how far "opened by" chains are followed: real driver stacks are a few
// levels deep, and a loop in the open records must not recurse for ever.
constexpr UINTN kMaxOpenChainDepth = 8;

// The last node before the end, or null for a malformed or empty path.
const EFI_DEVICE_PATH_PROTOCOL* LastNode(const EFI_DEVICE_PATH_PROTOCOL* path) {
    const EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
    // The byte budget shrinks with each node, so a path with no end node stops the walk within
    // kMaxDevicePathSize and gives null.
    UINTN remaining = kMaxDevicePathSize;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = path; node && ValidDevicePathNode(node, remaining); node = NextDevicePathNode(node)) {
        if (IsDevicePathEnd(node))
            return last;
        remaining -= DevicePathNodeLength(node);
        last = node;
    }
    return nullptr;
}

// Both nodes must be at least kHardDriveNodeSize long, as byte 41 is read. The partition's start
// and size (bytes 8 to 23) are left out, so a moved or resized partition still matches.
bool SamePartition(const UINT8* a, const UINT8* b) {
    return ReadLittleEndian32(a + 4) == ReadLittleEndian32(b + 4) && a[41] == b[41] && CompareBytes(a + 24, b + 24, 16) == 0;
}

// The handles that opened the device's disk I/O, and the device itself, that carry a file
// system; the first whose default boot file loads.
EFI_HANDLE FirstBootableFileSystem(EFI_HANDLE device) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN count = 0;
    if (IsError(gBS->OpenProtocolInformation(device, &kDiskIoProtocolGuid, &entries, &count)))
        count = 0;
    EFI_HANDLE found = nullptr;
    // One pass more than there are records: with count 2, passes 0 and 1 take the records'
    // controllers and pass 2 takes the device.
    for (UINTN i = 0; i <= count && !found; i++) {
        const EFI_HANDLE candidate = i < count ? entries[i].ControllerHandle : device;
        VOID* fileSystem = nullptr;
        if (!candidate || IsError(gBS->HandleProtocol(candidate, &kSimpleFileSystemProtocolGuid, &fileSystem)))
            continue;
        EFI_DEVICE_PATH_PROTOCOL* filePath = BuildFileDevicePath(candidate, kRemovableMediaBootFile);
        EFI_HANDLE image = nullptr;
        // LoadImage can make a handle even when it reports a security violation; that candidate
        // does not count, but its image still has to be unloaded.
        if (filePath && !IsError(gBS->LoadImage(TRUE, gImageHandle, filePath, nullptr, 0, &image)))
            found = candidate;
        // The image only tells that the file is there; the launch loads it again.
        if (image)
            (void)gBS->UnloadImage(image);
        FreePoolAndClear(&filePath);
    }
    FreePoolAndClear(&entries);
    return found;
}

bool UsbDeviceMatches(EFI_USB_IO_PROTOCOL* usb, const UINT8* node, UINTN nodeLength) {
    EFI_USB_DEVICE_DESCRIPTOR descriptor;
    if (IsError(usb->UsbGetDeviceDescriptor(usb, &descriptor)))
        return false;
    if (node[1] == kUsbClassSubType) {
        // All ones in the node accept every value: vendor 0x1234 with 0xFFFF, 0xFF, 0xFF and 0xFF
        // matches each product of that vendor.
        auto equalOrAny16 = [](UINT16 want, UINT16 have) { return want == 0xFFFF || want == have; };
        auto equalOrAny8 = [](UINT8 want, UINT8 have) { return want == 0xFF || want == have; };
        return equalOrAny16(ReadLittleEndian16(node + 4), descriptor.IdVendor) &&
               equalOrAny16(ReadLittleEndian16(node + 6), descriptor.IdProduct) &&
               equalOrAny8(node[8], descriptor.DeviceClass) && equalOrAny8(node[9], descriptor.DeviceSubClass) &&
               equalOrAny8(node[10], descriptor.DeviceProtocol);
    }
    if (ReadLittleEndian16(node + 6) != descriptor.IdVendor || ReadLittleEndian16(node + 8) != descriptor.IdProduct ||
        descriptor.StrSerialNumber == 0)
        return false;
    UINT16* languages = nullptr;
    UINT16 languagesSize = 0;
    if (IsError(usb->UsbGetSupportedLanguages(usb, &languages, &languagesSize)) || !languages || languagesSize < 2)
        return false;
    CHAR16* serial = nullptr;
    if (IsError(usb->UsbGetStringDescriptor(usb, languages[0], descriptor.StrSerialNumber, &serial)) || !serial)
        return false;
    // The path's serial number: the node's characters after byte 10, not terminated.
    const UINTN pathLength = (nodeLength - kUsbWwidSerialOffset) / 2;
    // Lengths are compared first, so the loop never reads past the end of serial: a 26-byte node
    // holds (26 - 10) / 2 = 8 characters.
    bool equal = StringLength(serial) == pathLength;
    for (UINTN i = 0; equal && i < pathLength; i++)
        equal = serial[i] == ReadLittleEndian16(node + kUsbWwidSerialOffset + 2 * i);
    (void)gBS->FreePool(serial);
    return equal;
}

// True when one of the handle's driver or child open records names the device as agent or
// controller, or when an agent's own records lead there. Depths 0 to 8 are searched, so at most
// nine handles lie on one chain.
bool IsOpenedFromHandle(EFI_HANDLE handle, EFI_HANDLE device, UINTN depth) {
    if (!handle || depth > kMaxOpenChainDepth)
        return false;
    EFI_GUID** protocols = nullptr;
    UINTN protocolCount = 0;
    if (IsError(gBS->ProtocolsPerHandle(handle, &protocols, &protocolCount)))
        return false;
    bool found = false;
    for (UINTN p = 0; p < protocolCount && !found; p++) {
        EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
        UINTN count = 0;
        if (IsError(gBS->OpenProtocolInformation(handle, protocols[p], &entries, &count)))
            continue;
        for (UINTN i = 0; i < count && !found; i++) {
            if (!(entries[i].Attributes & kOpenedByDriverOrChild))
                continue;
            // An agent equal to handle is not followed, since it would search the same records
            // again; longer loops end at the depth limit.
            found = entries[i].AgentHandle == device || entries[i].ControllerHandle == device ||
                    (entries[i].AgentHandle != handle && IsOpenedFromHandle(entries[i].AgentHandle, device, depth + 1));
        }
        FreePoolAndClear(&entries);
    }
    FreePoolAndClear(&protocols);
    return found;
}

bool IsManagedByHealthDriver(EFI_HANDLE device) {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kDriverHealthProtocolGuid, nullptr, &count, &handles)))
        return false;
    bool managed = false;
    for (UINTN i = 0; i < count && !managed; i++)
        managed = IsOpenedFromHandle(handles[i], device, 0);
    FreePoolAndClear(&handles);
    return managed;
}

// The health driver of a device: a standard driver installs the health protocol on its own
// (driver-binding) handle and opens the device's protocols BY_DRIVER from it, so the agents
// of the device's open records are searched first. A device that carries the protocol itself
// and is reached from a health handle's open records is its own health driver.
EFI_HANDLE FindHealthDriver(EFI_HANDLE device) {
    EFI_GUID** protocols = nullptr;
    UINTN protocolCount = 0;
    EFI_HANDLE driver = nullptr;
    if (!IsError(gBS->ProtocolsPerHandle(device, &protocols, &protocolCount))) {
        for (UINTN p = 0; p < protocolCount && !driver; p++) {
            EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
            UINTN count = 0;
            if (IsError(gBS->OpenProtocolInformation(device, protocols[p], &entries, &count)))
                continue;
            for (UINTN i = 0; i < count && !driver; i++) {
                VOID* health = nullptr;
                // Other kinds of open record also name agents, such as a program that only read a
                // protocol, so BY_DRIVER is required.
                if ((entries[i].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) && entries[i].AgentHandle &&
                    !IsError(gBS->HandleProtocol(entries[i].AgentHandle, &kDriverHealthProtocolGuid, &health)))
                    driver = entries[i].AgentHandle;
            }
            FreePoolAndClear(&entries);
        }
        FreePoolAndClear(&protocols);
    }
    VOID* health = nullptr;
    // The walk over the health handles runs only when no agent was found, and its answer is the
    // device, not the health handle that led to it.
    if (!driver && IsManagedByHealthDriver(device) && !IsError(gBS->HandleProtocol(device, &kDriverHealthProtocolGuid, &health)))
        driver = device;
    return driver;
}

}  // namespace

// Finds the partition by its signature and puts its full device path before the rest of the short
// path; the caller frees the result. When two disks carry the same signature and partition number,
// the first handle wins.
EFI_DEVICE_PATH_PROTOCOL* ExpandHardDrivePath(const EFI_DEVICE_PATH_PROTOCOL* shortPath) {
    if (!shortPath || DevicePathNodeLength(shortPath) < kHardDriveNodeSize || MeasureDevicePath(shortPath) == 0)
        return nullptr;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kBlockIoProtocolGuid, nullptr, &count, &handles)))
        return nullptr;
    EFI_DEVICE_PATH_PROTOCOL* expanded = nullptr;
    for (UINTN i = 0; i < count && !expanded; i++) {
        VOID* blockIo = nullptr;
        if (IsError(gBS->HandleProtocol(handles[i], &kBlockIoProtocolGuid, &blockIo)))
            continue;
        const EFI_BLOCK_IO_MEDIA* media = static_cast<EFI_BLOCK_IO_PROTOCOL*>(blockIo)->Media;
        EFI_DEVICE_PATH_PROTOCOL* path = GetHandleDevicePath(handles[i]);
        const EFI_DEVICE_PATH_PROTOCOL* last = path ? LastNode(path) : nullptr;
        if (!media || !media->LogicalPartition || !last || last->Type != MEDIA_DEVICE_PATH ||
            last->SubType != MEDIA_HARDDRIVE_DP || DevicePathNodeLength(last) < kHardDriveNodeSize)
            continue;
        // The found path already ends in the matching node, so the short path's first node is
        // skipped: HD(1)/File becomes Pci/Disk/HD(1)/File, with HD(1) there once.
        if (SamePartition(reinterpret_cast<const UINT8*>(last), reinterpret_cast<const UINT8*>(shortPath)))
            expanded = JoinDevicePaths(path, NextDevicePathNode(shortPath));
    }
    FreePoolAndClear(&handles);
    return expanded;
}

// Start with *index at 0 and call until it is -1. With two file systems the calls leave 1, 2 and
// then -1. A null result with *index not negative means that only this path could not be built.
// The handles are located anew on each call, so an index holds only while the set of file systems
// stays the same.
EFI_DEVICE_PATH_PROTOCOL* NextFileSystemFilePath(INT32* index, const CHAR16* filePath) {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (*index < 0 || IsError(gBS->LocateHandleBuffer(ByProtocol, &kSimpleFileSystemProtocolGuid, nullptr, &count, &handles)) ||
        UINTN(*index) >= count) {
        FreePoolAndClear(&handles);
        *index = -1;
        return nullptr;
    }
    EFI_DEVICE_PATH_PROTOCOL* path = BuildFileDevicePath(handles[*index], filePath);
    ++*index;
    FreePoolAndClear(&handles);
    return path;
}

// Null also for a path that does not start with a USB class or WWID node, which
// LoadDefaultBootFile takes as a sign to look the path up directly.
EFI_HANDLE FindUsbBootFileSystem(const EFI_DEVICE_PATH_PROTOCOL* path) {
    if (!path || path->Type != MESSAGING_DEVICE_PATH || (path->SubType != kUsbClassSubType && path->SubType != kUsbWwidSubType))
        return nullptr;
    const UINTN nodeLength = DevicePathNodeLength(path);
    // This also keeps the serial length, nodeLength - 10, from wrapping below zero; a WWID node of
    // exactly 10 bytes has an empty serial number.
    if (nodeLength < (path->SubType == kUsbClassSubType ? kUsbClassNodeSize : kUsbWwidSerialOffset))
        return nullptr;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kUsbIoProtocolGuid, nullptr, &count, &handles)))
        return nullptr;
    EFI_HANDLE found = nullptr;
    for (UINTN i = 0; i < count && !found; i++) {
        VOID* usb = nullptr;
        if (IsError(gBS->HandleProtocol(handles[i], &kUsbIoProtocolGuid, &usb)) ||
            !UsbDeviceMatches(static_cast<EFI_USB_IO_PROTOCOL*>(usb), reinterpret_cast<const UINT8*>(path), nodeLength))
            continue;
        // A matching device without a default boot file that loads leaves found null, and the next
        // match is tried.
        found = FirstBootableFileSystem(handles[i]);
    }
    FreePoolAndClear(&handles);
    return found;
}

// Success means the device is healthy at the end, repaired or not; LaunchEfiPath then loads the
// image a second time.
EFI_STATUS RepairBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL* path) {
    auto* rest = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
    EFI_HANDLE device = nullptr;
    RETURN_IF_ERROR(gBS->LocateDevicePath(&kDevicePathProtocolGuid, &rest, &device));
    const EFI_HANDLE driver = FindHealthDriver(device);
    if (!driver)
        return EFI_UNSUPPORTED;
    VOID* interface = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(driver, &kDriverHealthProtocolGuid, &interface));
    auto* health = static_cast<EFI_DRIVER_HEALTH_PROTOCOL*>(interface);
    EFI_DRIVER_HEALTH_STATUS healthStatus = EfiDriverHealthStatusHealthy;
    EFI_HII_HANDLE form = nullptr;
    RETURN_IF_ERROR(health->GetHealthStatus(health, device, nullptr, &healthStatus, nullptr, &form));
    VOID* browser = nullptr;
    // With no form browser the function ends here, before any repair is attempted.
    RETURN_IF_ERROR(gBS->LocateProtocol(&kFormBrowser2ProtocolGuid, nullptr, &browser));
    // Repair is called for this state alone; others go straight to the second check.
    if (healthStatus == EfiDriverHealthStatusRepairRequired && IsError(health->Repair(health, device, nullptr, nullptr)))
        return EFI_UNSUPPORTED;
    // A Repair that returns success is not taken as proof, so the state is asked for again.
    if (IsError(health->GetHealthStatus(health, device, nullptr, &healthStatus, nullptr, &form)) ||
        healthStatus != EfiDriverHealthStatusHealthy)
        return EFI_UNSUPPORTED;
    return EFI_SUCCESS;
}
