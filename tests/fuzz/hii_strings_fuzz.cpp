// The string getter and setter over a hostile string protocol, and language matching over
// its language list. The input scripts the protocol: byte 0 the statuses it answers, byte 1
// how it misreports sizes, then a ';'-separated language list up to a 0 byte (also used as
// "PlatformLang"), then the UCS-2 text it hands back.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/hii_access.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "uefi/global_variable.h"

namespace {


struct Script {
    uint8_t statuses = 0;
    uint8_t sizes = 0;
    std::string languages;
    std::u16string text;
    unsigned calls = 0;
} gScript;

EFI_STATUS Pick(unsigned call) {
    static const EFI_STATUS kAnswers[] = {EFI_SUCCESS, EFI_NOT_FOUND, EFI_INVALID_PARAMETER, EFI_DEVICE_ERROR};
    return kAnswers[(gScript.statuses >> (2 * (call % 4))) & 3];
}

// Answers with the script's bytes: the size it needs (or, as the script says, a wrong one),
// never writing past the buffer it is given.
EFI_STATUS Give(const void* bytes, UINTN needed, void* out, UINTN* ioSize, unsigned call) {
    const EFI_STATUS scripted = Pick(call);
    if (scripted != EFI_SUCCESS)
        return scripted;
    const UINTN reported = (gScript.sizes >> (call % 8)) & 1 ? needed + (gScript.sizes & 7) : needed;
    if (*ioSize < reported || !out) {
        *ioSize = reported;
        return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, bytes, needed < *ioSize ? needed : *ioSize);
    *ioSize = (gScript.sizes & 0x80) ? 1 : reported;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL*, const CHAR8*, EFI_HII_HANDLE, EFI_STRING_ID, EFI_STRING text,
                            UINTN* ioSize, EFI_FONT_INFO**) {
    return Give(gScript.text.c_str(), (gScript.text.size() + 1) * 2, text, ioSize, gScript.calls++);
}
EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE, CHAR8* languages, UINTN* ioSize) {
    // Without its terminator when the script says so.
    const UINTN needed = gScript.languages.size() + ((gScript.sizes & 0x40) ? 0 : 1);
    return Give(gScript.languages.c_str(), needed, languages, ioSize, gScript.calls++);
}
EFI_STATUS EFIAPI SetString(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE, EFI_STRING_ID, const CHAR8* language,
                            const EFI_STRING text, const EFI_FONT_INFO*) {
    if (!language || !text)
        std::abort();
    return Pick(gScript.calls++);
}
EFI_STATUS EFIAPI NewString(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE, EFI_STRING_ID* id, const CHAR8* language,
                            const CHAR16*, const EFI_STRING text, const EFI_FONT_INFO*) {
    if (!language || !text)
        std::abort();
    *id = 7;
    return Pick(gScript.calls++);
}

struct World {
    host::HostFirmware firmware;
    EFI_HII_FONT_PROTOCOL font = {};
    EFI_HII_DATABASE_PROTOCOL database = {};
    EFI_HII_STRING_PROTOCOL strings = {};
    EFI_HII_CONFIG_ROUTING_PROTOCOL routing = {};
    World() {
        strings.GetString = GetString;
        strings.GetLanguages = GetLanguages;
        strings.SetString = SetString;
        strings.NewString = NewString;
        EFI_HANDLE handle = nullptr;
        if (IsError(gBS->InstallProtocolInterface(&handle, &kHiiFontProtocolGuid, EFI_NATIVE_INTERFACE, &font)) ||
            IsError(gBS->InstallProtocolInterface(&handle, &kHiiDatabaseProtocolGuid, EFI_NATIVE_INTERFACE, &database)) ||
            IsError(gBS->InstallProtocolInterface(&handle, &kHiiStringProtocolGuid, EFI_NATIVE_INTERFACE, &strings)) ||
            IsError(gBS->InstallProtocolInterface(&handle, &kHiiConfigRoutingProtocolGuid, EFI_NATIVE_INTERFACE, &routing)))
            std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size < 2 || size > 8192)
        return 0;
    gScript = {};
    gScript.statuses = data[0];
    gScript.sizes = data[1];
    size_t at = 2;
    while (at < size && data[at])
        gScript.languages.push_back(char(data[at++]));
    for (at++; at + 1 < size; at += 2)
        gScript.text.push_back(CHAR16(data[at] | data[at + 1] << 8));

    ResetHiiAccess();
    std::vector<uint8_t> platformLang(gScript.languages.begin(), gScript.languages.end());
    if (!platformLang.empty())
        (void)gRT->SetVariable(const_cast<CHAR16*>(u"PlatformLang"), &kGlobalVariableGuid, 7, platformLang.size(),
                               platformLang.data());
    const size_t before = world->firmware.OutstandingAllocations();

    // Language matching: every entry of the list asked for against the whole list.
    CHAR8 best[40];
    std::string wanted;
    for (size_t i = 0; i <= gScript.languages.size(); i++) {
        if (i == gScript.languages.size() || gScript.languages[i] == ';') {
            (void)FindBestLanguage(gScript.languages.c_str(), wanted.c_str(), best, sizeof(best));
            wanted.clear();
        } else {
            wanted.push_back(gScript.languages[i]);
        }
    }
    for (const CHAR16* language : {static_cast<const CHAR16*>(nullptr), u"fr-FR", u"en-US"}) {
        const PoolPtr<CHAR16> text = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(1), 3, language);
        if (text) {
            UINTN length = 0;
            while (text.Get()[length])  // the result always ends
                length++;
        }
    }
    (void)SetHiiStringForLanguage(reinterpret_cast<EFI_HII_HANDLE>(1), 0, u"de-DE", u"new");
    (void)SetHiiStringForLanguage(reinterpret_cast<EFI_HII_HANDLE>(1), 5, u"zh-CN", u"x");
    ClearStringInAllLanguages(reinterpret_cast<EFI_HII_HANDLE>(1), 5);
    if (world->firmware.OutstandingAllocations() != before)
        std::abort();
    return 0;
}
