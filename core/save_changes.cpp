#include "core/save_changes.h"

#include "core/condition_state.h"
#include "core/hooks.h"
#include "core/question_values.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/lib/events.h"
#include "uefi/protocol/hii_config_access.h"

UINT8 gDiscardPending = 0;

namespace {

// The u16 at offset 0 of the reserved store tells the next boot that the saved settings
// need a reset.
EFI_STATUS MarkResetInReservedStore() {
    UINTN index = 0;
    if (!FindReservedStoreVariable(&index))
        return EFI_SUCCESS;
    const UINT16 one = 1;
    return WriteCachedValue(index, 0, sizeof(one), &one);
}

EFI_STATUS SaveVariable(UINTN index) {
    if (index == kVariableIndexBootOrder || index == kVariableIndexDriverOrder) {
        if (gCoreUpcalls.SaveLoadOptionOrder)
            return gCoreUpcalls.SaveLoadOptionOrder(index);
    } else if (index == kVariableIndexLegacyDevOrder) {
        if (gCoreUpcalls.SaveLegacyDevOrder)
            return gCoreUpcalls.SaveLegacyDevOrder(&gVariableCache[index]);
    }
    const VARIABLE_CACHE_ENTRY& entry = gVariableCache[index];
    // An entry that was never loaded has nothing to save: writing its empty value would
    // delete the stored variable.
    if (!entry.Buffer || entry.Size == 0)
        return EFI_SUCCESS;
    RETURN_IF_ERROR(WriteVariableToStore(index, entry.Buffer, UINTN(entry.Size)));
    // Only a value the store took counts as saved: a refresh still tells a value whose write
    // failed from what NVRAM holds.
    (void)UpdateNvramSnapshot(index, 0, UINTN(entry.Size), entry.Buffer);  // failing, a refresh only keeps the edit
    return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS SaveChangedVariables() {
    if (CheckNoSubmitIf())
        return EFI_ABORTED;
    (void)NotifyProtocolListeners(&kBeforeSaveGuid);
    EFI_STATUS result = EFI_SUCCESS;
    if (gResetRequired)
        result = MarkResetInReservedStore();
    // Listeners of the first announcement may have grown or rebuilt the cache: the count is
    // taken after it.
    const UINTN count = UINTN(gVariableCache.Count);
    for (UINTN index = 0; index < count && index < GetVariableCount(); index++) {
        const EFI_STATUS status = SaveVariable(index);
        if (IsError(status) && !IsError(result))
            result = status;
    }
    RunHook(HOOK_BOOT_OPTIONS_SAVED, EmptyHook);
    (void)NotifyProtocolListeners(&kAfterSaveGuid);
    if (gVariableCache.IsEmpty())
        return EFI_NOT_READY;
    return result;
}

EFI_STATUS HandleActionRequest(UINTN request) {
    const UINT32* page = gCoreUpcalls.CurrentPage;
    EFI_STATUS result = EFI_SUCCESS;
    switch (request) {
    case EFI_BROWSER_ACTION_REQUEST_RESET:
        if (gCoreUpcalls.ConfirmResetWithoutSaving)
            gCoreUpcalls.ConfirmResetWithoutSaving();
        break;
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
        if (gCoreUpcalls.ConfirmSaveAndExit)
            gCoreUpcalls.ConfirmSaveAndExit();
        break;
    case EFI_BROWSER_ACTION_REQUEST_EXIT:
        if (gCoreUpcalls.ConfirmExitWithoutSaving)
            gCoreUpcalls.ConfirmExitWithoutSaving();
        break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY: {
        // The driver asked from its callback, which has returned: a write the store refused
        // (SavePageValues has logged it) is told to the user, and the form stays open with
        // its edits rather than being left as if they were saved.
        const EFI_STATUS saved = page ? SavePageValues(*page) : EFI_SUCCESS;
        if (IsError(saved)) {
            if (gCoreUpcalls.ReportSaveFailure)
                gCoreUpcalls.ReportSaveFailure();
        } else if (request == EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT && gCoreUpcalls.HandleBrowserExitRequest) {
            (void)gCoreUpcalls.HandleBrowserExitRequest(0);  // leaving the form has no failure to report
        }
        result = saved;
        break;
    }
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
        gDiscardPending = 1;
        if (page)
            (void)DiscardPageValues(*page);  // an unreadable store keeps the edits shown: nothing is lost
        if (request == EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT && gCoreUpcalls.HandleBrowserExitRequest)
            (void)gCoreUpcalls.HandleBrowserExitRequest(0);
        break;
    default:
        break;
    }
    ClearVisitedPages();
    return result;
}
