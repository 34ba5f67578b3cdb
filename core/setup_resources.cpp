#include "core/setup_resources.h"

#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/ifr_walk.h"
#include "core/variable_cache.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "system/language_entry.h"
#include "uefi/protocol/simple_text.h"

namespace {

constexpr EFI_STRING_ID kTitleStringId = 3;
constexpr EFI_STRING_ID kVersionStringId = 4;
// The build's year and version numbers; the year is kept as its four digits and printed in
// BCD by the strings' %x.
constexpr char kBuildYear[] = "2018";
constexpr UINTN kVersionMajor = 2;
constexpr UINTN kVersionMinor = 0x17;
constexpr UINTN kVersionBuild = 0x1246;

constexpr UINTN BcdYear() {
    UINTN bcd = 0;
    for (UINTN i = 0; i < 4; i++)
        bcd = bcd << 4 | UINTN(kBuildYear[i] - '0');
    return bcd;
}
static_assert(BcdYear() == 0x2018);

// One string of one language formatted with the arguments and stored back; false when the
// language has no such string.
template <typename... Args>
bool FormatOwnString(EFI_STRING_ID id, const CHAR16* language, Args... args) {
    PoolPtr<CHAR16> format = GetHiiString(gHiiHandle, id, language);
    if (!format)
        return false;
    const UINTN size = 2 * StringLength(format.Get()) + 20;
    auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer(size));
    if (text) {
        // Sized for the format and the numbers it takes; a refused update leaves the string's
        // unformatted text.
        (void)FormatWideString(text, size, format.Get(), args...);
        (void)SetHiiStringForLanguage(gHiiHandle, id, language, text);
    }
    FreePoolAndClear(&text);
    return true;
}

}  // namespace

VOID FormatTitleAndVersionStrings() {
    for (UINT64 i = 0; gLanguageTable && i < gLanguageCount; i++) {
        const CHAR16* language = gLanguageTable[i].WideCode;
        if (!FormatOwnString(kVersionStringId, language, kVersionMajor, kVersionMinor, kVersionBuild, BcdYear()))
            return;
        if (!FormatOwnString(kTitleStringId, language, BcdYear()))
            return;
    }
}

EFI_STATUS ReleaseSetupResources(EFI_STATUS status) {
    // An event whose close failed may still fire: it keeps its context.
    CloseRefreshEvents(0);
    CloseSetupForm();  // the form shown last is left with the setup
    FreeVariableCache();
    FreeFormSetTables();
    FreeGlyphWidthCache();
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut = gST ? gST->ConOut : nullptr;
    if (conOut) {
        (void)conOut->Reset(conOut, FALSE);
        (void)conOut->ClearScreen(conOut);
        (void)conOut->EnableCursor(conOut, FALSE);
    }
    return status;
}
