// Random number generator protocol.
#pragma once

#include "uefi/base.h"

// Describes the table through which a caller lists the firmware's random number algorithms and
// draws random bytes from one of them.
#define EFI_RNG_PROTOCOL_GUID \
    { 0x3152bca5, 0xeade, 0x433d, { 0x86, 0x2e, 0xc0, 0x1c, 0xdc, 0x29, 0x1f, 0x44 } }
inline constexpr EFI_GUID kRngProtocolGuid = EFI_RNG_PROTOCOL_GUID;

struct EFI_RNG_PROTOCOL;
typedef EFI_GUID EFI_RNG_ALGORITHM;

struct EFI_RNG_PROTOCOL {
    // RNGAlgorithmListSize counts bytes, not entries, and goes both ways: a list that is too small
    // fails and gets the needed size back.
    EFI_STATUS(EFIAPI* GetInfo)(EFI_RNG_PROTOCOL* This, UINTN* RNGAlgorithmListSize, EFI_RNG_ALGORITHM* RNGAlgorithmList);
    // A null algorithm asks for the driver's default one.
    EFI_STATUS(EFIAPI* GetRNG)(EFI_RNG_PROTOCOL* This, const EFI_RNG_ALGORITHM* RNGAlgorithm, UINTN RNGValueLength,
                               UINT8* RNGValue);
};
static_assert(sizeof(EFI_RNG_PROTOCOL) == 16 && offsetof(EFI_RNG_PROTOCOL, GetRNG) == 8);
