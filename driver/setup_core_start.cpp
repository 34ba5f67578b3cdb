#include "driver/setup_core_start.h"

#include "boot/options/legacy_groups.h"
#include "boot/options/boot_option_management.h"
#include "boot/options/device_path_text.h"
#include "boot/options/option_order_save.h"
#include "boot/road/post_key_status.h"
#include "boot/post_screen/post_logo.h"
#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "boot/passwords/hdd_security.h"
#include "boot/previous_values.h"
#include "boot/text/text_screen.h"
#include "boot/text/text_ref_action.h"
#include "core/form_browser.h"
#include "core/hii_access.h"
#include "core/defaults_images.h"
#include "core/dynamic_pages.h"
#include "core/hooks.h"
#include "core/password_record.h"
#include "driver/hook_members.h"
#include "platform/board/demo_board_registers.h"
#include "core/setup_data.h"
#include "core/setup_resources.h"
#include "core/setup_tables.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "gsetup/dialogs.h"
#include "gsetup/exit_actions.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/graphics_mode.h"
#include "gsetup/post_manager_slots.h"
#include "gsetup/setup_pages.h"
#include "gsetup/setup_screens.h"
#include "gsetup/system_info/processor_identification.h"
#include "toolkit/gui_state.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "toolkit/picture_loader.h"
#include "uefi/protocol/simple_text.h"

namespace {

// The system's own strings that the setup-data image's screen strings must name.
constexpr UINT16 kTitleStringId = 3;
constexpr UINT16 kVersionStringId = 4;
constexpr UINT16 kBannerStringId = 22;

VOID SetStringIdIfDifferent(UINT16* field, UINT16 id) {
    if (*field != id)
        *field = id;
}

// On one new handle, in this order: the POST manager; our form browser, once another
// driver's is gone; the boot-graphics refresh. None of them fails the start-up: without the
// POST manager the board's boot phase cannot run our road, but the consoles are still
// watched, so the POST screen comes up and the boot password is still asked on this boot.
// Each failure goes to the debug console.
EFI_STATUS InstallSystemProtocols() {
    EFI_STATUS status = gBS->InstallProtocolInterface(&gPostManagerHandle, const_cast<EFI_GUID*>(&kPostManagerProtocolGuid),
                                                      EFI_NATIVE_INTERFACE, &gPostManager);
    if (IsError(status))
        (void)LogError(status, u"setup start-up: the POST-manager protocol");
    RemoveOtherFormBrowsers();
    status = gBS->InstallProtocolInterface(&gPostManagerHandle, const_cast<EFI_GUID*>(&kFormBrowser2ProtocolGuid),
                                           EFI_NATIVE_INTERFACE, &gFormBrowser2);
    if (IsError(status))
        (void)LogError(status, u"setup start-up: the form browser protocol");
    status = gBS->InstallProtocolInterface(&gPostManagerHandle, const_cast<EFI_GUID*>(&kBgrtRefreshProtocolGuid),
                                           EFI_NATIVE_INTERFACE, &gBgrtRefresh);
    if (IsError(status))
        (void)LogError(status, u"setup start-up: the boot-graphics refresh protocol");
    return EFI_SUCCESS;
}

// A driver whose entry fails is unloaded: no interface may point into it afterwards.
VOID UninstallSystemProtocols() {
    UninstallPostStatusProtocol();
    if (!gPostManagerHandle)
        return;
    const EFI_HANDLE handle = gPostManagerHandle;
    const EFI_GUID* guids[] = {&kPostManagerProtocolGuid, &kFormBrowser2ProtocolGuid, &kBgrtRefreshProtocolGuid};
    VOID* interfaces[] = {&gPostManager, &gFormBrowser2, &gBgrtRefresh};
    for (UINTN i = 0; i < 3; i++)
        (void)gBS->UninstallProtocolInterface(handle, const_cast<EFI_GUID*>(guids[i]), interfaces[i]);
    gPostManagerHandle = nullptr;
}

VOID StopPostKeyPolling() { CloseEventAndClear(&gPostKeyPollTimer); }

// The session, and on the debug console what it took in.
EFI_STATUS EnterLoggedGraphicalSetup() {
    const EFI_STATUS status = EnterGraphicalSetup();
    const GRAPHICAL_SETUP_SESSION_RECORD& record = gGraphicalSetupSessions;
    DebugPrint(DEBUG_INFO, "setup session %d on %d form sets: %r (POST status %d)\n", INT32(record.SessionCount),
               INT32(record.HandleCount), status, INT32(record.PostStatus));
    for (UINT64 i = 0; i < record.HandleCount && i < kRecordedSessionHandles; i++)
        DebugPrint(DEBUG_INFO, "setup session form set %p\n", record.Handles[i]);
    return status;
}

}  // namespace

