// The kit's one door to pool memory, so the allocator can change in one place.
#pragma once

#include "platform/lib/checked_math.h"
#include "uefi/base.h"

// Null when the pool is exhausted or size is 0.
void* GfxAllocate(UINTN size);
void* GfxAllocateZeroed(UINTN size);
void GfxFree(void* memory);
// count * size with overflow check; false when the product does not fit.
inline bool GfxMultiply(UINTN count, UINTN size, UINTN* out) { return CheckedMultiply(count, size, out); }
