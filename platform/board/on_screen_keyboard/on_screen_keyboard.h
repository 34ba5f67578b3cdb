// The demo board's on-screen keyboard service (board/on_screen_keyboard.h): a plain grid of
// keys in a window of its own. It draws the window through the graphics output it is lent
// and reads the pointer it is lent each time it is lent it again (the graphical setup
// lends it on every pointer poll over the window): a left press on a key types that key's
// character, which the console's text input then reads first.
#pragma once

#include "board/on_screen_keyboard.h"

// The window and its keys, screen pixels. The window starts at kBoardKeyboardLeft/Top; one
// that would reach past the screen it is shown on moves onto it, 8 pixels from its edges.
constexpr UINT32 kBoardKeyboardColumns = 10;
constexpr UINT32 kBoardKeyboardRows = 3;
constexpr UINT32 kBoardKeyWidth = 40;
constexpr UINT32 kBoardKeyHeight = 40;
constexpr UINT32 kBoardKeyboardWidth = kBoardKeyboardColumns * kBoardKeyWidth;
constexpr UINT32 kBoardKeyboardHeight = kBoardKeyboardRows * kBoardKeyHeight;
constexpr UINT32 kBoardKeyboardLeft = 580;
constexpr UINT32 kBoardKeyboardTop = 600;
constexpr UINT32 kBoardKeyColour = 0xFF3A4658;
constexpr UINT32 kBoardKeyPressedColour = 0xFFF0C040;
constexpr UINT32 kBoardKeyboardBackground = 0xFF1A1E24;
// The characters of the keys by layout, rows left to right; 0 is no key. The full keyboard
// has the digits, nineteen letters and Enter (in the last place of the third row); the numeric
// keypad has the digits and, below 8, 9 and 0, '-', Backspace and Enter.
extern const CHAR16 kBoardKeyboardTextKeys[kBoardKeyboardRows][kBoardKeyboardColumns];
extern const CHAR16 kBoardKeyboardNumericKeys[kBoardKeyboardRows][kBoardKeyboardColumns];

// Installs the service on a new handle (the driver's entry).
EFI_STATUS InstallBoardOnScreenKeyboard();
// The service, for host tests; the typed characters not read yet.
ON_SCREEN_KEYBOARD_PROTOCOL* BoardOnScreenKeyboard();
UINT32 BoardOnScreenKeyboardPending();
// Host tests start from scratch.
VOID ResetBoardOnScreenKeyboard();
