// The special action of a text-mode REF. The action's record is the entry of the condition
// GUID list that the REF's SUPPRESS_IF or GRAY_OUT_IF names, and the value that condition
// compares against is the action's id.
#include "boot/text/text_ref_action.h"

#include "boot/launch/boot_launch.h"
#include "boot/options/legacy_groups.h"
#include "boot/passwords/hdd_security.h"
#include "boot/previous_values.h"
#include "boot/road/post_manager.h"
#include "boot/text/text_screen.h"
#include "core/driver_health.h"
#include "core/form_callbacks.h"
#include "core/question_values.h"
#include "core/text_app.h"
#include "core/text_popups.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

namespace {

constexpr UINT32 kVariableIndexShownLegacyGroup = 15;
constexpr UINTN kConsoleBootAttribute = 0x0F;

// A boot from setup starts on a clean console; what it printed is painted over afterwards.
VOID ClearConsoleForBoot() {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = gST ? gST->ConOut : nullptr;
    if (!out)
        return;
    (void)out->EnableCursor(out, FALSE);  // a console without a cursor has none to hide
    (void)out->SetAttribute(out, kConsoleBootAttribute);
    (void)out->ClearScreen(out);
}

BOOLEAN RunKindAction(SETUP_CONTROL* control, const SETUP_ACTION_RECORD* action, UINT32 id) {
    switch (action->Kind) {
    case kActionBootNow:
        if (gResetRequired) {
            (void)SaveWithResetQuestion();  // a No keeps the session as it is
            return TRUE;
        }
        if (gPostSharedFlags.StayInSetup)
            return TRUE;
        ClearConsoleForBoot();
        if (IsError(LaunchBootNowEntry(id)))
            DebugPrint(DEBUG_WARN, "boot-now entry %u did not start\n", id);
        return TRUE;
    case kActionExit:
        if (!gCoreUpcalls.RunExitAction || !gCoreUpcalls.RunExitAction(id))
            DebugPrint(DEBUG_WARN, "no exit action %u\n", id);
        return TRUE;
    case kActionChangedCallback:
        (void)SendQuestionChangedCallback(control->HiiHandle, UINT16(id), 0);  // the driver reports its own failures
        return FALSE;
    case kActionLegacyGroup: {
        SelectLegacyBootGroup(id);
        const UINT16 number = gCurrentLegacyGroup ? gCurrentLegacyGroup->Number : 0;
        if (GetVariableCount() > kVariableIndexShownLegacyGroup &&
            IsError(WriteCachedValue(kVariableIndexShownLegacyGroup, 0, sizeof(number), &number)))
            DebugPrint(DEBUG_WARN, "the shown legacy group was not recorded\n");
        return FALSE;
    }
    case kActionHddSecurity:
        gSelectedHddDrive = UINT16(id);
        RefreshHddSecurityRecord();
        return FALSE;
    case kActionDriverHealthCount:
        if (IsError(WriteDriverHealthControllerCount(id)))
            DebugPrint(DEBUG_WARN, "driver health: no controller list for driver %u\n", id);
        return FALSE;
    case kActionDriverHealthRepair:
        RunDriverHealthRepair(control, id);
        return FALSE;
    default:
        return FALSE;
    }
}

// Flag bits 1 and 2: a firmware file by GUID, then each listed path until one starts.
EFI_STATUS BootActionTargets(const SETUP_ACTION_RECORD* action) {
    EFI_STATUS failure = EFI_NOT_FOUND;
    if (action->Flags & kActionFlagBootFile) {
        failure = BootFirmwareFile(&action->FileGuid);
        if (!IsError(failure))
            return failure;
    }
    if (action->Flags & kActionFlagBootPaths) {
        CHAR16 path[kActionPathChars + 1];
        UINTN position = 0;
        while (NextActionPath(action->Paths, &position, path)) {
            if (path[0] == 0)
                continue;
            failure = BootRemovableMediaDefault(path);
            if (!IsError(failure))
                return failure;
        }
    }
    return failure;
}

}  // namespace

BOOLEAN SaveWithResetQuestion() {
    // No, or a save that failed (which logs itself): nothing resets.
    if (!SaveSetupChanges(&gBuiltInMessages[kMessageSaveAndReset]))
        return FALSE;
    gSetupSavedOnce = 1;
    gResetRequired = 1;
    if (gTextApplication)
        gTextApplication->Exit = 1;
    return TRUE;
}

BOOLEAN RunSpecialAction(SETUP_CONTROL* control) {
    if (!control)
        return FALSE;
    UINT32 id = 0;
    const SETUP_ACTION_RECORD* action = GetControlSpecialAction(control, &id);
    if (!action)
        return FALSE;
    TEXT_SCREEN_BUFFER* saved = SaveTextScreen();
    BOOLEAN acted = FALSE;
    if (action->Flags & kActionFlagKind) {
        acted = RunKindAction(control, action, id);
        if (action->Kind == kActionBootNow && acted && saved) {
            RestoreTextScreen(saved);  // what the boot printed is painted over
            saved = nullptr;
        }
    } else if (action->Flags & (kActionFlagBootFile | kActionFlagBootPaths)) {
        if (IsError(BootActionTargets(action))) {
            RestoreTextScreen(saved);
            saved = nullptr;
            (void)ShowTextMessagePopup(&gBuiltInMessages[kMessageSecureBootShell], kButtonsOk);  // Ok only
        }
        acted = TRUE;
    }
    FreePoolAndClear(&saved);
    return acted;
}
