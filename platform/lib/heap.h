// The general-purpose heap: every block is one boot-services pool allocation with a small
// header in front that remembers the payload size, so blocks can be reallocated and the C
// library functions of the driver image (malloc and friends) can sit on top of it.
//
// Payloads are 16-byte aligned whatever the pool gives (UEFI only promises 8), since the
// rasterizer and SSE code keep 16-byte values in them.
#pragma once

#include "uefi/base.h"

constexpr UINTN kHeapAlignment = 16;

// Null when the size does not fit with the header or the pool is exhausted. A zero size
// gives a valid, unique block.
VOID* HeapAllocate(UINTN size);
VOID* HeapAllocateZeroed(UINTN size);
// Like C's realloc: null `block` allocates; on failure the old block is left untouched and
// null is returned. Shrinking stays in place and never fails; a zero size keeps an empty
// block rather than freeing (the caller still owns something it must free).
VOID* HeapReallocate(VOID* block, UINTN newSize);
// Null is ignored.
VOID HeapFree(VOID* block);
// The payload size that was asked for; 0 for null.
UINTN HeapBlockSize(const VOID* block);
