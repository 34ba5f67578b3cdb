// The system's strings on real firmware: the image loader has published our driver's "HII"
// resource as EFI_HII_PACKAGE_LIST_PROTOCOL on its image handle, the driver's start-up has
// registered it with the firmware's database, and the string getter answers in each language
// and follows "PlatformLang".
#include "core/hii_access.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"
#include "qemu_app.h"
#include "strings/string_ids.h"
#include "system/driver_file_guids.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/hii_package_list.h"

namespace {

// The checks run as a chain: locate the HII protocols, find the package list published for the
// driver image, find the database handle whose list has the same GUID, then read strings through
// that handle. The handle goes into the global gHiiHandle, so it must be set before the first
// string is read. A failure in one of these first steps ends the run with EFI_NOT_FOUND, while
// later failures only clear ok and let the other checks report. The run changes the firmware's
// PlatformLang for a while to see the string getter follow it.
constexpr const char* kApp = "hii_strings";

// The package list the loader published for the driver image (its GUID is the file's).
EFI_HII_PACKAGE_LIST_HEADER* FindDriverPackageList() {
    EFI_HANDLE* handles = nullptr;
    UINTN count = 0;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kHiiPackageListProtocolGuid, nullptr, &count, &handles)))
        return nullptr;
    EFI_HII_PACKAGE_LIST_HEADER* found = nullptr;
    // Other images can publish a package list too, so each handle's list is compared by GUID; the
    // loop ends at the first match.
    for (UINTN i = 0; i < count && !found; i++) {
        EFI_HII_PACKAGE_LIST_HEADER* list = nullptr;
        if (!IsError(gBS->HandleProtocol(handles[i], &kHiiPackageListProtocolGuid, reinterpret_cast<VOID**>(&list))) && list &&
            list->PackageListGuid == kSetupDriverFileGuid)
            found = list;
    }
    // Only the handle array is freed. The result points at the interface installed on the image
    // handle, which the caller must not free.
    gBS->FreePool(handles);
    return found;
}

// The database handle of a list with that GUID, when the driver's start-up registered it.
EFI_HII_HANDLE FindRegisteredList() {
    UINTN size = 0;
    // With a size of 0 the call can only report the bytes needed, so EFI_BUFFER_TOO_SMALL is the
    // good answer here. Another status means there is nothing to list.
    if (gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_STRINGS, nullptr, &size, nullptr) !=
        EFI_BUFFER_TOO_SMALL)
        return nullptr;
    EFI_HII_HANDLE* handles = static_cast<EFI_HII_HANDLE*>(AllocateZeroedBuffer(size));
    EFI_HII_HANDLE found = nullptr;
    if (handles && !IsError(gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_STRINGS, nullptr, &size,
                                                            handles))) {
        // The size counts bytes, not handles: 24 bytes are 3 handles of 8 bytes.
        for (UINTN i = 0; i < size / sizeof(EFI_HII_HANDLE) && !found; i++) {
            UINTN listSize = 0;
            // A handle does not show its GUID, so the list is exported into a temporary copy,
            // again by asking for the size first. Skipping here leaks nothing, since the copy is
            // not yet allocated.
            if (gHiiDatabase->ExportPackageLists(gHiiDatabase, handles[i], &listSize, nullptr) != EFI_BUFFER_TOO_SMALL)
                continue;
            auto* list = static_cast<EFI_HII_PACKAGE_LIST_HEADER*>(AllocateZeroedBuffer(listSize));
            if (list && !IsError(gHiiDatabase->ExportPackageLists(gHiiDatabase, handles[i], &listSize, list)) &&
                list->PackageListGuid == kSetupDriverFileGuid)
                found = handles[i];
            FreeBuffer(list);
        }
    }
    FreeBuffer(handles);
    return found;
}

// A null text counts as a mismatch and is not compared. The returned string belongs to the PoolPtr
// and is freed on return.
bool StringIs(EFI_STRING_ID id, const CHAR16* language, const CHAR16* expected) {
    const PoolPtr<CHAR16> text = GetHiiString(HII_HANDLE_SYSTEM, id, language);
    return text && StringsEqual(text.Get(), expected);
}

