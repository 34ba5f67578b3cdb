#include "boot/post_hot_keys.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

EFI_STATUS PollPostHotKeysHook(UINTN event, UINTN context) {
    (void)event;
    (void)context;
    return EFI_UNSUPPORTED;
}

EFI_STATUS CancelPostTimerHook() { return EFI_UNSUPPORTED; }
