// HII font protocol: glyphs and rendered strings.
#pragma once

#include "uefi/hii.h"

// Turns strings and single characters into bitmaps using the fonts in the HII database. Text comes
// either directly or as a string id with its package list, and GetFontInfo looks up fonts for a
// display description.
#define EFI_HII_FONT_PROTOCOL_GUID \
    { 0xe9ca4775, 0x8657, 0x47fc, { 0x97, 0xe7, 0x7e, 0xd6, 0x5a, 0x08, 0x43, 0x24 } }
inline constexpr EFI_GUID kHiiFontProtocolGuid = EFI_HII_FONT_PROTOCOL_GUID;

typedef VOID* EFI_FONT_HANDLE;

struct EFI_HII_FONT_PROTOCOL {
    // If *Blt is null, the call allocates an image that the caller must free; otherwise it draws
    // into the given one at BltX, BltY.
    EFI_STATUS(EFIAPI* StringToImage)
    (const EFI_HII_FONT_PROTOCOL* This, EFI_HII_OUT_FLAGS Flags, const EFI_STRING String,
     const EFI_FONT_DISPLAY_INFO* StringInfo, EFI_IMAGE_OUTPUT** Blt, UINTN BltX, UINTN BltY,
     EFI_HII_ROW_INFO** RowInfoArray, UINTN* RowInfoArraySize, UINTN* ColumnInfoArray);
    EFI_STATUS(EFIAPI* StringIdToImage)
    (const EFI_HII_FONT_PROTOCOL* This, EFI_HII_OUT_FLAGS Flags, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
     const CHAR8* Language, const EFI_FONT_DISPLAY_INFO* StringInfo, EFI_IMAGE_OUTPUT** Blt, UINTN BltX, UINTN BltY,
     EFI_HII_ROW_INFO** RowInfoArray, UINTN* RowInfoArraySize, UINTN* ColumnInfoArray);
    // The caller frees (*Blt)->Image.Bitmap and *Blt. EFI_WARN_UNKNOWN_GLYPH when the font
    // has no glyph for the character.
    EFI_STATUS(EFIAPI* GetGlyph)
    (const EFI_HII_FONT_PROTOCOL* This, CHAR16 Char, const EFI_FONT_DISPLAY_INFO* StringInfo, EFI_IMAGE_OUTPUT** Blt,
     UINTN* Baseline);
    // FontHandle carries the search position between calls: start it at null and pass it back
    // unchanged to get the next match.
    EFI_STATUS(EFIAPI* GetFontInfo)
    (const EFI_HII_FONT_PROTOCOL* This, EFI_FONT_HANDLE* FontHandle, const EFI_FONT_DISPLAY_INFO* StringInfoIn,
     EFI_FONT_DISPLAY_INFO** StringInfoOut, const EFI_STRING String);
};
static_assert(sizeof(EFI_HII_FONT_PROTOCOL) == 4 * 8 && offsetof(EFI_HII_FONT_PROTOCOL, GetGlyph) == 2 * 8);
