#include "boot/text_post_popups.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

EFI_STATUS ShowTextBootMenu() { return EFI_UNSUPPORTED; }
