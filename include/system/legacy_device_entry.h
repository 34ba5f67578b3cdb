// One device of a legacy (BBS) boot option's group, as the boot manager lists it for the boot
// menus and the BBS-priority page.
#pragma once

#include "uefi/base.h"

constexpr UINTN kLegacyDeviceNameLength = 50;

struct LEGACY_DEVICE_ENTRY {
    UINT16 BbsIndex;                           // low byte of the device's group entry
    CHAR16 Name[kLegacyDeviceNameLength + 1];  // display name, always terminated
};
static_assert(sizeof(LEGACY_DEVICE_ENTRY) == 104 && offsetof(LEGACY_DEVICE_ENTRY, Name) == 2);
