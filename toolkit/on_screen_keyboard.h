// The on-screen keyboard bridge: what the edit boxes and the setup screens ask of the
// board's keyboard service (board/on_screen_keyboard.h) through the toolkit.
#pragma once

#include "uefi/base.h"

// Connects to the service when not yet connected (its failure is returned and nothing is
// shown); kind 1 selects the numeric keypad, 2 and 3 the full keyboard, any other kind keeps
// the layout; shows the keyboard and its overlay for the edit box that asked.
EFI_STATUS ShowOnScreenKeyboard(UINT32 kind);
// Hides a keyboard shown for an edit box (never one the user pinned) and resets the layout.
VOID HideOnScreenKeyboard();
