/*
 * Lets a test app act as a caller of the form browser, with a form set built byte by byte in
 * memory. FindOurFormBrowser has to succeed first, because the message box, SendForm and results
 * helpers go through the gBrowser and gPostManager it sets. PublishCallerFormSet then installs a
 * device path and configuration access on a new handle and registers the package list against it.
 * From there the browser calls back into Extract, Route and Callback, which work from file-level
 * state, so one form set can be published at a time.
 */
#include "browser_caller.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_routing.h"

EFI_FORM_BROWSER2_PROTOCOL* gBrowser = nullptr;
POST_MANAGER_PROTOCOL* gPostManager = nullptr;
// The extern declaration in the header gives this const external linkage; without it, a
// namespace-scope const would be private to this file.
const EFI_GUID kCallerFormSetGuid = {0x5f3c8e21, 0x9a4b, 0x4d2e, {0x8c, 0x71, 0x2b, 0x90, 0x44, 0x6e, 0x13, 0xa7}};
UINT8 gCallerStore[4] = {0x11, 0x22, 0x33, 0x44};

namespace {

constexpr EFI_GUID kPlatformSetupClass = {0x93039971, 0x8545, 0x4b04, {0xb4, 0x5e, 0x32, 0xeb, 0x83, 0x26, 0x04, 0x0e}};
const char* gMessageBoxApp = "";
EFI_STATUS(EFIAPI* gShownMessageBox)(CHAR16*, CHAR16*, UINT8, UINT8*) = nullptr;

// Leaves the button result unwritten, so a caller that reads it sees whatever it stored there
// beforehand.
EFI_STATUS EFIAPI RecordMessageBox(CHAR16* title, CHAR16* message, UINT8 buttonSet, UINT8*) {
    CHAR8 line[160];
    FormatString(line, sizeof(line), "message box \"%s\" \"%s\" buttons %d", title, message, UINT32(buttonSet));
    AppLog(gMessageBoxApp, line);
    return EFI_SUCCESS;
}

// A vendor hardware node and the end node: the store's PATH in its configuration header.
struct DRIVER_PATH {
    UINT8 Vendor[4];
    EFI_GUID Guid;
    UINT8 End[4];
};
// The vendor node's length 20 is its 4 header bytes plus the 16-byte GUID, so DRIVER_PATH must
// stay free of padding for the end node to be found.
DRIVER_PATH gDriverPath = {{HARDWARE_DEVICE_PATH, 4, 20, 0}, kCallerFormSetGuid, {END_DEVICE_PATH_TYPE, 0xFF, 4, 0}};

EFI_HII_CONFIG_ROUTING_PROTOCOL* gRouting = nullptr;
CALLER_ACTION_HANDLER gOnAction = nullptr;
EFI_HANDLE gCallerDriver = nullptr;

// The package list under construction.
UINT8 gList[512];
// Next free offset in gList; everything appended has to fit in its 512 bytes.
UINTN gListUsed = 0;
VOID Put(const VOID* bytes, UINTN size) {
    MoveBytes(gList + gListUsed, bytes, size);
    gListUsed += size;
}
VOID Put8(UINT8 value) { Put(&value, 1); }
VOID Put16(UINT16 value) { Put(&value, 2); }
// The length counts the two header bytes and shares its byte with the scope flag in bit 7: 39 with
// a scope is written as 0xA7. Each opcode that opens a scope needs a matching EFI_IFR_END_OP.
VOID PutOpcode(UINT8 op, UINT8 length, bool scope) {
    Put8(op);
    Put8(UINT8(length | (scope ? 0x80 : 0)));
}
// A package's length is known only once its body is written, so four zero bytes hold the header's
// place and are overwritten here. The length includes the header itself.
VOID PatchPackageLength(UINTN start, UINT8 type) {
    EFI_HII_PACKAGE_HEADER header;
    header.Set(UINT32(gListUsed - start), type);
    MoveBytes(gList + start, &header, sizeof(header));
}

// FORM_SET { VARSTORE "Store" (4 bytes), FORM 1 { CHECKBOX at offset 1, callback } } and the
// English strings 1 "Browser caller", 2 "Callback checkbox".
EFI_HII_PACKAGE_LIST_HEADER* BuildPackageList() {
    // Leaves room for the list header, which is filled in last, when the total length is known.
    gListUsed = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    const UINTN forms = gListUsed;
    Put("\0\0\0\0", 4);
    // Opcode lengths must equal the bytes put after them: here 2 + 16 + 2 + 2 + 1 + 16 = 39.
    PutOpcode(EFI_IFR_FORM_SET_OP, 39, true);
    Put(&kCallerFormSetGuid, 16);
    Put16(1);
    Put16(2);
    // One class GUID follows; another would need this count and the opcode length raised together.
    Put8(1);
    Put(&kPlatformSetupClass, 16);
    PutOpcode(EFI_IFR_VARSTORE_OP, 28, false);
    Put(&kCallerFormSetGuid, 16);
    Put16(1);
    Put16(sizeof(gCallerStore));
    Put("Store", 6);
    PutOpcode(EFI_IFR_FORM_OP, 6, true);
    Put16(1);
    Put16(1);
    PutOpcode(EFI_IFR_CHECKBOX_OP, 14, false);
    Put16(2);      // prompt
    Put16(2);      // help
    Put16(0x101);  // question id
    Put16(1);      // var store
    // With offset 1 the checkbox is backed by gCallerStore[1], initially 0x22.
    Put16(1);      // offset
    Put8(EFI_IFR_FLAG_CALLBACK);
    Put8(0);
    // Two ends close the form and then the form set; the checkbox opened no scope.
    PutOpcode(EFI_IFR_END_OP, 2, false);
    PutOpcode(EFI_IFR_END_OP, 2, false);
    PatchPackageLength(forms, EFI_HII_PACKAGE_FORMS);

    const UINTN strings = gListUsed;
    EFI_HII_STRING_PACKAGE_HDR header = {};
    // The 6 is "en-US" with its terminator, so the string blocks start right after the language
    // name.
    header.HdrSize = UINT32(kHiiStringPackageFixedSize + 6);
    header.StringInfoOffset = header.HdrSize;
    header.LanguageName = 1;
    Put(&header, kHiiStringPackageFixedSize);
    Put("en-US", 6);
    static const CHAR16* const kTexts[] = {u"Browser caller", u"Callback checkbox"};
    // String ids are implicit, counted from 1 in block order, so reordering the texts changes what
    // the form set's title and the checkbox's prompt refer to.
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
    list->PackageListGuid = kCallerFormSetGuid;
    list->PackageLength = UINT32(gListUsed);
    return list;
}

EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request, EFI_STRING* progress,
                          EFI_STRING* results) {
    *progress = request;
    if (!request)
        return EFI_NOT_FOUND;
    EFI_STRING blockProgress = nullptr;
    // The store reads as one little-endian number: bytes 11 22 33 44 come back as VALUE=44332211.
    return gRouting->BlockToConfig(gRouting, request, gCallerStore, sizeof(gCallerStore), results, &blockProgress);
}

