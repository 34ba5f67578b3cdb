// The board's platform setup settings: another driver's protocol, of which the system reads
// two bytes that decide whether the user password is asked at boot.
#pragma once

#include "uefi/base.h"

#define PLATFORM_SETUP_SETTINGS_PROTOCOL_GUID \
    { 0x0302cb4f, 0xaf05, 0x4a16, { 0x99, 0xa9, 0x31, 0xad, 0xcf, 0x87, 0x08, 0x90 } }

// Byte 0 zero, or byte 0x45 one: the boot asks for the password.
constexpr UINTN kPlatformSetupAskAtBootOffset = 0x00;
constexpr UINTN kPlatformSetupForceBootCheckOffset = 0x45;
constexpr UINTN kPlatformSetupSettingsMinimumSize = kPlatformSetupForceBootCheckOffset + 1;
