// The board's platform members of the core's hooks. Each ignores its arguments and returns a
// status the runners ignore.
#pragma once

#include "uefi/base.h"

// Resets the machine when a reset request record asks for it.
EFI_STATUS PendingResetHook();
// Signals the console-ready event group.
EFI_STATUS SignalConsoleReadyGroup();
// Tells the OS-loader fallback service that setup is entered.
EFI_STATUS SetupEntryNotifyHook();
// Calls the platform key-poll service.
EFI_STATUS KeyPollPlatformHook(UINTN event, UINTN context);
// Removes the RSDP copy from the legacy BIOS region.
EFI_STATUS ClearLegacyRsdpCopyHook();
// Retries the other devices of the legacy group that failed to boot.
EFI_STATUS RetryLegacyGroupHook();
// Copies the ACPI tables into the legacy BIOS region.
EFI_STATUS CopyTablesToLegacyRegionHook();
// Tells the boot-notify service that a UEFI boot starts.
EFI_STATUS BootNotifyBeforeEfiHook();
// Hands the boot to the OS-loader fallback service when it asks.
EFI_STATUS LaunchOsLoaderFallbackHook();
// Tells the boot-notify service that a UEFI boot returned.
EFI_STATUS BootNotifyAfterEfiHook();
// Counts boot-option saves in "SetUpdateCountVar".
EFI_STATUS CountBootOptionSavesHook();
// Refreshes "SecureVarPresent" from the secure-boot key variables.
EFI_STATUS UpdateSecureVarPresentHook();
// Refreshes the TPM status shown in setup.
EFI_STATUS RefreshTpmStatusHook();
// Clears the board's CMOS flag before a session's reset.
EFI_STATUS ClearCmosFlagHook();
// Copies the processor setup variable on the first model range.
EFI_STATUS CopyCpuSetupVariableHook();
// Copies the processor setup variable on the second model range.
EFI_STATUS CopyCpuSetupVariableHookSecond();
// Keeps the CSM setting of entry and its defaults bookkeeping.
EFI_STATUS PrepareCsmDefaultsHook();
