/*
 * Turns a linear address below 1 MiB into a pointer by adding one settable base; from 0x100000 up
 * it gives null.
 */
#include "platform/lib/legacy_memory.h"

namespace {
UINTN gLegacyMemoryBase = 0;
}  // namespace

const UINT8* LegacyMemoryAt(UINT32 linear) {
    if (linear >= kLegacyMemorySize)
        return nullptr;
    return reinterpret_cast<const UINT8*>(gLegacyMemoryBase + linear);
}

VOID SetLegacyMemoryBase(UINTN base) { gLegacyMemoryBase = base; }
