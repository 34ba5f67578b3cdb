// One accepted Key#### hot key: the key to watch during POST and the Boot#### it boots.
#pragma once

#include "uefi/base.h"

struct BOOT_HOT_KEY {
    UINT16 ScanCode;
    UINT16 Character;
    UINT32 ShiftPattern;  // 0x80000000 plus both bits of every modifier pair the option requires
    UINT16 BootOption;
    UINT32 OptionCrc;     // the CRC32 of Boot#### recorded in the Key#### option
};
static_assert(sizeof(BOOT_HOT_KEY) == 16 && offsetof(BOOT_HOT_KEY, BootOption) == 8 &&
              offsetof(BOOT_HOT_KEY, OptionCrc) == 12);
