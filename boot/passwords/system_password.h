// The system password: the user and administrator passwords of the password record
// (variable index 5, "VXAKVLSetup"), asked at boot (HOOK_BOOT_PASSWORD_CHECK) and at the
// first entry into setup (HOOK_SETUP_PASSWORD_CHECK). The outcome is the access level of
// the boot, kept in gAccessLevel and written to "SystemAccess".
//
// Typed text never meets a stored slot as text: every check goes through
// CheckStoredPassword (core/password_record.h), which compares one-way keys. The typed
// characters live only in a field buffer that is wiped before it is freed; the screen shows
// one '*' per character.
#pragma once

#include "core/setup_tables.h"
#include "uefi/base.h"

// PASSWORD_PRESENCE bits.
constexpr UINT8 kUserPasswordInstalled = 0x1;
constexpr UINT8 kAdministratorPasswordInstalled = 0x2;

// ACCESS_LEVEL values of gAccessLevel.
enum : UINT32 {
    kAccessLevelNone = 0,
    kAccessLevelUser = 1,
    kAccessLevelAdministrator = 2,
};

// "SystemAccess": boot-service access only, one byte, 1 user and 0 administrator.
#define SYSTEM_ACCESS_VARIABLE_GUID \
    { 0xe770bb69, 0xbcb4, 0x4d04, { 0x9e, 0x97, 0x23, 0xff, 0x94, 0x56, 0xfe, 0xac } }
inline constexpr EFI_GUID kSystemAccessVariableGuid = SYSTEM_ACCESS_VARIABLE_GUID;
// "CheckUserPSW": one byte; present and not 0 forces the boot-time check.
#define CHECK_USER_PASSWORD_VARIABLE_GUID \
    { 0xef08280a, 0xbc68, 0x491b, { 0xab, 0x3b, 0x59, 0x25, 0x62, 0xda, 0xe5, 0x83 } }
inline constexpr EFI_GUID kCheckUserPasswordVariableGuid = CHECK_USER_PASSWORD_VARIABLE_GUID;

// Milestones of the prompt, announced with NotifyProtocolListeners.
#define PASSWORD_PROMPT_START_GUID \
    { 0x073e7e01, 0x2611, 0x4e85, { 0xb8, 0x96, 0xa3, 0xb6, 0x76, 0x7c, 0xba, 0x00 } }
inline constexpr EFI_GUID kPasswordPromptStartGuid = PASSWORD_PROMPT_START_GUID;
#define PASSWORD_USER_GRANTED_GUID \
    { 0xab1404ca, 0x4801, 0x4208, { 0x98, 0xbf, 0x30, 0xd5, 0x21, 0xda, 0xd4, 0xd3 } }
inline constexpr EFI_GUID kPasswordUserGrantedGuid = PASSWORD_USER_GRANTED_GUID;
#define PASSWORD_ADMINISTRATOR_GRANTED_GUID \
    { 0x541d5a75, 0x95ee, 0x43c7, { 0x9e, 0x5d, 0x23, 0x94, 0x98, 0xdc, 0x48, 0x62 } }
inline constexpr EFI_GUID kPasswordAdministratorGrantedGuid = PASSWORD_ADMINISTRATOR_GRANTED_GUID;
#define PASSWORD_ALL_TRIES_FAILED_GUID \
    { 0xd69240c0, 0xdd40, 0x4f2d, { 0x98, 0x63, 0x48, 0x48, 0xda, 0x6e, 0x61, 0x5f } }
inline constexpr EFI_GUID kPasswordAllTriesFailedGuid = PASSWORD_ALL_TRIES_FAILED_GUID;
#define PASSWORD_PROMPT_END_GUID \
    { 0xb9b038b0, 0xe2b6, 0x4aab, { 0x94, 0x35, 0x41, 0x65, 0xec, 0xfe, 0xd0, 0x32 } }
inline constexpr EFI_GUID kPasswordPromptEndGuid = PASSWORD_PROMPT_END_GUID;

constexpr UINT32 kPasswordPromptProgressCode = 0x03051006;
constexpr UINT32 kPasswordFailedErrorCode = 0x03051001;
constexpr UINTN kPasswordFieldLength = 20;  // characters the field takes

// A copy of the password record (cache index 5 when the table has it and the copy is whole,
// else the stored variable), or null when there is none. A record that is there but cannot
// be read or trusted comes back as one zero byte (a record of the wrong size). The caller
// wipes and frees it.
UINT8* ReadPasswordVariable(UINTN* outSize);
// Which slots hold a password; 0 when the record is missing or not 81 bytes.
UINT8 GetInstalledPasswords();
// A new buffer of `byteSize` bytes holding `text` passed through the one-way encoding; an
// empty text (first character 0) is returned as it is. Null without memory or when the
// encoding fails. The caller wipes and frees the result.
CHAR16* EncodePasswordCopy(const CHAR16* text, UINTN byteSize);
// Whether the string or password question's stored value starts with a character.
BOOLEAN IsStringQuestionNonEmpty(const SETUP_CONTROL* control);
// Stores the level in gAccessLevel and, for a level other than 0, writes "SystemAccess"
// (a refused write is logged and returned; gAccessLevel holds the level either way).
EFI_STATUS SetAccessLevel(UINT32 level);

// The text prompt: up to *tries tries (Esc does not count), decreasing *tries. The access
// level granted, or 0.
UINT32 PromptPassword(UINTN unused, UINT64* tries);
// Asks for the boot password; low byte 1 when one was accepted. After three failures the
// machine waits for keys for ever.
UINT64 PromptBootPassword();
// Runs PromptBootPassword when the board's settings or "CheckUserPSW" ask for the password
// at boot (or the settings are missing); else a low byte of 0.
UINT64 CheckBootPasswordHook();
// Asks for the setup password at the first entry into setup and sets the access level.
EFI_STATUS PromptSetupPasswordHook();

// The prompt's pieces (the POST-screen override takes each when it is connected).
EFI_STATUS DrawPasswordPromptBox(UINT16 labelId, UINTN fieldWidth, UINTN* outColumn, UINTN* outRow);
// Reads up to `maximum` printable characters into `buffer` (maximum + 1 characters). Enter
// gives EFI_SUCCESS, Esc clears the buffer and gives EFI_ABORTED.
EFI_STATUS ReadPasswordField(CHAR16* buffer, UINTN maximum, UINTN column, UINTN row);
VOID ShowPasswordMessage(UINTN width, UINT16 messageId, UINTN column, UINTN row, BOOLEAN wait);
