// The text menu of the POST manager and the text boot menu.
#include "boot/text/text_post_popups.h"

// STUB: the menu popup is not built yet; the menu slot answers EFI_UNSUPPORTED.
EFI_STATUS ShowPostMenu(EFI_HANDLE, UINT16, UINT16, POST_MENU_ITEM*, UINT16, UINT16*) { return EFI_UNSUPPORTED; }

// STUB: not built yet (nothing runs its hook).
EFI_STATUS ShowTextBootMenu() { return EFI_UNSUPPORTED; }
