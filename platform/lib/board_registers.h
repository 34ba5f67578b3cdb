// The board's registers that the boot manager reads at fixed physical addresses (the SATA
// strap bytes, the TPM's first register). Only the board knows what answers there, so the
// board layer installs the reader at start-up; without one nothing is read.
#pragma once

#include "uefi/base.h"

// Reads the byte at the physical address; EFI_NOT_FOUND where the board has no register.
typedef EFI_STATUS (*BOARD_BYTE_READER)(UINT64 address, UINT8* outValue);
extern BOARD_BYTE_READER gBoardByteReader;

inline EFI_STATUS ReadBoardByte(UINT64 address, UINT8* outValue) {
    if (!outValue)
        return EFI_INVALID_PARAMETER;
    return gBoardByteReader ? gBoardByteReader(address, outValue) : EFI_NOT_FOUND;
}
