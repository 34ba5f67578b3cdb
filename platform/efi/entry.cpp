// The driver image's entry point: runs the image's global constructors, then the setup
// core's start-up; when that fails, the destructors run before the image is unloaded.
#include "driver/setup_core_start.h"
#include "platform/efi/cxx_runtime.h"
#include "platform/efi/dependency_self_check.h"
#include "platform/lib/globals.h"

extern "C" EFI_STATUS EFIAPI EfiDriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    RunGlobalConstructors();
    // FIXME: a test aid until the system's real entry lands; remove with it.
    RunDependencySelfCheck();
    EFI_STATUS status = InitializeSetupCore(imageHandle, systemTable);
    if (IsError(status))
        RunGlobalDestructors();
    return status;
}
