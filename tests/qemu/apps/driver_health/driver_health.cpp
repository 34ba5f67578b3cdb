// A health provider of our own, since OVMF ships none: the app publishes
// EFI_DRIVER_HEALTH_PROTOCOL and a component name on its image handle, manages one
// controller (opened by driver), and answers each status in turn with a message. The
// driver's test build lists the controller and runs the repair flow for each status; the
// POST manager's message box (slot 4, which a graphical session patches the same way) is
// answered here, so every box the flow shows is seen.
#include "boot_test_protocol.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "system/post_manager_protocol.h"
#include "uefi/protocol/component_name.h"
#include "uefi/protocol/driver_health.h"

namespace {

constexpr const char* kApp = "driver_health";
constexpr EFI_GUID kThingGuid = {0x5E0A17C3, 0x1B9D, 0x4C2E, {0x9F, 0x11, 0x3A, 0x47, 0x02, 0x6B, 0xD8, 0x21}};

EFI_DRIVER_HEALTH_STATUS gStatus = EfiDriverHealthStatusHealthy;
UINTN gRepairs = 0, gQueries = 0, gBoxes = 0;
UINT8 gAnswer = 0;
CHAR16 gLastBox[160];
// A package list handle that names no list: the message's text cannot be found, and the
// box still shows one (empty) line for it.
UINT64 gNoPackageList[4] = {};
EFI_HII_HANDLE gMessageHandle = reinterpret_cast<EFI_HII_HANDLE>(gNoPackageList);

EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL*, EFI_HANDLE, EFI_HANDLE, EFI_DRIVER_HEALTH_STATUS* status,
                                  VOID** messages, EFI_HII_HANDLE* form) {
    gQueries++;
    *status = gStatus;
    if (form)
        *form = nullptr;
    if (messages) {
        *messages = nullptr;
        // One message.
        EFI_DRIVER_HEALTH_HII_MESSAGE* list = nullptr;
        if (gMessageHandle && !IsError(gBS->AllocatePool(EfiBootServicesData, 2 * sizeof(*list), reinterpret_cast<VOID**>(&list)))) {
            list[0] = {gMessageHandle, 123, 0};  // "Driver Health"
            list[1] = {nullptr, 0, 0};
            *messages = list;
        }
    }
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL*, EFI_HANDLE, EFI_HANDLE, VOID*) {
    gRepairs++;
    gStatus = EfiDriverHealthStatusHealthy;
    return EFI_SUCCESS;
}
EFI_DRIVER_HEALTH_PROTOCOL gHealth = {GetHealthStatus, Repair};

