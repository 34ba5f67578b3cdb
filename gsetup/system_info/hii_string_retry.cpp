/*
 * Fetches one string from a package list in the platform's language and falls back to the list's
 * other languages. The public function locates the string protocol, copies the language list and
 * picks the first choice; the helper then reads one language and grows the buffer when asked. Both
 * work directly on the caller's buffer and size, so a buffer grown in one attempt serves the next.
 * Only EFI_INVALID_LANGUAGE moves the search on; any other status ends it.
 */
#include "core/hii_access.h"
#include "gsetup/system_info/board_info.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"
#include "uefi/global_variable.h"

namespace {

constexpr UINTN kLanguageCapacity = 64;
// A string protocol that keeps asking for more room is not followed for ever.
constexpr UINTN kMaxBufferRetries = 4;

// Reads the string in one language into the caller's buffer, growing it as the protocol asks.
EFI_STATUS ReadInLanguage(EFI_HII_STRING_PROTOCOL* strings, const CHAR8* language, EFI_HII_HANDLE list, EFI_STRING_ID id,
                          UINTN* inOutSize, CHAR16** inOutBuffer) {
    for (UINTN attempt = 0;; attempt++) {
        // Without a buffer the size counts as 0, so a stale *inOutSize cannot promise room that
        // does not exist.
        UINTN size = *inOutBuffer ? *inOutSize : 0;
        const EFI_STATUS status = strings->GetString(strings, language, list, id, *inOutBuffer, &size, nullptr);
        // The fifth call is the last: its EFI_BUFFER_TOO_SMALL goes to the caller, with the buffer
        // of the fourth growth still allocated.
        if (status != EFI_BUFFER_TOO_SMALL || attempt == kMaxBufferRetries)
            return status;
        FreePoolAndClear(inOutBuffer);
        *inOutSize = 0;
        *inOutBuffer = static_cast<CHAR16*>(AllocateZeroedBuffer(size));
        if (!*inOutBuffer)
            return EFI_OUT_OF_RESOURCES;
        *inOutSize = size;
    }
}

}  // namespace

EFI_STATUS GetHiiStringWithRetry(EFI_HII_HANDLE packageList, EFI_STRING_ID id, UINTN* inOutSize, CHAR16** inOutBuffer) {
    if (!inOutSize || !inOutBuffer)
        return EFI_INVALID_PARAMETER;
    if (packageList == HII_HANDLE_SYSTEM)
        packageList = gHiiHandle;
    EFI_HII_STRING_PROTOCOL* strings = nullptr;
    if (!gBS || IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kHiiStringProtocolGuid), nullptr,
                                            reinterpret_cast<VOID**>(&strings))) ||
        !strings || !strings->GetLanguages || !strings->GetString)
        return EFI_NOT_FOUND;
    UINTN languagesSize = 0;
    if (strings->GetLanguages(strings, packageList, nullptr, &languagesSize) != EFI_BUFFER_TOO_SMALL || languagesSize == 0)
        return EFI_NOT_FOUND;
    // One more byte than the protocol asked for, so the list always ends.
    PoolPtr<CHAR8> languages = PoolPtr<CHAR8>::AllocateZeroed(languagesSize + 1);
    if (!languages)
        return EFI_OUT_OF_RESOURCES;
    if (IsError(strings->GetLanguages(strings, packageList, languages.Get(), &languagesSize)) || !languages.Get()[0])
        return EFI_NOT_FOUND;

    CHAR8 wanted[kLanguageCapacity] = "en-US";
    UINTN platformSize = 0;
    const PoolPtr<UINT8> platform = ReadNvramVariable(u"PlatformLang", &kGlobalVariableGuid, nullptr, &platformSize);
    // The length stays below 64 so that the terminator written at wanted[platformSize] fits; the
    // variable's data need not bring its own.
    if (platform && platformSize > 1 && platformSize < kLanguageCapacity) {
        MoveBytes(wanted, platform.Get(), platformSize);
        wanted[platformSize] = 0;
    }
    CHAR8 best[kLanguageCapacity] = {};
    // Starting as refused lets the loop below run even when no best match was found.
    EFI_STATUS status = EFI_INVALID_LANGUAGE;
    if (!IsError(FindBestLanguage(languages.Get(), wanted, best, sizeof(best))))
        status = ReadInLanguage(strings, best, packageList, id, inOutSize, inOutBuffer);
    // The best language refused: each language of the list in turn.
    for (CHAR8* entry = languages.Get(); status == EFI_INVALID_LANGUAGE && *entry;) {
        CHAR8* end = entry;
        while (*end && *end != ';')
            end++;
        // Must be noted before the separator is overwritten: afterwards a cut entry and the end of
        // the list look the same. "en-US;fr-FR" is thus split in place, and fr-FR is the last
        // entry.
        const bool last = *end == 0;
        *end = 0;
        if (!StringsEqual(entry, best))
            status = ReadInLanguage(strings, entry, packageList, id, inOutSize, inOutBuffer);
        if (last)
            break;
        entry = end + 1;
    }
    return status;
}
