#include "core/hii_access.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"
#include "strings/string_ids.h"
#include "system/language_entry.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/hii_package_list.h"
#include "uefi/protocol/unicode_collation.h"

EFI_HII_HANDLE gHiiHandle = nullptr;
EFI_HII_FONT_PROTOCOL* gHiiFont = nullptr;
EFI_HII_DATABASE_PROTOCOL* gHiiDatabase = nullptr;
EFI_HII_STRING_PROTOCOL* gHiiString = nullptr;
EFI_HII_CONFIG_ROUTING_PROTOCOL* gHiiConfigRouting = nullptr;
UINT8* gGlyphWidthCache = nullptr;
CHAR8 gHiiCachedLanguage[kHiiCachedLanguageSize] = {};

namespace {


constexpr CHAR8 kEnglish[] = "en-US";
constexpr UINTN kLanguageListFirstSize = 4096;
constexpr UINTN kGlyphCacheSize = 0x10000;
constexpr UINTN kCellWidthUnits = 19;
constexpr UINTN kNarrowGlyphPixels = 8;

bool gConfigRoutingFound = false;

// Chinese tags name the script through a region or a script subtag; our packages are tagged
// zh-cht (traditional) and zh-chs (simplified). Tried after the exact lookup, before the
// bare primary-language match, so that zh-CN does not land on traditional characters.
struct LanguageAlias {
    const CHAR8* wantedPrefix;
    const CHAR8* supported;
};
constexpr LanguageAlias kLanguageAliases[] = {
    {"zh-Hans", "zh-chs"}, {"zh-CN", "zh-chs"}, {"zh-SG", "zh-chs"}, {"zh-Hant", "zh-cht"},
    {"zh-TW", "zh-cht"},   {"zh-HK", "zh-cht"}, {"zh-MO", "zh-cht"},
};

CHAR8 AsciiLower(CHAR8 c) { return CharToLower(c); }

// Compares `length` characters of a with b, which must end there (at ';', '\0' or length).
bool LanguageEquals(const CHAR8* a, UINTN length, const CHAR8* b, UINTN bLength) {
    if (length != bLength)
        return false;
    for (UINTN i = 0; i < length; i++)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// The length of the tag's first `subtagLength` characters when a subtag ends there (at '-'
// or the end), else 0: "zh-CN-x" has the prefix "zh-CN", "zh-CNN" has not.
UINTN PrefixLength(const CHAR8* tag, UINTN subtagLength) {
    UINTN length = StringLengthBounded(tag, subtagLength + 1);
    if (length < subtagLength)
        return 0;
    return (length == subtagLength || tag[subtagLength] == '-') ? subtagLength : 0;
}

UINTN PrimaryLength(const CHAR8* tag, UINTN length) {
    UINTN i = 0;
    while (i < length && tag[i] != '-')
        i++;
    return i;
}

// Calls `visit` (entry, length) for each entry of a ';'-separated list until it returns true.
template <typename Visit>
bool ForEachLanguage(const CHAR8* list, Visit visit) {
    const CHAR8* p = list;
    while (*p) {
        const CHAR8* start = p;
        while (*p && *p != ';')
            p++;
        if (p > start && visit(start, UINTN(p - start)))
            return true;
        if (*p == ';')
            p++;
    }
    return false;
}

// The package list's language list in a new pool buffer, or null.
CHAR8* GetPackageLanguages(EFI_HII_HANDLE handle) {
    // One byte more than the firmware is told: the list ends with a zero whatever it writes.
    UINTN size = kLanguageListFirstSize;
    CHAR8* list = static_cast<CHAR8*>(AllocateZeroedBuffer(size + 1));
    if (!list)
        return nullptr;
    EFI_STATUS status = gHiiString->GetLanguages(gHiiString, handle, list, &size);
    if (status == EFI_BUFFER_TOO_SMALL) {
        FreeBuffer(list);
        list = static_cast<CHAR8*>(AllocateZeroedBuffer(size + 1));
        if (!list)
            return nullptr;
        status = gHiiString->GetLanguages(gHiiString, handle, list, &size);
    }
    if (IsError(status) || list[0] == 0) {
        FreeBuffer(list);
        return nullptr;
    }
    return list;
}

// The string's size in `language`, the first probe without a buffer. `ioProbe` receives the
// zeroed 2-byte buffer when the firmware refuses a probe without one.
EFI_STATUS ProbeStringSize(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR8* language, UINTN* outSize,
                           CHAR16** ioProbe) {
    UINTN size = 0;
    EFI_STATUS status = gHiiString->GetString(gHiiString, language, handle, id, nullptr, &size, nullptr);
    if (status == EFI_INVALID_PARAMETER) {
        if (!*ioProbe)
            *ioProbe = static_cast<CHAR16*>(AllocateZeroedBuffer(sizeof(CHAR16)));
        if (!*ioProbe)
            return EFI_OUT_OF_RESOURCES;
        size = sizeof(CHAR16);
        status = gHiiString->GetString(gHiiString, language, handle, id, *ioProbe, &size, nullptr);
        if (status == EFI_SUCCESS)
            status = EFI_BUFFER_TOO_SMALL;  // the text fits the probe: read it again below
    }
    if (status != EFI_BUFFER_TOO_SMALL || size == 0)
        return IsError(status) ? status : EFI_NOT_FOUND;
    *outSize = size;
    return EFI_SUCCESS;
}

// The language the string getter asks for when the caller names none, as a pool copy.
CHAR8* CurrentLanguage() {
    if (gHiiCachedLanguage[0])
        return DuplicateString(gHiiCachedLanguage);
    UINTN size = 0;
    PoolPtr<UINT8> stored = ReadNvramVariable(u"PlatformLang", &kGlobalVariableGuid, nullptr, &size);
    auto* value = reinterpret_cast<CHAR8*>(stored.Get());
    // Without "PlatformLang" the build's default language serves; not cached, so a later
    // "PlatformLang" is still seen.
    if (!value || value[0] == 0)
        return DuplicateString(kBuildDefaultLanguage);
    if (StringLengthBounded(value, size) < kHiiCachedLanguageSize)
        (void)CopyString(gHiiCachedLanguage, kHiiCachedLanguageSize, value);
    return reinterpret_cast<CHAR8*>(stored.Release());
}

UINT8 AskGlyphWidth(CHAR16 c, bool* outNoImage, EFI_STATUS* outStatus) {
    EFI_IMAGE_OUTPUT* blt = nullptr;
    *outStatus = gHiiFont->GetGlyph(gHiiFont, c, nullptr, &blt, nullptr);
    *outNoImage = blt == nullptr;
    UINT8 width = 0;
    if (blt) {
        width = UINT8(blt->Width);
        if (blt->Image.Bitmap)
            FreeBuffer(blt->Image.Bitmap);
        FreeBuffer(blt);
    }
    return width;
}

}  // namespace

EFI_STATUS RegisterSystemPackageList(EFI_HANDLE imageHandle) {
    EFI_HII_PACKAGE_LIST_HEADER* list = nullptr;
    EFI_STATUS status = gBS->OpenProtocol(imageHandle, &kHiiPackageListProtocolGuid, reinterpret_cast<VOID**>(&list),
                                          imageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    RETURN_IF_ERROR(status);
    EFI_HII_DATABASE_PROTOCOL* database = nullptr;
    RETURN_IF_ERROR(gBS->LocateProtocol(&kHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID**>(&database)));
    return database->NewPackageList(database, list, nullptr, &gHiiHandle);
}

EFI_STATUS LocateHiiProtocols() {
    RETURN_IF_ERROR(gBS->LocateProtocol(&kHiiFontProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gHiiFont)));
    RETURN_IF_ERROR(gBS->LocateProtocol(&kHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gHiiDatabase)));
    RETURN_IF_ERROR(gBS->LocateProtocol(&kHiiStringProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gHiiString)));
    if (!gConfigRoutingFound) {
        RETURN_IF_ERROR(
            gBS->LocateProtocol(&kHiiConfigRoutingProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gHiiConfigRouting)));
        gConfigRoutingFound = true;
    }
    return EFI_SUCCESS;
}

