// The in-memory copies of the UEFI load options (Boot#### and Driver####), the spare option
// numbers that mark a disabled place in the cached orders, and the boot-now entries the boot
// menus list: one per UEFI option and one per device of a legacy option's group.
//
// The records, their globals and the look-ups by number are shared
// (include/system/boot_option.h); the device entries of legacy options too
// (include/system/legacy_device_entry.h).
#pragma once

#include "system/boot_option.h"
#include "system/legacy_device_entry.h"
#include "uefi/base.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/device_path.h"

struct BOOT_NOW_ITEM {
    CHAR16* DisplayName;  // pool
    UINT32 BootNowIndex;
};

// Where the fields of an EFI_LOAD_OPTION lie in the variable's bytes; every range lies
// within the variable.
struct LOAD_OPTION_FIELDS {
    UINT32 Attributes;
    UINTN DescriptionSize;  // bytes from kLoadOptionDescriptionOffset, terminator included
    UINTN FilePathOffset;
    UINTN FilePathLength;   // FilePathListLength; the first device path ends within it
    UINTN OptionalDataOffset;
    UINTN OptionalDataSize;
};
// Checks a Boot#### or Driver#### value: the description's terminator, FilePathListLength
// and the first device path's nodes must all lie within `size`. EFI_INVALID_PARAMETER
// otherwise.
EFI_STATUS ParseLoadOption(const UINT8* data, UINTN size, LOAD_OPTION_FIELDS* outFields);
// Fills the entry's pool copies from a parsed value; on failure the entry owns nothing.
EFI_STATUS FillOptionEntry(const UINT8* data, const LOAD_OPTION_FIELDS& fields, UINT16 number,
                           BOOT_OPTION_ENTRY* outEntry);
// Frees the entry's four buffers.
VOID FreeOptionEntry(BOOT_OPTION_ENTRY* entry);

// Rebuilds both arrays from NVRAM, collects the Key#### hot keys, picks the spare numbers and
// rewrites "BootOrder" and "DriverOrder" in canonical form (see boot_order.h).
EFI_STATUS EnumerateLoadOptions();

// A path whose first node is a BBS node (type 5, bit 7 ignored, sub-type 1).
bool IsLegacyDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path);
inline bool IsLegacyOption(const BOOT_OPTION_ENTRY* option) {
    return option && option->DevicePath && IsLegacyDevicePath(option->DevicePath);
}

// Borrowed: the legacy option's current device name, else the description; never null.
const CHAR16* GetBootOptionDisplayName(const BOOT_OPTION_ENTRY* option);

UINT16 CountBootNowEntries();
// Borrowed name of boot-now entry `index`, null when it is hidden or there is none. The two
// ignored arguments are kept for the boot menus' callers.
const CHAR16* GetBootNowEntryName(UINTN index, UINTN ignored1, UINTN ignored2);
BOOLEAN IsBootNowEntryDisabled(UINTN index, UINTN ignored1, UINTN ignored2, BOOLEAN checkOrder);
BOOLEAN IsBootOptionDisabled(const BOOT_OPTION_ENTRY* option, BOOLEAN checkOrder);
BOOLEAN IsLegacyDeviceDisabled(const BOOT_OPTION_ENTRY* option, UINTN position, BOOLEAN checkOrder);
// The boot option covering boot-now entry `index`, and the entry's position in a legacy
// option's group (0 for others); null when no option covers it.
BOOT_OPTION_ENTRY* FindBootNowEntry(UINTN index, UINTN* outPosition);

// Frees both arrays and returns the globals to their start state (host tests, release).
VOID ResetLoadOptions();
