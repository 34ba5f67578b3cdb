// The host HII string protocol over the database's string packages.
#include <cstring>

#include "platform/host/hii_state.h"

namespace host {

namespace {

// Serves the HII string protocol from the decoded id-to-text maps of the database's string
// packages, and puts changes straight into those maps. GetString and SetString share FindString,
// which goes from handle to list, to language, to id. NewString gives its text one id across all
// languages of the list. The language queries build a semicolon-separated list and leave the
// buffer-size handling to CopyToCaller. A language matches on a package's primary tag alone, and
// the first matching package wins.
HiiStringPackage* FindLanguage(HiiPackageList& list, const CHAR8* language) {
    for (HiiPackage& package : list.packages)
        if (package.text && SameLanguage(package.text->primary, language))
            return package.text.get();
    return nullptr;
}

// Stops at the first null unit, so the result never holds U+0000; the package encoder relies on
// that when it ends each text with a null.
std::u16string TextOf(const CHAR16* text) {
    std::u16string out;
    for (; *text; text++)
        out.push_back(*text);
    return out;
}

// The text under `id` in the list's package for `language`; `noLanguage` is the status
// when the list has no such language (the two callers answer that differently).
EFI_STATUS FindString(EFI_HII_HANDLE handle, const CHAR8* language, EFI_STRING_ID id, EFI_STATUS noLanguage,
                      std::u16string** out) {
    HiiPackageList* list = FindPackageList(handle);
    if (!list)
        return EFI_NOT_FOUND;
    HiiStringPackage* package = FindLanguage(*list, language);
    if (!package)
        return noLanguage;
    // The caller gets a pointer into the map itself, which is how SetString changes the stored
    // text in place.
    auto found = package->strings.find(id);
    if (found == package->strings.end())
        return EFI_NOT_FOUND;
    *out = &found->second;
    return EFI_SUCCESS;
}

// If the highest id is 7 and a new language comes with a name, the name takes 8 and the text 9.
// For a known language, or without a name, the text takes 8.
EFI_STATUS EFIAPI StrNewString(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE handle, EFI_STRING_ID* outId,
                               const CHAR8* language, const CHAR16* languageName, const EFI_STRING text,
                               const EFI_FONT_INFO*) {
    if (!outId || !language || !text)
        return EFI_INVALID_PARAMETER;
    HiiPackageList* list = FindPackageList(handle);
    if (!list)
        return EFI_NOT_FOUND;
    // One id for every language of the list: the next after the highest in any of them.
    uint32_t next = 1;
    // The maps are ordered, so the last key is the highest; empty ones are skipped because they
    // have no last key. Gaps below the highest id are not reused.
    for (HiiPackage& package : list->packages)
        if (package.text && !package.text->strings.empty())
            next = std::max<uint32_t>(next, uint32_t(package.text->strings.rbegin()->first) + 1);
    HiiStringPackage* target = FindLanguage(*list, language);
    uint32_t needed = target || !languageName ? 1 : 2;
    // Tested before anything changes, so a list without room stays as it was. At 0xFFFF one id
    // still fits, but a name and a text do not.
    if (next + needed - 1 > 0xFFFF)
        return EFI_OUT_OF_RESOURCES;
    if (!target) {
        target = &AddStringPackage(*list, language, languageName ? UINT16(next) : 0);
        if (languageName) {
            // Only the new package holds the name's id; the other languages get no entry for it.
            target->strings[UINT16(next)] = TextOf(languageName);
            next++;
        }
    }
    std::u16string value = TextOf(text);
    // The other languages get the same text under the id, so that it exists everywhere.
    for (HiiPackage& package : list->packages)
        if (package.text)
            package.text->strings[UINT16(next)] = value;
    *outId = EFI_STRING_ID(next);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StrGetString(const EFI_HII_STRING_PROTOCOL*, const CHAR8* language, EFI_HII_HANDLE handle,
                               EFI_STRING_ID id, EFI_STRING text, UINTN* ioSize, EFI_FONT_INFO** outFontInfo) {
    if (!language || !ioSize || id == 0 || (*ioSize > 0 && !text))
        return EFI_INVALID_PARAMETER;
    // Imitates firmware that rejects the usual first call with a null buffer and size 0.
    if (!text && gHostHii->refuseSizeProbe)
        return EFI_INVALID_PARAMETER;
    std::u16string* found = nullptr;
    RETURN_IF_ERROR(FindString(handle, language, id, EFI_INVALID_LANGUAGE, &found));
    // Sizes are in bytes with the terminator: three characters need 8.
    UINTN size = (found->size() + 1) * sizeof(CHAR16);
    // Even an empty text needs 2 bytes, so a call with size 0 and a null buffer always ends here
    // and the copy below has a real buffer.
    if (*ioSize < size) {
        *ioSize = size;
        return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(text, found->data(), size - sizeof(CHAR16));
    text[found->size()] = 0;
    *ioSize = size;
    if (outFontInfo)
        *outFontInfo = nullptr;
    return EFI_SUCCESS;
}

// Changes one language only and never creates an id; the other languages keep their text.
EFI_STATUS EFIAPI StrSetString(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE handle, EFI_STRING_ID id,
                               const CHAR8* language, const EFI_STRING text, const EFI_FONT_INFO*) {
    if (!language || !text || id == 0)
        return EFI_INVALID_PARAMETER;
    std::u16string* found = nullptr;
    RETURN_IF_ERROR(FindString(handle, language, id, EFI_NOT_FOUND, &found));
    *found = TextOf(text);
    return EFI_SUCCESS;
}

EFI_STATUS CopyLanguageList(const std::string& list, CHAR8* out, UINTN* ioSize) {
    // The extra byte is the terminator, so the reported size includes it.
    return CopyToCaller(list.c_str(), list.size() + 1, out, ioSize);
}

EFI_STATUS EFIAPI StrGetLanguages(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE handle, CHAR8* languages,
                                  UINTN* ioSize) {
    if (!ioSize || (*ioSize > 0 && !languages))
        return EFI_INVALID_PARAMETER;
    HiiPackageList* list = FindPackageList(handle);
    if (!list)
        return EFI_NOT_FOUND;
    std::string joined;
    for (const HiiPackage& package : list->packages) {
        if (!package.text)
            continue;
        if (!joined.empty())
            joined += ';';
        joined += package.text->primary;
    }
    return CopyLanguageList(joined, languages, ioSize);
}

EFI_STATUS EFIAPI StrGetSecondaryLanguages(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE handle,
                                           const CHAR8* primary, CHAR8* secondary, UINTN* ioSize) {
    if (!primary || !ioSize || (*ioSize > 0 && !secondary))
        return EFI_INVALID_PARAMETER;
    HiiPackageList* list = FindPackageList(handle);
    if (!list)
        return EFI_NOT_FOUND;
    HiiStringPackage* package = FindLanguage(*list, primary);
    if (!package)
        return EFI_INVALID_LANGUAGE;
    // "en;en-US;en-GB" yields "en-US;en-GB". A field without a semicolon yields an empty string,
    // which still takes one byte.
    size_t separator = package->language.find(';');
    return CopyLanguageList(separator == std::string::npos ? std::string() : package->language.substr(separator + 1),
                            secondary, ioSize);
}

}  // namespace

void InstallStringServices(HostHii::State& state) {
    state.string.NewString = StrNewString;
    state.string.GetString = StrGetString;
    state.string.SetString = StrSetString;
    state.string.GetLanguages = StrGetLanguages;
    state.string.GetSecondaryLanguages = StrGetSecondaryLanguages;
}

}  // namespace host
