// The demo board's stand-in for the compatibility support module: the legacy BIOS interface
// over a BBS table of a few devices of each kind, with device handles and paths that name
// them (SATA, ATAPI, USB, a MAC address), the IDE identify data of two channels, and a
// LegacyBoot that records the boot instead of doing one. OVMF has no CSM; this is what the
// boot manager's legacy groups and BBS priorities run against, on host and on OVMF.
#pragma once

#include "pi/legacy_bios.h"
#include "uefi/base.h"

// Devices of the table, in BBS index order.
constexpr UINT16 kStandInBbsCount = 11;

// The record of the last LegacyBoot, also kept in the volatile variable "LegacyBootRecord"
// (kLegacyBootRecordGuid): the BBS type of the path and every entry's priority at the call.
struct LEGACY_BOOT_RECORD {
    UINT32 Boots;
    UINT16 BbsType;
    UINT16 Priorities[kStandInBbsCount];
};
constexpr EFI_GUID kLegacyBootRecordGuid = {0x5F0C6E12, 0x8B3D, 0x4E61, {0x9A, 0x27, 0x4C, 0x1D, 0x73, 0xB2, 0x05, 0xE8}};

// Installs the interface and the device handles. A second call does nothing.
EFI_STATUS InstallLegacyBiosStandIn();
// Takes it all down again (host tests).
VOID UninstallLegacyBiosStandIn();

// What the board's boot-device selection does on first boot: one Boot#### per BBS type of
// the table (numbers from `firstNumber`, BBS node path), appended to "BootOrder", and a
// "LegacyDevOrder" listing each type's devices in table order. Existing options are kept.
EFI_STATUS WriteLegacyBootOptions(UINT16 firstNumber);

// The table (tests change priorities and description pointers in place).
UINT8* StandInBbsTable();
const LEGACY_BOOT_RECORD& StandInLastLegacyBoot();
// What LegacyBoot returns (EFI_SUCCESS by default).
VOID SetStandInLegacyBootResult(EFI_STATUS status);