// Accepts a submission without touching gCallerStore, so later extractions still give the initial
// bytes.
EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING config, EFI_STRING* progress) {
    *progress = config;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action, EFI_QUESTION_ID,
                           UINT8, EFI_IFR_TYPE_VALUE*, EFI_BROWSER_ACTION_REQUEST*) {
    if (gOnAction)
        gOnAction(action);
    return EFI_SUCCESS;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess = {Extract, Route, Callback};

}  // namespace

bool FindOurFormBrowser(const char* app) {
    EFI_HANDLE browsers[8];
    UINTN size = sizeof(browsers);
    // LocateHandle returns the size in bytes, so exactly one handle means sizeof(EFI_HANDLE). Only
    // then is browsers[0] used below.
    bool ok = AppCheck(app, !IsError(gBS->LocateHandle(ByProtocol, &kFormBrowser2ProtocolGuid, nullptr, &size, browsers)) &&
                                size == sizeof(EFI_HANDLE),
                       "one form browser is installed");
    ok = ok && AppCheck(app,
                        !IsError(gBS->HandleProtocol(browsers[0], &kPostManagerProtocolGuid,
                                                     reinterpret_cast<VOID**>(&gPostManager))),
                        "it shares its handle with the POST manager");
    return ok && !IsError(gBS->HandleProtocol(browsers[0], &kFormBrowser2ProtocolGuid, reinterpret_cast<VOID**>(&gBrowser)));
}

