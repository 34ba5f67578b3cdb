// HII string protocol: strings of a package list by id and language.
#pragma once

#include "uefi/hii.h"

// Adds, reads and replaces strings in a registered package list. NewString hands out the id that
// GetString and SetString take, together with a language code.
#define EFI_HII_STRING_PROTOCOL_GUID \
    { 0x0fd96974, 0x23aa, 0x4cdc, { 0xb9, 0xcb, 0x98, 0xd1, 0x77, 0x50, 0x32, 0x2a } }
inline constexpr EFI_GUID kHiiStringProtocolGuid = EFI_HII_STRING_PROTOCOL_GUID;

struct EFI_HII_STRING_PROTOCOL {
    EFI_STATUS(EFIAPI* NewString)
    (const EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE PackageList, EFI_STRING_ID* StringId, const CHAR8* Language,
     const CHAR16* LanguageName, const EFI_STRING String, const EFI_FONT_INFO* StringFontInfo);
    // Language comes before PackageList here, unlike in NewString and SetString. StringSize is in
    // bytes with the terminator: "Boot" needs 10.
    EFI_STATUS(EFIAPI* GetString)
    (const EFI_HII_STRING_PROTOCOL* This, const CHAR8* Language, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
     EFI_STRING String, UINTN* StringSize, EFI_FONT_INFO** StringFontInfo);
    EFI_STATUS(EFIAPI* SetString)
    (const EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, const CHAR8* Language,
     const EFI_STRING String, const EFI_FONT_INFO* StringFontInfo);
    // Fills one semicolon-separated ASCII list: "en-US;fr-FR" needs 12 bytes, including the
    // terminator.
    EFI_STATUS(EFIAPI* GetLanguages)
    (const EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE PackageList, CHAR8* Languages, UINTN* LanguagesSize);
    EFI_STATUS(EFIAPI* GetSecondaryLanguages)
    (const EFI_HII_STRING_PROTOCOL* This, EFI_HII_HANDLE PackageList, const CHAR8* PrimaryLanguage,
     CHAR8* SecondaryLanguages, UINTN* SecondaryLanguagesSize);
};
static_assert(sizeof(EFI_HII_STRING_PROTOCOL) == 5 * 8 && offsetof(EFI_HII_STRING_PROTOCOL, GetLanguages) == 3 * 8);
