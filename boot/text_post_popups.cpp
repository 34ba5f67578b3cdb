#include "boot/text_post_popups.h"

// Not built yet: each member does the least; the header says what it will do.

EFI_STATUS ShowTextBootMenu() { return EFI_UNSUPPORTED; }
