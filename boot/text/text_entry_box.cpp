// The text-entry box of the POST manager.
#include "boot/text/text_post_popups.h"

// STUB: not built yet; the text-entry slot answers EFI_UNSUPPORTED.
EFI_STATUS ShowPostTextEntryBox(EFI_HANDLE, UINT16, POST_TEXT_ENTRY_ITEM*, UINT16, POST_TEXT_ENTRY_FILTER) {
    return EFI_UNSUPPORTED;
}
