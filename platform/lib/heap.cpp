#include "platform/lib/heap.h"

#include "platform/lib/memory.h"

namespace {

// Sits right before the payload.
struct BlockHeader {
    UINT64 Size;
    VOID* PoolBuffer;  // what FreePool wants back
    UINT64 Magic;      // catches frees of pointers we never handed out
    UINT64 Reserved;
};
static_assert(sizeof(BlockHeader) % kHeapAlignment == 0);

constexpr UINT64 kBlockMagic = 0x4B434C4250414548ULL;  // "HEAPBLCK"
// Room for the header and for moving the payload up to the next 16-byte boundary.
constexpr UINTN kOverhead = sizeof(BlockHeader) + kHeapAlignment - 1;

BlockHeader* HeaderOf(const VOID* block) {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<UINTN>(block) - sizeof(BlockHeader));
}

}  // namespace

VOID* HeapAllocate(UINTN size) {
    UINTN poolSize = 0;
    if (__builtin_add_overflow(size, kOverhead, &poolSize))
        return nullptr;
    VOID* buffer = AllocateBuffer(poolSize);
    if (!buffer)
        return nullptr;
    UINTN payload = (reinterpret_cast<UINTN>(buffer) + sizeof(BlockHeader) + kHeapAlignment - 1) &
                    ~UINTN(kHeapAlignment - 1);
    BlockHeader* header = HeaderOf(reinterpret_cast<VOID*>(payload));
    header->Size = size;
    header->PoolBuffer = buffer;
    header->Magic = kBlockMagic;
    header->Reserved = 0;
    return reinterpret_cast<VOID*>(payload);
}

VOID* HeapAllocateZeroed(UINTN size) {
    VOID* block = HeapAllocate(size);
    if (block)
        ZeroBytes(block, size);
    return block;
}

UINTN HeapBlockSize(const VOID* block) { return block ? HeaderOf(block)->Size : 0; }

VOID* HeapReallocate(VOID* block, UINTN newSize) {
    if (!block)
        return HeapAllocate(newSize);
    BlockHeader* header = HeaderOf(block);
    UINTN oldSize = header->Size;
    // Shrinking stays in place, so it never fails.
    if (newSize <= oldSize) {
        header->Size = newSize;
        return block;
    }
    VOID* moved = HeapAllocate(newSize);
    if (!moved)
        return nullptr;
    MoveBytes(moved, block, oldSize);
    HeapFree(block);
    return moved;
}

VOID HeapFree(VOID* block) {
    if (!block)
        return;
    BlockHeader* header = HeaderOf(block);
    // A bad pointer here is our own mistake; refusing it beats corrupting the pool.
    if (header->Magic != kBlockMagic)
        return;
    header->Magic = 0;
    FreeBuffer(header->PoolBuffer);
}
