// Disk info protocol: the disk's interface kind, its identify data, and (IDE and AHCI) the
// channel and device it sits on.
#pragma once

#include "uefi/base.h"

#define EFI_DISK_INFO_PROTOCOL_GUID \
    { 0xd432a67f, 0x14dc, 0x484b, { 0xb3, 0xbb, 0x3f, 0x02, 0x91, 0x84, 0x93, 0x27 } }
inline constexpr EFI_GUID kDiskInfoProtocolGuid = EFI_DISK_INFO_PROTOCOL_GUID;

struct EFI_DISK_INFO_PROTOCOL {
    EFI_GUID Interface;
    EFI_STATUS(EFIAPI* Inquiry)(EFI_DISK_INFO_PROTOCOL* This, VOID* InquiryData, UINT32* InquiryDataSize);
    EFI_STATUS(EFIAPI* Identify)(EFI_DISK_INFO_PROTOCOL* This, VOID* IdentifyData, UINT32* IdentifyDataSize);
    EFI_STATUS(EFIAPI* SenseData)(EFI_DISK_INFO_PROTOCOL* This, VOID* SenseData, UINT32* SenseDataSize, UINT8* SenseDataNumber);
    EFI_STATUS(EFIAPI* WhichIde)(EFI_DISK_INFO_PROTOCOL* This, UINT32* IdeChannel, UINT32* IdeDevice);
};
static_assert(sizeof(EFI_DISK_INFO_PROTOCOL) == 48 && offsetof(EFI_DISK_INFO_PROTOCOL, WhichIde) == 40);
