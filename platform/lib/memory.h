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
