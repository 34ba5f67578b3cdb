// A caller of the form browser on OVMF: it finds the firmware's one form browser (ours, on
// the POST manager's handle), publishes a small form set of its own whose checkbox asks for
// callbacks, and calls SendForm on one of OVMF's own form sets and its own. During its
// callbacks it reads and writes its store through BrowserCallback and tries a nested
// SendForm, which must be refused with a message box (logged).
//
//     APP send_form: handles <OVMF form set> <own form set>   (the driver logs the session's)
#include "browser_caller.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "system/post_key_status_protocol.h"
#include "uefi/hii.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_access.h"
#include "uefi/protocol/hii_config_routing.h"
#include "uefi/protocol/hii_database.h"

namespace {

const char kApp[] = "send_form";
EFI_GUID kPostKeyStatusGuid = POST_KEY_STATUS_PROTOCOL_GUID;
EFI_GUID kHiiDatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
EFI_GUID kRoutingGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
EFI_GUID kConfigAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
// The app's form set, its store and its package list.
constexpr EFI_GUID kFormSetGuid = {0x5f3c8e21, 0x9a4b, 0x4d2e, {0x8c, 0x71, 0x2b, 0x90, 0x44, 0x6e, 0x13, 0xa7}};
constexpr EFI_GUID kPlatformSetupClass = {0x93039971, 0x8545, 0x4b04, {0xb4, 0x5e, 0x32, 0xeb, 0x83, 0x26, 0x04, 0x0e}};

// A vendor hardware node and the end node: the store's PATH in its configuration header.
struct DRIVER_PATH {
    UINT8 Vendor[4];
    EFI_GUID Guid;
    UINT8 End[4];
};
DRIVER_PATH gDriverPath = {{HARDWARE_DEVICE_PATH, 4, 20, 0}, kFormSetGuid, {END_DEVICE_PATH_TYPE, 0xFF, 4, 0}};

EFI_HII_CONFIG_ROUTING_PROTOCOL* gRouting = nullptr;
UINT8 gStore[4] = {0x11, 0x22, 0x33, 0x44};
EFI_HII_HANDLE gOwnHandle = nullptr;
UINT32 gActionsSeen = 0;  // bit per browser action
bool gCallbackChecksPassed = true;
bool gCallbackChecksRan = false;

// The package list under construction.
UINT8 gList[512];
UINTN gListUsed = 0;
VOID Put(const VOID* bytes, UINTN size) {
    MoveBytes(gList + gListUsed, bytes, size);
    gListUsed += size;
}
VOID Put8(UINT8 value) { Put(&value, 1); }
VOID Put16(UINT16 value) { Put(&value, 2); }
VOID PutOpcode(UINT8 op, UINT8 length, bool scope) {
    Put8(op);
    Put8(UINT8(length | (scope ? 0x80 : 0)));
}
VOID PatchPackageLength(UINTN start, UINT8 type) {
    EFI_HII_PACKAGE_HEADER header;
    header.Set(UINT32(gListUsed - start), type);
    MoveBytes(gList + start, &header, sizeof(header));
}

// FORM_SET { VARSTORE "Store" (4 bytes), FORM 1 { CHECKBOX at offset 1, callback } } and the
// English strings 1 "Browser caller", 2 "Callback checkbox".
EFI_HII_PACKAGE_LIST_HEADER* BuildPackageList() {
    gListUsed = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    const UINTN forms = gListUsed;
    Put("\0\0\0\0", 4);
    PutOpcode(EFI_IFR_FORM_SET_OP, 39, true);
    Put(&kFormSetGuid, 16);
    Put16(1);
    Put16(2);
    Put8(1);
    Put(&kPlatformSetupClass, 16);
    PutOpcode(EFI_IFR_VARSTORE_OP, 28, false);
    Put(&kFormSetGuid, 16);
    Put16(1);
    Put16(sizeof(gStore));
    Put("Store", 6);
    PutOpcode(EFI_IFR_FORM_OP, 6, true);
    Put16(1);
    Put16(1);
    PutOpcode(EFI_IFR_CHECKBOX_OP, 14, false);
    Put16(2);      // prompt
    Put16(2);      // help
    Put16(0x101);  // question id
    Put16(1);      // var store
    Put16(1);      // offset
    Put8(EFI_IFR_FLAG_CALLBACK);
    Put8(0);
    PutOpcode(EFI_IFR_END_OP, 2, false);
    PutOpcode(EFI_IFR_END_OP, 2, false);
    PatchPackageLength(forms, EFI_HII_PACKAGE_FORMS);

    const UINTN strings = gListUsed;
    EFI_HII_STRING_PACKAGE_HDR header = {};
    header.HdrSize = UINT32(kHiiStringPackageFixedSize + 6);
    header.StringInfoOffset = header.HdrSize;
    header.LanguageName = 1;
    Put(&header, kHiiStringPackageFixedSize);
    Put("en-US", 6);
    static const CHAR16* const kTexts[] = {u"Browser caller", u"Callback checkbox"};
    for (const CHAR16* text : kTexts) {
        Put8(EFI_HII_SIBT_STRING_UCS2);
        Put(text, StringSize(text));
    }
    Put8(EFI_HII_SIBT_END);
    PatchPackageLength(strings, EFI_HII_PACKAGE_STRINGS);
    const UINTN end = gListUsed;
    Put("\0\0\0\0", 4);
    PatchPackageLength(end, EFI_HII_PACKAGE_END);

    auto* list = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(gList);
    list->PackageListGuid = kFormSetGuid;
    list->PackageLength = UINT32(gListUsed);
    return list;
}

bool Check(bool passed, const char* what) {
    gCallbackChecksPassed &= passed;
    return AppCheck(kApp, passed, what);
}

// Retrieves the store's results as ASCII text into `out`.
EFI_STATUS RetrieveResults(CHAR8* out, UINTN capacity) {
    CHAR16 text[128];
    UINTN size = sizeof(text);
    const EFI_STATUS status = gBrowser->BrowserCallback(gBrowser, &size, text, TRUE, nullptr, nullptr);
    if (IsError(status))
        return status;
    FormatString(out, capacity, "%s", text);
    // The routing writes the value's hex digits in either case.
    bool inValue = false;
    for (CHAR8* at = out; *at; at++) {
        if (*at == '&')
            inValue = false;
        else if (*at == '=')
            inValue = at - out >= 5 && CompareBytes(at - 5, "VALUE", 5) == 0;
        else if (inValue && *at >= 'A' && *at <= 'F')
            *at = CHAR8(*at - 'A' + 'a');
    }
    return status;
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
    Check(gBrowser->BrowserCallback(gBrowser, &updateSize, update, FALSE, &kFormSetGuid, u"Store") == EFI_SUCCESS,
          "BrowserCallback writes one byte of the store by its GUID and name");
    CHAR8 after[128] = {};
    const EFI_STATUS again = RetrieveResults(after, sizeof(after));
    FormatString(line, sizeof(line), "retrieved %r: %a", again, after);
    AppLog(kApp, line);
    Check(!IsError(again) && StringsEqual(after, "OFFSET=0&WIDTH=4&VALUE=44335a11"), "the written byte alone changed");
    Check(CurrentTpl() == TPL_APPLICATION, "the session runs at TPL_APPLICATION");
    Check(NestedSendForm(kApp, gOwnHandle) == EFI_UNSUPPORTED, "a nested SendForm is refused");
}

EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request, EFI_STRING* progress,
                          EFI_STRING* results) {
    *progress = request;
    if (!request)
        return EFI_NOT_FOUND;
    EFI_STRING blockProgress = nullptr;
    return gRouting->BlockToConfig(gRouting, request, gStore, sizeof(gStore), results, &blockProgress);
}

EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING config, EFI_STRING* progress) {
    *progress = config;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action, EFI_QUESTION_ID,
                           UINT8, EFI_IFR_TYPE_VALUE*, EFI_BROWSER_ACTION_REQUEST*) {
    if (action < 32)
        gActionsSeen |= 1u << action;
    if (action == EFI_BROWSER_ACTION_RETRIEVE && !gCallbackChecksRan)
        UseBrowserDuringCallback();
    return EFI_SUCCESS;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess = {Extract, Route, Callback};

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
                   !IsError(gBS->LocateProtocol(&kPostKeyStatusGuid, nullptr, reinterpret_cast<VOID**>(&keyStatus))) &&
                       keyStatus->PollPostKeyStatus(&setupRequest, &bootFlow) == EFI_NOT_READY && setupRequest == 0 &&
                       bootFlow == 0,
                   "the key-status protocol reports no request");
    EFI_HII_DATABASE_PROTOCOL* database = nullptr;
    ok &= !IsError(gBS->LocateProtocol(&kHiiDatabaseGuid, nullptr, reinterpret_cast<VOID**>(&database)));
    ok &= !IsError(gBS->LocateProtocol(&kRoutingGuid, nullptr, reinterpret_cast<VOID**>(&gRouting)));
    if (!ok)
        return EFI_NOT_FOUND;

    EFI_HII_HANDLE firmwareForms = FirstFirmwareFormSet(database);
    ok &= AppCheck(kApp, firmwareForms != nullptr, "OVMF publishes a form set");
    EFI_HANDLE driver = nullptr;
    ok &= AppCheck(kApp,
                   !IsError(gBS->InstallMultipleProtocolInterfaces(&driver, &kDevicePathGuid, &gDriverPath,
                                                                   &kConfigAccessGuid, &gAccess, nullptr)) &&
                       !IsError(database->NewPackageList(database, BuildPackageList(), driver, &gOwnHandle)),
                   "own form set published");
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

    (void)database->RemovePackageList(database, gOwnHandle);
    (void)gBS->UninstallMultipleProtocolInterfaces(driver, &kDevicePathGuid, &gDriverPath, &kConfigAccessGuid,
                                                   &gAccess, nullptr);
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
