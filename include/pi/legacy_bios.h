// The compatibility support module's legacy BIOS protocol: only the slots the system calls
// are typed; the others stay as void*.
#pragma once

#include "uefi/base.h"

#define EFI_LEGACY_BIOS_PROTOCOL_GUID \
    { 0xdb9a1e3d, 0x45cb, 0x4abb, { 0x85, 0x3b, 0xe5, 0x38, 0x7f, 0xdb, 0x2e, 0x2d } }

// One BBS table entry: 69 packed bytes; the two vendor words at 61 hold the device handle.
constexpr UINTN kBbsEntrySize = 69;
constexpr UINTN kBbsEntryVendorOffset = 61;

struct EFI_LEGACY_BIOS_PROTOCOL {
    VOID* Int86;
    VOID* FarCall86;
    VOID* CheckPciRom;
    VOID* InstallPciRom;
    VOID* LegacyBoot;
    VOID* UpdateKeyboardLedStatus;
    // BbsTable points at BbsCount entries of kBbsEntrySize bytes.
    EFI_STATUS(EFIAPI* GetBbsInfo)
    (EFI_LEGACY_BIOS_PROTOCOL* This, UINT16* HddCount, VOID** HddInfo, UINT16* BbsCount, UINT8** BbsTable);
    VOID* ShadowAllLegacyOproms;
    VOID* PrepareToBootEfi;
    VOID* GetLegacyRegion;
    VOID* CopyLegacyRegion;
    VOID* BootUnconventionalDevice;
};
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, GetBbsInfo) == 48 && sizeof(EFI_LEGACY_BIOS_PROTOCOL) == 96);
