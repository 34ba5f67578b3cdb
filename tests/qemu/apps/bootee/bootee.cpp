// The test application the boot options boot: it says where it came from (its load options
// as ASCII text) and with which access level the boot's password prompt left it (the
// volatile "SystemAccess"), and checks that the ready-to-boot event group was signalled
// before it started (the scenario app or the launcher counts the signals in a volatile
// variable). When the test named passwords ("PasswordsToFind", below) it looks through every
// variable, volatile ones too, for any of them as text. Then it returns, or, when its options
// end in '!', powers the machine off: a boot manager that goes on after a returning
// application never gives the launcher back.
#include "boot_scenario_shared.h"
#include "platform/lib/globals.h"
#include "platform/lib/print.h"
#include "qemu_app.h"
#include "uefi/protocol/loaded_image.h"

namespace {

// The passwords a test looks for: ASCII words, each ended by a NUL, in a volatile variable of
// the boot scenarios' GUID that the launcher wrote. The search skips that one variable.
constexpr const CHAR16* kPasswordsToFindName = u"PasswordsToFind";

UINT8 LowerAscii(UINT8 c) { return c >= 'A' && c <= 'Z' ? UINT8(c - 'A' + 'a') : c; }

// `word` in `data`, ignoring ASCII case, as 8-bit text (stride 1) or as UCS-2 (stride 2).
bool HoldsWord(const UINT8* data, UINTN size, const char* word, UINTN length, UINTN stride) {
    if (length == 0 || length * stride > size)
        return false;
    for (UINTN at = 0; at + length * stride <= size; at++) {
        UINTN i = 0;
        for (; i < length; i++) {
            const UINT8* unit = data + at + i * stride;
            if (LowerAscii(unit[0]) != LowerAscii(UINT8(word[i])) || (stride == 2 && unit[1] != 0))
                break;
        }
        if (i == length)
            return true;
    }
    return false;
}

bool IsWordsVariable(const CHAR16* name, const EFI_GUID& vendor) {
    if (!(vendor == kBootScenarioGuid))
        return false;
    UINTN i = 0;
    for (; name[i] && kPasswordsToFindName[i]; i++)
        if (name[i] != kPasswordsToFindName[i])
            return false;
    return name[i] == kPasswordsToFindName[i];
}

VOID ScanVariablesForPasswords() {
    char words[256] = {};
    UINTN wordsSize = sizeof(words) - 1;
    if (IsError(gRT->GetVariable(const_cast<CHAR16*>(kPasswordsToFindName), &kBootScenarioGuid, nullptr, &wordsSize,
                                 words)))
        return;
    CHAR16 name[512] = {};
    EFI_GUID vendor = {};
    UINTN variables = 0;
    bool clean = true;
    for (;;) {
        UINTN nameSize = sizeof(name);
        const EFI_STATUS walk = gRT->GetNextVariableName(&nameSize, name, &vendor);
        if (walk == EFI_NOT_FOUND)
            break;
        if (IsError(walk)) {
            clean = AppCheck("bootee", false, "every variable name read");
            break;
        }
        if (IsWordsVariable(name, vendor))
            continue;
        UINTN size = 0;
        if (gRT->GetVariable(name, &vendor, nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
            continue;
        UINT8* data = nullptr;
        if (IsError(gBS->AllocatePool(EfiBootServicesData, size, reinterpret_cast<VOID**>(&data))))
            continue;
        if (!IsError(gRT->GetVariable(name, &vendor, nullptr, &size, data))) {
            variables++;
            for (UINTN start = 0; start < wordsSize && words[start];) {
                UINTN length = 0;
                while (start + length < wordsSize && words[start + length])
                    length++;
                if (HoldsWord(data, size, words + start, length, 1) || HoldsWord(data, size, words + start, length, 2)) {
                    CHAR8 line[96];
                    FormatString(line, sizeof(line), "FAIL variable %s holds a password as text", name);
                    AppLog("bootee", line);
                    clean = false;
                }
                start += length + 1;
            }
        }
        (void)gBS->FreePool(data);
    }
    CHAR8 line[80];
    FormatString(line, sizeof(line), "no variable holds a password as text (%d read)", UINT32(variables));
    AppCheck("bootee", clean && variables > 0, line);
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE*) {
    constexpr EFI_GUID kLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
    EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
    char options[64] = "none";
    if (!IsError(gBS->HandleProtocol(imageHandle, &kLoadedImageGuid, reinterpret_cast<VOID**>(&loaded))) &&
        loaded->LoadOptions && loaded->LoadOptionsSize) {
        UINTN n = 0;
        for (; n < loaded->LoadOptionsSize && n + 1 < sizeof(options); n++)
            options[n] = static_cast<const char*>(loaded->LoadOptions)[n];
        options[n] = 0;
    }
    char line[96] = "started with options ";
    UINTN at = 0;
    while (line[at])
        at++;
    for (UINTN i = 0; options[i] && at + 1 < sizeof(line); i++)
        line[at++] = options[i];
    line[at] = 0;
    AppLog("bootee", line);
    UINT32 signals = 0;
    UINTN size = sizeof(signals);
    const bool seen = !IsError(gRT->GetVariable(const_cast<CHAR16*>(kReadyToBootCountName), &kBootScenarioGuid, nullptr,
                                                &size, &signals)) &&
                      signals > 0;
    AppCheck("bootee", seen, "ready-to-boot signalled before the start");

    constexpr EFI_GUID kSystemAccessGuid = {0xe770bb69, 0xbcb4, 0x4d04, {0x9e, 0x97, 0x23, 0xff, 0x94, 0x56, 0xfe, 0xac}};
    UINT8 access = 0;
    UINT32 attributes = 0;
    size = sizeof(access);
    const EFI_STATUS read =
        gRT->GetVariable(const_cast<CHAR16*>(u"SystemAccess"), &kSystemAccessGuid, &attributes, &size, &access);
    CHAR8 accessLine[64] = "SystemAccess absent";
    if (!IsError(read))
        FormatString(accessLine, sizeof(accessLine), "SystemAccess %d size %d attributes %d", UINT32(access),
                     UINT32(size), attributes);
    AppLog("bootee", accessLine);
    ScanVariablesForPasswords();

    UINTN length = 0;
    while (options[length])
        length++;
    if (length && options[length - 1] == '!') {
        AppLog("bootee", "powering off");
        gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    }
    return EFI_SUCCESS;
}
