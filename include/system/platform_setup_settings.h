// Settings another driver of the board publishes for the setup; located at start-up, and
// absent on boards that have no such driver (the pointer is then null).
#pragma once

#include "uefi/base.h"

#define PLATFORM_SETUP_SETTINGS_GUID \
    { 0x0302cb4f, 0xaf05, 0x4a16, { 0x99, 0xa9, 0x31, 0xad, 0xcf, 0x87, 0x08, 0x90 } }
inline constexpr EFI_GUID kPlatformSetupSettingsGuid = PLATFORM_SETUP_SETTINGS_GUID;

// Only two bytes are read: both ask for the boot-time password check; what sets them is the
// publishing driver's business.
struct PLATFORM_SETUP_SETTINGS {
    UINT8 BootPasswordCheck;
    UINT8 Reserved1[0x44];
    UINT8 BootPasswordCheckAlt;
};
static_assert(sizeof(PLATFORM_SETUP_SETTINGS) == 0x46 && offsetof(PLATFORM_SETUP_SETTINGS, BootPasswordCheckAlt) == 0x45);

// Null until start-up located it, and null for good on a board without it.
extern PLATFORM_SETUP_SETTINGS* gPlatformSetupSettings;
