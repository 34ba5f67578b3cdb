// The message box.
//
// STUB: the confirm dialog that the message box runs is not built yet. Until it lands, the
// message boxes ask through the text box the POST manager's slot 4 held before the session,
// drawn over the GUI, and the whole GUI is composed again once the box is gone.
#include "boot/setup_messages.h"
#include "core/hii_access.h"
#include "gsetup/dialog_support.h"
#include "gsetup/dialogs.h"
#include "gsetup/post_manager_slots.h"
#include "platform/lib/memory.h"
#include "toolkit/component.h"
#include "toolkit/draw_node.h"
#include "toolkit/screen_manager.h"

UINT32 gMessageBoxResult = kMessageBoxRefused;

namespace {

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

VOID ShowNoEntriesNotice(const MESSAGE_BOX_TEXT* record) {
    (void)ShowGuiMessageBox(record, 1);
}

VOID ReleaseMessageBoxes() { gMessageBoxResult = kMessageBoxRefused; }
