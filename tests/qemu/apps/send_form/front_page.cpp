// OVMF's front-page application as a caller of the form browser: the app loads it from
// OVMF's own firmware volume by its file GUID and starts it; it publishes its front page and
// calls SendForm on it once, which our browser serves, and returns when the session ends.
//
// The app watches the HII database for the front page's form set and counts the callbacks
// that reach the front page's form driver (its callback slot is pointed at a counter that
// calls on). The front page is not a platform setup form set: setup takes it in without a
// page and never calls its driver back.
//
// Then the app runs a session on a form set of its own, and its form driver starts the front
// page again from its callback: the front page's SendForm, nested in that session, is refused
// with the message box (logged), while BrowserCallback keeps answering the form driver.
//
//     APP front_page: front page form set <handle>   (the driver logs the session's handles)
//     APP front_page: own form set <handle>
#include "browser_caller.h"
#include "pi/firmware_volume2.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_access.h"
#include "uefi/protocol/hii_database.h"

namespace {

const char kApp[] = "front_page";
// The front-page application's file in OVMF's volume, and its front page's form set.
constexpr EFI_GUID kFrontPageFileGuid = {0x462caa21, 0x7614, 0x4503, {0x83, 0x6e, 0x8a, 0xb6, 0xf4, 0x66, 0x23, 0x31}};
constexpr EFI_GUID kFrontPageFormSetGuid = {0x9e0c30bc, 0x3f06, 0x4ba6,
                                            {0x82, 0x88, 0x09, 0x17, 0x9b, 0x85, 0x5d, 0xbe}};

EFI_HII_DATABASE_PROTOCOL* gDatabase = nullptr;
EFI_HII_HANDLE gFrontPageHandle = nullptr;
EFI_HII_CONFIG_ACCESS_PROTOCOL* gFrontPageAccess = nullptr;  // the front page's, borrowed
UINT32 gCallbacks = 0;
EFI_HANDLE gAppImage = nullptr;
bool gNestedChecksRan = false;
bool gNestedChecksPassed = true;

decltype(EFI_HII_CONFIG_ACCESS_PROTOCOL::Callback) gFrontPageCallback = nullptr;

EFI_STATUS EFIAPI CountCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, EFI_BROWSER_ACTION action,
                                EFI_QUESTION_ID question, UINT8 type, EFI_IFR_TYPE_VALUE* value,
                                EFI_BROWSER_ACTION_REQUEST* actionRequest) {
    gCallbacks++;
    return gFrontPageCallback(This, action, question, type, value, actionRequest);
}

// Counts the front page's callbacks, once the package list has its driver. The slot is
// the application's own memory, which goes away with it.
VOID CountFrontPageCallbacks() {
    EFI_HANDLE driver = nullptr;
    if (gFrontPageAccess || IsError(gDatabase->GetPackageListHandle(gDatabase, gFrontPageHandle, &driver)) ||
        IsError(gBS->HandleProtocol(driver, &kHiiConfigAccessProtocolGuid, reinterpret_cast<VOID**>(&gFrontPageAccess))))
        return;
    gFrontPageCallback = gFrontPageAccess->Callback;
    gFrontPageAccess->Callback = CountCallback;
}

// A form package added: the front page's, first when its list is made (its driver may not be
// known yet) and again when the application fills in its menus.
EFI_STATUS EFIAPI FormPackageAdded(UINT8, const EFI_GUID*, const EFI_HII_PACKAGE_HEADER* package, EFI_HII_HANDLE handle,
                                   EFI_HII_DATABASE_NOTIFY_TYPE) {
    if (!package || package->Length() < sizeof(*package) + sizeof(EFI_IFR_FORM_SET))
        return EFI_SUCCESS;
    EFI_IFR_FORM_SET formSet;
    MoveBytes(&formSet, package + 1, sizeof(formSet));
    if (formSet.Header.OpCode != EFI_IFR_FORM_SET_OP || !(formSet.Guid == kFrontPageFormSetGuid))
        return EFI_SUCCESS;
    gFrontPageHandle = handle;
    CountFrontPageCallbacks();
    return EFI_SUCCESS;
}

// The front-page application from the first firmware volume that holds it.
EFI_HANDLE LoadFrontPageApplication(EFI_HANDLE parent) {
    UINTN count = 0;
    EFI_HANDLE* volumes = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kFirmwareVolume2ProtocolGuid, nullptr, &count, &volumes)))
        return nullptr;
    MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node[2] = {};
    node[0].Header.Type = MEDIA_DEVICE_PATH;
    node[0].Header.SubType = MEDIA_PIWG_FW_FILE_DP;
    SetDevicePathNodeLength(&node[0].Header, sizeof(node[0]));
    node[0].FvFileName = kFrontPageFileGuid;
    SetDevicePathEndNode(&node[1].Header);
    EFI_HANDLE image = nullptr;
    for (UINTN i = 0; i < count && !image; i++) {
        EFI_DEVICE_PATH_PROTOCOL* path = JoinDevicePaths(GetHandleDevicePath(volumes[i]), &node[0].Header);
        if (path && IsError(gBS->LoadImage(FALSE, parent, path, nullptr, 0, &image)))
            image = nullptr;
        if (path)
            gBS->FreePool(path);
    }
    gBS->FreePool(volumes);
    return image;
}

