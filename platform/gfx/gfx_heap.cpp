// Pool access for the kit, and the allocation of reference-counted kit objects.
#include "platform/gfx/gfx_heap.h"

#include "platform/gfx/gfx_types.h"
#include "platform/lib/memory.h"

void* GfxAllocate(UINTN size) {
    if (size == 0)
        return nullptr;
    return AllocateBuffer(size);
}

void* GfxAllocateZeroed(UINTN size) {
    if (size == 0)
        return nullptr;
    return AllocateZeroedBuffer(size);
}

void GfxFree(void* memory) {
    if (memory)
        FreeBuffer(memory);
}

void* SkRefCnt::operator new(size_t size) noexcept { return GfxAllocate(size); }

void SkRefCnt::operator delete(void* memory) noexcept { GfxFree(memory); }
