#include "browser_caller.h"

#include "platform/lib/globals.h"
#include "platform/lib/print.h"
#include "qemu_app.h"

EFI_FORM_BROWSER2_PROTOCOL* gBrowser = nullptr;
POST_MANAGER_PROTOCOL* gPostManager = nullptr;

namespace {

EFI_GUID kFormBrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
EFI_GUID kPostManagerGuid = POST_MANAGER_PROTOCOL_GUID;
const char* gMessageBoxApp = "";

EFI_STATUS EFIAPI RecordMessageBox(CHAR16* title, CHAR16* message, UINT8 buttonSet, UINT8*) {
    CHAR8 line[160];
    FormatString(line, sizeof(line), "message box \"%s\" \"%s\" buttons %d", title, message, UINT32(buttonSet));
    AppLog(gMessageBoxApp, line);
    return EFI_SUCCESS;
}

}  // namespace

bool FindOurFormBrowser(const char* app) {
    EFI_HANDLE browsers[8];
    UINTN size = sizeof(browsers);
    bool ok = AppCheck(app, !IsError(gBS->LocateHandle(ByProtocol, &kFormBrowserGuid, nullptr, &size, browsers)) &&
                                size == sizeof(EFI_HANDLE),
                       "one form browser is installed");
    ok = ok && AppCheck(app,
                        !IsError(gBS->HandleProtocol(browsers[0], &kPostManagerGuid,
                                                     reinterpret_cast<VOID**>(&gPostManager))),
                        "it shares its handle with the POST manager");
    return ok && !IsError(gBS->HandleProtocol(browsers[0], &kFormBrowserGuid, reinterpret_cast<VOID**>(&gBrowser)));
}

EFI_TPL CurrentTpl() {
    const EFI_TPL tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(tpl);
    return tpl;
}

EFI_STATUS NestedSendForm(const char* app, EFI_HII_HANDLE handle) {
    EFI_HII_HANDLE handles[1] = {handle};
    gMessageBoxApp = app;
    const auto messageBox = gPostManager->MessageBox;
    gPostManager->MessageBox = RecordMessageBox;
    const EFI_STATUS status = gBrowser->SendForm(gBrowser, handles, 1, nullptr, 0, nullptr, nullptr);
    gPostManager->MessageBox = messageBox;
    return status;
}
