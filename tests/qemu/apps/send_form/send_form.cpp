// A caller of the form browser on OVMF: it finds the firmware's one form browser (ours, on
// the POST manager's handle), publishes a small form set of its own whose checkbox asks for
// callbacks, and calls SendForm on one of OVMF's own form sets and its own. During its
// callbacks it reads and writes its store through BrowserCallback and tries a nested
// SendForm, which must be refused with a message box (logged).
//
//     APP send_form: handles <OVMF form set> <own form set>   (the driver logs the session's)
#include "browser_caller.h"
#include "platform/lib/globals.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "system/post_key_status_protocol.h"

namespace {

const char kApp[] = "send_form";
EFI_HII_HANDLE gOwnHandle = nullptr;
UINT32 gActionsSeen = 0;  // bit per browser action
bool gCallbackChecksPassed = true;
bool gCallbackChecksRan = false;

bool Check(bool passed, const char* what) {
    gCallbackChecksPassed &= passed;
    return AppCheck(kApp, passed, what);
}

// What a form driver does during its callback: read its store, write a byte of it, read it
// back, and try to open another form browser session.
VOID UseBrowserDuringCallback() {
    gCallbackChecksRan = true;
    UINTN needed = 0;
    Check(gBrowser->BrowserCallback(gBrowser, &needed, nullptr, TRUE, nullptr, nullptr) == EFI_BUFFER_TOO_SMALL &&
              needed == sizeof(u"OFFSET=0&WIDTH=4&VALUE=44332211"),
          "BrowserCallback asks for room for the store's results");
    CHAR8 before[128] = {};
    const EFI_STATUS retrieved = RetrieveResults(before, sizeof(before));
    CHAR8 line[160];
    FormatString(line, sizeof(line), "retrieved %r: %a", retrieved, before);
    AppLog(kApp, line);
    Check(!IsError(retrieved) && StringsEqual(before, "OFFSET=0&WIDTH=4&VALUE=44332211"),
          "BrowserCallback reads the store the browser cached");
    CHAR16 update[] = u"OFFSET=1&WIDTH=1&VALUE=5a";
    UINTN updateSize = sizeof(update);
    Check(gBrowser->BrowserCallback(gBrowser, &updateSize, update, FALSE, &kCallerFormSetGuid, u"Store") == EFI_SUCCESS,
          "BrowserCallback writes one byte of the store by its GUID and name");
    CHAR8 after[128] = {};
    const EFI_STATUS again = RetrieveResults(after, sizeof(after));
    FormatString(line, sizeof(line), "retrieved %r: %a", again, after);
    AppLog(kApp, line);
    Check(!IsError(again) && StringsEqual(after, "OFFSET=0&WIDTH=4&VALUE=44335a11"), "the written byte alone changed");
    Check(CurrentTpl() == TPL_APPLICATION, "the session runs at TPL_APPLICATION");
    Check(NestedSendForm(kApp, gOwnHandle) == EFI_UNSUPPORTED, "a nested SendForm is refused");
}

VOID OnAction(EFI_BROWSER_ACTION action) {
    if (action < 32)
        gActionsSeen |= 1u << action;
    if (action == EFI_BROWSER_ACTION_RETRIEVE && !gCallbackChecksRan)
        UseBrowserDuringCallback();
}

// The first package list of the firmware with forms: one of OVMF's own drivers' form sets.
EFI_HII_HANDLE FirstFirmwareFormSet(EFI_HII_DATABASE_PROTOCOL* database) {
    EFI_HII_HANDLE handles[64];
    UINTN size = sizeof(handles);
    if (IsError(database->ListPackageLists(database, EFI_HII_PACKAGE_FORMS, nullptr, &size, handles)) ||
        size < sizeof(EFI_HII_HANDLE))
        return nullptr;
    return handles[0];
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    bool ok = FindOurFormBrowser(kApp);
    // The key-status protocol of start-up, on a handle of its own: no key, no request.
    POST_KEY_STATUS_PROTOCOL* keyStatus = nullptr;
    UINT8 setupRequest = 9;
    UINT32 bootFlow = 9;
    ok &= AppCheck(kApp,
                   !IsError(gBS->LocateProtocol(&kPostKeyStatusProtocolGuid, nullptr, reinterpret_cast<VOID**>(&keyStatus))) &&
                       keyStatus->PollPostKeyStatus(&setupRequest, &bootFlow) == EFI_NOT_READY && setupRequest == 0 &&
                       bootFlow == 0,
                   "the key-status protocol reports no request");
    EFI_HII_DATABASE_PROTOCOL* database = nullptr;
    ok &= !IsError(gBS->LocateProtocol(&kHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID**>(&database)));
    if (!ok)
        return EFI_NOT_FOUND;

    EFI_HII_HANDLE firmwareForms = FirstFirmwareFormSet(database);
    ok &= AppCheck(kApp, firmwareForms != nullptr, "OVMF publishes a form set");
    ok &= AppCheck(kApp, !IsError(PublishCallerFormSet(database, OnAction, &gOwnHandle)), "own form set published");
    if (!ok)
        return EFI_ABORTED;
    CHAR8 line[96];
    FormatString(line, sizeof(line), "handles %p %p", firmwareForms, gOwnHandle);
    AppLog(kApp, line);

    UINTN outside = 0;
    ok &= AppCheck(kApp, gBrowser->BrowserCallback(gBrowser, &outside, nullptr, TRUE, nullptr, nullptr) == EFI_UNSUPPORTED,
                   "BrowserCallback outside a callback is refused");
    // Called at TPL_CALLBACK, as a driver's notify function would: the level comes back.
    EFI_HII_HANDLE handles[2] = {firmwareForms, gOwnHandle};
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    const EFI_TPL callerTpl = gBS->RaiseTPL(TPL_CALLBACK);
    const EFI_STATUS status = gBrowser->SendForm(gBrowser, handles, 2, nullptr, 0, nullptr, &request);
    const EFI_TPL tplAfter = CurrentTpl();
    gBS->RestoreTPL(callerTpl);
    FormatString(line, sizeof(line), "SendForm returned %r", status);
    AppLog(kApp, line);
    ok &= AppCheck(kApp, status == EFI_SUCCESS && request == EFI_BROWSER_ACTION_REQUEST_NONE, "SendForm served");
    ok &= AppCheck(kApp, tplAfter == TPL_CALLBACK, "the caller's task priority level is back");
    const UINT32 expected = 1u << EFI_BROWSER_ACTION_FORM_OPEN | 1u << EFI_BROWSER_ACTION_RETRIEVE |
                            1u << EFI_BROWSER_ACTION_FORM_CLOSE;
    ok &= AppCheck(kApp, gActionsSeen == expected, "the session opened, retrieved and closed the form");
    ok &= AppCheck(kApp, gCallbackChecksRan && gCallbackChecksPassed, "the callback's checks ran");

    WithdrawCallerFormSet(database, gOwnHandle);
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
