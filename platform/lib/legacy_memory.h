// The legacy BIOS's first megabyte, where the CSM keeps the BBS description strings
// (segment:offset). Boot services run identity-mapped, so on firmware it lies at its own
// address; the host model moves it into a buffer of its own.
#pragma once

#include "uefi/base.h"

constexpr UINT32 kLegacyMemorySize = 0x100000;

// The byte at linear address `linear` (below kLegacyMemorySize), or null above it.
const UINT8* LegacyMemoryAt(UINT32 linear);
// Where linear address 0 lies; 0 (the default) on firmware.
VOID SetLegacyMemoryBase(UINTN base);
