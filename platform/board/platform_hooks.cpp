#include "platform/board/platform_hooks.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

EFI_STATUS PendingResetHook() { return EFI_UNSUPPORTED; }

EFI_STATUS SignalConsoleReadyGroup() { return EFI_UNSUPPORTED; }

EFI_STATUS SetupEntryNotifyHook() { return EFI_UNSUPPORTED; }

EFI_STATUS KeyPollPlatformHook(UINTN event, UINTN context) {
    (void)event;
    (void)context;
    return EFI_UNSUPPORTED;
}

EFI_STATUS ClearLegacyRsdpCopyHook() { return EFI_UNSUPPORTED; }

EFI_STATUS RetryLegacyGroupHook() { return EFI_UNSUPPORTED; }

EFI_STATUS CopyTablesToLegacyRegionHook() { return EFI_UNSUPPORTED; }

EFI_STATUS BootNotifyBeforeEfiHook() { return EFI_UNSUPPORTED; }

EFI_STATUS LaunchOsLoaderFallbackHook() { return EFI_UNSUPPORTED; }

EFI_STATUS BootNotifyAfterEfiHook() { return EFI_UNSUPPORTED; }

EFI_STATUS CountBootOptionSavesHook() { return EFI_UNSUPPORTED; }

EFI_STATUS UpdateSecureVarPresentHook() { return EFI_UNSUPPORTED; }

EFI_STATUS RefreshTpmStatusHook() { return EFI_UNSUPPORTED; }

EFI_STATUS ClearCmosFlagHook() { return EFI_UNSUPPORTED; }

EFI_STATUS CopyCpuSetupVariableHook() { return EFI_UNSUPPORTED; }

EFI_STATUS CopyCpuSetupVariableHookSecond() { return EFI_UNSUPPORTED; }

EFI_STATUS PrepareCsmDefaultsHook() { return EFI_UNSUPPORTED; }