EFI_STATUS FindBestLanguage(const CHAR8* supported, const CHAR8* wanted, CHAR8* out, UINTN outCapacity) {
    if (!supported || !wanted || !out || outCapacity == 0)
        return EFI_INVALID_PARAMETER;
    const CHAR8* match = nullptr;
    UINTN matchLength = 0;
    // The first supported entry that is `tag`, in any case.
    auto findEqual = [&](const CHAR8* tag, UINTN tagLength) {
        ForEachLanguage(supported, [&](const CHAR8* entry, UINTN length) {
            if (!LanguageEquals(entry, length, tag, tagLength))
                return false;
            match = entry;
            matchLength = length;
            return true;
        });
    };
    // RFC 4646 lookup: cut the wanted tag from the right at each '-'.
    UINTN wantedLength = StringLength(wanted);
    while (wantedLength > 0 && !match) {
        findEqual(wanted, wantedLength);
        while (wantedLength > 0 && wanted[wantedLength - 1] != '-')
            wantedLength--;
        if (wantedLength > 0)
            wantedLength--;  // drop the '-'
    }
    for (const LanguageAlias& alias : kLanguageAliases) {
        UINTN prefixLength = StringLength(alias.wantedPrefix);
        if (match || !LanguageEquals(wanted, PrefixLength(wanted, prefixLength), alias.wantedPrefix, prefixLength))
            continue;
        findEqual(alias.supported, StringLength(alias.supported));
    }
    if (!match) {
        UINTN primary = PrimaryLength(wanted, StringLength(wanted));
        ForEachLanguage(supported, [&](const CHAR8* entry, UINTN length) {
            if (primary == 0 || !LanguageEquals(entry, PrimaryLength(entry, length), wanted, primary))
                return false;
            match = entry;
            matchLength = length;
            return true;
        });
    }
    if (!match || matchLength + 1 > outCapacity)
        return EFI_NOT_FOUND;
    MoveBytes(out, match, matchLength);
    out[matchLength] = 0;
    return EFI_SUCCESS;
}

