// The board's register reader: another driver's protocol that reads the board's own
// registers by number (register 0x83B0 is the board status: bits 0-3 the memory-controller
// kind, bit 7 a board flag).
#pragma once

#include "uefi/base.h"

#define BOARD_REGISTER_READER_PROTOCOL_GUID \
    { 0x9851740c, 0x22e0, 0x440d, { 0x90, 0x90, 0xef, 0x2d, 0x71, 0xc2, 0x51, 0xc9 } }
inline constexpr EFI_GUID kBoardRegisterReaderProtocolGuid = BOARD_REGISTER_READER_PROTOCOL_GUID;

constexpr UINTN kBoardStatusRegister = 0x83B0;

struct BOARD_REGISTER_READER_PROTOCOL {
    VOID* Reserved00;
    EFI_STATUS(EFIAPI* ReadByte)(UINTN registerNumber, UINT8* outValue);  // 0x08
};
static_assert(offsetof(BOARD_REGISTER_READER_PROTOCOL, ReadByte) == 8);
