// The board's ATA device list over the security service's drives: the interface the boot
// manager's hooks walk (boot/boot_manager_hooks.h) to send a command to each drive. Each
// drive is a device record with its IDENTIFY data, whose security word follows the drive's
// state, and whose SATA words say what the board's drives do: software settings preservation
// supported and enabled. The list takes SET FEATURES for that feature and nothing else.
#pragma once

#include "platform/board/hdd_security/ata_security.h"
#include "uefi/base.h"

// Adds the drive's record (the list is published with the first one).
EFI_STATUS AddAtaListDevice(ATA_SECURITY_DRIVE* drive);
// The drive's IDENTIFY security word again, after its state changed.
VOID RefreshAtaListDevice(const ATA_SECURITY_DRIVE* drive);
// Whether the drive still preserves its settings (no SET FEATURES turned it off).
BOOLEAN AtaListDevicePreservesSettings(const ATA_SECURITY_DRIVE* drive);
// Every record freed and the list withdrawn.
VOID StopAtaDeviceList();
