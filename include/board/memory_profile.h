// The board's memory-profile service: which memory profiles the modules offer, which one is
// chosen, and the chosen profile's name.
#pragma once

#include "uefi/base.h"

#define MEMORY_PROFILE_PROTOCOL_GUID \
    { 0x20e28787, 0xdf32, 0x4bda, { 0xb7, 0xe7, 0xcb, 0xbd, 0xa3, 0x37, 0x1e, 0xf8 } }
inline constexpr EFI_GUID kMemoryProfileProtocolGuid = MEMORY_PROFILE_PROTOCOL_GUID;

// Profile kinds.
enum MEMORY_PROFILE_KIND : UINT8 {
    kMemoryProfileNone = 0,
    kMemoryProfileFirst = 1,
    kMemoryProfileSecond = 2,
    kMemoryProfileBoth = 3,
};
constexpr UINT8 kNoMemoryProfileSelected = 0xFF;
constexpr UINTN kMemoryProfileNameLength = 32;

struct MEMORY_PROFILE_PROTOCOL;
struct MEMORY_PROFILE_PROTOCOL {
    UINT8(EFIAPI* GetProfileKind)(MEMORY_PROFILE_PROTOCOL* This);
    // Chooses by option index (0xFF: none); EFI_INVALID_PARAMETER for one the kind lacks.
    EFI_STATUS(EFIAPI* SelectProfile)(MEMORY_PROFILE_PROTOCOL* This, UINT8 index);
    UINT8(EFIAPI* GetSelectedIndex)(MEMORY_PROFILE_PROTOCOL* This);
    CHAR16 CurrentProfileName[kMemoryProfileNameLength];  // NUL-terminated within the field
};
static_assert(offsetof(MEMORY_PROFILE_PROTOCOL, CurrentProfileName) == 24);
