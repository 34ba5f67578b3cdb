#include "boot/options/boot_now_list.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

EFI_STATUS ShowBbsPopupMenu() { return EFI_UNSUPPORTED; }

EFI_STATUS BootFromBootNowSelection() { return EFI_UNSUPPORTED; }
