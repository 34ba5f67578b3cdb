#include "boot/road/post_key_status.h"

#include "boot/passwords/hdd_security.h"
#include "boot/road/post_hot_keys.h"
#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "core/console_key_claims.h"
#include "core/hooks.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "system/platform_setup_settings.h"

EFI_HANDLE gPostKeyStatusHandle = nullptr;

namespace {


EFI_STATUS EFIAPI FreezeHddSecuritySlot() {
    FreezeHddSecurity();
    return EFI_SUCCESS;
}

}  // namespace

POST_KEY_STATUS_PROTOCOL gPostKeyStatus = {PollPostKeyStatus, StopPostTimer, FreezeHddSecuritySlot};

EFI_STATUS EFIAPI PollPostKeyStatus(UINT8* outSetupRequest, UINT32* outBootFlow) {
    // Another driver's call: both outputs must be there before the poll runs.
    if (!outSetupRequest || !outBootFlow)
        return EFI_INVALID_PARAMETER;
    // A box of ours that waits for keys keeps them: the poll would read and drop them. What
    // was decided before still goes out.
    if (!ConsoleKeysClaimed())
        RunHookWithArgs(HOOK_POST_KEY_POLL, PollPostHotKeysHook, 0, 0);
    *outSetupRequest = gEnterSetupRequest;
    *outBootFlow = gBootFlow;
    return gEnterSetupRequest || gBootFlow ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS EFIAPI StopPostTimer() {
    CloseEventAndClear(&gPostKeyPollTimer);
    return EFI_SUCCESS;
}

EFI_STATUS InstallPostStatusProtocol() {
    if (!gPostKeyStatusHandle) {
        // Without it other drivers cannot poll the POST keys; the POST itself goes on.
        const EFI_STATUS installed = gBS->InstallProtocolInterface(
            &gPostKeyStatusHandle, const_cast<EFI_GUID*>(&kPostKeyStatusProtocolGuid), EFI_NATIVE_INTERFACE, &gPostKeyStatus);
        if (IsError(installed))
            (void)LogError(installed, u"POST: the key-status protocol");
    }
    gPlatformSetupSettings = nullptr;
    return gBS->LocateProtocol(const_cast<EFI_GUID*>(&kPlatformSetupSettingsGuid), nullptr,
                               reinterpret_cast<VOID**>(&gPlatformSetupSettings));
}

VOID UninstallPostStatusProtocol() {
    if (gPostKeyStatusHandle &&
        !IsError(gBS->UninstallProtocolInterface(gPostKeyStatusHandle, const_cast<EFI_GUID*>(&kPostKeyStatusProtocolGuid),
                                                 &gPostKeyStatus)))
        gPostKeyStatusHandle = nullptr;
    gPlatformSetupSettings = nullptr;
}

VOID ResetPostKeyStatus() {
    gPostKeyStatusHandle = nullptr;
    gPlatformSetupSettings = nullptr;
}
