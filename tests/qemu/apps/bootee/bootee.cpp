// The test application the boot options boot: it says where it came from (its load options
// as ASCII text) and with which access level the boot's password prompt left it (the
// volatile "SystemAccess"), and checks that the ready-to-boot event group was signalled
// before it started (the scenario app or the launcher counts the signals in a volatile
// variable). Then it returns, or, when its options end in '!', powers the machine off: a boot
// manager that goes on after a returning application never gives the launcher back.
#include "boot_scenario_shared.h"
#include "platform/lib/globals.h"
#include "platform/lib/print.h"
#include "qemu_app.h"
#include "uefi/protocol/loaded_image.h"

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

    UINTN length = 0;
    while (options[length])
        length++;
    if (length && options[length - 1] == '!') {
        AppLog("bootee", "powering off");
        gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    }
    return EFI_SUCCESS;
}
