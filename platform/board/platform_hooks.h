// The board's platform members of the core's hooks, and the small platform functions the
// graphical setup uses. Each member ignores its arguments and returns a status the runners
// ignore; a member whose protocol or variable is missing ends quietly.
#pragma once

#include "uefi/base.h"

// Byte 434 of "Setup" when the setup screens were set up (1 when unreadable), and whether
// "ForceCsmEnable" existed then.
extern UINT8 gCsmSettingAtEntry;
extern UINT8 gForceCsmEnablePresent;
// The RSDP copy in the legacy BIOS region: address and size.
extern UINT64 gLegacyRsdpCopy[2];

EFI_STATUS PendingResetHook();
EFI_STATUS SignalConsoleReadyGroup();
EFI_STATUS SetupEntryNotifyHook();
EFI_STATUS KeyPollPlatformHook(UINTN event, UINTN context);
EFI_STATUS ClearLegacyRsdpCopyHook();
EFI_STATUS RetryLegacyGroupHook();
EFI_STATUS CopyTablesToLegacyRegionHook();
EFI_STATUS BootNotifyBeforeEfiHook();
EFI_STATUS LaunchOsLoaderFallbackHook();
EFI_STATUS BootNotifyAfterEfiHook();
EFI_STATUS CountBootOptionSavesHook();
EFI_STATUS UpdateSecureVarPresentHook();
// Hands "SecureVarPresent" and the secure-boot state variables ("SetupMode", "SecureBoot",
// "VendorKeys", "AuditMode", "DeployedMode") to the form browser as its data of those
// stores, so that open setup pages show them; the browser's callback flag is set meanwhile.
VOID RefreshSecureBootBrowserData();
EFI_STATUS RefreshTpmStatusHook();
EFI_STATUS ClearCmosFlagHook();
EFI_STATUS CopyCpuSetupVariableHook();
EFI_STATUS CopyCpuSetupVariableHookSecond();
EFI_STATUS PrepareCsmDefaultsHook();

// The class and subclass of the first taken-in form set with that HII handle.
EFI_STATUS GetFormSetClass(UINT64 hiiHandle, UINT16* outClass, UINT16* outSubClass);
// Board register 0x83B0 through the board's register reader: bits 0-3 and bit 7.
EFI_STATUS ReadBoardStatusRegister(UINT8* outLowNibble, UINT8* outBit7);
// Checks an EFI_SIGNATURE_LIST chain; the signatures it holds in *outCount.
EFI_STATUS CountSignatureListEntries(const UINT8* data, UINTN size, UINTN* outCount);

VOID ResetPlatformHooks();
