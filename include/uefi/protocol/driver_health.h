// Driver health protocol: the two slots the boot launch calls to repair a boot device.
#pragma once

#include "uefi/base.h"
#include "uefi/hii.h"

#define EFI_DRIVER_HEALTH_PROTOCOL_GUID \
    { 0x2a534210, 0x9280, 0x41d8, { 0xae, 0x79, 0xca, 0xda, 0x01, 0xa2, 0xb1, 0x27 } }
inline constexpr EFI_GUID kDriverHealthProtocolGuid = EFI_DRIVER_HEALTH_PROTOCOL_GUID;

enum EFI_DRIVER_HEALTH_STATUS : UINT32 {
    EfiDriverHealthStatusHealthy,
    EfiDriverHealthStatusRepairRequired,
    EfiDriverHealthStatusConfigurationRequired,
    EfiDriverHealthStatusFailed,
    EfiDriverHealthStatusReconnectRequired,
    EfiDriverHealthStatusRebootRequired,
};

// One message of a health status; a list ends at an entry whose HII handle is null.
struct EFI_DRIVER_HEALTH_HII_MESSAGE {
    EFI_HII_HANDLE HiiHandle;
    EFI_STRING_ID StringId;
    UINT64 MessageCode;
};
static_assert(sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE) == 24 && offsetof(EFI_DRIVER_HEALTH_HII_MESSAGE, MessageCode) == 16);

struct EFI_DRIVER_HEALTH_PROTOCOL {
    EFI_STATUS(EFIAPI* GetHealthStatus)
    (EFI_DRIVER_HEALTH_PROTOCOL* This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
     EFI_DRIVER_HEALTH_STATUS* HealthStatus, VOID** MessageList, EFI_HII_HANDLE* FormHiiHandle);
    EFI_STATUS(EFIAPI* Repair)
    (EFI_DRIVER_HEALTH_PROTOCOL* This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle, VOID* ProgressNotification);
};
static_assert(sizeof(EFI_DRIVER_HEALTH_PROTOCOL) == 16);
