// Reading UEFI variables. Their sizes come from NVRAM, which anyone may have written: every
// caller checks the size it gets before it reads the data.
#pragma once

#include "platform/lib/pool_ptr.h"
#include "uefi/base.h"
#include "uefi/system_table.h"

// The variable's data in a new buffer with zeroed room after it, so that an ASCII or a UCS-2
// value ends with a whole terminator. EFI_NOT_FOUND alone means the variable is absent;
// any other failure (a device error, an exhausted pool, a variable that grew between the
// two reads) is returned as it is, so that a caller never takes an unreadable variable for
// a missing one. `outSize` is the data size; `outAttributes` is optional. On failure the
// buffer is null and the size 0.
EFI_STATUS LoadNvramVariable(const CHAR16* name, const EFI_GUID* vendor, UINT32* outAttributes, VOID** outData,
                             UINTN* outSize);
// LoadNvramVariable's buffer, owned by the caller, or empty for any failure: for values whose
// absence and unreadability mean the same to the caller.
PoolPtr<UINT8> ReadNvramVariable(const CHAR16* name, const EFI_GUID* vendor, UINT32* outAttributes, UINTN* outSize);

// UEFI's attributes of its own variables: "BootOrder", "BootNext", Boot####, Key####,
// "PlatformLang" are non-volatile with boot-service and runtime access; "PlatformLangCodes"
// is volatile.
constexpr UINT32 kUefiVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kUefiVolatileVariableAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// ReadNvramVariable for a variable whose attributes a standard fixes: a copy with any other
// attributes was not written by a conforming writer and reads as absent (null, size 0).
VOID* ReadVariableOfAttributes(const CHAR16* name, const EFI_GUID* vendor, UINT32 attributes, UINTN* outSize);

// One step of a walk over every variable name. `*name` is a pool buffer of `*capacity`
// bytes that starts as the empty name; GetNextVariableName replaces it with the next name
// and `vendor` with its GUID, and the buffer grows when the firmware asks for more room.
// EFI_NOT_FOUND ends the walk; EFI_OUT_OF_RESOURCES when the buffer cannot grow.
EFI_STATUS GetNextVariableNameGrowing(CHAR16** name, UINTN* capacity, EFI_GUID* vendor);

// SetVariable that leaves a variable alone when it already holds exactly these attributes
// and bytes: no flash write for a value that did not change (every POST rewrites the orders
// and the setup variables with what they mostly already hold). A deletion (size 0) and an
// append or authenticated write always go to the firmware.
EFI_STATUS SetVariableIfDifferent(const CHAR16* name, const EFI_GUID* vendor, UINT32 attributes, UINTN size,
                                  const VOID* data);
