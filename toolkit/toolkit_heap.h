// The toolkit's objects live in the general-purpose heap: a failed `new` yields null (the
// constructor does not run) instead of throwing.
#pragma once

#include "platform/lib/heap.h"

#define TOOLKIT_HEAP_OBJECT                                                                 \
    static void* operator new(size_t size) noexcept { return HeapAllocateZeroed(size); }   \
    static void operator delete(void* memory) noexcept { HeapFree(memory); }

// A zeroed block of the toolkit heap, or null.
inline VOID* AllocateZeroedHeapBlock(UINTN bytes) { return HeapAllocateZeroed(bytes); }
