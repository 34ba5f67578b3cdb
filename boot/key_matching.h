// Key matching and the text UI's input defaults: a key's shift state against a hot-key
// pattern, and the default members of the key-to-action, click-to-action and colour hooks.
#pragma once

#include "core/hooks.h"
#include "system/gui_key_data.h"
#include "uefi/base.h"

// Shift-state bits (EFI_KEY_STATE): each modifier has a right and a left bit.
constexpr UINT32 kShiftStateValid = 0x80000000;
constexpr UINT32 kShiftPressed = 0x00000003;
constexpr UINT32 kControlPressed = 0x0000000C;
constexpr UINT32 kAltPressed = 0x00000030;
constexpr UINT32 kLogoPressed = 0x000000C0;

// A pattern with both bits of a modifier pair accepts either side of that modifier.
BOOLEAN MatchKeyShiftState(UINT32 state, UINT32 pattern);

// Key record to UI_ACTION_CODE; 0 for no action.
UINT32 MapKeyToAction(GUI_KEY_DATA* key);
// Click record (its first 32-bit word is the mouse event kind) to UI_ACTION_CODE.
UINT32 MapMouseClickToAction(const VOID* click);
// Writes the default attribute through every out pointer that is not null.
EFI_STATUS GetDefaultColorScheme(UINT8* const colors[kTextUiColorCount]);
