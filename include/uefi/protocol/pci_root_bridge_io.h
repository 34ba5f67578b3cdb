// PCI root bridge I/O protocol: only the configuration-space read is used; the other slots
// keep their places.
#pragma once

#include "uefi/base.h"

#define EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID \
    { 0x2f707ebb, 0x4a1a, 0x11d4, { 0x9a, 0x38, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d } }
inline constexpr EFI_GUID kPciRootBridgeIoProtocolGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;

enum EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH : UINT32 {
    EfiPciWidthUint8,
    EfiPciWidthUint16,
    EfiPciWidthUint32,
    EfiPciWidthUint64,
};

// The configuration address: register, function, device and bus in bytes 0-3; an extended
// register above 0xFF goes in the high 32 bits.
inline constexpr UINT64 PciRootBridgeAddress(UINT8 bus, UINT8 device, UINT8 function, UINT32 offset) {
    return offset < 0x100 ? (UINT64(bus) << 24) | (UINT64(device) << 16) | (UINT64(function) << 8) | offset
                          : (UINT64(offset) << 32) | (UINT64(bus) << 24) | (UINT64(device) << 16) | (UINT64(function) << 8);
}

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_CONFIG)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* This,
                                                                    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                    UINT64 Address, UINTN Count, VOID* Buffer);
struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL {
    EFI_HANDLE ParentHandle;
    VOID* PollMem;
    VOID* PollIo;
    VOID* MemRead;
    VOID* MemWrite;
    VOID* IoRead;
    VOID* IoWrite;
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_CONFIG PciRead;
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_CONFIG PciWrite;
    VOID* CopyMem;
    VOID* Map;
    VOID* Unmap;
    VOID* AllocateBuffer;
    VOID* FreeBuffer;
    VOID* Flush;
    VOID* GetAttributes;
    VOID* SetAttributes;
    VOID* Configuration;
    UINT32 SegmentNumber;
};
static_assert(offsetof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, PciRead) == 56 &&
              offsetof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, SegmentNumber) == 144);
