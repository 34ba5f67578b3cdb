// UEFI global variables: the vendor GUID and the load-option and key-option records kept in
// Boot####, Driver#### and Key####. The operating system can write all of them, so their
// bytes are read only through the checked parsers of the boot manager.
#pragma once

#include "uefi/base.h"

#define EFI_GLOBAL_VARIABLE_GUID \
    { 0x8be4df61, 0x93ca, 0x11d2, { 0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c } }
inline constexpr EFI_GUID kGlobalVariableGuid = EFI_GLOBAL_VARIABLE_GUID;

// The load-option attribute bits are in system/boot_option.h.
// EFI_LOAD_OPTION: Attributes (UINT32), FilePathListLength (UINT16), a UCS-2 description
// with its terminator from byte 6, FilePathListLength bytes of device paths, then optional
// data to the end of the variable. Nothing after byte 6 is aligned.
constexpr UINTN kLoadOptionPathLengthOffset = 4;
constexpr UINTN kLoadOptionDescriptionOffset = 6;

// EFI_KEY_OPTION: KeyData (UINT32), BootOptionCrc (UINT32), BootOption (UINT16), then
// KeyData's count (bits 30-31) of EFI_INPUT_KEY records (scan code, character) from byte 10.
constexpr UINTN kKeyOptionKeysOffset = 10;
constexpr UINTN kKeyOptionKeySize = 4;
