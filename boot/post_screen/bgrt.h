// The ACPI boot-graphics table (BGRT): built for the native-resolution logo, installed
// once per POST, marked not displayed whenever the logo leaves the screen, removed before a
// legacy boot. ACPI allows one such table, so a BGRT another driver left is removed first.
#pragma once

#include "uefi/acpi.h"
#include "uefi/base.h"

extern EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE* gBgrt;  // the driver's copy of the installed table
extern UINTN gBgrtTableKey;                           // its ACPI table key, 0 when none

// A new 56-byte pool table pointing at the BMP (null without memory).
VOID BuildBgrt(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE** outTable, UINTN* outTableSize, const UINT8* bmp, UINTN x,
               UINTN y);
// Takes the BMP (the table points at it). Installs at most once: a second call while a
// table is installed frees the BMP and leaves the table as it is.
VOID InstallBgrt(UINT8* bmp, UINTN x, UINTN y);
VOID InvalidateBgrt();
VOID RemoveBgrt();
// Uninstalls every BGRT in the ACPI tables that is not ours (found through the ACPI SDT
// protocol). The number removed.
UINTN RemoveForeignBgrts();

VOID ResetBgrt();
