// The POST-manager protocol as another driver uses it on OVMF, with the logo screen up:
// the status, a progress bar through slots 8 and 9, the popup slots without and then with
// a POST-screen override of this app's own, and the switch to the POST text screen with
// messages through slots 1 and 2 that scroll the message area. The harness takes a
// screendump at each "waiting" line; results are logged at the end, so the console text
// does not run over the screens being checked.
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "qemu_app.h"
#include "system/post_manager_protocol.h"
#include "uefi/protocol/simple_text.h"

namespace {

constexpr const char* kApp = "post_slots";

struct CHECK {
    const char* what;
    bool passed;
};
CHECK gChecks[48];
UINTN gCheckCount = 0;

void Check(bool passed, const char* what) {
    if (gCheckCount < sizeof(gChecks) / sizeof(gChecks[0]))
        gChecks[gCheckCount++] = {what, passed};
}

void WaitForKey(const char* text) {
    AppLog(kApp, text);
    UINTN index = 0;
    (void)gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &index);
    EFI_INPUT_KEY key;
    (void)gST->ConIn->ReadKeyStroke(gST->ConIn, &key);
}

// The override: records the popups it receives and the shared data it is handed.
UINT32 gSharedIds[32];
UINTN gSharedCount = 0;
bool gSharedAddressesSet = true;
UINTN gInitializeCalls = 0;
UINTN gTextBoxes = 0, gMessageBoxesEx = 0, gProgressBoxes = 0;

