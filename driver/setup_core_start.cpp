#include "driver/setup_core_start.h"

#include "boot/jpeg_picture_decoder.h"
#include "boot/post_logo.h"
#include "boot/post_manager.h"
#include "boot/post_screen.h"
#include "boot/text_screen.h"
#include "core/hii_access.h"
#include "core/defaults_images.h"
#include "core/dynamic_pages.h"
#include "core/hooks.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "gsetup/graphics_mode.h"
#include "gsetup/image_scale.h"
#include "gsetup/setup_pages.h"
#include "toolkit/gui_state.h"
#include "platform/lib/debug_print.h"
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

}  // namespace

namespace {

// Undoes start-up, in reverse: a driver whose entry fails is unloaded without its pool
// being reclaimed, so everything it built goes back here.
VOID ReleaseStartUp() {
    ResetVariableCache();
    ResetDefaultsImages();
    ReleaseSetupData();
    ReleaseTextScreenBuffers();
    FreeGlyphWidthCache();
    if (gHiiHandle && gHiiDatabase)
        (void)gHiiDatabase->RemovePackageList(gHiiDatabase, gHiiHandle);
    gHiiHandle = nullptr;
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
    gCoreUpcalls = {PostManagerTextBox, RenderSetupPages, ShowSetupPage};
    gJpegPictureDecoderFactory = SkJpegPictureDecoder::Factory;
    gSettlePackageNotifications = SettlePackageNotifications;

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
        return FailStartUp(status, u"the setup-data image");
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
    RunHook(HOOK_DRIVER_ENTRY, InitPostMessageAreaHook);
    gPostStatus = kPostDriverStarted;
    // The logo reaches these graphical-setup services through pointers.
    gScaleImage = ScaleImageBilinear;
    gSelectNativeGraphicsMode = SelectGraphicsModeFromEdid;

    // STUB: the form-browser protocol joins the POST manager's handle once it lands.
    EFI_HANDLE postManagerHandle = nullptr;
    status = InstallPostManagerProtocols(&postManagerHandle);
    if (IsError(status))
        return FailStartUp(status, u"the POST-manager protocols");
    status = RegisterConsoleNotifications();
    if (IsError(status)) {
        UninstallPostManagerProtocol(postManagerHandle);
        return FailStartUp(status, u"the console notifications");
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
