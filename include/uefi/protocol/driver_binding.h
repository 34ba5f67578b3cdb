// Driver binding protocol: how a UEFI driver model driver is asked by ConnectController and
// DisconnectController whether it drives a controller, and to start and stop driving it.
// Layout as the UEFI standard gives it (section 11.1).
#pragma once

#include "uefi/system_table.h"

#define EFI_DRIVER_BINDING_PROTOCOL_GUID \
    { 0x18a031ab, 0xb443, 0x4d1a, { 0xa5, 0xc0, 0x0c, 0x09, 0x26, 0x1e, 0x9f, 0x71 } }
inline constexpr EFI_GUID kDriverBindingProtocolGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;

struct EFI_DRIVER_BINDING_PROTOCOL;

struct EFI_DRIVER_BINDING_PROTOCOL {
    EFI_STATUS(EFIAPI* Supported)
    (EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE ControllerHandle, EFI_DEVICE_PATH_PROTOCOL* RemainingDevicePath);
    EFI_STATUS(EFIAPI* Start)
    (EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE ControllerHandle, EFI_DEVICE_PATH_PROTOCOL* RemainingDevicePath);
    EFI_STATUS(EFIAPI* Stop)
    (EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE ControllerHandle, UINTN NumberOfChildren,
     EFI_HANDLE* ChildHandleBuffer);
    UINT32 Version;
    EFI_HANDLE ImageHandle;
    EFI_HANDLE DriverBindingHandle;
};
static_assert(sizeof(EFI_DRIVER_BINDING_PROTOCOL) == 48 && offsetof(EFI_DRIVER_BINDING_PROTOCOL, Version) == 24 &&
              offsetof(EFI_DRIVER_BINDING_PROTOCOL, DriverBindingHandle) == 40);