EFI_STATUS EFIAPI OverrideTextBox(CHAR16*, CHAR16* text, UINTN timeout, EFI_EVENT*) {
    gTextBoxes += (text && text[0] == u'X' && timeout == 3) ? 1 : 100;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OverrideMessageBoxEx(CHAR16*, CHAR16*, CHAR16*, UINT32 type, UINT8, UINT16*, UINT16, POST_MSGBOX_KEY*,
                                       UINT16, UINT8* out, POST_MSGBOX_KEY*) {
    gMessageBoxesEx += type == 0x21 ? 1 : 100;
    if (out)
        *out = 1;
    return EFI_WARN_STALE_DATA;
}
EFI_STATUS EFIAPI OverrideProgressBox(UINT8 request, CHAR16*, CHAR16*, CHAR16*, UINTN percent, VOID**,
                                      POST_MSGBOX_KEY*) {
    gProgressBoxes += request == 2 && percent == 50 ? 1 : 100;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OverrideInitialize(EFI_HANDLE image, EFI_SYSTEM_TABLE* table) {
    gInitializeCalls += image && table == gST ? 1 : 100;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OverrideSetSharedData(UINT32 id, BOOLEAN set, VOID* a, VOID* b) {
    if (gSharedCount < 32)
        gSharedIds[gSharedCount++] = id;
    // Each id names one address of the core's state, in a or in b.
    const bool inA = id == 0 || id == 3 || id == 4;
    gSharedAddressesSet &= set && (inA ? a != nullptr : b != nullptr);
    return EFI_SUCCESS;
}

POST_SCREEN_OVERRIDE_PROTOCOL gOverride;

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    // The app waits for keys itself, where the driver cannot know that someone waits: it stops
    // the driver's POST key poll first, as another driver that reads keys during POST does.
    StopDriverPostKeyPoll(kApp);
    POST_MANAGER_PROTOCOL* pm = nullptr;
    if (!AppCheck(kApp, !IsError(gBS->LocateProtocol(&kPostManagerProtocolGuid, nullptr, reinterpret_cast<VOID**>(&pm))),
                  "POST manager located"))
        return EFI_NOT_FOUND;

    // ---- The logo screen ----
    Check(pm->GetStatus() == 2, "status 2: the logo screen is up");
    UINT8 button = 0;
    EFI_EVENT event = nullptr;
    UINT16 selection = 0;
    VOID* box = nullptr;
    // The text popups draw on the console over the logo; the popup tests drive them.
    Check(pm->DisplayMenu(nullptr, 1, 2, nullptr, 0, &selection) == EFI_NOT_READY, "slot 13 before the key wait");
    Check(pm->ProgressBox(2, nullptr, nullptr, nullptr, 0, &box, nullptr) == EFI_UNSUPPORTED,
          "slot 15 without override: no box to update");
    Check(pm->InitProgressBar(440, 640, 405, 12, 10) == EFI_SUCCESS, "slot 8 sets the bar up");
    bool advanced = true;
    for (int i = 0; i < 4; i++)
        advanced &= pm->AdvanceProgressBar() == EFI_SUCCESS;
    Check(advanced, "slot 9 advances four steps");
    Check(pm->DisplayMessage(const_cast<CHAR16*>(u"POST message 00 before the text screen")) == EFI_SUCCESS,
          "slot 1 keeps a message for the text screen");
    WaitForKey("waiting: progress bar shown");

    // ---- An override of our own ----
    gOverride.TextBox = OverrideTextBox;
    gOverride.MessageBoxEx = OverrideMessageBoxEx;
    gOverride.ProgressBox = OverrideProgressBox;
    gOverride.Initialize = OverrideInitialize;
    gOverride.SetSharedData = OverrideSetSharedData;
    EFI_HANDLE handle = nullptr;
    Check(!IsError(gBS->InstallProtocolInterface(&handle, &kPostScreenOverrideProtocolGuid, EFI_NATIVE_INTERFACE, &gOverride)),
          "override installed");
    Check(pm->TextBox(const_cast<CHAR16*>(u"T"), const_cast<CHAR16*>(u"X"), 3, &event) == EFI_SUCCESS &&
              gTextBoxes == 1,
          "slot 11 forwarded with its arguments");
    Check(pm->MessageBoxEx(const_cast<CHAR16*>(u"T"), const_cast<CHAR16*>(u"M"), nullptr, 0x21, 1, nullptr, 0, nullptr,
                           0, &button, nullptr) == EFI_WARN_STALE_DATA &&
              gMessageBoxesEx == 1 && button == 1,
          "slot 14 forwarded; the override's status and button come back");
    Check(pm->ProgressBox(2, const_cast<CHAR16*>(u"T"), const_cast<CHAR16*>(u"M"), nullptr, 50, &box, nullptr) ==
              EFI_SUCCESS &&
              gProgressBoxes == 1,
          "slot 15 forwarded");
    const UINT32 expectedIds[] = {0, 3, 4, 5, 6, 7, 8, 9, 12, 13};
    bool idsInOrder = gSharedCount == 30;  // ten ids on each of the three calls
    for (UINTN i = 0; i < gSharedCount && idsInOrder; i++)
        idsInOrder = gSharedIds[i] == expectedIds[i % 10];
    Check(idsInOrder && gSharedAddressesSet, "shared data 0, 3, 4, 5, 6, 7, 8, 9, 12, 13 on every call");
    Check(gInitializeCalls == 3, "initialised on every call with the system table");
    Check(!IsError(gBS->UninstallProtocolInterface(handle, &kPostScreenOverrideProtocolGuid, &gOverride)), "override removed");

    // ---- The POST text screen ----
    Check(pm->SwitchToPostScreen() == EFI_SUCCESS && pm->GetStatus() == 1, "slot 5 leaves the logo: status 1");
    Check(pm->SwitchToPostScreen() == EFI_UNSUPPORTED, "slot 5 again: no logo left");
    bool printed = true;
    CHAR16 text[] = u"POST message 00";
    for (int i = 1; i <= 40; i++) {
        text[13] = CHAR16(u'0' + i / 10);
        text[14] = CHAR16(u'0' + i % 10);
        printed &= pm->DisplayMessage(text) == EFI_SUCCESS;
    }
    Check(printed, "slot 1 prints forty messages");
    Check(pm->SetCursor(60, 2) == EFI_SUCCESS &&
              pm->DisplayMessageEx(const_cast<CHAR16*>(u"free text"), 1) == EFI_SUCCESS &&
              pm->DisplayMessageEx(const_cast<CHAR16*>(u"x"), 0) == EFI_UNSUPPORTED,
          "slot 2 prints at the cursor with option 1 only");
    WaitForKey("waiting: text screen shown");

    bool ok = true;
    for (UINTN i = 0; i < gCheckCount; i++)
        ok &= AppCheck(kApp, gChecks[i].passed, gChecks[i].what);
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
