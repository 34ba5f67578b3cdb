// Entry of the test applications: platform globals, then the image's global constructors
// around RunTestApp.
#include "platform/efi/cxx_runtime.h"
#include "platform/lib/globals.h"
#include "print_ascii.h"
#include "qemu_app.h"
#include "system/post_key_status_protocol.h"
#include "uefi/protocol/simple_text.h"

void AppLog(const char* app, const char* text) {
    PrintAscii("APP ");
    PrintAscii(app);
    PrintAscii(": ");
    PrintAscii(text);
    PrintAscii("\r\n");
}

// Hands `passed` back unchanged, so a caller can print the verdict and branch on it in one
// expression; a failure does not end the app here.
bool AppCheck(const char* app, bool passed, const char* what) {
    PrintAscii("APP ");
    PrintAscii(app);
    PrintAscii(passed ? ": ok " : ": FAIL ");
    PrintAscii(what);
    PrintAscii("\r\n");
    return passed;
}

bool StopDriverPostKeyPoll(const char* app) {
    POST_KEY_STATUS_PROTOCOL* keyStatus = nullptr;
    const bool found =
        !IsError(gBS->LocateProtocol(&kPostKeyStatusProtocolGuid, nullptr, reinterpret_cast<VOID**>(&keyStatus))) &&
        keyStatus != nullptr && keyStatus->StopPostTimer != nullptr;
    // `found` guards the call through keyStatus, so an absent protocol, a null slot and a failed
    // stop all give the same FAIL line and false.
    return AppCheck(app, found && !IsError(keyStatus->StopPostTimer()), "POST key poll stopped");
}

extern "C" EFI_STATUS EFIAPI QemuAppEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    // Must come before the constructors, which may already use the platform globals.
    InitializePlatformLib(imageHandle, systemTable);
    RunGlobalConstructors();
    EFI_STATUS status = RunTestApp(imageHandle, systemTable);
    // Runs only when RunTestApp returns; leaving through gBS->Exit would skip the destructors.
    RunGlobalDestructors();
    return status;
}
