// The session's font table.
#include "toolkit/gui_fonts.h"

GUI_FONT_ENTRY gGuiFontTable[kGuiFontTableSize] = {};
UINT32 gGuiFontCount = 0;
float gScreenScaleX = 1.0f;
float gScreenScaleY = 1.0f;

EFI_STATUS AddGuiFont(const EFI_GUID* guid, SkTypeface* typeface) {
    if (guid == nullptr || typeface == nullptr)
        return EFI_INVALID_PARAMETER;
    if (gGuiFontCount >= kGuiFontTableSize)
        return EFI_OUT_OF_RESOURCES;
    // The table holds a reference of its own, so the caller may drop its one; ReleaseGuiFonts
    // gives this one back.
    typeface->ref();
    gGuiFontTable[gGuiFontCount++] = {*guid, typeface};
    if (gGuiFontCount == 1)
        SetDefaultTypeface(typeface);
    return EFI_SUCCESS;
}

SkTypeface* FindGuiTypeface(const EFI_GUID* guid) {
    if (gGuiFontCount == 0)
        return nullptr;
    // Scanned from the start, so if a GUID was added twice the earlier typeface is returned.
    if (guid != nullptr)
        for (UINT32 i = 0; i < gGuiFontCount; i++)
            if (gGuiFontTable[i].Guid == *guid)
                return gGuiFontTable[i].Typeface;
    return gGuiFontTable[0].Typeface;
}

VOID ReleaseGuiFonts() {
    // The default goes first, so that it does not outlast the references dropped below.
    SetDefaultTypeface(nullptr);
    for (UINT32 i = 0; i < gGuiFontCount; i++) {
        gGuiFontTable[i].Typeface->unref();
        gGuiFontTable[i] = {};
    }
    gGuiFontCount = 0;
}
