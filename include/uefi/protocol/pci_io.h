// PCI I/O protocol: only the memory read, the configuration-space read and the location are
// used; the other slots keep their places.
#pragma once

#include "uefi/base.h"

#define EFI_PCI_IO_PROTOCOL_GUID \
    { 0x4cf5b200, 0x68b8, 0x4ca5, { 0x9e, 0xec, 0xb2, 0x3e, 0x3f, 0x50, 0x02, 0x9a } }
inline constexpr EFI_GUID kPciIoProtocolGuid = EFI_PCI_IO_PROTOCOL_GUID;

enum EFI_PCI_IO_PROTOCOL_WIDTH : UINT32 { EfiPciIoWidthUint8, EfiPciIoWidthUint16, EfiPciIoWidthUint32 };

struct EFI_PCI_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_PCI_IO_PROTOCOL_CONFIG)(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                        UINT32 Offset, UINTN Count, VOID* Buffer);
// Reads Count items of the width at Offset of the memory BAR BarIndex.
typedef EFI_STATUS(EFIAPI* EFI_PCI_IO_PROTOCOL_MEM)(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                     UINT8 BarIndex, UINT64 Offset, UINTN Count, VOID* Buffer);
struct EFI_PCI_IO_PROTOCOL {
    VOID* PollMem;
    VOID* PollIo;
    EFI_PCI_IO_PROTOCOL_MEM MemRead;
    VOID* MemWrite;
    VOID* IoRead;
    VOID* IoWrite;
    EFI_PCI_IO_PROTOCOL_CONFIG PciRead;
    EFI_PCI_IO_PROTOCOL_CONFIG PciWrite;
    VOID* CopyMem;
    VOID* Map;
    VOID* Unmap;
    VOID* AllocateBuffer;
    VOID* FreeBuffer;
    VOID* Flush;
    // The function's segment, bus, device and function numbers.
    EFI_STATUS(EFIAPI* GetLocation)(EFI_PCI_IO_PROTOCOL* This, UINTN* SegmentNumber, UINTN* BusNumber,
                                    UINTN* DeviceNumber, UINTN* FunctionNumber);
};
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, MemRead) == 16 && offsetof(EFI_PCI_IO_PROTOCOL, PciRead) == 48 &&
              offsetof(EFI_PCI_IO_PROTOCOL, GetLocation) == 112);
