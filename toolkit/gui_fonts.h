// The session's typefaces by font GUID, which labels choose from, and the screen scale. The
// setup session's font loader fills the table; the first font it adds becomes the font
// host's default typeface, which a paint without a typeface draws with.
#pragma once

#include "platform/gfx/typeface.h"

struct GUI_FONT_ENTRY {
    EFI_GUID Guid;
    SkTypeface* Typeface;  // one reference, the table's
};

constexpr UINT32 kGuiFontTableSize = 16;
extern GUI_FONT_ENTRY gGuiFontTable[kGuiFontTableSize];
extern UINT32 gGuiFontCount;

// Sizes from layout attributes are scaled against 1024 x 768 by these.
extern float gScreenScaleX;
extern float gScreenScaleY;

// Keeps a reference to the typeface under the GUID. EFI_OUT_OF_RESOURCES when the table is
// full.
EFI_STATUS AddGuiFont(const EFI_GUID* guid, SkTypeface* typeface);
// The entry whose GUID matches, else the first entry's typeface; null for an empty table.
SkTypeface* FindGuiTypeface(const EFI_GUID* guid);
// The session's end: drops every typeface and the default.
VOID ReleaseGuiFonts();
