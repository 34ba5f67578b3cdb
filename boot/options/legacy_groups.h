// The legacy (BBS) device groups: "LegacyDevOrder" holds one group per legacy Boot####
// option, {UINT32 BBS type, UINT16 length = 2 + 2 x devices, UINT16 entries[]}, with no gap
// between groups. An entry's low byte is a BBS table index, its high byte 0xFF marks it
// disabled (the cached copy marks it with the spare boot number instead).
#pragma once

#include "boot/options/load_options.h"
#include "pi/legacy_bios.h"
#include "platform/lib/pool_ptr.h"
#include "system/setup_guids.h"
#include "uefi/base.h"

constexpr UINT32 kLegacyGroupTaken = 0xFF;
constexpr UINTN kLegacyGroupHeaderSize = 6;

// One group read from a variable's bytes: every field lies inside the variable.
struct LEGACY_GROUP_VIEW {
    UINTN Offset;       // of the group in the variable
    UINT32 Type;
    UINT16 Length;
    UINTN EntryCount;   // (Length - 2) / 2
    const UINT8* Entries;
    UINTN NextOffset;   // Offset + 4 + Length
};
// The group at `offset`. It is sound when its header lies in the variable, its length is
// at least 2 (one word for the length itself: a length of 1 or 0 is unsound), smaller than
// the variable's size, and the group ends inside it. EFI_NOT_FOUND at the end of the
// variable, EFI_COMPROMISED_DATA for an unsound group.
EFI_STATUS ReadLegacyGroupAt(const UINT8* data, UINTN size, UINTN offset, LEGACY_GROUP_VIEW* outGroup);

// The legacy BIOS interface, located on first use.
extern EFI_LEGACY_BIOS_PROTOCOL* gLegacyBios;
EFI_STATUS LocateLegacyBios();
// The BBS table of the legacy BIOS.
struct BBS_INFO {
    UINT16 HddCount;
    const UINT8* HddInfo;
    UINT16 BbsCount;
    UINT8* BbsTable;
};
EFI_STATUS GetBbsInfo(BBS_INFO* outInfo);
// Entry `index` of the table, or null past its count.
UINT8* BbsEntry(const BBS_INFO& info, UINTN index);
EFI_HANDLE BbsEntryHandle(const UINT8* entry);

// The option the BBS-priority page shows.
extern BOOT_OPTION_ENTRY* gCurrentLegacyGroup;

EFI_STATUS BuildLegacyDevOrder();
BOOLEAN MatchLegacyOptionToGroup(const BOOT_OPTION_ENTRY* option, const LEGACY_GROUP_VIEW& group, EFI_HANDLE device);
// The cached order rebuilt in "BootOrder" order; replaces *buffer (the old one is freed).
VOID ReorderLegacyDevOrder(UINT8** buffer, const UINT8* cached, UINTN cachedSize);
// Borrowed; null when the option's group in the cached order is unsound.
const CHAR16* GetLegacyOptionName(const BOOT_OPTION_ENTRY* option);
// A new text for the device's messaging path (at most 50 characters), or empty.
PoolPtr<CHAR16> GetLegacyDeviceTypeText(EFI_HANDLE device, UINTN bbsIndex, const BBS_INFO& info);
BOOLEAN IsLegacyDeviceInDisabledDevs(const UINT8* bbsEntry);

EFI_STATUS PrepareBbsPriorities(const BOOT_OPTION_ENTRY* option, const UINT16* tail, UINTN count);
VOID AssignGroupBbsPriorities(const BBS_INFO& info, UINT16* next, const BOOT_OPTION_ENTRY* option);
VOID RenumberBbsPriorities(UINT16 start);
EFI_STATUS PrioritiseBootNowDevice(const BOOT_OPTION_ENTRY* option, UINTN position);
VOID SelectLegacyBootGroup(UINTN n);
// The setup's write of one slot of the BBS-priority page: a copy of the whole cached order
// with the slot changed, through the out parameters; *offset becomes 0.
EFI_STATUS SetBbsPriorityEntry(const UINT16* value, UINT32* offset, UINTN* outSize, VOID** outBuffer);
EFI_STATUS GetAdjacentBbsPriority(UINT32 storageOffset, BOOLEAN previous, UINT16* outValue);

// Back to the start state (host tests).
VOID ResetLegacyGroups();
