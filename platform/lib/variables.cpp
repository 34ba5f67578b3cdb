/*
 * Reads, enumerates and writes UEFI variables through the runtime services table.
 * LoadNvramVariable asks for the size, allocates and then reads; the other readers and the
 * comparison in SetVariableIfDifferent build on it. Buffers handed out belong to the caller.
 */
#include "platform/lib/variables.h"

#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"

EFI_STATUS LoadNvramVariable(const CHAR16* name, const EFI_GUID* vendor, UINT32* outAttributes, VOID** outData,
                             UINTN* outSize) {
    // Outputs are cleared before the arguments are checked, so a caller that ignores the status
    // still finds null and 0.
    if (outSize)
        *outSize = 0;
    if (outData)
        *outData = nullptr;
    if (!name || !vendor || !outData)
        return EFI_INVALID_PARAMETER;
    UINTN size = 0;
    UINT32 attributes = 0;
    // With size 0 and no buffer, an existing variable answers EFI_BUFFER_TOO_SMALL and its size.
    EFI_STATUS status = gRT->GetVariable(name, vendor, &attributes, &size, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL)
        return IsError(status) ? status : EFI_DEVICE_ERROR;  // success without data is no answer
    // Zeroed room after the data so that an ASCII or a UCS-2 value ends: a whole zero
    // character at an even offset, also when the data's size is odd.
    UINTN terminator = sizeof(CHAR16) + (size & 1);
    if (size > ~UINTN(0) - terminator)
        return EFI_BAD_BUFFER_SIZE;
    // Size 5 has a terminator of 3, giving 8 bytes with a zero character at offset 6; size 4 gets
    // 2 more bytes.
    auto data = PoolPtr<UINT8>::AllocateZeroed(size + terminator);
    if (!data)
        return EFI_OUT_OF_RESOURCES;
    // A variable that grew in between fails here with EFI_BUFFER_TOO_SMALL.
    UINTN dataSize = size;
    // The call sets `dataSize` to what it really returned, which may be less than the probe
    // announced.
    RETURN_IF_ERROR(gRT->GetVariable(name, vendor, &attributes, &dataSize, data.Get()));
    if (outSize)
        *outSize = dataSize;
    if (outAttributes)
        *outAttributes = attributes;
    *outData = data.Release();
    return EFI_SUCCESS;
}

PoolPtr<UINT8> ReadNvramVariable(const CHAR16* name, const EFI_GUID* vendor, UINT32* outAttributes, UINTN* outSize) {
    VOID* data = nullptr;
    (void)LoadNvramVariable(name, vendor, outAttributes, &data, outSize);  // every failure reads as absent here
    return PoolPtr<UINT8>(static_cast<UINT8*>(data));
}

VOID* ReadVariableOfAttributes(const CHAR16* name, const EFI_GUID* vendor, UINT32 attributes, UINTN* outSize) {
    UINT32 found = 0;
    UINTN size = 0;
    VOID* data = ReadNvramVariable(name, vendor, &found, &size).Release();
    // The match is exact: an additional attribute bit also makes the variable read as absent.
    if (data && found != attributes) {
        DebugPrint(DEBUG_WARN, "variable %s with attributes 0x%x not taken\n", name, found);
        FreePoolAndClear(&data);
        size = 0;
    }
    if (outSize)
        *outSize = size;
    return data;
}

EFI_STATUS GetNextVariableNameGrowing(CHAR16** name, UINTN* capacity, EFI_GUID* vendor) {
    if (!name || !*name || !capacity || !vendor)
        return EFI_INVALID_PARAMETER;
    for (;;) {
        // The service overwrites the size it is given, so it gets a copy and `*capacity` keeps
        // describing the real buffer.
        UINTN size = *capacity;
        const EFI_STATUS status = gRT->GetNextVariableName(&size, *name, vendor);
        if (status != EFI_BUFFER_TOO_SMALL)
            return status;
        // The current name must survive the move, because the firmware continues the walk from it.
        auto* grown = static_cast<CHAR16*>(ReallocatePoolCopy(*name, *capacity, size));
        if (!grown)
            return EFI_OUT_OF_RESOURCES;
        *name = grown;
        *capacity = size;
    }
}

EFI_STATUS SetVariableIfDifferent(const CHAR16* name, const EFI_GUID* vendor, UINT32 attributes, UINTN size,
                                  const VOID* data) {
    // Appended data is only an addition, and authenticated data carries a descriptor that is not
    // stored with the value, so comparing either with the stored bytes would prove nothing.
    constexpr UINT32 kAlwaysWritten = EFI_VARIABLE_APPEND_WRITE | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                      EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS;
    if (size && data && name && vendor && !(attributes & kAlwaysWritten)) {
        UINT32 stored = 0;
        UINTN storedSize = 0;
        VOID* current = nullptr;
        // The sizes are compared before the bytes, so CompareBytes stays within both buffers. A
        // failed read counts as different and leads to the write.
        const bool same = !IsError(LoadNvramVariable(name, vendor, &stored, &current, &storedSize)) &&
                          stored == attributes && storedSize == size && CompareBytes(current, data, size) == 0;
        // The stored value may be a secret (the password record): no copy is left in freed pool.
        if (current)
            ZeroBytes(current, storedSize);
        FreePoolAndClear(&current);
        if (same)
            return EFI_SUCCESS;
    }
    return gRT->SetVariable(const_cast<CHAR16*>(name), const_cast<EFI_GUID*>(vendor), attributes, size,
                            const_cast<VOID*>(data));
}
