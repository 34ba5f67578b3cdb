// The board's processor name service: one operation that hands out a record of the
// processor it identified; its third pointer field is the ASCII brand name. The record and
// the name are the other driver's memory: callers read the name only up to a bound.
#pragma once

#include "uefi/base.h"

#define PROCESSOR_NAME_PROTOCOL_GUID \
    { 0xf109f361, 0x370c, 0x4d9c, { 0xb1, 0xab, 0x7c, 0xa2, 0xd4, 0xc8, 0xb3, 0xff } }
inline constexpr EFI_GUID kProcessorNameProtocolGuid = PROCESSOR_NAME_PROTOCOL_GUID;

struct PROCESSOR_NAME_RECORD {
    VOID* Reserved0;
    VOID* Reserved1;
    const CHAR8* Name;  // NUL-terminated
};
static_assert(offsetof(PROCESSOR_NAME_RECORD, Name) == 16);

struct PROCESSOR_NAME_PROTOCOL;
struct PROCESSOR_NAME_PROTOCOL {
    // Processor 0 is the boot processor, the only one asked.
    EFI_STATUS(EFIAPI* GetRecord)(PROCESSOR_NAME_PROTOCOL* This, UINTN processor, PROCESSOR_NAME_RECORD** outRecord);
};
