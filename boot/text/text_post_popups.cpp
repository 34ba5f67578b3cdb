#include "boot/text/text_post_popups.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

EFI_STATUS ShowTextBootMenu() { return EFI_UNSUPPORTED; }

EFI_STATUS ShowSimpleMessageBox(CHAR16*, CHAR16*, UINT8, UINT8*) { return EFI_UNSUPPORTED; }

EFI_STATUS ShowPostInfoBox(CHAR16*, CHAR16*, UINTN, EFI_EVENT* outEvent) {
    if (outEvent)
        *outEvent = nullptr;
    return EFI_UNSUPPORTED;
}

EFI_STATUS ShowPostMenu(EFI_HANDLE, UINT16, UINT16, POST_MENU_ITEM*, UINT16, UINT16*) { return EFI_UNSUPPORTED; }

EFI_STATUS ShowPostMessageBox(CHAR16*, CHAR16*, CHAR16*, UINT32, UINT8, UINT16*, UINT16, POST_MSGBOX_KEY*, UINT16,
                              UINT8*, POST_MSGBOX_KEY*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS ShowPostProgressBox(UINT8, CHAR16*, CHAR16*, CHAR16*, UINTN, VOID**, POST_MSGBOX_KEY*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS ShowPostTextEntryBox(EFI_HANDLE, UINT16, POST_TEXT_ENTRY_ITEM*, UINT16, POST_TEXT_ENTRY_FILTER) {
    return EFI_UNSUPPORTED;
}
