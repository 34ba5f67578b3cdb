// The demo board's on-screen keyboard service (board/on_screen_keyboard.h): a plain grid of
// keys in a window of its own. It draws the window through the graphics output it is lent
// and reads the pointer it is lent each time it is lent it again (the graphical setup
// lends it on every pointer poll over the window): a left press on a key types that key's
// character, which the console's text input then reads first.
#pragma once

#include "board/on_screen_keyboard.h"

// The window and its keys, screen pixels.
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
// The characters of the rows, left to right (the numeric layout shows the first row only).
extern const CHAR16 kBoardKeyboardKeys[kBoardKeyboardRows][kBoardKeyboardColumns + 1];

// Installs the service on a new handle (the driver's entry).
EFI_STATUS InstallBoardOnScreenKeyboard();
// The service, for host tests; the typed characters not read yet.
ON_SCREEN_KEYBOARD_PROTOCOL* BoardOnScreenKeyboard();
UINT32 BoardOnScreenKeyboardPending();
// Host tests start from scratch.
VOID ResetBoardOnScreenKeyboard();
