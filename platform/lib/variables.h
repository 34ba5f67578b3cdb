// Reading UEFI variables. Their sizes come from NVRAM, which anyone may have written: every
// caller checks the size it gets before it reads the data.
#pragma once

#include "uefi/base.h"

// The variable's data in a new buffer with zeroed room after it, so that an ASCII or a UCS-2
// value ends with a whole terminator, or null when it cannot be read. `outSize` is the data
// size; `outAttributes` is optional.
VOID* ReadNvramVariable(const CHAR16* name, const EFI_GUID* vendor, UINT32* outAttributes, UINTN* outSize);
