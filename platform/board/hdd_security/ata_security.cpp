#include "platform/board/hdd_security/ata_security.h"

#include "platform/lib/memory.h"

namespace {

// The ATA abort of a refused security command.
constexpr EFI_STATUS kCommandAborted = EFI_DEVICE_ERROR;

ATA_SECURITY_DRIVE* DriveOf(HDD_SECURITY_PROTOCOL* protocol) { return reinterpret_cast<ATA_SECURITY_DRIVE*>(protocol); }

bool SamePassword(const UINT8* a, const UINT8* b) { return CompareBytes(a, b, kHddPasswordBytes) == 0; }

VOID NoteChange(ATA_SECURITY_DRIVE* drive) {
    if (drive->Changed)
        drive->Changed(drive);
}

// A password command's check: the user password, or the master one at the high level. A
// wrong password counts down the tries (the drive then refuses until a power cycle).
bool Proves(ATA_SECURITY_DRIVE* drive, UINT16 type, const UINT8* password) {
    bool match = false;
    if (type == kHddUserPassword)
        match = drive->Enabled && SamePassword(password, drive->UserPassword);
    else if (type == kHddMasterPassword)
        match = drive->Level == kAtaSecurityHigh && SamePassword(password, drive->MasterPassword);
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
    if (drive->Frozen || drive->Locked)
        return kCommandAborted;
    if (type == kHddUserPassword) {
        MoveBytes(drive->UserPassword, password, kHddPasswordBytes);
        drive->Enabled = TRUE;
        drive->Level = kAtaSecurityHigh;
    } else {
        MoveBytes(drive->MasterPassword, password, kHddPasswordBytes);
    }
    NoteChange(drive);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Unlock(HDD_SECURITY_PROTOCOL* protocol, UINT16 type, UINT8* password) {
    if (!protocol || !password)
        return EFI_INVALID_PARAMETER;
    ATA_SECURITY_DRIVE* drive = DriveOf(protocol);
    if (drive->Frozen || drive->TriesLeft == 0)
        return kCommandAborted;
    if (!Proves(drive, type, password))
        return kCommandAborted;
    drive->Locked = FALSE;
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
    ZeroBytes(drive->UserPassword, kHddPasswordBytes);
    NoteChange(drive);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreezeLock(HDD_SECURITY_PROTOCOL* protocol) {
    if (!protocol)
        return EFI_INVALID_PARAMETER;
    ATA_SECURITY_DRIVE* drive = DriveOf(protocol);
    if (drive->Locked)
        return kCommandAborted;
    drive->Frozen = TRUE;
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

VOID InitializeAtaSecurityDrive(ATA_SECURITY_DRIVE* drive, const CHAR8* model, const UINT8* master) {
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
    SetBytes(drive->Device.ModelName, kHddModelNameLength, ' ');
    for (UINTN i = 0; model && model[i] && i < kHddModelNameLength; i++)
        drive->Device.ModelName[i] = model[i];
    if (master)
        MoveBytes(drive->MasterPassword, master, kHddPasswordBytes);
    drive->TriesLeft = kAtaUnlockTries;
}

VOID PowerCycleAtaSecurityDrive(ATA_SECURITY_DRIVE* drive) {
    drive->Frozen = FALSE;
    drive->TriesLeft = kAtaUnlockTries;
    drive->Locked = drive->Enabled;
}
