// The board's memory module service: what sits in each memory slot. The call fails for an
// empty slot; the record it fills is the caller's.
#pragma once

#include "uefi/base.h"

#define MEMORY_MODULE_PROTOCOL_GUID \
    { 0x2b1a35ee, 0xe799, 0x40b4, { 0xa7, 0xbb, 0xb3, 0xea, 0x35, 0x35, 0xd1, 0xc7 } }
inline constexpr EFI_GUID kMemoryModuleProtocolGuid = MEMORY_MODULE_PROTOCOL_GUID;

constexpr UINTN kMemoryModuleTextLength = 32;
struct MEMORY_MODULE_RECORD {
    CHAR16 Text[kMemoryModuleTextLength];  // maker and part, NUL-terminated within the field
    UINT32 SizeMb;
    UINT32 SpeedMhz;
};
static_assert(sizeof(MEMORY_MODULE_RECORD) == 72);

struct MEMORY_MODULE_PROTOCOL {
    EFI_STATUS(EFIAPI* GetModule)(UINT32 slot, MEMORY_MODULE_RECORD* outRecord);
};