CHAR16 gDriverName[] = u"Demo Health Driver";
CHAR8 gLanguages[] = "en-US;fr-FR";
EFI_STATUS EFIAPI DriverName(EFI_COMPONENT_NAME2_PROTOCOL*, CHAR8*, CHAR16** name) {
    *name = gDriverName;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ControllerName(EFI_COMPONENT_NAME2_PROTOCOL*, EFI_HANDLE, EFI_HANDLE, CHAR8*, CHAR16**) {
    return EFI_UNSUPPORTED;
}
EFI_COMPONENT_NAME2_PROTOCOL gName = {DriverName, ControllerName, gLanguages};

EFI_STATUS EFIAPI AnswerBox(CHAR16* title, CHAR16* text, UINT8, UINT8* button) {
    gBoxes++;
    FormatString(gLastBox, 160, u"%s|%s", title ? title : u"", text ? text : u"");
    *button = gAnswer;
    return EFI_SUCCESS;
}

bool LastBoxIs(const CHAR16* expected) { return StringsEqual(gLastBox, expected); }

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE*) {
    BOOT_TEST_PROTOCOL* test = nullptr;
    POST_MANAGER_PROTOCOL* postManager = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kBootTestProtocolGuid), nullptr, reinterpret_cast<VOID**>(&test))) ||
        IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), nullptr, reinterpret_cast<VOID**>(&postManager))))
        return AppCheck(kApp, false, "the driver's test build and its POST manager are there"), EFI_NOT_FOUND;
    auto* savedBox = postManager->MessageBox;
    postManager->MessageBox = AnswerBox;
    EFI_HANDLE image = imageHandle;
    static UINT64 thing = 0;
    EFI_HANDLE controller = nullptr;
    bool ok = !IsError(gBS->InstallMultipleProtocolInterfaces(&image, &kDriverHealthProtocolGuid, &gHealth, &kComponentName2ProtocolGuid, &gName, nullptr)) &&
              !IsError(gBS->InstallProtocolInterface(&controller, const_cast<EFI_GUID*>(&kThingGuid), EFI_NATIVE_INTERFACE, &thing));
    VOID* opened = nullptr;
    ok = ok && !IsError(gBS->OpenProtocol(controller, &kThingGuid, &opened, imageHandle, controller, EFI_OPEN_PROTOCOL_BY_DRIVER));
    AppCheck(kApp, ok, "the health driver and its controller are published");

    // Which health handle is ours: the driver number counts them in order.
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    UINTN ours = 0;
    if (!IsError(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kDriverHealthProtocolGuid), nullptr, &count, &handles))) {
        for (UINTN i = 0; i < count; i++)
            if (handles[i] == imageHandle)
                ours = i;
        (void)gBS->FreePool(handles);
    }
    gStatus = EfiDriverHealthStatusRepairRequired;
    CHAR16 line[96] = {};
    ok &= AppCheck(kApp, test->GetDriverHealthEntryText(ours, line, 96) == EFI_SUCCESS &&
                             StringsEqual(line, u"Demo Health Driver     Repair Required"),
                   "the driver's line names it and its status");
    ok &= AppCheck(kApp, test->WriteDriverHealthControllerCount(ours) == EFI_SUCCESS, "the controller list is built");
    UINT64 listed = 0;
    UINTN size = sizeof(listed);
    const EFI_GUID countGuid = {0x58279C2D, 0xFB19, 0x466E, {0xB4, 0x2E, 0xCD, 0x43, 0x70, 0x16, 0xDC, 0x25}};
    ok &= AppCheck(kApp, !IsError(gRT->GetVariable(u"DrvHealthCtrlCnt", &countGuid, nullptr, &size, &listed)) && listed == 1,
                   "DrvHealthCtrlCnt counts the one controller");

    // Repair: the driver repairs, the new status is queried.
    test->RunDriverHealthRepair(0);
    ok &= AppCheck(kApp, gRepairs == 1 && gStatus == EfiDriverHealthStatusHealthy, "repair required: repaired");
    // Each other status through a rebuilt list (the list keeps the status of its query).
    struct Step {
        EFI_DRIVER_HEALTH_STATUS status;
        UINT8 answer;
        const CHAR16* box;
        const char* what;
    };
    const Step steps[] = {
        {EfiDriverHealthStatusHealthy, 0, u"Driver Health|\n", "healthy: its messages are shown"},
        {EfiDriverHealthStatusConfigurationRequired, 0, u"Driver Health|\n", "configuration required: queried with its messages"},
        {EfiDriverHealthStatusFailed, 0, u"Driver Health|\n", "failed: its messages are shown"},
        {EfiDriverHealthStatusReconnectRequired, 0, u"Driver Health|Proceed with Reconnecting the Controller",
         "reconnect required: asked, then reconnected"},
        {EfiDriverHealthStatusRebootRequired, 1, u"Driver Health|Proceed with Sytem Reboot",
         "reboot required: asked first, and Cancel does not reset"},
    };
    for (const Step& step : steps) {
        gStatus = step.status;
        gAnswer = step.answer;
        gLastBox[0] = 0;
        (void)test->WriteDriverHealthControllerCount(ours);
        test->RunDriverHealthRepair(0);
        ok &= AppCheck(kApp, LastBoxIs(step.box), step.what);
    }
    postManager->MessageBox = savedBox;
    (void)gBS->CloseProtocol(controller, &kThingGuid, imageHandle, controller);
    (void)gBS->UninstallMultipleProtocolInterfaces(image, &kDriverHealthProtocolGuid, &gHealth, &kComponentName2ProtocolGuid, &gName, nullptr);
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
