/*
 * Implements pool allocation on boot services and the byte helpers as plain loops. Allocations
 * here go through AllocateBuffer and releases through FreeBuffer, so gBS must be set before either
 * is used.
 */
#include "platform/lib/memory.h"

#include "platform/lib/globals.h"

VOID* AllocateBuffer(UINTN size) {
    VOID* buffer = nullptr;
    if (IsError(gBS->AllocatePool(EfiBootServicesData, size, &buffer)))
        return nullptr;
    return buffer;
}

VOID* AllocateZeroedBuffer(UINTN size) {
    VOID* buffer = AllocateBuffer(size);
    if (buffer)
        ZeroBytes(buffer, size);
    return buffer;
}

VOID* AllocateCopyBuffer(UINTN size, const VOID* source) {
    VOID* buffer = AllocateBuffer(size);
    if (buffer)
        MoveBytes(buffer, source, size);
    return buffer;
}

VOID FreeBuffer(VOID* buffer) {
    if (buffer)
        (void)gBS->FreePool(buffer);
}

// Bytes compare as unsigned values; the first difference decides the sign, and a length of 0 gives
// 0.
INTN CompareBytes(const VOID* a, const VOID* b, UINTN length) {
    const UINT8* x = static_cast<const UINT8*>(a);
    const UINT8* y = static_cast<const UINT8*>(b);
    for (UINTN i = 0; i < length; i++)
        if (x[i] != y[i])
            return INTN(x[i]) - INTN(y[i]);
    return 0;
}

VOID SetBytes(VOID* buffer, UINTN length, UINT8 value) {
    UINT8* p = static_cast<UINT8*>(buffer);
    for (UINTN i = 0; i < length; i++)
        p[i] = value;
}

VOID ZeroBytes(VOID* buffer, UINTN length) { SetBytes(buffer, length, 0); }

VOID MoveBytes(VOID* destination, const VOID* source, UINTN length) {
    UINT8* d = static_cast<UINT8*>(destination);
    const UINT8* s = static_cast<const UINT8*>(source);
    if (d == s || length == 0)
        return;
    if (d < s) {
        for (UINTN i = 0; i < length; i++)
            d[i] = s[i];
    } else {
        // Going backwards reads each source byte before it is overwritten. Moving 3 bytes of
        // "abcd" up by one gives "aabc"; a forward loop would give "aaaa".
        for (UINTN i = length; i > 0; i--)
            d[i - 1] = s[i - 1];
    }
}

VOID FreePoolAndClear(VOID** pointer) {
    if (!pointer || !*pointer)
        return;
    FreeBuffer(*pointer);
    *pointer = nullptr;
}

VOID* ReallocatePoolCopy(VOID* oldBuffer, UINTN oldSize, UINTN newSize) {
    // Old and new buffers exist side by side until the copy is done, which is what lets a failure
    // leave the old one intact.
    VOID* buffer = AllocateZeroedBuffer(newSize);
    if (!buffer)
        return nullptr;
    if (oldBuffer) {
        MoveBytes(buffer, oldBuffer, oldSize < newSize ? oldSize : newSize);
        FreeBuffer(oldBuffer);
    }
    return buffer;
}
