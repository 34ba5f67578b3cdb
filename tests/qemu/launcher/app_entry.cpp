// Entry of the test applications: platform globals, then the image's global constructors
// around RunTestApp.
#include "platform/efi/cxx_runtime.h"
#include "platform/lib/globals.h"
#include "qemu_app.h"
#include "uefi/protocol/simple_text.h"

namespace {

void PrintAscii(const char* text) {
    CHAR16 buffer[128];
    UINTN n = 0;
    while (*text) {
        buffer[n++] = CHAR16(UINT8(*text++));
        if (n == 127 || !*text) {
            buffer[n] = 0;
            if (gST->ConOut)
                (void)gST->ConOut->OutputString(gST->ConOut, buffer);
            n = 0;
        }
    }
}

}  // namespace

void AppLog(const char* app, const char* text) {
    PrintAscii("APP ");
    PrintAscii(app);
    PrintAscii(": ");
    PrintAscii(text);
    PrintAscii("\r\n");
}

bool AppCheck(const char* app, bool passed, const char* what) {
    PrintAscii("APP ");
    PrintAscii(app);
    PrintAscii(passed ? ": ok " : ": FAIL ");
    PrintAscii(what);
    PrintAscii("\r\n");
    return passed;
}

extern "C" EFI_STATUS EFIAPI QemuAppEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    RunGlobalConstructors();
    EFI_STATUS status = RunTestApp(imageHandle, systemTable);
    RunGlobalDestructors();
    return status;
}
