// The board's extended key input driver: EXTENDED_KEY_INPUT_PROTOCOL on the console-input
// handle, reading keys from the firmware's EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL on that handle
// and adding each key's EFI_KEY position code (US layout).
#pragma once

#include "system/extended_key_input.h"
#include "uefi/protocol/simple_text_input_ex.h"
#include "uefi/system_table.h"

// Installs the service on the system table's console-input handle (the driver's entry).
// EFI_NOT_FOUND when that handle has no extended text input.
EFI_STATUS InstallBoardExtendedKeyInput();
// The position code of a key as the US keyboard has it; EFI_KEY has no "none", so keys
// without a position give 0xFFFFFFFF. `previousToggleState` is the toggle state of the key
// read before (0 when none carried one): a lock key is known only by the toggle bit it changes.
UINT32 KeyPositionCode(const EFI_KEY_DATA& key, UINT8 previousToggleState);