EFI_TPL CurrentTpl() {
    // Boot services report the current level only as the result of raising it, and TPL_HIGH_LEVEL
    // is a legal target from any level.
    const EFI_TPL tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(tpl);
    return tpl;
}

// Pair each start with a stop: a second start in a row would save the recorder as the original
// slot. The app pointer is kept, so the name must outlive the recording.
VOID StartRecordingMessageBoxes(const char* app) {
    gMessageBoxApp = app;
    gShownMessageBox = gPostManager->MessageBox;
    gPostManager->MessageBox = RecordMessageBox;
}

VOID StopRecordingMessageBoxes() { gPostManager->MessageBox = gShownMessageBox; }

EFI_STATUS NestedSendForm(const char* app, EFI_HII_HANDLE handle) {
    EFI_HII_HANDLE handles[1] = {handle};
    StartRecordingMessageBoxes(app);
    const EFI_STATUS status = gBrowser->SendForm(gBrowser, handles, 1, nullptr, 0, nullptr, nullptr);
    StopRecordingMessageBoxes();
    return status;
}

EFI_STATUS PublishCallerFormSet(EFI_HII_DATABASE_PROTOCOL* database, CALLER_ACTION_HANDLER onAction,
                                EFI_HII_HANDLE* outHandle) {
    // Found before anything is installed, since Extract depends on gRouting.
    RETURN_IF_ERROR(gBS->LocateProtocol(&kHiiConfigRoutingProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gRouting)));
    gOnAction = onAction;
    // A null handle makes the install create a fresh one, also when publishing again.
    gCallerDriver = nullptr;
    RETURN_IF_ERROR(gBS->InstallMultipleProtocolInterfaces(&gCallerDriver, &kDevicePathProtocolGuid, &gDriverPath,
                                                           &kHiiConfigAccessProtocolGuid, &gAccess, nullptr));
    const EFI_STATUS status = database->NewPackageList(database, BuildPackageList(), gCallerDriver, outHandle);
    // Takes the protocols off again on failure, so the caller withdraws only after a successful
    // publish.
    if (IsError(status))
        (void)gBS->UninstallMultipleProtocolInterfaces(gCallerDriver, &kDevicePathProtocolGuid, &gDriverPath,
                                                       &kHiiConfigAccessProtocolGuid, &gAccess, nullptr);
    return status;
}

// Removes the package list before the protocols, so the database never lists a form set whose
// driver handle has lost its configuration access.
VOID WithdrawCallerFormSet(EFI_HII_DATABASE_PROTOCOL* database, EFI_HII_HANDLE handle) {
    (void)database->RemovePackageList(database, handle);
    (void)gBS->UninstallMultipleProtocolInterfaces(gCallerDriver, &kDevicePathProtocolGuid, &gDriverPath, &kHiiConfigAccessProtocolGuid,
                                                   &gAccess, nullptr);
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
    // Lowers hex digits only between "VALUE=" and the next '&': VALUE=4A becomes VALUE=4a, while
    // the capital F's in "OFFSET" stay. The distance test keeps the look-back from reading before
    // the start of the buffer.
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
