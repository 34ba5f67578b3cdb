// "VXAKVLSetup": the stored passwords and the quiet-boot byte (PASSWORD_VARIABLE). Its bytes
// are a stored format: the layout never changes. Only the quiet-boot byte is read here; the
// password slots belong to the system password.
#pragma once

#include "uefi/base.h"

#define PASSWORD_VARIABLE_GUID \
    { 0xc811fa38, 0x42c8, 0x4579, { 0xa9, 0xbb, 0x60, 0xe9, 0x4e, 0xdd, 0xfb, 0x34 } }
inline constexpr EFI_GUID kPasswordVariableGuid = PASSWORD_VARIABLE_GUID;
#define PASSWORD_VARIABLE_NAME u"VXAKVLSetup"

constexpr UINTN kPasswordVariableSize = 81;
// 0 the POST text screen, any other value the logo screen, 2 the native-resolution logo
// with the boot-graphics table.
constexpr UINTN kPasswordQuietBootOffset = 80;
constexpr UINT8 kQuietBootText = 0;
constexpr UINT8 kQuietBootNativeLogo = 2;
