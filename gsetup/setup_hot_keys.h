// The function keys of the graphical setup: a key that no widget took is compared with the
// fixed table of 13 rows, and every row that matches runs its handler.
#pragma once

#include "core/text_hot_keys.h"
#include "system/gui_key_data.h"
#include "uefi/base.h"

// F3, F4, F7, F8, F9, F12, F6, F10, F2, F5, F1, Esc and F11, in this order; the flag column
// is 1 for F2, F5 and F1.
extern const SETUP_HOT_KEY_ENTRY gGraphicalSetupHotKeys[kSetupHotKeyCount];

// Whether the key is the row's: the same scan code and character, and a shift state that
// matches the row's pattern (a pattern of 0 wants no modifier; the valid bit is ignored).
BOOLEAN SetupHotKeyRowMatches(const SETUP_HOT_KEY_ENTRY& row, const GUI_KEY_DATA* key);

// Runs the handler of every row whose scan code and character equal the key's and whose shift
// pattern the key's shift state matches (with (0, 0, 0)); always FALSE: the caller treats the
// key as not consumed either way.
BOOLEAN HandleSetupHotKey(const GUI_KEY_DATA* key);
