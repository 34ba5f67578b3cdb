// Key matching and the text UI's input defaults: a key's shift state against a hot-key
// pattern, and the default members of the key-to-action, click-to-action and colour hooks.
#pragma once

#include "core/hooks.h"
#include "system/gui_key_data.h"
#include "system/ui_action.h"
#include "uefi/base.h"
#include "uefi/protocol/simple_text_input_ex.h"

// Modifier pairs of a shift state: a pattern with both bits of a pair accepts either side.
constexpr UINT32 kShiftPressed = EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED;
constexpr UINT32 kControlPressed = EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_CONTROL_PRESSED;
constexpr UINT32 kAltPressed = EFI_RIGHT_ALT_PRESSED | EFI_LEFT_ALT_PRESSED;
constexpr UINT32 kLogoPressed = EFI_RIGHT_LOGO_PRESSED | EFI_LEFT_LOGO_PRESSED;

// TRUE when the key's shift state satisfies the hot-key pattern; the valid bit of either
// side is ignored, and a pattern of 0 wants no modifier.
BOOLEAN MatchKeyShiftState(UINT32 state, UINT32 pattern);

// Key record to UI_ACTION_CODE; UiActionNone for no action.
UINT32 MapKeyToAction(GUI_KEY_DATA* key);
// Click record (its first 32-bit word is the mouse event kind) to UI_ACTION_CODE.
UINT32 MapMouseClickToAction(const VOID* click);
// Writes the default attribute through every out pointer that is not null.
EFI_STATUS GetDefaultColorScheme(UINT8* const colors[kTextUiColorCount]);