bool Check(bool passed, const char* what) {
    gNestedChecksPassed &= passed;
    return AppCheck(kApp, passed, what);
}

// The form driver's callback, inside the session: the front page's own SendForm, nested.
VOID StartFrontPageInsideSession() {
    gNestedChecksRan = true;
    CHAR8 results[128] = {};
    Check(!IsError(RetrieveResults(results, sizeof(results))) &&
              StringsEqual(results, "OFFSET=0&WIDTH=4&VALUE=44332211"),
          "BrowserCallback answers the form driver during its callback");
    const EFI_HANDLE frontPage = LoadFrontPageApplication(gAppImage);
    AppLog(kApp, "starting the front page inside the session");
    StartRecordingMessageBoxes(kApp);
    const EFI_STATUS status = frontPage ? gBS->StartImage(frontPage, nullptr, nullptr) : EFI_NOT_FOUND;
    StopRecordingMessageBoxes();
    CHAR8 line[96];
    FormatString(line, sizeof(line), "front page application returned %r inside the session", status);
    AppLog(kApp, line);
    Check(status == EFI_SUCCESS, "the front page ran to its end inside the session");
    ZeroBytes(results, sizeof(results));
    Check(!IsError(RetrieveResults(results, sizeof(results))) &&
              StringsEqual(results, "OFFSET=0&WIDTH=4&VALUE=44332211"),
          "BrowserCallback still answers after the nested SendForm");
}

VOID OnAction(EFI_BROWSER_ACTION action) {
    if (action == EFI_BROWSER_ACTION_RETRIEVE && !gNestedChecksRan)
        StartFrontPageInsideSession();
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE*) {
    gAppImage = imageHandle;
    bool ok = FindOurFormBrowser(kApp);
    ok &= !IsError(gBS->LocateProtocol(&kHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gDatabase)));
    // The database matches a notification's type exactly: one registration per type.
    const EFI_HII_DATABASE_NOTIFY_TYPE types[2] = {EFI_HII_DATABASE_NOTIFY_NEW_PACK, EFI_HII_DATABASE_NOTIFY_ADD_PACK};
    EFI_HANDLE notify[2] = {};
    bool watching = true;
    for (UINTN i = 0; i < 2; i++)
        watching &= !IsError(gDatabase->RegisterPackageNotify(gDatabase, EFI_HII_PACKAGE_FORMS, nullptr,
                                                              FormPackageAdded, types[i], &notify[i]));
    ok &= AppCheck(kApp, watching, "the app watches for new form sets");
    if (!ok)
        return EFI_NOT_FOUND;
    UINTN outside = 0;
    ok &= AppCheck(kApp,
                   gBrowser->BrowserCallback(gBrowser, &outside, nullptr, TRUE, nullptr, nullptr) == EFI_UNSUPPORTED,
                   "BrowserCallback outside a callback is refused");

    const EFI_HANDLE frontPage = LoadFrontPageApplication(imageHandle);
    ok &= AppCheck(kApp, frontPage != nullptr, "the front-page application loads from OVMF's firmware volume");
    const EFI_STATUS status = frontPage ? gBS->StartImage(frontPage, nullptr, nullptr) : EFI_NOT_FOUND;
    for (EFI_HANDLE registration : notify)
        (void)gDatabase->UnregisterPackageNotify(gDatabase, registration);
    if (!frontPage)
        return EFI_NOT_FOUND;
    CHAR8 line[96];
    FormatString(line, sizeof(line), "front page application returned %r", status);
    AppLog(kApp, line);
    FormatString(line, sizeof(line), "front page form set %p", gFrontPageHandle);
    AppLog(kApp, line);
    ok &= AppCheck(kApp, status == EFI_SUCCESS, "the front-page application ran to its end");
    ok &= AppCheck(kApp, gFrontPageHandle && gFrontPageAccess, "the front page published its form set and driver");
    FormatString(line, sizeof(line), "front page callbacks %d", gCallbacks);
    AppLog(kApp, line);
    ok &= AppCheck(kApp, gCallbacks == 0, "no callback reached the front page's form driver");
    // Setup has been left: a SendForm now is not refused as nested. The front page took its
    // forms away when it ended, so there is nothing to show.
    ok &= AppCheck(kApp,
                   gBrowser->SendForm(gBrowser, &gFrontPageHandle, 1, nullptr, 0, nullptr, nullptr) == EFI_NOT_FOUND,
                   "a SendForm after the session finds the front page's forms gone");

    EFI_HII_HANDLE own = nullptr;
    ok &= AppCheck(kApp, !IsError(PublishCallerFormSet(gDatabase, OnAction, &own)), "own form set published");
    FormatString(line, sizeof(line), "own form set %p", own);
    AppLog(kApp, line);
    ok &= AppCheck(kApp, gBrowser->SendForm(gBrowser, &own, 1, nullptr, 0, nullptr, nullptr) == EFI_SUCCESS,
                   "SendForm on the own form set served");
    ok &= AppCheck(kApp, gNestedChecksRan && gNestedChecksPassed, "the callback's checks ran");
    WithdrawCallerFormSet(gDatabase, own);
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
