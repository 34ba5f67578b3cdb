// DXE services table: found in the system configuration table. The launcher uses the
// dispatcher and firmware-volume slots to load our driver as the firmware's boot phase does.
#pragma once

#include "uefi/system_table.h"

#define DXE_SERVICES_TABLE_GUID \
    { 0x05ad34ba, 0x6f02, 0x4214, { 0x95, 0x2e, 0x4d, 0xa0, 0x39, 0x8e, 0x2b, 0xb9 } }
inline constexpr EFI_GUID kDxeServicesTableGuid = DXE_SERVICES_TABLE_GUID;

#define DXE_SERVICES_SIGNATURE 0x565245535f455844ULL

struct DXE_SERVICES {
    EFI_TABLE_HEADER Hdr;

    // Global coherency domain services, unused by the system.
    VOID* AddMemorySpace;
    VOID* AllocateMemorySpace;
    VOID* FreeMemorySpace;
    VOID* RemoveMemorySpace;
    VOID* GetMemorySpaceDescriptor;
    VOID* SetMemorySpaceAttributes;
    VOID* GetMemorySpaceMap;
    VOID* AddIoSpace;
    VOID* AllocateIoSpace;
    VOID* FreeIoSpace;
    VOID* RemoveIoSpace;
    VOID* GetIoSpaceDescriptor;
    VOID* GetIoSpaceMap;

    // Dispatcher: loads and starts every driver whose dependencies are met, until none is left.
    EFI_STATUS(EFIAPI* Dispatch)();
    EFI_STATUS(EFIAPI* Schedule)(EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID* FileName);
    EFI_STATUS(EFIAPI* Trust)(EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID* FileName);

    // Produces a firmware-volume handle for a volume in memory; the memory must stay
    // allocated, and aligned to the volume's alignment attribute.
    EFI_STATUS(EFIAPI* ProcessFirmwareVolume)
    (const VOID* FirmwareVolumeHeader, UINTN Size, EFI_HANDLE* FirmwareVolumeHandle);

    VOID* SetMemorySpaceCapabilities;
};
static_assert(offsetof(DXE_SERVICES, Dispatch) == 0x80);
static_assert(offsetof(DXE_SERVICES, ProcessFirmwareVolume) == 0x98);
static_assert(sizeof(DXE_SERVICES) == 0xA8);
