// The PI status-code protocol: the boot manager reports its progress and error codes here.
#pragma once

#include "uefi/base.h"

#define EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID \
    { 0xd2b2b828, 0x0826, 0x48a7, { 0xb3, 0xdf, 0x98, 0x3c, 0x00, 0x60, 0x24, 0xf0 } }
inline constexpr EFI_GUID kStatusCodeRuntimeProtocolGuid = EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID;

constexpr UINT32 EFI_PROGRESS_CODE = 0x00000001;
constexpr UINT32 EFI_ERROR_CODE = 0x00000002;
constexpr UINT32 EFI_ERROR_MAJOR = 0x80000000;

struct EFI_STATUS_CODE_PROTOCOL {
    EFI_STATUS(EFIAPI* ReportStatusCode)
    (UINT32 Type, UINT32 Value, UINT32 Instance, const EFI_GUID* CallerId, VOID* Data);
};
static_assert(sizeof(EFI_STATUS_CODE_PROTOCOL) == 8);
