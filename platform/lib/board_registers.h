// The board's registers that the system reads at fixed physical addresses: the strap bytes
// and the TPM's first register (memory-mapped), the PCI Express configuration window (the
// memory controller's registers, its system-management-network index pair, root ports'
// bus numbers) and the processor's identification leaf that tells its generation. Only the
// board knows what answers there, so the board layer installs the readers at start-up;
// without one a register reads as absent and the identification comes from the processor.
#pragma once

#include "platform/lib/processor.h"
#include "uefi/base.h"

// Reads the byte at the physical address; EFI_NOT_FOUND where the board has no register.
typedef EFI_STATUS (*BOARD_BYTE_READER)(UINT64 address, UINT8* outValue);
extern BOARD_BYTE_READER gBoardByteReader;

inline EFI_STATUS ReadBoardByte(UINT64 address, UINT8* outValue) {
    if (!outValue)
        return EFI_INVALID_PARAMETER;
    return gBoardByteReader ? gBoardByteReader(address, outValue) : EFI_NOT_FOUND;
}

// The PCI Express enhanced configuration window: 4 KiB per function.
constexpr UINT64 kPciExpressWindowBase = 0xF8000000;
constexpr UINT64 kPciExpressWindowSize = 0x10000000;
inline constexpr UINT64 PciExpressAddress(UINT8 bus, UINT8 device, UINT8 function, UINT32 offset) {
    return kPciExpressWindowBase + ((((UINT64(bus) * 32 + (device & 0x1F)) * 8) + (function & 7)) << 12) + (offset & 0xFFF);
}

// Reads or writes `width` bytes (1, 2 or 4, aligned to the width) at a physical address in
// the configuration window; EFI_NOT_FOUND where nothing answers, EFI_INVALID_PARAMETER for a
// width or alignment the window does not take.
typedef EFI_STATUS (*BOARD_CONFIG_READER)(UINT64 address, UINT8 width, UINT32* outValue);
typedef EFI_STATUS (*BOARD_CONFIG_WRITER)(UINT64 address, UINT8 width, UINT32 value);
extern BOARD_CONFIG_READER gBoardConfigReader;
extern BOARD_CONFIG_WRITER gBoardConfigWriter;

inline bool IsBoardConfigAccess(UINT64 address, UINT8 width) {
    return (width == 1 || width == 2 || width == 4) && (address & (width - 1)) == 0 &&
           address >= kPciExpressWindowBase && address - kPciExpressWindowBase <= kPciExpressWindowSize - width;
}
inline EFI_STATUS ReadBoardConfig(UINT64 address, UINT8 width, UINT32* outValue) {
    if (!outValue || !IsBoardConfigAccess(address, width))
        return EFI_INVALID_PARAMETER;
    return gBoardConfigReader ? gBoardConfigReader(address, width, outValue) : EFI_NOT_FOUND;
}
inline EFI_STATUS WriteBoardConfig(UINT64 address, UINT8 width, UINT32 value) {
    if (!IsBoardConfigAccess(address, width))
        return EFI_INVALID_PARAMETER;
    return gBoardConfigWriter ? gBoardConfigWriter(address, width, value) : EFI_NOT_FOUND;
}

// The processor identification leaf as the board reports it.
typedef CPUID_RESULT (*BOARD_CPUID_READER)(UINT32 leaf);
extern BOARD_CPUID_READER gBoardCpuidReader;

inline CPUID_RESULT ReadBoardCpuid(UINT32 leaf) {
    return gBoardCpuidReader ? gBoardCpuidReader(leaf) : ReadCpuid(leaf);
}
