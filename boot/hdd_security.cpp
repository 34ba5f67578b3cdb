#include "boot/hdd_security.h"

// Not built yet: each member does the least; the header says what it will do.

UINT64 RegisterHddUnlockHook() { return 0; }

EFI_STATUS MarkBbsPopupCalledHook() { return EFI_UNSUPPORTED; }
