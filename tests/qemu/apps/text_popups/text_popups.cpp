// The POST manager's popup slots in text mode, as another driver calls them on OVMF with real
// arguments: message boxes (slots 4 and 14), the progress box (15), the info box (11), the
// menu (13) and the text-entry box (17). The harness answers each box with keys through the
// QEMU monitor once its text is on the serial console, and takes screendumps. An override of
// this app's own refuses the shared data, so every slot takes the text path; what it was
// handed gives the app the POST status (the menu needs the key wait) and the driver's HII
// handle (the text-entry labels). The driver's POST key poll is left running: the boxes get
// their keys beside it, and at the end, with no box open, it takes a hot key itself. Results
// are logged at the end.
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "system/post_manager_protocol.h"
#include "system/post_popup_records.h"
#include "system/post_screen_override.h"
#include "uefi/hii.h"
#include "uefi/protocol/simple_text.h"

namespace {

constexpr const char* kApp = "text_popups";
constexpr UINT16 kScanF1 = 11;

struct CHECK {
    const char* what;
    bool passed;
};
CHECK gChecks[32];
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

UINT64* gPostStatus = nullptr;
EFI_HII_HANDLE* gDriverHiiHandle = nullptr;

EFI_STATUS EFIAPI TakeSharedData(UINT32 id, BOOLEAN, VOID* a, VOID* b) {
    if (id == OverrideSharedPostStatus)
        gPostStatus = static_cast<UINT64*>(b);
    if (id == OverrideSharedHiiHandle)
        gDriverHiiHandle = static_cast<EFI_HII_HANDLE*>(a);
    // Refused: the POST manager does not initialise the override and draws in text mode.
    return id == OverrideSharedGraphicsOutput ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}
EFI_STATUS EFIAPI NeverInitialized(EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; }
POST_SCREEN_OVERRIDE_PROTOCOL gOverride = {};

CHAR16* W(const CHAR16* text) { return const_cast<CHAR16*>(text); }

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    POST_MANAGER_PROTOCOL* pm = nullptr;
    if (!AppCheck(kApp, !IsError(gBS->LocateProtocol(&kPostManagerProtocolGuid, nullptr, reinterpret_cast<VOID**>(&pm))),
                  "POST manager located"))
        return EFI_NOT_FOUND;
    gOverride.SetSharedData = TakeSharedData;
    gOverride.Initialize = NeverInitialized;
    EFI_HANDLE overrideHandle = nullptr;
    (void)gBS->InstallProtocolInterface(&overrideHandle, &kPostScreenOverrideProtocolGuid, EFI_NATIVE_INTERFACE, &gOverride);

    // Slot 4: Ok/Cancel; the harness presses Right, then Enter.
    AppLog(kApp, "waiting: slot 4");
    UINT8 button = 0x77;
    EFI_STATUS status = pm->MessageBox(W(u"Slot Four"), W(u"Right then Enter"), 2, &button);
    Check(status == EFI_SUCCESS && button == 1, "slot 4: Right then Enter chose the second button");

    // Slot 14: a red box ended by its hot key F1; the button stays as it was.
    AppLog(kApp, "waiting: slot 14");
    POST_MSGBOX_KEY hotKeys[] = {{kScanF1, 0, 0}};
    POST_MSGBOX_KEY pressed = {};
    button = 0x77;
    status = pm->MessageBoxEx(W(u"Slot Fourteen"), W(u"Press F1 to go on"), nullptr, 4, 1, nullptr, 0, hotKeys, 1,
                              &button, &pressed);
    Check(status == EFI_SUCCESS && pressed.ScanCode == kScanF1 && button == 0x77,
          "slot 14: F1 ended the box with its key");
    UINT16 five[] = {56, 56, 56, 56, 56};
    Check(pm->MessageBoxEx(W(u"T"), W(u"M"), nullptr, 2, 4, five, 5, nullptr, 0, &button, nullptr) ==
              EFI_UNSUPPORTED,
          "slot 14: five custom buttons refused");
    Check(pm->MessageBoxEx(W(u"T"), W(u"M"), nullptr, 2, 1, nullptr, 0, nullptr, 3, &button, nullptr) ==
              EFI_INVALID_PARAMETER,
          "slot 14: hot keys counted but not given: refused");

