/*
 * Answers the hard-disk security protocol in software, from the flags, salted digests and try
 * counter of one ATA_SECURITY_DRIVE. InitializeAtaSecurityDrive fills the protocol's function
 * table; a command then recovers its drive from the protocol pointer, tests the state flags and,
 * for an unlock or a disable, checks the password through Proves. A command that succeeds in
 * changing the state ends in NoteChange, which hands the drive to its owner's callback.
 * Initialization leaves the drive unlocked: Locked is set only by PowerCycleAtaSecurityDrive,
 * which must therefore run after Enabled has been restored.
 */
#include "platform/board/hdd_security/ata_security.h"

#include <mbedtls/sha256.h>

#include "platform/lib/memory.h"

namespace {

// The ATA abort of a refused security command.
constexpr EFI_STATUS kCommandAborted = EFI_DEVICE_ERROR;

// Valid only while Protocol is the first member, so that both structures share one address.
ATA_SECURITY_DRIVE* DriveOf(HDD_SECURITY_PROTOCOL* protocol) { return reinterpret_cast<ATA_SECURITY_DRIVE*>(protocol); }

// SHA-256 over the salt and the 32 password bytes; the working copy is wiped.
VOID Digest(const ATA_SECURITY_DRIVE* drive, const UINT8* password, UINT8 out[kAtaDigestBytes]) {
    // The hash covers a fixed 16 + 32 = 48 bytes, so callers must pass a full 32-byte buffer and
    // pad shorter passwords the same way each time.
    UINT8 input[kAtaSaltBytes + kHddPasswordBytes];
    MoveBytes(input, drive->Salt, kAtaSaltBytes);
    MoveBytes(input + kAtaSaltBytes, password, kHddPasswordBytes);
    (void)mbedtls_sha256_ret(input, sizeof(input), out, 0);  // cannot fail without a hardware back end
    ZeroBytes(input, sizeof(input));
}

bool DigestMatches(const ATA_SECURITY_DRIVE* drive, const UINT8* password, const UINT8* stored) {
    UINT8 digest[kAtaDigestBytes];
    Digest(drive, password, digest);
    // Every byte is looked at, so the time taken tells nothing of where they differ.
    UINT8 difference = 0;
    for (UINTN i = 0; i < kAtaDigestBytes; i++)
        difference |= UINT8(digest[i] ^ stored[i]);
    ZeroBytes(digest, sizeof(digest));
    // OR never clears a bit, so zero here means that all 32 byte pairs were equal.
    return difference == 0;
}

VOID NoteChange(ATA_SECURITY_DRIVE* drive) {
    if (drive->Changed)
        drive->Changed(drive);
}

// A password command's check: the user password, or the master one at the high level. A
// wrong password counts down the tries (the drive then refuses until a power cycle).
bool Proves(ATA_SECURITY_DRIVE* drive, UINT16 type, const UINT8* password) {
    const bool match = AtaPasswordMatches(drive, type, password);
    // A master password that is unset or barred by the level costs a try as well. The test against
    // zero keeps the unsigned counter from wrapping to 255, and a match does not refill it.
    if (!match && drive->TriesLeft > 0)
        drive->TriesLeft--;
    return match;
}

EFI_STATUS EFIAPI ReturnStatus(HDD_SECURITY_PROTOCOL* protocol, UINT16* status) {
    if (!protocol || !status)
        return EFI_INVALID_PARAMETER;
    ATA_SECURITY_DRIVE* drive = DriveOf(protocol);
    *status = kHddSecuritySupported;
    if (drive->Enabled)
        *status |= kHddSecurityEnabled;
    if (drive->Locked)
        *status |= kHddSecurityLocked;
    if (drive->Frozen)
        *status |= kHddSecurityFrozen;
    if (drive->TriesLeft == 0)
        *status |= kHddSecurityCountExpired;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPassword(HDD_SECURITY_PROTOCOL* protocol, UINT16 type, UINT8* password, UINT16) {
    if (!protocol || !password || type > kHddMasterPassword)
        return EFI_INVALID_PARAMETER;
    ATA_SECURITY_DRIVE* drive = DriveOf(protocol);
    // No old password is asked for, so the Locked test is what keeps a locked drive's digests from
    // being replaced.
    if (drive->Frozen || drive->Locked)
        return kCommandAborted;
    if (type == kHddUserPassword) {
        Digest(drive, password, drive->UserDigest);
        // Locked is left alone: the drive stays usable until the next power cycle turns Enabled
        // into Locked.
        drive->Enabled = TRUE;
        drive->Level = kAtaSecurityHigh;
    } else {
        Digest(drive, password, drive->MasterDigest);
        drive->MasterSet = TRUE;
    }
    NoteChange(drive);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Unlock(HDD_SECURITY_PROTOCOL* protocol, UINT16 type, UINT8* password) {
    if (!protocol || !password)
        return EFI_INVALID_PARAMETER;
    ATA_SECURITY_DRIVE* drive = DriveOf(protocol);
    // Tested before the password: after five wrong ones the counter is 0, and even the right one
    // is refused until a power cycle.
    if (drive->Frozen || drive->TriesLeft == 0)
        return kCommandAborted;
    if (!Proves(drive, type, password))
        return kCommandAborted;
    drive->Locked = FALSE;
    NoteChange(drive);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DisablePassword(HDD_SECURITY_PROTOCOL* protocol, UINT16 type, UINT8* password) {
    if (!protocol || !password)
        return EFI_INVALID_PARAMETER;
    ATA_SECURITY_DRIVE* drive = DriveOf(protocol);
    if (drive->Frozen || drive->Locked || drive->TriesLeft == 0 || !drive->Enabled)
        return kCommandAborted;
    if (!Proves(drive, type, password))
        return kCommandAborted;
    drive->Enabled = FALSE;
    // The master digest and the level stay, so the master password remains set for the next user
    // password.
    ZeroBytes(drive->UserDigest, kAtaDigestBytes);
    NoteChange(drive);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreezeLock(HDD_SECURITY_PROTOCOL* protocol) {
    if (!protocol)
        return EFI_INVALID_PARAMETER;
    ATA_SECURITY_DRIVE* drive = DriveOf(protocol);
    if (drive->Locked)
        return kCommandAborted;
    // Nothing but a power cycle clears this; until then setting, unlocking and disabling are all
    // aborted.
    drive->Frozen = TRUE;
    NoteChange(drive);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PasswordFlags(HDD_SECURITY_PROTOCOL* protocol, UINT32* flags) {
    if (!protocol || !flags)
        return EFI_INVALID_PARAMETER;
    // The master password may unlock only at the high level.
    *flags = DriveOf(protocol)->Level == kAtaSecurityHigh ? kHddMasterPasswordFlag : 0;
    return EFI_SUCCESS;
}

}  // namespace

BOOLEAN AtaPasswordMatches(const ATA_SECURITY_DRIVE* drive, UINT16 type, const UINT8* password) {
    if (type == kHddUserPassword)
        return drive->Enabled && DigestMatches(drive, password, drive->UserDigest);
    // MasterSet is tested first, so a digest that was never filled in is not compared.
    if (type == kHddMasterPassword)
        return drive->MasterSet && drive->Level == kAtaSecurityHigh && DigestMatches(drive, password, drive->MasterDigest);
    return FALSE;
}

VOID InitializeAtaSecurityDrive(ATA_SECURITY_DRIVE* drive, const CHAR8* model, const UINT8* master, const UINT8* salt) {
    // This also clears Changed and Context, so the owner must set them afterwards, and leaves
    // Level at 0, the high level.
    ZeroBytes(drive, sizeof(*drive));
    drive->Protocol.ReturnSecurityStatus = ReturnStatus;
    drive->Protocol.SetPassword = SetPassword;
    drive->Protocol.Unlock = Unlock;
    drive->Protocol.DisablePassword = DisablePassword;
    drive->Protocol.FreezeLock = FreezeLock;
    drive->Protocol.GetPasswordFlags = PasswordFlags;
    drive->Protocol.DeviceData = &drive->Device;
    drive->Protocol.BusType = 2;  // the model names the drive by its model string alone
    drive->Device.Signature = kHddDeviceDataSignature;
    drive->Device.Size = sizeof(drive->Device);
    // The name is padded with spaces and has no terminator; a longer model string is cut at the
    // field's length.
    SetBytes(drive->Device.ModelName, kHddModelNameLength, ' ');
    for (UINTN i = 0; model && model[i] && i < kHddModelNameLength; i++)
        drive->Device.ModelName[i] = model[i];
    // The salt must be in place before the master password is hashed below, or that digest would
    // never match again.
    if (salt)
        MoveBytes(drive->Salt, salt, kAtaSaltBytes);
    if (master) {
        Digest(drive, master, drive->MasterDigest);
        drive->MasterSet = TRUE;
    }
    drive->TriesLeft = kAtaUnlockTries;
}

VOID PowerCycleAtaSecurityDrive(ATA_SECURITY_DRIVE* drive) {
    drive->Frozen = FALSE;
    drive->TriesLeft = kAtaUnlockTries;
    // The callback is not called here, so a power cycle by itself stores nothing.
    drive->Locked = drive->Enabled;
}
