// Unicode collation protocols (the current one and its predecessor share the layout).
#pragma once

#include "uefi/base.h"

// Lays out the firmware's string helpers: case-insensitive comparison and pattern matching, case
// conversion in place, and conversion between UTF-16 and 8.3 FAT names. One struct serves both
// GUIDs, so a caller can try the newer protocol and fall back to the older.
#define EFI_UNICODE_COLLATION2_PROTOCOL_GUID \
    { 0xa4c751fc, 0x23ae, 0x4c3e, { 0x92, 0xe9, 0x49, 0x64, 0xcf, 0x63, 0xf3, 0x49 } }
inline constexpr EFI_GUID kUnicodeCollation2ProtocolGuid = EFI_UNICODE_COLLATION2_PROTOCOL_GUID;
#define EFI_UNICODE_COLLATION_PROTOCOL_GUID \
    { 0x1d85cd7f, 0xf43d, 0x11d2, { 0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d } }
inline constexpr EFI_GUID kUnicodeCollationProtocolGuid = EFI_UNICODE_COLLATION_PROTOCOL_GUID;

struct EFI_UNICODE_COLLATION_PROTOCOL {
    INTN(EFIAPI* StriColl)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* s1, CHAR16* s2);
    BOOLEAN(EFIAPI* MetaiMatch)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* String, CHAR16* Pattern);
    VOID(EFIAPI* StrLwr)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* String);
    VOID(EFIAPI* StrUpr)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* String);
    VOID(EFIAPI* FatToStr)(EFI_UNICODE_COLLATION_PROTOCOL* This, UINTN FatSize, CHAR8* Fat, CHAR16* String);
    // Returns TRUE when one or more characters had no FAT equivalent and were replaced, so TRUE
    // does not mean success.
    BOOLEAN(EFIAPI* StrToFat)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* String, UINTN FatSize, CHAR8* Fat);
    // The format depends on the GUID: RFC 4646 codes such as "en-US" for the newer protocol,
    // three-letter ISO 639-2 codes such as "eng" for the older.
    CHAR8* SupportedLanguages;
};
static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == 56);
