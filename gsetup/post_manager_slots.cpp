/*
 * Swaps five function pointers of the located POST manager protocol for the GUI's and later puts
 * the earlier ones back. gLentPostManagerSlots keeps the protocol together with those pointers,
 * and its Protocol field doubles as the mark of an open loan for both functions.
 */
#include "gsetup/post_manager_slots.h"

#include "platform/lib/globals.h"

LENT_POST_MANAGER_SLOTS gLentPostManagerSlots = {};

EFI_STATUS LendPostManagerSlots() {
    // A second loan would save the GUI's own functions as the earlier ones, and the real ones
    // would be lost.
    if (gLentPostManagerSlots.Protocol)
        return EFI_ALREADY_STARTED;
    POST_MANAGER_PROTOCOL* protocol = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), nullptr,
                                    reinterpret_cast<VOID**>(&protocol))) ||
        !protocol)
        return EFI_NOT_FOUND;
    // Saved before the slots are overwritten; values meet fields by position, so the order must
    // follow the struct.
    gLentPostManagerSlots = {protocol,
                             protocol->MessageBox,
                             protocol->InitProgressBar,
                             protocol->AdvanceProgressBar,
                             protocol->DisplayMenu,
                             protocol->ProgressBox};
    protocol->MessageBox = ShowGuiMessageBoxText;
    protocol->InitProgressBar = ReturnSuccessInitProgressBar;
    protocol->AdvanceProgressBar = ReturnSuccessAdvanceProgressBar;
    protocol->DisplayMenu = ShowGuiListPopup;
    protocol->ProgressBox = ShowGuiProgress;
    return EFI_SUCCESS;
}

VOID RestorePostManagerSlots() {
    POST_MANAGER_PROTOCOL* protocol = gLentPostManagerSlots.Protocol;
    if (!protocol)
        return;
    // What the slots held before, rather than the POST manager's own functions: a POST
    // screen that put its own popups there keeps them.
    protocol->MessageBox = gLentPostManagerSlots.MessageBox;
    protocol->InitProgressBar = gLentPostManagerSlots.InitProgressBar;
    protocol->AdvanceProgressBar = gLentPostManagerSlots.AdvanceProgressBar;
    protocol->DisplayMenu = gLentPostManagerSlots.DisplayMenu;
    protocol->ProgressBox = gLentPostManagerSlots.ProgressBox;
    // Ends the loan: a repeated restore does nothing, and a later session can lend again.
    gLentPostManagerSlots = {};
}

EFI_STATUS EFIAPI ReturnSuccessInitProgressBar(UINTN, UINTN, UINTN, UINTN, UINTN) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI ReturnSuccessAdvanceProgressBar() { return EFI_SUCCESS; }
