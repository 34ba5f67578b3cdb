// Reset notification protocol (UEFI 2.7): functions the firmware calls from ResetSystem,
// before the machine resets, while boot services run.
#pragma once

#include "uefi/system_table.h"

#define EFI_RESET_NOTIFICATION_PROTOCOL_GUID \
    { 0x9da34ae0, 0xeaf9, 0x4bbf, { 0x8e, 0xc3, 0xfd, 0x60, 0x22, 0x6c, 0x44, 0xbe } }
inline constexpr EFI_GUID kResetNotificationProtocolGuid = EFI_RESET_NOTIFICATION_PROTOCOL_GUID;

using EFI_RESET_NOTIFY = VOID(EFIAPI*)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID* ResetData);

struct EFI_RESET_NOTIFICATION_PROTOCOL {
    EFI_STATUS(EFIAPI* RegisterResetNotify)(EFI_RESET_NOTIFICATION_PROTOCOL* This, EFI_RESET_NOTIFY ResetFunction);
    EFI_STATUS(EFIAPI* UnregisterResetNotify)(EFI_RESET_NOTIFICATION_PROTOCOL* This, EFI_RESET_NOTIFY ResetFunction);
};
static_assert(sizeof(EFI_RESET_NOTIFICATION_PROTOCOL) == 16);