namespace {

// Undoes start-up, in reverse: a driver whose entry fails is unloaded without its pool
// being reclaimed, so everything it built goes back here.
VOID ReleaseStartUp() {
    UninstallSystemProtocols();
    ReleasePasswordSecretWatch();
    ResetVariableCache();
    ResetDefaultsImages();
    ReleaseSetupData();
    ReleaseTextScreenBuffers();
    FreeGlyphWidthCache();
    if (gHiiHandle && gHiiDatabase)
        (void)gHiiDatabase->RemovePackageList(gHiiDatabase, gHiiHandle);
    gHiiHandle = nullptr;
}

// The setup service's edit box: the graphical one, which needs the session's screen; other
// drivers that ask outside a session are told it is not ready, with their text untouched.
EFI_STATUS ShowServiceEditBox(VOID* hiiHandle, UINT16 titleId, UINT16 promptId, CHAR16* text, UINTN maxLength) {
    if (!gLentPostManagerSlots.Protocol)
        return EFI_NOT_READY;
    ShowGuiEditBox(static_cast<EFI_HII_HANDLE>(hiiHandle), titleId, promptId, text, maxLength);
    return EFI_SUCCESS;
}

// The one way out of a start-up that fails: what was built is released, and the cause goes
// to the debug console (a board shows nothing else of it).
EFI_STATUS FailStartUp(EFI_STATUS status, const CHAR16* step) {
    ReleaseStartUp();
    return LogError(status, u"setup start-up: %s", step);
}

}  // namespace

EFI_STATUS InitializeSetupCore(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    // A library constructor may have set the tables already; otherwise take the entry's.
    if (!gST || !gBS || !gRT)
        InitializePlatformLib(imageHandle, systemTable);
    gImageHandle = imageHandle;
    InstallSystemHooks();
    // The board's straps, identification and memory-controller registers.
    InstallDemoBoardRegisters();
    gCoreUpcalls = {PostManagerTextBox,     RenderSetupPages,         ShowSetupPage,
                    StartPostScreenOnce,    StopPostKeyPolling,       EnterLoggedGraphicalSetup,
                    SaveLoadOptionOrder,    SaveLegacyDevOrder,       ConfirmSaveAndExit,
                    ConfirmExitWithoutSaving, ConfirmResetWithoutSaving, HandleBrowserExitRequest,
                    &gCurrentPage,          PrepareSetupDisplayOnce,  &gToolkitInputState,
                    ShowServiceEditBox,     nullptr,                  DevicePathToDisplayText,
                    SetBbsPriorityEntry,    LoadPreviousValues,       RunSpecialAction,
                    RunExitAction,          GetCpuGenerationCode,     GetAdjacentBbsPriority,
                    RebindGuiPagesToForms,  HddQuestionPasswordIsSet, SetHddPasswordFromQuestion,
                    ReportFormSaveFailure};

    // Failures leave gHiiHandle null: every own string lookup then fails, start-up goes on.
    (void)RegisterSystemPackageList(imageHandle);
    EFI_STATUS status = LocateHiiProtocols();
    if (IsError(status))
        return FailStartUp(status, u"the HII protocols");
    status = AllocateTextScreenBuffers();
    if (IsError(status))
        return FailStartUp(status, u"the text screens");
    status = LoadSetupData(gImageHandle);
    if (IsError(status))
        return FailStartUp(ReleaseSetupResources(status), u"the setup-data image");
    if (!BindSetupDataTables())
        return FailStartUp(EFI_OUT_OF_RESOURCES, u"the setup-data tables");
    if (gScreenStrings) {
        SetStringIdIfDifferent(&gScreenStrings->TitleStringId, kTitleStringId);
        SetStringIdIfDifferent(&gScreenStrings->VersionStringId, kVersionStringId);
        SetStringIdIfDifferent(&gScreenStrings->BannerStringId, kBannerStringId);
    }
    status = BuildVariableCache(&gVariableCache, nullptr);
    if (IsError(status))
        return FailStartUp(status, u"the variable cache");
    status = WatchBootForPasswordSecrets();
    if (IsError(status))
        return FailStartUp(status, u"the password secrets' wipe at boot");
    RunHook(HOOK_DRIVER_ENTRY, InitPostMessageAreaHook);
    gPostStatus = kPostDriverStarted;
    // The logo reaches this graphical-setup service through a pointer.
    gSelectNativeGraphicsMode = SelectGraphicsModeFromEdid;

    status = InstallSystemProtocols();
    if (IsError(status))
        return FailStartUp(status, u"the POST-manager protocols");
    status = RegisterConsoleNotifications();
    if (IsError(status))
        return FailStartUp(status, u"the console notifications");
    return EFI_SUCCESS;
}
