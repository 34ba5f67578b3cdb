#include "gsetup/post_manager_slots.h"

#include "platform/lib/globals.h"
#include "toolkit/component.h"
#include "toolkit/draw_node.h"
#include "toolkit/screen_manager.h"

LENT_POST_MANAGER_SLOTS gLentPostManagerSlots = {};

namespace {

// A text box drew over the GUI: the whole scene is composed again on the next turn.
VOID RepaintWholeScreen() {
    CDrawNode* root = GetRootComponent()->mRootNode;
    if (!root)
        return;
    root->Invalidate();
    GetScreenManager()->AddDirtyRect(root);
}

}  // namespace

EFI_STATUS LendPostManagerSlots() {
    if (gLentPostManagerSlots.Protocol)
        return EFI_ALREADY_STARTED;
    POST_MANAGER_PROTOCOL* protocol = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), nullptr,
                                    reinterpret_cast<VOID**>(&protocol))) ||
        !protocol)
        return EFI_NOT_FOUND;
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
    gLentPostManagerSlots = {};
}

// STUB: the graphical message box, list popup and progress box are not built yet. Until they
// land, the three slots ask through what the slot held before the session (the text boxes),
// drawn over the GUI, and the whole GUI is composed again once the box is gone.
EFI_STATUS EFIAPI ShowGuiMessageBoxText(CHAR16* title, CHAR16* message, UINT8 buttonSet, UINT8* outButton) {
    if (!gLentPostManagerSlots.MessageBox)
        return EFI_UNSUPPORTED;
    const EFI_STATUS status = gLentPostManagerSlots.MessageBox(title, message, buttonSet, outButton);
    RepaintWholeScreen();
    return status;
}

EFI_STATUS EFIAPI ReturnSuccessInitProgressBar(UINTN, UINTN, UINTN, UINTN, UINTN) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI ReturnSuccessAdvanceProgressBar() { return EFI_SUCCESS; }

EFI_STATUS EFIAPI ShowGuiListPopup(EFI_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, POST_MENU_ITEM* items,
                                   UINT16 count, UINT16* selection) {
    if (!gLentPostManagerSlots.DisplayMenu)
        return EFI_UNSUPPORTED;
    const EFI_STATUS status = gLentPostManagerSlots.DisplayMenu(hiiHandle, titleId, helpId, items, count, selection);
    RepaintWholeScreen();
    return status;
}

EFI_STATUS EFIAPI ShowGuiProgress(UINT8 request, CHAR16* title, CHAR16* message, CHAR16* footer, UINTN percent,
                                  VOID** boxHandle, POST_MSGBOX_KEY* outKey) {
    if (!gLentPostManagerSlots.ProgressBox)
        return EFI_UNSUPPORTED;
    const EFI_STATUS status =
        gLentPostManagerSlots.ProgressBox(request, title, message, footer, percent, boxHandle, outKey);
    RepaintWholeScreen();
    return status;
}
