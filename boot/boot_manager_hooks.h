// The boot manager's own members of the core's hooks: the load-defaults member, the setup
// page filter, the drive labels of hard-disk boot options at the first setup entry, and the
// disk-security preparation when a graphical setup starts.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/device_path.h"

// LoadDefaults with the hook's two arguments: the address of the defaults cache (a CACHE_ARRAY)
// and the message record.
EFI_STATUS LoadDefaultsHook(UINTN defaultsCache, UINTN message);
// Re-parents and re-flags the listed pages of the board's form sets.
EFI_STATUS FilterPagesByBootFlowHook();
// Labels every hard-drive boot option with its drive: port and model, or "Drive not present".
EFI_STATUS LabelBootOptionDrives();
// Turns software-settings preservation off on drives with security enabled and not locked.
EFI_STATUS DisableSspOnSecuredDrives();

// The option's description with its drive's label; a new string, or null to keep it.
CHAR16* BuildDriveLabelDescription(const EFI_DEVICE_PATH_PROTOCOL* path, const CHAR16* description);
// The whole disk a partition lies on (the handle itself when it is no partition).
EFI_HANDLE GetWholeDiskHandle(EFI_HANDLE handle);
// The disk's model name from its drivers' component names, trailing blanks removed, into
// `text` (at least 50 characters); its length, 0 (text untouched) without a name.
UINTN GetDiskModelName(EFI_HANDLE handle, CHAR16* text);
// 0-based SATA port of the board, 6 and 7 for the two M.2 sockets, 255 without one.
UINT16 GetSataPortLabel(EFI_HANDLE handle);

// The ATA device list of the board's disk driver (another driver's interface: the list head
// at byte 0x58, each device's link 0x398 bytes into its record, its IDENTIFY data at byte 35
// of the record, and the command function at byte 0xB0).
#define ATA_DEVICE_LIST_PROTOCOL_GUID \
    { 0xb2fa4764, 0x3b6e, 0x43d3, { 0x91, 0xdf, 0x87, 0xd1, 0x5a, 0x3e, 0x56, 0x68 } }
inline constexpr EFI_GUID kAtaDeviceListProtocolGuid = ATA_DEVICE_LIST_PROTOCOL_GUID;
constexpr UINTN kAtaListHeadOffset = 0x58;
constexpr UINTN kAtaCommandOffset = 0xB0;
constexpr UINTN kAtaDeviceLinkOffset = 0x398;
constexpr UINTN kAtaIdentifyOffset = 35;
constexpr UINTN kAtaCommandBlockSize = 49;
struct ATA_LIST_LINK {
    ATA_LIST_LINK* Forward;
    ATA_LIST_LINK* Back;
};
typedef EFI_STATUS(EFIAPI* ATA_DEVICE_COMMAND)(VOID* device, UINT8* commandBlock);
