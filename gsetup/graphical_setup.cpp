#include "gsetup/graphical_setup.h"

#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "boot/passwords/system_password.h"
#include "core/hooks.h"
#include "core/defaults_images.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/setup_resources.h"
#include "core/variable_cache.h"

GRAPHICAL_SETUP_SESSION_RECORD gGraphicalSetupSessions = {};
UINT8 gSetupDisplayPrepared = 0;

EFI_STATUS gSetupEntryCheck = EFI_SUCCESS;

EFI_STATUS PrepareSetupDisplayOnce() {
    if (gSetupDisplayPrepared)
        return gSetupEntryCheck;
    gSetupDisplayPrepared = 1;
    // Halts the machine when every try failed.
    gSetupEntryCheck = RunHookUntilRefused(HOOK_SETUP_PASSWORD_CHECK, PromptSetupPasswordHook);
    return gSetupEntryCheck;
}

EFI_STATUS EnterGraphicalSetup() {
    // A session entered from inside another (a nested road) hands the outer one its state back.
    const UINT8 wasInSetup = gInSetup;
    gInSetup = 1;
    const EFI_STATUS check = PrepareSetupDisplayOnce();
    if (IsError(check)) {
        gInSetup = wasInSetup;
        return check;
    }
    UpdateVersionStringInAllLanguages();
    const EFI_STATUS status = RunGraphicalSetupSession();
    gInSetup = wasInSetup;
    return status;
}

EFI_STATUS RunGraphicalSetupSession() {
    GRAPHICAL_SETUP_SESSION_RECORD& record = gGraphicalSetupSessions;
    record.SessionCount++;
    record.PostStatus = gPostStatus;
    // The core's part of setting up the screens: the form sets, their drivers' FORM_OPEN,
    // the defaults and values, and RETRIEVE. Each step runs whatever the one before it
    // gave, as the screens are built from whatever the tables hold.
    const EFI_STATUS status = LoadFormSets();
    (void)BroadcastQuestionCallback(kCallbackFormOpen);
    (void)LoadDefaultCaches();
    (void)BuildVariableCache(&gVariableCache, nullptr);
    (void)BroadcastQuestionCallback(kCallbackRetrieve);
    record.IntakeStatus = status;
    record.HandleCount = gFormSetCount ? gFormSetCount - 1 : 0;
    for (UINT64 i = 0; i < kRecordedSessionHandles; i++)
        record.Handles[i] = i < record.HandleCount && gFormSetHandles ? reinterpret_cast<EFI_HII_HANDLE>(gFormSetHandles[i])
                                                                        : nullptr;
    return ReleaseSetupResources(status);
}
