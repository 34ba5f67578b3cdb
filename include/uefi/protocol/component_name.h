// Component name protocols: a driver's name and its controllers' names by language (RFC 4646
// codes for the second version, ISO 639-2 for the first).
#pragma once

#include "uefi/base.h"

#define EFI_COMPONENT_NAME2_PROTOCOL_GUID \
    { 0x6a7a5cff, 0xe8d9, 0x4f70, { 0xba, 0xda, 0x75, 0xab, 0x30, 0x25, 0xce, 0x14 } }
inline constexpr EFI_GUID kComponentName2ProtocolGuid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
#define EFI_COMPONENT_NAME_PROTOCOL_GUID \
    { 0x107a772c, 0xd5e1, 0x11d4, { 0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d } }
inline constexpr EFI_GUID kComponentNameProtocolGuid = EFI_COMPONENT_NAME_PROTOCOL_GUID;

struct EFI_COMPONENT_NAME2_PROTOCOL {
    EFI_STATUS(EFIAPI* GetDriverName)(EFI_COMPONENT_NAME2_PROTOCOL* This, CHAR8* Language, CHAR16** DriverName);
    EFI_STATUS(EFIAPI* GetControllerName)
    (EFI_COMPONENT_NAME2_PROTOCOL* This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle, CHAR8* Language,
     CHAR16** ControllerName);
    CHAR8* SupportedLanguages;
};
static_assert(sizeof(EFI_COMPONENT_NAME2_PROTOCOL) == 24);
// The first version has the same shape.
using EFI_COMPONENT_NAME_PROTOCOL = EFI_COMPONENT_NAME2_PROTOCOL;
