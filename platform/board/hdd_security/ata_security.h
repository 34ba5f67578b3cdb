// The board's hard-disk security service: a model of the ATA security feature set per drive
// (user and master passwords, the high and maximum security levels, locked, frozen and
// try-count-expired states, the five-try counter), behind HDD_SECURITY_PROTOCOL. QEMU's
// disks have no security of their own; the model keeps each drive's state, and a reset (a
// power cycle of the model) locks every drive whose security is enabled.
//
// A drive keeps its passwords as salted SHA-256 digests only (a drive compares what it is
// given; it never gives a password back), so neither its memory nor the state it keeps over
// a reset holds a password.
#pragma once

#include "system/hdd_security_protocol.h"
#include "uefi/base.h"

enum ATA_SECURITY_LEVEL : UINT8 {
    kAtaSecurityHigh = 0,     // the master password unlocks and disables
    kAtaSecurityMaximum = 1,  // the master password only erases (not modelled: refused)
};
constexpr UINT8 kAtaUnlockTries = 5;
constexpr UINTN kAtaSaltBytes = 16;
constexpr UINTN kAtaDigestBytes = 32;

// One drive. The protocol comes first: the service finds its drive from `This`.
struct ATA_SECURITY_DRIVE {
    HDD_SECURITY_PROTOCOL Protocol;
    HDD_DEVICE_DATA Device;
    UINT8 Salt[kAtaSaltBytes];
    UINT8 UserDigest[kAtaDigestBytes];
    UINT8 MasterDigest[kAtaDigestBytes];
    BOOLEAN MasterSet;
    BOOLEAN Enabled;
    BOOLEAN Locked;
    BOOLEAN Frozen;
    UINT8 Level;
    UINT8 TriesLeft;
    // Called after every change of the stored state (passwords, enabled, level), so that a
    // lock can survive a reset, and when the drive is unlocked or frozen; null for none.
    VOID (*Changed)(ATA_SECURITY_DRIVE* drive);
    VOID* Context;  // the owner's
};

// A drive with no user password, the master password `master` (32 bytes; null: none set),
// the model string (up to 40 characters) and the salt of its digests (null: zeros).
VOID InitializeAtaSecurityDrive(ATA_SECURITY_DRIVE* drive, const CHAR8* model, const UINT8* master,
                                const UINT8* salt = nullptr);
// The power cycle: frozen and the try counter cleared, an enabled drive locked.
VOID PowerCycleAtaSecurityDrive(ATA_SECURITY_DRIVE* drive);
// Whether `password` (32 bytes) is the drive's user (or master) password; counts no try.
BOOLEAN AtaPasswordMatches(const ATA_SECURITY_DRIVE* drive, UINT16 type, const UINT8* password);