// The stored value includes the terminating zero, so "fr-FR" is written as 6 bytes. The casts are
// there because SetVariable takes pointers to non-const data.
EFI_STATUS SetPlatformLang(const CHAR8* value) {
    return gRT->SetVariable(const_cast<CHAR16*>(u"PlatformLang"), const_cast<EFI_GUID*>(&kGlobalVariableGuid),
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                            StringLength(value) + 1, const_cast<CHAR8*>(value));
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    bool ok = AppCheck(kApp, !IsError(LocateHiiProtocols()), "HII protocols located");
    if (!ok)
        return EFI_NOT_FOUND;
    EFI_HII_PACKAGE_LIST_HEADER* list = FindDriverPackageList();
    ok &= AppCheck(kApp, list != nullptr, "driver image carries its package list");
    if (!list)
        return EFI_NOT_FOUND;

    // The driver's start-up registered the list; the app reads the strings through it.
    gHiiHandle = FindRegisteredList();
    ok &= AppCheck(kApp, gHiiHandle != nullptr, "driver registered its package list");
    if (!gHiiHandle)
        return EFI_NOT_FOUND;

    CHAR8 languages[256] = {};
    // One byte is held back, so the zeroed array stays terminated even if the language list fills
    // the rest.
    UINTN size = sizeof(languages) - 1;
    ok &= AppCheck(kApp, !IsError(gHiiString->GetLanguages(gHiiString, gHiiHandle, languages, &size)),
                   "languages listed");
    CHAR8 line[320];
    FormatString(line, sizeof(line), "languages %a", languages);
    AppLog(kApp, line);

    ok &= AppCheck(kApp, StringIs(STR_ENABLED, u"en-US", u"Enabled"), "en-US Enabled");
    ok &= AppCheck(kApp, StringIs(STR_ENABLED, u"fr-FR", u"Activé"), "fr-FR");
    ok &= AppCheck(kApp, StringIs(STR_ENABLED, u"zh-cht", u"已啟用"), "zh-cht");
    ok &= AppCheck(kApp, StringIs(STR_ENABLED, u"ja-JP", u"有効"), "ja-JP");
    ok &= AppCheck(kApp, StringIs(STR_ENABLED, u"ko-KR", u"사용"), "ko-KR");
    // The bare "fr" is not the full tag used above, so this passes only if the getter falls back
    // to a related language.
    ok &= AppCheck(kApp, StringIs(STR_DISABLED, u"fr", u"Désactivé"), "best match fr -> fr-FR");

    // "PlatformLang" decides when no language is given.
    UINTN langSize = 0;
    // Release hands the buffer over to this function, which keeps it to restore the variable and
    // frees it at the end. It may be null, which the log line below allows for.
    CHAR8* platformLang = reinterpret_cast<CHAR8*>(ReadNvramVariable(u"PlatformLang", &kGlobalVariableGuid, nullptr, &langSize).Release());
    FormatString(line, sizeof(line), "PlatformLang %a", platformLang ? platformLang : "(none)");
    AppLog(kApp, line);
    SetHiiCachedLanguage(nullptr);
    ok &= AppCheck(kApp, StringIs(STR_YES, nullptr, u"Yes"), "English under the firmware's PlatformLang");
    if (AppCheck(kApp, !IsError(SetPlatformLang("fr-FR")), "PlatformLang set to fr-FR")) {
        // The lookup of "Yes" may have left a language cached; dropping it makes the next lookup
        // consult the variable just written.
        SetHiiCachedLanguage(nullptr);
        ok &= AppCheck(kApp, StringIs(STR_YES, nullptr, u"Oui"), "French under PlatformLang fr-FR");
        // The write above is non-volatile, so the earlier value, if there was one, is put back for
        // what runs after this app.
        if (platformLang)
            (void)SetPlatformLang(platformLang);
    } else {
        // The check served as the condition, so its failure has to be recorded by hand.
        ok = false;
    }
    FreePoolAndClear(&platformLang);

    UINTN width = GetStringDisplayWidth(u"ABC");
    FormatString(line, sizeof(line), "width of ABC %d", int(width));
    AppLog(kApp, line);
    // 57 over three glyphs is 19 for each narrow one.
    ok &= AppCheck(kApp, width == 57, "three narrow glyphs measure 57");
    FreeGlyphWidthCache();
    AppLog(kApp, ok ? "summary: all passed" : "summary: failures");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
