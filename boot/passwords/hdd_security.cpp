#include "boot/passwords/hdd_security.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

UINT64 RegisterHddUnlockHook() { return 0; }

EFI_STATUS MarkBbsPopupCalledHook() { return EFI_UNSUPPORTED; }