PoolPtr<CHAR16> GetHiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16* language) {
    if (IsError(LocateHiiProtocols()))
        return PoolPtr<CHAR16>();
    CHAR8* wanted = language ? DuplicateWideReplacingNonAscii(language) : CurrentLanguage();
    if (!wanted)
        return PoolPtr<CHAR16>();
    if (handle == HII_HANDLE_SYSTEM)
        handle = gHiiHandle;

    // The package list's best language for the one asked, else the asked one itself.
    CHAR8 best[kHiiCachedLanguageSize];
    CHAR8* supported = GetPackageLanguages(handle);
    if (!supported || IsError(FindBestLanguage(supported, wanted, best, sizeof(best))))
        (void)CopyString(best, sizeof(best), wanted);
    FreePoolAndClear(&supported);
    FreePoolAndClear(&wanted);

    CHAR16* probe = nullptr;
    UINTN size = 0;
    const CHAR8* found = best;
    EFI_STATUS status = ProbeStringSize(handle, id, best, &size, &probe);
    if (IsError(status)) {
        found = kBuildDefaultLanguage;
        status = ProbeStringSize(handle, id, found, &size, &probe);
    }
    if (IsError(status) && !StringsEqual(found, kEnglish)) {
        found = kEnglish;
        status = ProbeStringSize(handle, id, found, &size, &probe);
    }
    if (IsError(status))
        return PoolPtr<CHAR16>(probe);  // null, or the empty 2-byte string when the firmware needed a buffer

    FreePoolAndClear(&probe);
    // Whole characters and a spare terminator, whatever size the firmware reported.
    UINTN capacity = (size + 1) / sizeof(CHAR16) * sizeof(CHAR16) + sizeof(CHAR16);
    if (capacity < size)
        return PoolPtr<CHAR16>();
    PoolPtr<CHAR16> text(static_cast<CHAR16*>(AllocateZeroedBuffer(capacity)));
    if (!text)
        return text;
    UINTN readSize = size;
    status = gHiiString->GetString(gHiiString, found, handle, id, text.Get(), &readSize, nullptr);
    if (IsError(status))
        return PoolPtr<CHAR16>();
    return text;
}

