// Pool access for the kit through the general-purpose heap, and the allocation of
// reference-counted kit objects.
#include "platform/gfx/gfx_heap.h"

#include "platform/gfx/gfx_types.h"
#include "platform/lib/heap.h"

void* GfxAllocate(UINTN size) {
    if (size == 0)
        return nullptr;
    return HeapAllocate(size);
}

void* GfxAllocateZeroed(UINTN size) {
    if (size == 0)
        return nullptr;
    return HeapAllocateZeroed(size);
}

void GfxFree(void* memory) { HeapFree(memory); }

void* SkRefCnt::operator new(size_t size) noexcept { return GfxAllocate(size); }

void SkRefCnt::operator delete(void* memory) noexcept { GfxFree(memory); }
