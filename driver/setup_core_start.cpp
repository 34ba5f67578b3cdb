#include "driver/setup_core_start.h"

#include "boot/post_logo.h"
#include "boot/post_manager.h"
#include "boot/post_screen.h"
#include "boot/text_screen.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "gsetup/graphics_mode.h"
#include "gsetup/image_scale.h"
#include "gsetup/setup_pages.h"
#include "platform/lib/globals.h"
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

}  // namespace

EFI_STATUS InitializeSetupCore(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    // A library constructor may have set the tables already; otherwise take the entry's.
    if (!gST || !gBS || !gRT)
        InitializePlatformLib(imageHandle, systemTable);
    gImageHandle = imageHandle;
    gCoreUpcalls = {PostManagerTextBox, RenderSetupPages, ShowSetupPage};

    // Failures leave gHiiHandle null: every own string lookup then fails, start-up goes on.
    (void)RegisterSystemPackageList(imageHandle);
    RETURN_IF_ERROR(LocateHiiProtocols());
    (void)AllocateTextScreenBuffers();

    EFI_STATUS status = LoadSetupData(gImageHandle);
    if (IsError(status))
        return ReleaseSetupResources(status);
    (void)BindSetupDataTables();
    if (gScreenStrings) {
        SetStringIdIfDifferent(&gScreenStrings->TitleStringId, kTitleStringId);
        SetStringIdIfDifferent(&gScreenStrings->VersionStringId, kVersionStringId);
        SetStringIdIfDifferent(&gScreenStrings->BannerStringId, kBannerStringId);
    }

    RETURN_IF_ERROR(BuildVariableCache(&gVariableCache, nullptr));
    RunHook(HOOK_DRIVER_ENTRY, InitPostMessageAreaHook);
    gPostStatus = kPostDriverStarted;
    // The logo reaches these graphical-setup services through pointers.
    gScaleImage = ScaleImageBilinear;
    gSelectNativeGraphicsMode = SelectGraphicsModeFromEdid;

    // FIXME: the form-browser protocol joins the POST manager's handle once it lands.
    EFI_HANDLE postManagerHandle = nullptr;
    RETURN_IF_ERROR(InstallPostManagerProtocols(&postManagerHandle));
    status = RegisterConsoleNotifications();
    if (IsError(status)) {
        UninstallPostManagerProtocol(postManagerHandle);
        return status;
    }
    return EFI_SUCCESS;
}

EFI_STATUS ReleaseSetupResources(EFI_STATUS status) {
    // The default caches and the NVRAM copy stay: only the edited values are per session.
    if (gVariableCache)
        FreeCacheArray(&gVariableCache, gVariableCacheCount);
    FreeGlyphWidthCache();
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut = gST ? gST->ConOut : nullptr;
    if (conOut) {
        (void)conOut->Reset(conOut, FALSE);
        (void)conOut->ClearScreen(conOut);
        (void)conOut->EnableCursor(conOut, FALSE);
    }
    return status;
}
