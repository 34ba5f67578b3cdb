// Status reports of the boot manager through the PI status-code protocol.
#pragma once

#include "pi/status_code.h"
#include "uefi/base.h"

constexpr UINT32 kReadyToBootProgressCode = 0x03051001;  // PI EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT
constexpr UINT32 kBootOptionLoadErrorCode = 0x03051002;  // PI EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR
constexpr UINT32 kBootOptionFailedCode = 0x03051003;     // PI EFI_SW_DXE_BS_EC_BOOT_OPTION_FAILED
constexpr UINT32 kStatusCodeMajorError = EFI_ERROR_MAJOR | EFI_ERROR_CODE;

// Reports the code when the protocol is there; EFI_NOT_FOUND otherwise.
EFI_STATUS SendStatusCode(UINT32 type, UINT32 value);
