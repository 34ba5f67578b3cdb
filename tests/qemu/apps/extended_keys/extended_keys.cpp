// The board's extended key input on OVMF: found on the console-input handle, its key event
// signalled, each key read as the 20-byte record with the key's EFI_KEY position code. The
// harness types 'a', F2 and Enter after the "waiting" line.
#include "platform/lib/globals.h"
#include "qemu_app.h"
#include "system/extended_key_input.h"
#include "uefi/protocol/simple_text.h"

namespace {

constexpr const char* kApp = "extended_keys";

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE* systemTable) {
    EXTENDED_KEY_INPUT_PROTOCOL* keys = nullptr;
    if (!AppCheck(kApp,
                  !IsError(gBS->HandleProtocol(systemTable->ConsoleInHandle, &kExtendedKeyInputProtocolGuid, reinterpret_cast<VOID**>(&keys))) &&
                      keys && keys->ReadKey && keys->WaitForKey,
                  "the service is on the console-input handle"))
        return EFI_NOT_FOUND;
    struct {
        UINT16 scan;
        CHAR16 character;
        UINT32 position;
        const char* what;
    } const expected[] = {
        {SCAN_NULL, u'a', 32, "'a' at C1"},
        {SCAN_F2, 0, 91, "F2 at F2"},
        {SCAN_NULL, u'\r', 13, "Enter at Enter"},
    };
    // The app reads the service itself, where the driver cannot know that someone waits: it
    // stops the driver's POST key poll first, as another driver that reads keys during POST
    // does (the poll would take 'a' and F2).
    if (!StopDriverPostKeyPoll(kApp))
        return EFI_NOT_FOUND;
    AppLog(kApp, "waiting for keys");
    bool ok = true;
    for (const auto& want : expected) {
        GUI_KEY_DATA key = {};
        EFI_STATUS status = EFI_NOT_READY;
        for (int tries = 0; tries < 100 && IsError(status); tries++) {
            UINTN index = 0;
            (void)gBS->WaitForEvent(1, const_cast<EFI_EVENT*>(&keys->WaitForKey), &index);
            status = keys->ReadKey(keys, &key);
        }
        ok &= AppCheck(kApp,
                       !IsError(status) && key.ScanCode == want.scan && key.UnicodeChar == want.character &&
                           GetKeyPositionCode(key) == want.position,
                       want.what);
    }
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
