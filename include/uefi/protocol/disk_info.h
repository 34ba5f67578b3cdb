// EFI_DISK_INFO_PROTOCOL (UEFI PI): what a disk controller driver tells of a drive. The
// system reads only the IDE channel.
#pragma once

#include "uefi/base.h"

#define EFI_DISK_INFO_PROTOCOL_GUID \
    { 0xd432a67f, 0x14dc, 0x484b, { 0xb3, 0xbb, 0x3f, 0x02, 0x91, 0x84, 0x93, 0x27 } }

struct EFI_DISK_INFO_PROTOCOL;
struct EFI_DISK_INFO_PROTOCOL {
    EFI_GUID Interface;
    EFI_STATUS(EFIAPI* Inquiry)(EFI_DISK_INFO_PROTOCOL* This, VOID* data, UINT32* size);
    EFI_STATUS(EFIAPI* Identify)(EFI_DISK_INFO_PROTOCOL* This, VOID* data, UINT32* size);
    EFI_STATUS(EFIAPI* SenseData)(EFI_DISK_INFO_PROTOCOL* This, VOID* data, UINT32* size, UINT8* count);
    EFI_STATUS(EFIAPI* WhichIde)(EFI_DISK_INFO_PROTOCOL* This, UINT32* channel, UINT32* device);
};
static_assert(offsetof(EFI_DISK_INFO_PROTOCOL, WhichIde) == 40);
