// The board's hard-disk security service: a model of the ATA security feature set per drive
// (user and master passwords, the high and maximum security levels, locked, frozen and
// try-count-expired states, the five-try counter), behind HDD_SECURITY_PROTOCOL. QEMU's
// disks have no security of their own; the model keeps each drive's state, and a reset (a
// power cycle of the model) locks every drive whose security is enabled.
#pragma once

#include "system/hdd_security_protocol.h"
#include "uefi/base.h"

enum ATA_SECURITY_LEVEL : UINT8 {
    kAtaSecurityHigh = 0,     // the master password unlocks and disables
    kAtaSecurityMaximum = 1,  // the master password only erases (not modelled: refused)
};
constexpr UINT8 kAtaUnlockTries = 5;

// One drive. The protocol comes first: the service finds its drive from `This`.
struct ATA_SECURITY_DRIVE {
    HDD_SECURITY_PROTOCOL Protocol;
    HDD_DEVICE_DATA Device;
    UINT8 UserPassword[kHddPasswordBytes];
    UINT8 MasterPassword[kHddPasswordBytes];
    BOOLEAN Enabled;
    BOOLEAN Locked;
    BOOLEAN Frozen;
    UINT8 Level;
    UINT8 TriesLeft;
    // Called after every change of the stored state (passwords, enabled, level), so that a
    // lock can survive a reset; null for none.
    VOID (*Changed)(ATA_SECURITY_DRIVE* drive);
};

// A drive with no passwords, the master password `master` (32 bytes, may be null), and the
// model string (up to 40 characters).
VOID InitializeAtaSecurityDrive(ATA_SECURITY_DRIVE* drive, const CHAR8* model, const UINT8* master);
// The power cycle: frozen and the try counter cleared, an enabled drive locked.
VOID PowerCycleAtaSecurityDrive(ATA_SECURITY_DRIVE* drive);
