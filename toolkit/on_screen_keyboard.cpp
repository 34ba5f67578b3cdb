// The on-screen keyboard bridge.
#include "toolkit/on_screen_keyboard.h"

// STUB: the bridge to the board's keyboard service (connection, substitute output and
// pointer, routing) is not built yet: no keyboard is found, so nothing is shown.
EFI_STATUS ShowOnScreenKeyboard(UINT32 kind) {
    (void)kind;
    return EFI_NOT_FOUND;
}

// STUB: see ShowOnScreenKeyboard; with no keyboard connected there is nothing to hide.
VOID HideOnScreenKeyboard() {}
