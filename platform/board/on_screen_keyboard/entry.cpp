// The on-screen keyboard driver image's entry.
#include "platform/board/on_screen_keyboard/on_screen_keyboard.h"
#include "platform/lib/globals.h"

// The platform library is set up first because installing the keyboard goes through gBS.
extern "C" EFI_STATUS EFIAPI BoardOnScreenKeyboardEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    return InstallBoardOnScreenKeyboard();
}
