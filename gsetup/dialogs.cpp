// The graphical dialogs.
//
// STUB: the dialogs' item trees are not built yet. Until they land, the message box, the
// list popup and the progress box ask through what the POST-manager slots held before the
// session (the text boxes), drawn over the GUI, and the whole GUI is composed again once
// the box is gone; the edit box leaves the caller's text as it is.
#include "gsetup/dialogs.h"

#include "boot/setup_messages.h"
#include "core/hii_access.h"
#include "gsetup/post_manager_slots.h"
#include "platform/lib/memory.h"
#include "toolkit/component.h"
#include "toolkit/draw_node.h"
#include "toolkit/screen_manager.h"

UINT32 gMessageBoxResult = kMessageBoxRefused;
LIST_POPUP_ENTRIES gListPopupEntries = {};
UINT8 gListPopupFileSystemSelect = 0;
ITEM_NODE* gProgressDialog = nullptr;
UINT32* gProgressValue = nullptr;
ITEM_NODE* gEditBoxDialog = nullptr;
CHAR16* gEditBoxText = nullptr;
UINT64 gEditBoxMaxLength = 0;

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

UINT32 ShowGuiMessageBox(const MESSAGE_BOX_TEXT* record, UINT8 type) {
    UINT8 button = UINT8(kMessageBoxRefused);
    if (record == nullptr ||
        IsError(ShowSetupMessage(HII_HANDLE_SYSTEM, record->TitleId, record->TextId, type, &button)))
        return kMessageBoxRefused;
    return button;
}

EFI_STATUS ShowGuiMessageBoxWithText(UINT16 titleId, const CHAR16* message, UINT8 type, UINT8* result) {
    CHAR16* title = GetHiiString(HII_HANDLE_SYSTEM, titleId);
    const EFI_STATUS status =
        ShowGuiMessageBoxText(title ? title : const_cast<CHAR16*>(u""), const_cast<CHAR16*>(message), type, result);
    FreeBuffer(title);
    return status;
}

EFI_STATUS ShowGuiMessageBoxIds(UINT16 titleId, UINT16 messageId, UINT8 type, UINT8* result) {
    MESSAGE_BOX_TEXT record = {};
    record.TitleId = titleId;
    record.TextId = messageId;
    const UINT32 answer = ShowGuiMessageBox(&record, type);
    if (result)
        *result = UINT8(answer);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShowGuiMessageBoxText(CHAR16* title, CHAR16* message, UINT8 type, UINT8* result) {
    if (!gLentPostManagerSlots.MessageBox)
        return EFI_UNSUPPORTED;
    const EFI_STATUS status = gLentPostManagerSlots.MessageBox(title, message, type, result);
    RepaintWholeScreen();
    return status;
}

EFI_STATUS EFIAPI ShowGuiListPopup(EFI_HANDLE package, UINT16 titleId, UINT16 legendId, POST_MENU_ITEM* entries,
                                   UINT16 count, UINT16* selection) {
    if (!gLentPostManagerSlots.DisplayMenu)
        return EFI_UNSUPPORTED;
    const EFI_STATUS status = gLentPostManagerSlots.DisplayMenu(package, titleId, legendId, entries, count, selection);
    RepaintWholeScreen();
    return status;
}

UINT16 RunListPopup(EFI_HII_HANDLE, LIST_POPUP_REQUEST*) { return 0; }
EFI_STATUS BuildListPopup() { return EFI_SUCCESS; }
VOID SetListPopupQuestionRecord(ITEM_NODE*, const ITEM_RECORD*) {}
VOID ListPopupOkHandler(ITEM_RECORD*, VOID*) {}
VOID ListPopupCancelHandler(ITEM_RECORD*, VOID*) {}
VOID SetListPopupTexts(const MESSAGE_BOX_TEXT*) {}

EFI_STATUS EFIAPI ShowGuiProgress(UINT8 state, CHAR16* title, CHAR16* message, CHAR16* legend, UINTN percent,
                                  VOID** handle, POST_MSGBOX_KEY* outKey) {
    if (!gLentPostManagerSlots.ProgressBox)
        return EFI_UNSUPPORTED;
    const EFI_STATUS status = gLentPostManagerSlots.ProgressBox(state, title, message, legend, percent, handle, outKey);
    RepaintWholeScreen();
    return status;
}

EFI_STATUS RunGuiProgress(UINT8, const CHAR16*, const CHAR16*, const CHAR16*, UINTN, VOID**) { return EFI_SUCCESS; }
EFI_STATUS BuildProgressDialog() { return EFI_SUCCESS; }
VOID SetProgressTexts(const MESSAGE_BOX_TEXT*, UINT16) {}
VOID FormatProgressText(UINTN, CHAR16* out, UINTN outChars) {
    if (out && outChars)
        out[0] = 0;
}

VOID ShowGuiEditBox(EFI_HII_HANDLE, UINT16, UINT16, CHAR16*, UINT64) {}
EFI_STATUS BuildEditBoxDialog() { return EFI_SUCCESS; }
VOID EditBoxOkHandler(ITEM_RECORD*, VOID*) {}
VOID EditBoxCloseHandler(ITEM_RECORD*, VOID*) {}
VOID StoreEditBoxText(const CHAR16*) {}
VOID CopyEditBoxText(VOID** outBuffer, UINT32* outSize) {
    *outBuffer = nullptr;
    *outSize = 0;
}

VOID BuildPrebuiltDialogs() {}
VOID ReleaseDialogs() {}
VOID ResetDialogs() {
    gMessageBoxResult = kMessageBoxRefused;
    gListPopupEntries = {};
    gListPopupFileSystemSelect = 0;
    gProgressDialog = nullptr;
    gProgressValue = nullptr;
    gEditBoxDialog = nullptr;
    gEditBoxText = nullptr;
    gEditBoxMaxLength = 0;
}
