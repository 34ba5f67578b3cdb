// A form driver that talks to the user through the POST manager while a graphical setup
// session runs: the app publishes its own small form set and calls SendForm on it; when the
// user changes its checkbox, the driver's callback asks a message box (Ok / Cancel), a menu
// of three entries (the first and the third share a text, the middle one is text id 1, which
// is not shown), and drives a progress box to its end. The
// session lends those slots to the GUI, so each appears as a graphical dialog; the test
// answers them with keys and looks at the screen while each shows.
//
//     APP gui_dialogs: asking message box          (then the box is on the screen)
//     APP gui_dialogs: message box <status> button <n>
//     APP gui_dialogs: asking menu
//     APP gui_dialogs: menu <status> selection <n>
//     APP gui_dialogs: progress <percent> <status>  (the bar stays on the screen a while)
#include "browser_caller.h"
#include "system/post_popup_records.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/print.h"
#include "qemu_app.h"

namespace {

const char kApp[] = "gui_dialogs";
EFI_HII_HANDLE gOwnHandle = nullptr;
bool gAsked = false;

// The lines written while the session runs go to the debug log alone: the console would
// draw them over the GUI.
VOID SessionLog(const CHAR8* text) { DebugPrint(DEBUG_INFO, "APP %a: %a\n", kApp, text); }

VOID Log(const CHAR8* format, EFI_STATUS status, UINTN value) {
    CHAR8 line[120];
    FormatString(line, sizeof(line), format, status, value);
    SessionLog(line);
}

// The dialogs, once, from the callback after the checkbox changed.
VOID AskThroughThePostManager() {
    gAsked = true;
    SessionLog("asking message box");
    UINT8 button = 0xFF;
    EFI_STATUS status = gPostManager->MessageBox(const_cast<CHAR16*>(u"Driver question"),
                                                 const_cast<CHAR16*>(u"Apply the new setting now?"), 2, &button);
    Log("message box %r button %ld", status, button);

    // Three entries of the app's own package: the first and the third share a text, the
    // middle one is not shown.
    POST_MENU_ITEM items[3] = {};
    items[0].TextId = 2;
    items[1].TextId = 1;
    items[2].TextId = 2;
    UINT16 selection = 0xFFFF;
    SessionLog("asking menu");
    status = gPostManager->DisplayMenu(gOwnHandle, 1, 2, items, 3, &selection);
    Log("menu %r selection %ld", status, selection);

    VOID* box = nullptr;
    status = gPostManager->ProgressBox(1, const_cast<CHAR16*>(u"Driver update"),
                                       const_cast<CHAR16*>(u"Writing the new setting"), nullptr, 0, &box, nullptr);
    Log("progress create %r %ld", status, 0);
    static const UINTN kSteps[] = {25, 60, 100};
    for (UINTN percent : kSteps) {
        status = gPostManager->ProgressBox(2, const_cast<CHAR16*>(u"Driver update"),
                                           const_cast<CHAR16*>(u"Writing the new setting"), nullptr, percent, &box,
                                           nullptr);
        Log("progress %r %ld", status, percent);
        gBS->Stall(2500000);  // the box stays on the screen between calls
    }
    status = gPostManager->ProgressBox(3, nullptr, nullptr, nullptr, 0, &box, nullptr);
    Log("progress close %r %ld", status, 0);
}

VOID OnAction(EFI_BROWSER_ACTION action) {
    if (action == EFI_BROWSER_ACTION_CHANGED && !gAsked)
        AskThroughThePostManager();
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    if (!FindOurFormBrowser(kApp))
        return EFI_NOT_FOUND;
    EFI_HII_DATABASE_PROTOCOL* database = nullptr;
    if (!AppCheck(kApp,
                  !IsError(gBS->LocateProtocol(&kHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID**>(&database))) &&
                      !IsError(PublishCallerFormSet(database, OnAction, &gOwnHandle)),
                  "the form set is published"))
        return EFI_NOT_FOUND;
    EFI_HII_HANDLE handles[1] = {gOwnHandle};
    AppLog(kApp, "sending the form");
    const EFI_STATUS status = gBrowser->SendForm(gBrowser, handles, 1, nullptr, 0, nullptr, nullptr);
    AppCheck(kApp, !IsError(status), "SendForm served");
    AppCheck(kApp, gAsked, "the callback asked through the POST manager");
    WithdrawCallerFormSet(database, gOwnHandle);
    return EFI_SUCCESS;
}
