// The driver image's entry point: runs the image's global constructors, then the setup
// core's start-up; when that fails, the destructors run before the image is unloaded.
#include "driver/setup_core_start.h"
#include "platform/efi/cxx_runtime.h"
#include "platform/lib/globals.h"

extern "C" EFI_STATUS EFIAPI EfiDriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    RunGlobalConstructors();
    EFI_STATUS status = InitializeSetupCore(imageHandle, systemTable);
    if (IsError(status))
        RunGlobalDestructors();
    return status;
}
