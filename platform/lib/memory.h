// Pool memory and byte helpers over boot services.
#pragma once

#include "uefi/base.h"

// Boot-services data pool. Both return null when the pool is exhausted.
VOID* AllocateBuffer(UINTN size);
VOID* AllocateZeroedBuffer(UINTN size);
VOID* AllocateCopyBuffer(UINTN size, const VOID* source);
VOID FreeBuffer(VOID* buffer);

INTN CompareBytes(const VOID* a, const VOID* b, UINTN length);
VOID SetBytes(VOID* buffer, UINTN length, UINT8 value);
VOID ZeroBytes(VOID* buffer, UINTN length);
// Overlapping ranges are allowed.
VOID MoveBytes(VOID* destination, const VOID* source, UINTN length);

inline bool SameGuid(const EFI_GUID* a, const EFI_GUID* b) { return *a == *b; }

// Frees the buffer the variable holds and sets the variable to null; nothing for a null
// argument or a null variable. The system's universal free.
VOID FreePoolAndClear(VOID** pointer);
template <typename T>
VOID FreePoolAndClear(T** pointer) {
    if (!pointer)
        return;
    VOID* buffer = *pointer;
    FreePoolAndClear(&buffer);
    *pointer = nullptr;
}

// A new zeroed buffer of `newSize` holding the first min(oldSize, newSize) bytes of the old
// one, which is then freed. On failure null, and the old buffer is kept.
VOID* ReallocatePoolCopy(VOID* oldBuffer, UINTN oldSize, UINTN newSize);
