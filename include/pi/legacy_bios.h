// The compatibility support module's legacy BIOS protocol: only the slots the system calls
// are typed; the others stay as void*. BBS_TABLE and HDD_INFO are the CSM's packed records.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/device_path.h"

#define EFI_LEGACY_BIOS_PROTOCOL_GUID \
    { 0xdb9a1e3d, 0x45cb, 0x4abb, { 0x85, 0x3b, 0xe5, 0x38, 0x7f, 0xdb, 0x2e, 0x2d } }
inline constexpr EFI_GUID kLegacyBiosProtocolGuid = EFI_LEGACY_BIOS_PROTOCOL_GUID;

// One BBS table entry: 69 packed bytes; the two vendor words at 61 hold the device handle.
constexpr UINTN kBbsEntrySize = 69;
constexpr UINTN kBbsEntryVendorOffset = 61;
constexpr UINTN kBbsEntryBusOffset = 2;
constexpr UINTN kBbsEntryDeviceOffset = 6;
constexpr UINTN kBbsEntryFunctionOffset = 10;
constexpr UINTN kBbsEntryTypeOffset = 20;
constexpr UINTN kBbsEntryDescriptionOffset = 28;
constexpr UINTN kBbsEntryDescriptionSegment = 30;
constexpr UINTN kBbsEntryDriveNumberOffset = 52;

// Boot priorities.
constexpr UINT16 kBbsDoNotBoot = 0xFFFC;
constexpr UINT16 kBbsLowestPriority = 0xFFFD;
constexpr UINT16 kBbsUnprioritized = 0xFFFE;
constexpr UINT16 kBbsIgnore = 0xFFFF;

// BBS device types.
constexpr UINT16 kBbsFloppy = 1;
constexpr UINT16 kBbsHardDisk = 2;
constexpr UINT16 kBbsCdrom = 3;
constexpr UINT16 kBbsUsb = 5;
constexpr UINT16 kBbsEmbeddedNetwork = 6;
constexpr UINT16 kBbsBev = 0x80;

// One IDE channel: its two drives' identify data (512 bytes each) after a 21-byte head.
constexpr UINTN kHddInfoSize = 21 + 2 * 512;
constexpr UINTN kHddInfoIdentifyOffset = 21;

struct EFI_LEGACY_BIOS_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_BOOT)(EFI_LEGACY_BIOS_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL* BootOption,
                                                 UINT32 LoadOptionsSize, VOID* LoadOptions);

struct EFI_LEGACY_BIOS_PROTOCOL {
    VOID* Int86;
    VOID* FarCall86;
    VOID* CheckPciRom;
    VOID* InstallPciRom;
    EFI_LEGACY_BIOS_BOOT LegacyBoot;
    VOID* UpdateKeyboardLedStatus;
    // HddInfo points at HddCount channels of kHddInfoSize bytes; BbsTable at BbsCount
    // entries of kBbsEntrySize bytes.
    EFI_STATUS(EFIAPI* GetBbsInfo)
    (EFI_LEGACY_BIOS_PROTOCOL* This, UINT16* HddCount, VOID** HddInfo, UINT16* BbsCount, UINT8** BbsTable);
    VOID* ShadowAllLegacyOproms;
    VOID* PrepareToBootEfi;
    VOID* GetLegacyRegion;
    VOID* CopyLegacyRegion;
    VOID* BootUnconventionalDevice;
};
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, LegacyBoot) == 32 &&
              offsetof(EFI_LEGACY_BIOS_PROTOCOL, GetBbsInfo) == 48 && sizeof(EFI_LEGACY_BIOS_PROTOCOL) == 96);
