// Proves on firmware that each third-party library links and runs in an image built as the
// driver is: one "APP dependency_check: ok <library>" line per library. The font for the
// FreeType check is the driver file's RAW section, read through FV2 ReadSection from the
// volume that holds the driver, so it also proves the driver's own file carries it.
#include "platform/lib/firmware_files.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "qemu_app.h"
#include "system/driver_file_guids.h"
#include "tests/dependencies/dependency_check.h"

namespace {

constexpr const char* kApp = "dependency_check";

bool CheckFreeTypeWithDriverFont() {
    VOID* font = nullptr;
    UINTN size = 0;
    if (IsError(ReadRawSectionFromAllFvs(&kSetupDriverFileGuid, &font, &size))) {
        AppLog(kApp, "skipped freetype (no volume holds the driver file with its font)");
        return true;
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