UINTN SetHiiStringForLanguage(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16* language, const CHAR16* text) {
    if (IsError(LocateHiiProtocols()) || !text || !language)
        return kHiiStringIdFailed;
    if (handle == HII_HANDLE_SYSTEM)
        handle = gHiiHandle;
    CHAR8* wanted = DuplicateWideReplacingNonAscii(language);
    CHAR8* supported = wanted ? GetPackageLanguages(handle) : nullptr;
    UINTN result = kHiiStringIdFailed;
    CHAR8 best[kHiiCachedLanguageSize];
    if (supported && !IsError(FindBestLanguage(supported, wanted, best, sizeof(best)))) {
        EFI_STRING_ID newId = id;
        EFI_STATUS status =
            id ? gHiiString->SetString(gHiiString, handle, id, best, const_cast<CHAR16*>(text), nullptr)
               : gHiiString->NewString(gHiiString, handle, &newId, best, nullptr, const_cast<CHAR16*>(text), nullptr);
        if (!IsError(status))
            result = newId;
    }
    FreePoolAndClear(&supported);
    FreePoolAndClear(&wanted);
    return result;
}

VOID ClearStringInAllLanguages(EFI_HII_HANDLE handle, EFI_STRING_ID id) {
    if (id == 0 || IsError(LocateHiiProtocols()))
        return;
    if (handle == HII_HANDLE_SYSTEM)
        handle = gHiiHandle;
    CHAR8* supported = GetPackageLanguages(handle);
    if (!supported)
        return;
    CHAR16 empty[1] = {0};
    ForEachLanguage(supported, [&](const CHAR8* entry, UINTN length) {
        CHAR8 language[kHiiCachedLanguageSize];
        if (length < sizeof(language)) {
            MoveBytes(language, entry, length);
            language[length] = 0;
            // A language that refuses keeps its text: nothing better can be done with it here.
            (void)gHiiString->SetString(gHiiString, handle, id, language, empty, nullptr);
        }
        return false;
    });
    FreeBuffer(supported);
}

BOOLEAN FontHasEveryGlyph(const CHAR16* text) {
    if (!text || IsError(LocateHiiProtocols()) || !gHiiFont)
        return FALSE;
    for (const CHAR16* p = text; *p; p++) {
        bool noImage = false;
        EFI_STATUS status = EFI_SUCCESS;
        (void)AskGlyphWidth(*p, &noImage, &status);
        // A warning is the unknown-glyph stand-in: not the character's own glyph.
        if (status != EFI_SUCCESS || noImage)
            return FALSE;
    }
    return TRUE;
}

UINTN GetStringDisplayWidth(const CHAR16* text) {
    if (!text)
        return 0;
    UINTN pixels = 0;
    // The font is looked up on a cache miss only, once per call: a text whose widths are all
    // known costs no protocol look-up (a full text-screen flush measures thousands).
    bool fontLocated = false;
    for (const CHAR16* p = text; *p; p++) {
        CHAR16 c = *p;
        UINT8 width = gGlyphWidthCache ? gGlyphWidthCache[c] : 0;
        if (width == 0) {
            if (!fontLocated && IsError(LocateHiiProtocols()))
                break;
            fontLocated = true;
            if (!gGlyphWidthCache)
                gGlyphWidthCache = static_cast<UINT8*>(AllocateZeroedBuffer(kGlyphCacheSize));
            bool noImage = false;
            EFI_STATUS status = EFI_SUCCESS;
            width = AskGlyphWidth(c, &noImage, &status);
            if (IsError(status))
                break;
            if (noImage) {
                // No glyph: measure as a blank, but ask again next time.
                width = AskGlyphWidth(u' ', &noImage, &status);
                if (gGlyphWidthCache && !IsError(status))
                    gGlyphWidthCache[u' '] = width;
            } else if (gGlyphWidthCache) {
                gGlyphWidthCache[c] = width;
            }
        }
        pixels += width;
    }
    return pixels / kNarrowGlyphPixels * kCellWidthUnits;
}

