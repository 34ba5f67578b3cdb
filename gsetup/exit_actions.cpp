#include "gsetup/exit_actions.h"

#include "boot/previous_values.h"
#include "boot/setup_messages.h"
#include "core/hii_access.h"
#include "core/save_changes.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "strings/string_ids.h"
#include "toolkit/gui_state.h"

UINT8 gSetupQuitRequested = 0;
EFI_STATUS gLastSaveStatus = EFI_SUCCESS;

namespace {

// Ends the session's main loop at the end of its turn.
VOID Quit() {
    gSetupQuitRequested = 1;
    if (GUI_STATE* state = GetGuiState())
        state->Quit = 1;
}

bool Confirmed(UINT16 titleId, UINT16 textId) {
    UINT8 button = 0xFF;
    return !IsError(ShowSetupMessage(HII_HANDLE_SYSTEM, titleId, textId, kMessageButtonsOkCancel, &button)) &&
           button == kMessageFirstButton;
}

}  // namespace

EFI_STATUS SaveAndExitAction() {
    gLastSaveStatus = SaveChangedVariables();
    if (IsError(gLastSaveStatus)) {
        UINT8 button = 0;
        (void)ShowSetupMessage(HII_HANDLE_SYSTEM, STR_ERROR, STR_SUBMIT_ERROR, kMessageButtonsOk, &button);
        return gLastSaveStatus;
    }
    gSetupSavedOnce = 1;
    gResetRequired = 1;
    Quit();
    return EFI_SUCCESS;
}

VOID ConfirmSaveAndExit() {
    if (Confirmed(STR_SAVE_AND_EXIT, STR_SAVE_AND_EXIT_QUERY))
        (void)SaveAndExitAction();
}

VOID ConfirmExitWithoutSaving() {
    if (Confirmed(STR_EXIT_WITHOUT_SAVING, STR_EXIT_WITHOUT_SAVING_QUERY))
        Quit();
}

VOID ConfirmResetWithoutSaving() {
    if (Confirmed(STR_RESET_WITHOUT_SAVING, STR_RESET_WITHOUT_SAVING_QUERY)) {
        gResetRequired = 1;
        Quit();
    }
}

VOID LeaveSetupWithoutSaving() { Quit(); }

VOID ResetExitActions() {
    gSetupQuitRequested = 0;
    gLastSaveStatus = EFI_SUCCESS;
}
