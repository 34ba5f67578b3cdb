// The ACPI system description table protocol of the PI standard: lists the installed ACPI
// tables with their keys. Only the table listing is used here; the AML members stay as
// untyped slots.
#pragma once

#include "uefi/acpi.h"
#include "uefi/base.h"

#define EFI_ACPI_SDT_PROTOCOL_GUID \
    { 0xeb97088e, 0xcfdf, 0x49c6, { 0xbe, 0x4b, 0xd9, 0x06, 0xa5, 0xb2, 0x0e, 0x86 } }
inline constexpr EFI_GUID kAcpiSdtProtocolGuid = EFI_ACPI_SDT_PROTOCOL_GUID;

typedef UINT32 EFI_ACPI_TABLE_VERSION;

struct EFI_ACPI_SDT_PROTOCOL {
    EFI_ACPI_TABLE_VERSION AcpiVersion;
    // The table at Index (0, 1, ...; EFI_NOT_FOUND past the last), its version and its key
    // for UninstallAcpiTable. The table stays the firmware's.
    EFI_STATUS(EFIAPI* GetAcpiTable)
    (UINTN Index, EFI_ACPI_DESCRIPTION_HEADER** Table, EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey);
    VOID* RegisterNotify;
    VOID* Open;
    VOID* OpenSdt;
    VOID* Close;
    VOID* GetChild;
    VOID* GetOption;
    VOID* SetOption;
    VOID* FindPath;
};
static_assert(offsetof(EFI_ACPI_SDT_PROTOCOL, GetAcpiTable) == 8 && sizeof(EFI_ACPI_SDT_PROTOCOL) == 80);