    // Slot 15: a progress box at 50 %, shown until the harness has its screendump.
    VOID* box = nullptr;
    status = pm->ProgressBox(1, W(u"Progress"), W(u"Copying blocks"), W(u"footer text"), 0, &box, nullptr);
    Check(status == EFI_SUCCESS && box, "slot 15: the box opens");
    Check(pm->ProgressBox(2, nullptr, W(u"Copying blocks"), nullptr, 50, &box, nullptr) == EFI_SUCCESS,
          "slot 15: the box updates to 50 %");
    WaitForKey("waiting: progress shown");
    Check(pm->ProgressBox(3, nullptr, nullptr, nullptr, 0, &box, nullptr) == EFI_SUCCESS && !box,
          "slot 15: the box closes and its handle is cleared");
    Check(pm->ProgressBox(2, nullptr, nullptr, nullptr, 60, &box, nullptr) == EFI_UNSUPPORTED,
          "slot 15: no update after the close");

    // Slot 11: an info box that closes itself after a second.
    EFI_EVENT event = nullptr;
    Check(pm->TextBox(W(u"Info"), W(u"Closes by itself"), 1, &event) == EFI_SUCCESS && event,
          "slot 11: the info box is up with its timer");
    (void)gBS->Stall(2000000);

    // Slot 13: the menu (it needs the key wait); Down passes the separator and the disabled
    // item, Enter chooses Cancel.
    if (gPostStatus)
        *gPostStatus = 3;
    AppLog(kApp, "waiting: slot 13");
    POST_MENU_ITEM items[4] = {};
    items[0].TextId = 58;  // Yes
    items[1].TextId = 0;   // a separator
    items[2].TextId = 59;  // No, disabled
    items[2].State = kPostMenuItemDisabled;
    items[3].TextId = 57;  // Cancel
    UINT16 selection = 0;
    status = pm->DisplayMenu(nullptr, 78, 82, items, 4, &selection);
    Check(status == EFI_SUCCESS && selection == 3, "slot 13: Down and Enter chose the fourth item");
    Check(pm->DisplayMenu(nullptr, 78, 82, items, 4, nullptr) == EFI_INVALID_PARAMETER,
          "slot 13: no selection: refused");

    // Slot 17: a digits field and a hidden field of the driver's own labels.
    AppLog(kApp, "waiting: slot 17");
    CHAR16 digits[9] = u"";
    CHAR16 hidden[7] = u"";
    POST_TEXT_ENTRY_ITEM fields[2] = {{19, 8, kTextEntryFilterDigits, 0, {}, digits},
                                      {159, 6, 0, 1, {}, hidden}};
    status = gDriverHiiHandle ? pm->TextEntryBox(*gDriverHiiHandle, 19, fields, 2, nullptr) : EFI_NOT_FOUND;
    Check(status == EFI_SUCCESS && StringsEqual(digits, u"12") && StringsEqual(hidden, u"hushed"),
          "slot 17: the digits field dropped the letter and the hidden field took its text");
    ZeroBytes(hidden, sizeof(hidden));
    if (gPostStatus)
        *gPostStatus = 2;
    (void)gBS->UninstallProtocolInterface(overrideHandle, &kPostScreenOverrideProtocolGuid, &gOverride);

    // With no box open the driver's POST key poll, which ran beside every box above, takes a
    // hot key by itself: F8 prints "Entering Boot Menu..." into the POST message area, which
    // moves its cursor (slot 7). Nothing here reads the key.
    UINTN column = 0, row = 0;
    (void)pm->SetCursor(0, 1);
    AppLog(kApp, "waiting: hot key");
    for (UINTN tenths = 0; tenths < 300 && row <= 1; tenths++) {
        (void)gBS->Stall(100000);
        (void)pm->GetCursor(&column, &row);
    }
    Check(row == 2, "no box open: the POST key poll took F8 by itself");

    bool ok = true;
    for (UINTN i = 0; i < gCheckCount; i++)
        ok &= AppCheck(kApp, gChecks[i].passed, gChecks[i].what);
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
