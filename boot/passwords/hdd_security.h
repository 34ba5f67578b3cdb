// Hard-disk password security over the other driver's HDD_SECURITY_PROTOCOL: the unlock of
// locked drives at POST, the drive list and the record of the setup page, setting, changing
// and clearing drive passwords, and the freeze before every boot.
//
// Secrets: the password that unlocked a drive is kept in a private record (never in the
// list the other driver is pointed at), only until a clear has used it, security is frozen
// or the machine resets, and wiped then; every buffer that held typed text is wiped before it is freed.
#pragma once

#include "system/hdd_security_protocol.h"
#include "uefi/base.h"

// The list the other driver's pointer slots name: no secrets in it.
struct HDD_DRIVE_ENTRY {
    HDD_SECURITY_PROTOCOL* Security;
    UINT64 HiiHandle;
    UINT16 ModelNameId;
    UINT16 DisplayNameId;
    UINT8 Locked;              // when the list was built; cleared by a successful unlock
    UINT8 UnlockedWithMaster;
    UINT8 Prompted;            // already asked in this boot
    UINT8 RememberedPassword[33];  // always zero here: the private record keeps it
    EFI_HANDLE Handle;
};
static_assert(sizeof(HDD_DRIVE_ENTRY) == 64 && offsetof(HDD_DRIVE_ENTRY, Locked) == 20 &&
              offsetof(HDD_DRIVE_ENTRY, RememberedPassword) == 23 && offsetof(HDD_DRIVE_ENTRY, Handle) == 56);

// The value of setup-variable cache index 6 and of "IDESecDev".
#pragma pack(push, 2)
struct HDD_SECURITY_RECORD {
    UINT16 DriveCount;
    UINT16 Supported;
    UINT16 Enabled;
    UINT16 Locked;
    UINT16 Frozen;
    UINT16 Flag17;
    UINT16 MasterFlag;
    UINT16 PasswordNeeded;
    UINT16 ShowMaster;
    CHAR16 UserPassword[32];
    CHAR16 MasterPassword[32];
};
#pragma pack(pop)
static_assert(sizeof(HDD_SECURITY_RECORD) == 146 && offsetof(HDD_SECURITY_RECORD, UserPassword) == 18 &&
              offsetof(HDD_SECURITY_RECORD, MasterPassword) == 82);

#define IDE_SECURITY_VARIABLE_GUID \
    { 0x3dd0de67, 0x02d7, 0x4129, { 0x91, 0x4a, 0x9f, 0x37, 0x7c, 0xc3, 0x4b, 0x0d } }
inline constexpr EFI_GUID kIdeSecurityVariableGuid = IDE_SECURITY_VARIABLE_GUID;
constexpr UINTN kHddSecurityVariableIndex = 6;
constexpr UINT16 kHddUserPasswordOffset = 18;
constexpr UINT32 kHddLockedErrorCode = 0x03051004;

extern UINT16 gSelectedHddDrive;
extern BOOLEAN gHddSecurityFrozen;

// A member of HOOK_BOOT_PASSWORD_CHECK: arms the notification and runs the first pass.
UINT64 RegisterHddUnlockHook();
VOID EFIAPI HddUnlockNotify(EFI_EVENT event, VOID* registration);
// The number of drives in the list (rebuilt when the set of security handles changed).
UINTN BuildHddDriveList();
const HDD_DRIVE_ENTRY* GetHddDrive(UINTN index);
// The drive's model string, trailing blanks removed (a new pool string).
BOOLEAN GetHddDriveModelName(HDD_SECURITY_PROTOCOL* security, CHAR16** outName);
VOID UnlockLockedDrives();
VOID PromptHddUnlock(UINT16 labelId, UINTN driveIndex);
// `text` is borrowed and not changed; EFI_ACCESS_DENIED for a wrong password.
EFI_STATUS UnlockHddDrive(const CHAR16* text, UINTN driveIndex, BOOLEAN user);
// Sets (text not empty) or clears (empty) the drive's password. Where the drive already has
// one, `current` must prove it, unless the drive was unlocked with it in this boot and the
// access level is administrator. FALSE, with a message, when refused or failed.
BOOLEAN SetHddPassword(UINTN driveIndex, const CHAR16* text, BOOLEAN user, const CHAR16* current = nullptr);
VOID FillHddSecurityRecord(HDD_SECURITY_RECORD* record, UINTN driveIndex);
VOID RefreshHddSecurityRecord();
UINT16 UpdateIdeSecDevVariable(UINTN driveIndex);
EFI_STATUS CheckHddPasswordInput(const VOID* opcode, const CHAR16* text, UINTN flag);
struct SETUP_CONTROL;
EFI_STATUS SetHddPasswordFromControl(const SETUP_CONTROL* control, const CHAR16* text);
// The text setup's disk password questions (variable 6) on the drive the page shows: whether
// the question's password (user at offset 18, else master) is set, and setting or clearing
// it with `current` as the proof (SetHddPassword's rules); the page's record is refreshed.
BOOLEAN HddQuestionPasswordIsSet(const SETUP_CONTROL* control);
EFI_STATUS SetHddPasswordFromQuestion(const SETUP_CONTROL* control, const CHAR16* text, const CHAR16* current);
// Freezes every drive's security state (once); runs a pending unlock pass first.
VOID FreezeHddSecurity();
// Forgets every drive's remembered password. Runs on the way to any reset (through the
// firmware's reset notification, and before the setup's own reset through the port), since
// a warm reset keeps the memory.
VOID WipeHddSecrets();
// Writes "BbsPopupCalled", then boots the boot-popup selection.
EFI_STATUS MarkBbsPopupCalledHook();

// Back to the start state (host tests): the list freed, secrets wiped.
VOID ResetHddSecurity();
