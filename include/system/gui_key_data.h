// The key record of the GUI input and the text UI: the UEFI key data as the extended key
// protocol returns it, plus that protocol's extension bytes, passed on unchanged.
#pragma once

#include "uefi/base.h"

// Toggle-state bit: the key state is exposed; with neither scan code nor character set it
// marks a partial key, which every reader treats as no key.
constexpr UINT8 kKeyToggleStateExposed = 0x40;

struct GUI_KEY_DATA {
    UINT16 ScanCode;
    CHAR16 UnicodeChar;
    UINT32 KeyShiftState;
    UINT8 KeyToggleState;
    UINT8 Reserved[3];
    UINT8 Extension[8];  // the extended key protocol's key code and four further bytes
};
static_assert(sizeof(GUI_KEY_DATA) == 20 && offsetof(GUI_KEY_DATA, UnicodeChar) == 2 &&
              offsetof(GUI_KEY_DATA, KeyShiftState) == 4 && offsetof(GUI_KEY_DATA, KeyToggleState) == 8 &&
              offsetof(GUI_KEY_DATA, Extension) == 12);
