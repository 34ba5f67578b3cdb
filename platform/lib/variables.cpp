#include "platform/lib/variables.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"

VOID* ReadNvramVariable(const CHAR16* name, const EFI_GUID* vendor, UINT32* outAttributes, UINTN* outSize) {
    if (outSize)
        *outSize = 0;
    if (!name || !vendor)
        return nullptr;
    UINTN size = 0;
    UINT32 attributes = 0;
    if (gRT->GetVariable(name, vendor, &attributes, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
        return nullptr;
    // Zeroed room after the data so that an ASCII or a UCS-2 value ends: a whole zero
    // character at an even offset, also when the data's size is odd.
    UINTN terminator = sizeof(CHAR16) + (size & 1);
    if (size > ~UINTN(0) - terminator)
        return nullptr;
    auto data = PoolPtr<UINT8>::AllocateZeroed(size + terminator);
    if (!data)
        return nullptr;
    // A variable that grew in between fails here (EFI_BUFFER_TOO_SMALL) and reads as absent.
    UINTN dataSize = size;
    if (IsError(gRT->GetVariable(name, vendor, &attributes, &dataSize, data.Get())))
        return nullptr;
    if (outSize)
        *outSize = dataSize;
    if (outAttributes)
        *outAttributes = attributes;
    return data.Release();
}
