// A disk's information is another driver's: the input is what a disk-info protocol answers
// (its channel and device, whether WhichIde fails, the size Identify asks for and the
// identify data) together with the controller's mode and the root-port record's index. The
// port lines are built over it on the demo board's registers; nothing may be read outside
// the tables or the identify data, every line must end within its room, nothing may leak.
#include <cstdint>
#include <cstring>
#include <vector>

#include "board/root_port_record.h"
#include "gsetup/system_info/board_info.h"
#include "platform/board/demo_board_registers.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/strings.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/disk_info.h"
#include "uefi/protocol/pci_io.h"
#include "uefi/protocol/pci_root_bridge_io.h"

namespace {

// Reads past the end give 0, so an input of any length, even an empty one, scripts a full run.
// Word is little-endian and may straddle the end: if only bytes 12 and 13 exist, as 00 02,
// Word(12) is 0x200.
struct Input {
    const uint8_t* data;
    size_t size;
    uint8_t Byte(size_t at) const { return at < size ? data[at] : 0; }
    uint32_t Word(size_t at) const { return uint32_t(Byte(at)) | (uint32_t(Byte(at + 1)) << 8) | (uint32_t(Byte(at + 2)) << 16) | (uint32_t(Byte(at + 3)) << 24); }
};
Input gInput = {};
// Bytes 0 to 15 script the answers: 0 is the controller's subclass, bit 0 of 1 the choice of disk
// path, 2 to 5 the channel, 6 to 9 the device, 10 the root-port index, bit 0 of 11 the WhichIde
// failure and 12 to 15 the wanted size. Moving one of them changes what saved inputs mean.
constexpr size_t kIdentifyAt = 16;

EFI_STATUS EFIAPI RootBridgeRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, UINT64 address,
                                 UINTN count, VOID* buffer) {
    const UINT8 bus = UINT8(address >> 24), device = UINT8(address >> 16), function = UINT8(address >> 8);
    const UINT32 offset = UINT32(address & 0xFF);
    UINT8 space[256] = {};
    // Functions and registers not set below read as all ones, as absent PCI hardware does.
    memset(space, 0xFF, sizeof(space));
    if (bus == 0 && device == 0x11 && function == 0) {
        space[0x0A] = gInput.Byte(0);
        space[0x0B] = 1;
    } else if (bus == 0 && device == 2 && function == 4) {
        // Secondary bus number of the bridge at 0/2/4. It leads to bus 5, where the chipset
        // controller answers as 5/0/1; Location and the chipset path must agree with it.
        space[0x19] = 5;
    } else if (bus == 5 && device == 0 && function == 1) {
        const UINT32 id = 0x43B71022;
        memcpy(space, &id, 4);
        space[0x0A] = gInput.Byte(0);
        space[0x0B] = 1;
    }
    // The low two bits of the width give the element size, so width 2 with count 3 fills 12 bytes.
    const UINTN bytes = (UINTN(1) << (width & 3)) * count;
    for (UINTN i = 0; i < bytes; i++)
        static_cast<UINT8*>(buffer)[i] = offset + i < 256 ? space[offset + i] : 0xFF;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI WhichIde(EFI_DISK_INFO_PROTOCOL*, UINT32* channel, UINT32* device) {
    *channel = gInput.Word(2);
    *device = gInput.Word(6);
    // Channel and device are already written when this fails, so a caller that ignores the status
    // works with the input's values.
    return gInput.Byte(11) & 1 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}
EFI_STATUS EFIAPI Identify(EFI_DISK_INFO_PROTOCOL*, VOID* data, UINT32* size) {
    const UINT32 wanted = gInput.Word(12) & 0x1FFFF;  // sometimes more than the caller's buffer
    if (*size < wanted) {
        *size = wanted;
        return EFI_BUFFER_TOO_SMALL;
    }
    // Without this test the unsigned subtraction would wrap for inputs shorter than 16 bytes.
    const size_t available = gInput.size > kIdentifyAt ? gInput.size - kIdentifyAt : 0;
    // The copy is bounded by the caller's buffer and by the input, not by the wanted size. A
    // 20-byte input and a 512-byte buffer give 4 bytes and a reported size of 4, so short identify
    // data is covered too.
    const size_t copied = available < *size ? available : *size;
    memcpy(data, gInput.data + kIdentifyAt, copied);
    *size = UINT32(copied);
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI PciRead(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count, VOID* buffer) {
    // Same registers as through the root bridge, so both routes to the controller agree.
    return RootBridgeRead(nullptr, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH(width), PciRootBridgeAddress(5, 0, 1, offset), count, buffer);
}
EFI_STATUS EFIAPI Location(EFI_PCI_IO_PROTOCOL*, UINTN* segment, UINTN* bus, UINTN* device, UINTN* function) {
    *segment = 0;
    *bus = 5;
    *device = 0;
    *function = 1;
    return EFI_SUCCESS;
}

const UINT8 kAcpiRoot[] = {ACPI_DEVICE_PATH, 1, 12, 0, 0x41, 0xD0, 0x0A, 0x03, 0, 0, 0, 0};
std::vector<UINT8> Path(bool chipset, bool withEnd = true) {
    std::vector<UINT8> bytes(kAcpiRoot, kAcpiRoot + sizeof(kAcpiRoot));
    // PCI nodes hold the function before the device: 4, 2 and then 1, 0 mean device 2 function 4,
    // then device 0 function 1 behind it.
    if (chipset)
        bytes.insert(bytes.end(), {HARDWARE_DEVICE_PATH, 1, 6, 0, 4, 2, HARDWARE_DEVICE_PATH, 1, 6, 0, 1, 0});
    else
        bytes.insert(bytes.end(), {HARDWARE_DEVICE_PATH, 1, 6, 0, 0, 0x11});
    if (withEnd)
        bytes.insert(bytes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return bytes;
}

struct World {
    host::HostFirmware firmware;
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL rootBridge = {};
    EFI_PCI_IO_PROTOCOL chipsetSata = {};
    ROOT_PORT_RECORD_PROTOCOL rootPort = {};
    EFI_DISK_INFO_PROTOCOL disk = {};
    // The protocol database keeps pointers into these vectors, so they must not be resized once
    // installed.
    std::vector<UINT8> chipsetPath = Path(true), processorDiskPath, chipsetDiskPath;
    World() {
        rootBridge.PciRead = RootBridgeRead;
        chipsetSata.PciRead = PciRead;
        chipsetSata.GetLocation = Location;
        disk.Identify = Identify;
        disk.WhichIde = WhichIde;
        EFI_HANDLE handle = nullptr;
        (void)gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kPciRootBridgeIoProtocolGuid), EFI_NATIVE_INTERFACE, &rootBridge);
        (void)gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kRootPortRecordProtocolGuid), EFI_NATIVE_INTERFACE, &rootPort);
        // A second handle carries both the controller's path and its PCI I/O. The chipset disk's
        // path begins with the same nodes, which ties that disk to this controller.
        EFI_HANDLE sata = nullptr;
        (void)gBS->InstallProtocolInterface(&sata, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), EFI_NATIVE_INTERFACE, chipsetPath.data());
        (void)gBS->InstallProtocolInterface(&sata, const_cast<EFI_GUID*>(&kPciIoProtocolGuid), EFI_NATIVE_INTERFACE, &chipsetSata);
        InstallDemoBoardRegisters();
        for (bool chipset : {false, true}) {
            std::vector<UINT8>& path = chipset ? chipsetDiskPath : processorDiskPath;
            // Left without its end node so that the SATA node can follow the controller's nodes.
            path = Path(chipset, /*withEnd=*/false);
            path.insert(path.end(), {MESSAGING_DEVICE_PATH, 18, 10, 0, 0, 0, 0xFF, 0xFF, 0, 0});
            path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and never destroyed, since the installed interfaces point into it.
    static World* world = new World();
    gInput = {data, size};
    world->rootPort.ChipsetRootPort = gInput.Byte(10);
    std::vector<UINT8>& path = gInput.Byte(1) & 1 ? world->chipsetDiskPath : world->processorDiskPath;
    // A null handle makes the first install create a new one, and the second adds the disk info to
    // it.
    EFI_HANDLE disk = nullptr;
    (void)gBS->InstallProtocolInterface(&disk, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), EFI_NATIVE_INTERFACE, path.data());
    (void)gBS->InstallProtocolInterface(&disk, const_cast<EFI_GUID*>(&kDiskInfoProtocolGuid), EFI_NATIVE_INTERFACE, &world->disk);
    // Counted after the installs and compared before the uninstalls, so the disk handle's own
    // allocations are in both counts and only what building and reading the lines leaves behind
    // shows.
    const size_t before = world->firmware.OutstandingAllocations();
    (void)BuildStoragePortList();  // always succeeds; the lines are what is checked
    // Each line ends within its 128 characters.
    for (UINT32 port = 0; port < kStoragePortCount; port++) {
        const CHAR16* line = nullptr;
        // The error test comes first, so a line that was not delivered is never measured. A result
        // of 128 means no terminator was found; 127 characters is the longest line accepted.
        if (IsError(GetStoragePortText(port, &line)) || StringLengthBounded(line, 128) >= 128)
            abort();
    }
    if (world->firmware.OutstandingAllocations() != before)
        abort();
    (void)gBS->UninstallProtocolInterface(disk, const_cast<EFI_GUID*>(&kDiskInfoProtocolGuid), &world->disk);
    (void)gBS->UninstallProtocolInterface(disk, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), path.data());
    // With both interfaces removed the disk's handle is gone, so the next input starts with no
    // disk installed.
    return 0;
}
