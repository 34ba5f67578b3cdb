// The test application the boot options boot: it says where it came from (its load options
// as ASCII text) and checks that the ready-to-boot event group was signalled before it
// started (the scenario app counts the signals in a volatile variable), then returns.
#include "boot_scenario_shared.h"
#include "platform/lib/globals.h"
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
    return EFI_SUCCESS;
}
