// The ACPI table protocol of the UEFI standard: installs and removes tables that the
// firmware publishes through the root table.
#pragma once

#include "uefi/base.h"

#define EFI_ACPI_TABLE_PROTOCOL_GUID \
    { 0xffe06bdd, 0x6107, 0x46a6, { 0x7b, 0xb2, 0x5a, 0x9c, 0x7e, 0xc5, 0x27, 0x5c } }
inline constexpr EFI_GUID kAcpiTableProtocolGuid = EFI_ACPI_TABLE_PROTOCOL_GUID;

struct EFI_ACPI_TABLE_PROTOCOL {
    // The firmware copies the table; TableKey names the copy.
    EFI_STATUS(EFIAPI* InstallAcpiTable)
    (EFI_ACPI_TABLE_PROTOCOL* This, const VOID* AcpiTableBuffer, UINTN AcpiTableBufferSize, UINTN* TableKey);
    EFI_STATUS(EFIAPI* UninstallAcpiTable)(EFI_ACPI_TABLE_PROTOCOL* This, UINTN TableKey);
};
static_assert(sizeof(EFI_ACPI_TABLE_PROTOCOL) == 16);
