/*
 * Defines two zero-initialised globals and a text box that draws nothing.
 */
#include "boot/post_manager.h"

UINT8 gPostStatus = 0;
UINT8 gAccessLevel = 0;

EFI_STATUS EFIAPI PostManagerTextBox(CHAR16* title, CHAR16* text, UINTN timeoutSeconds, EFI_EVENT* outEvent) {
    (void)title;
    (void)text;
    (void)timeoutSeconds;
    // Clears the optional output so no stale event handle remains.
    if (outEvent)
        *outEvent = nullptr;
    return EFI_UNSUPPORTED;
}
