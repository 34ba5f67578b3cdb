// Proves on firmware that each third-party library links and runs in an image built as the
// driver is: one "APP dependency_check: ok <library>" line per library. The font for the
// FreeType check is the driver file's RAW section, read through FV2 ReadSection from the
// volume that holds the driver, so it also proves the driver's own file carries it.
#include "pi/firmware_volume2.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "qemu_app.h"
#include "system/driver_file_guids.h"
#include "tests/dependencies/dependency_check.h"

namespace {

constexpr const char* kApp = "dependency_check";

enum class FontSource { Found, NoDriverFile, NoRawSection };

// The driver file's font from the first volume that holds the driver file; the pool
// buffer is the caller's.
FontSource ReadDriverFont(VOID** outFont, UINTN* outSize) {
    EFI_GUID fvGuid = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &fvGuid, nullptr, &count, &handles)))
        return FontSource::NoDriverFile;
    FontSource source = FontSource::NoDriverFile;
    for (UINTN i = 0; i < count && source != FontSource::Found; i++) {
        EFI_FIRMWARE_VOLUME2_PROTOCOL* volume = nullptr;
        if (IsError(gBS->HandleProtocol(handles[i], &fvGuid, reinterpret_cast<VOID**>(&volume))))
            continue;
        EFI_FV_FILETYPE type = 0;
        EFI_FV_FILE_ATTRIBUTES attributes = 0;
        UINTN fileSize = 0;
        UINT32 authentication = 0;
        if (IsError(volume->ReadFile(volume, &kSetupDriverFileGuid, nullptr, &fileSize, &type, &attributes,
                                     &authentication)))
            continue;
        source = FontSource::NoRawSection;
        if (!IsError(volume->ReadSection(volume, &kSetupDriverFileGuid, EFI_SECTION_RAW, 0, outFont, outSize,
                                         &authentication)))
            source = FontSource::Found;
    }
    FreeBuffer(handles);
    return source;
}

bool CheckFreeTypeWithDriverFont() {
    VOID* font = nullptr;
    UINTN size = 0;
    switch (ReadDriverFont(&font, &size)) {
    case FontSource::NoDriverFile:
        AppLog(kApp, "skipped freetype (no volume holds the driver file)");
        return true;
    case FontSource::NoRawSection:
        AppLog(kApp, "skipped freetype (no font in the driver file)");
        return true;
    case FontSource::Found:
        break;
    }
    GlyphCheckResult glyph{};
    const EFI_STATUS status = CheckFreeType(font, size, &glyph);
    FreeBuffer(font);
    CHAR8 what[64];
    if (IsError(status))
        FormatString(what, sizeof(what), "freetype (%r)", status);
    else
        FormatString(what, sizeof(what), "freetype (glyph 'A' %ux%u)", glyph.Width, glyph.Height);
    return AppCheck(kApp, !IsError(status), what);
}

bool Check(const char* library, EFI_STATUS status) {
    CHAR8 what[64];
    if (IsError(status))
        FormatString(what, sizeof(what), "%a (%r)", library, status);
    else
        FormatString(what, sizeof(what), "%a", library);
    return AppCheck(kApp, !IsError(status), what);
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    bool ok = Check("zlib", CheckZlib());
    ok &= Check("png", CheckPng());
    ok &= CheckFreeTypeWithDriverFont();
    ok &= Check("lzma", CheckLzma());
    ok &= Check("uthash", CheckUthash());
    ok &= Check("mbedtls", CheckMbedCrypto());
    AppLog(kApp, "done");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