EFI_STATUS LocateUnicodeCollation(VOID** outInterface) {
    if (!outInterface)
        return EFI_INVALID_PARAMETER;
    EFI_STATUS status = gBS->LocateProtocol(&kUnicodeCollation2ProtocolGuid, nullptr, outInterface);
    if (IsError(status))
        status = gBS->LocateProtocol(&kUnicodeCollationProtocolGuid, nullptr, outInterface);
    return status;
}

VOID SetHiiCachedLanguage(const CHAR8* language) {
    gHiiCachedLanguage[0] = 0;
    if (language && StringLength(language) < kHiiCachedLanguageSize)
        (void)CopyString(gHiiCachedLanguage, kHiiCachedLanguageSize, language);
}

VOID FreeGlyphWidthCache() { FreePoolAndClear(&gGlyphWidthCache); }

UINTN GetStringIdColumns(EFI_HII_HANDLE handle, UINT16 id) {
    if (id == 0xFFFF)
        return 0;
    PoolPtr<CHAR16> text = GetHiiString(handle, id);
    return text ? GetStringDisplayWidth(text.Get()) / 19 : 0;
}

UINTN GetStringIdMaxLineColumns(EFI_HII_HANDLE handle, UINT16 id) {
    if (id == 0xFFFF)
        return 0;
    PoolPtr<CHAR16> text = GetHiiString(handle, id);
    if (!text)
        return 0;
    UINTN widest = 0;
    for (CHAR16* line = text.Get(); line;) {
        CHAR16* next = const_cast<CHAR16*>(FindUnicodeSubstring(line, u"\r\n"));
        if (next)
            *next = 0;
        const UINTN columns = GetStringDisplayWidth(line) / 19;
        if (columns > widest)
            widest = columns;
        line = next ? next + 2 : nullptr;
    }
    return widest;
}

UINT16 AddStringInAllLanguages(EFI_HII_HANDLE hiiHandle, const CHAR16* text) {
    if (gLanguageCount == 0 || !gLanguageTable)
        return 0xFFFF;
    const UINT16 firstId = UINT16(SetHiiStringForLanguage(hiiHandle, 0, gLanguageTable[0].WideCode, text));
    if (firstId == 0xFFFF)
        return 0xFFFF;
    UINT16 id = firstId;
    UINT64 created = 0xFFFFFFFFFFFFFFFFULL;  // the language whose string was made anew
    // A language that refuses the id gets a string of its own, whose id then serves every
    // language again, the first one included. Each language is given that chance once, so
    // the loop ends.
    for (UINT64 restarts = 0; restarts <= gLanguageCount; restarts++) {
        UINT64 failed = 0;
        for (failed = restarts == 0 ? 1 : 0; failed < gLanguageCount; failed++) {
            if (failed == created)
                continue;
            if (UINT16(SetHiiStringForLanguage(hiiHandle, id, gLanguageTable[failed].WideCode, text)) == 0xFFFF)
                break;
        }
        if (failed >= gLanguageCount)
            return id;
        UINT16 newId = UINT16(SetHiiStringForLanguage(hiiHandle, 0, gLanguageTable[failed].WideCode, text));
        if (newId == 0xFFFF)
            return firstId;
        id = newId;
        created = failed;
    }
    return id;
}

UINT16 SetStringInAllLanguages(EFI_HII_HANDLE handle, UINT16 id, const CHAR16* text) {
    if (id == 0) {
        const UINT16 added = AddStringInAllLanguages(handle, text);
        return added == 0xFFFF ? 0 : added;
    }
    for (UINT64 i = 0; gLanguageTable && i < gLanguageCount; i++)
        (void)SetHiiStringForLanguage(handle, id, gLanguageTable[i].WideCode, text);  // a refusal keeps that language's text
    return id;
}

VOID ResetHiiAccess() {
    gHiiHandle = nullptr;
    gHiiFont = nullptr;
    gHiiDatabase = nullptr;
    gHiiString = nullptr;
    gHiiConfigRouting = nullptr;
    gConfigRoutingFound = false;
    gHiiCachedLanguage[0] = 0;
    // The pool that held the cache may be gone with its firmware: forget it, never free it.
    gGlyphWidthCache = nullptr;
}
