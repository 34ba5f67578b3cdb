#include "gsetup/graphical_setup.h"

#include "board/firmware_mouse.h"
#include "board/gui_picture.h"
#include "boot/launch/status_code.h"
#include "boot/options/boot_now_list.h"
#include "boot/options/load_options.h"
#include "boot/passwords/hdd_security.h"
#include "boot/passwords/system_password.h"
#include "boot/post_screen/post_screen.h"
#include "boot/road/post_boot_road.h"
#include "boot/road/post_manager.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/setup_resources.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/change_log/save_reset_dialog.h"
#include "gsetup/dialogs.h"
#include "gsetup/exit_actions.h"
#include "gsetup/graphics_mode.h"
#include "gsetup/item_tree.h"
#include "gsetup/password_dialog.h"
#include "gsetup/pointer_adapter.h"
#include "gsetup/post_manager_slots.h"
#include "gsetup/setup_item_event.h"
#include "gsetup/setup_screens.h"
#include "gsetup/widget_factory.h"
#include "platform/gfx/glyph_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/events.h"
#include "platform/lib/firmware_files.h"
#include "platform/lib/globals.h"
#include "platform/lib/io_ports.h"
#include "platform/lib/memory.h"
#include "pi/firmware_volume2.h"
#include "strings/string_ids.h"
#include "system/post_popup_records.h"
#include "toolkit/component.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/gui_state.h"
#include "toolkit/label.h"
#include "toolkit/on_screen_keyboard.h"
#include "toolkit/widgets/edit_box.h"
#include "toolkit/screen_manager.h"
#include "uefi/protocol/graphics_output.h"

UINT32 gSetupScreenWidth = 0;
UINT32 gSetupScreenHeight = 0;
UINT32 gSetupDisplayPrepared = 0;
EFI_STATUS gSetupEntryCheck = EFI_SUCCESS;
UINT8 gSetupScreensInitialised = 0;
FIRMWARE_MOUSE_PROTOCOL* gSetupMouse = nullptr;
CSetupPointerAdapter* gSetupPointerAdapter = nullptr;
GRAPHICAL_SETUP_SESSION_RECORD gGraphicalSetupSessions = {};


namespace {

// Software, boot-services driver, user setup.
constexpr UINT32 kUserSetupProgressCode = 0x03050007;
constexpr UINT32 kDesignWidth = 1024;
constexpr UINT32 kDesignHeight = 768;
// The mouse service's mode and cursor style for a session (the service's own values).
constexpr UINT32 kSessionMouseMode = 3;
constexpr UINT32 kSessionCursorStyle = 2;
constexpr UINT16 kResetControlPort = 0xCF9;
constexpr UINT8 kResetControlFullReset = 0x08;
constexpr UINT8 kResetControlColdReset = 0x0E;

// The default of the boot-popup selection hook: boots the entry the popup chose.
UINTN BootChosenEntryHook() { return BootFromBootNowSelection(); }

VOID PaintScreenBlack(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphicsOutput, UINT32 width, UINT32 height) {
    const UINTN pixels = UINTN(width) * height;
    auto* black = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateZeroedBuffer(pixels * 4));
    if (!black)
        return;  // the screen stays as the GUI drew it
    (void)graphicsOutput->Blt(graphicsOutput, black, EfiBltBufferToVideo, 0, 0, 0, 0, width, height, UINTN(width) * 4);
    FreeBuffer(black);
}

// The scene's root: the screen-sized root node with its content node, the tooltip and the
// cursor over it, the screen manager on it, and the content node as the pointer's root.
EFI_STATUS BuildSessionScene(UINT32 width, UINT32 height) {
    CRootComponent* rootComponent = GetRootComponent();
    if (!rootComponent)
        return EFI_OUT_OF_RESOURCES;
    RETURN_IF_ERROR(rootComponent->BuildScene(INT32(width), INT32(height)));
    CDrawNode* root = rootComponent->mRootNode;
    auto* tooltip = new CTooltip(root);
    if (!tooltip)
        return EFI_OUT_OF_RESOURCES;
    tooltip->Release();
    rootComponent->mTooltip = tooltip;
    CComponent* cursor = InitCursorComponent(root);
    if (!cursor)
        return EFI_OUT_OF_RESOURCES;
    cursor->Release();
    rootComponent->mCursor = cursor;
    RETURN_IF_ERROR(GetScreenManager()->BeginSession(root, cursor->GetNode(), tooltip->GetNode()));
    CPointerDispatcher* dispatcher = GetPointerDispatcher();
    if (!dispatcher)
        return EFI_OUT_OF_RESOURCES;
    RETURN_IF_ERROR(dispatcher->PushHitTestRoot(rootComponent->GetNode()));
    root->Invalidate();
    return EFI_SUCCESS;
}

// The trees every session builds before its screens, in this order: the front page, the
// confirm dialog, the Boot Order page, the password dialog, the BBS menu, the list popup and
// the progress dialog.
// STUB: the front page, the Boot Order page and the BBS menu are not built yet (each comes
// with its own screen).
VOID BuildPrebuiltTrees() {
    if (IsError(BuildConfirmDialog()))
        DebugPrint(DEBUG_WARN, "setup: no memory for the confirm dialog\n");
    // Every opening builds the password dialog again; this one is there for the screens that
    // look for it before.
    if (IsError(BuildPasswordDialog()))
        DebugPrint(DEBUG_WARN, "setup: no memory for the password dialog\n");
    BuildPrebuiltDialogs();
}

// The dialogs of the exit actions, before the scene they hang in goes.
VOID FreeExitDialogs() {
    FreeSaveResetDialogs();
    FreePasswordDialog();
    FreeConfirmDialog();
}

bool ReadsOne(const CHAR16* name, const EFI_GUID* guid) {
    UINT8 value = 0;
    UINTN size = sizeof(value);
    return !IsError(gRT->GetVariable(const_cast<CHAR16*>(name), const_cast<EFI_GUID*>(guid), nullptr, &size, &value)) &&
           size == sizeof(value) && value == 1;
}

// STUB: the firmware-update utility is not built yet; a session asked for it (a boot on
// flash update, or "EnterQkUpdate" = 1) says so on the debug console and shows the setup
// screens alone.
VOID OpenFirmwareUpdateUtility() { DebugPrint(DEBUG_INFO, "setup: the firmware-update utility is not there\n"); }

// The page switch the main loop carries out for the event handlers.
VOID ShowRequestedTree(VOID* screen, VOID* record) {
    ShowItemTree(static_cast<ITEM_NODE*>(screen), static_cast<ITEM_RECORD*>(record));
}

// The main screen's first picture: going down its first children, the first image box at
// each level (our frame keeps its pictures beside its first container, not inside it).
ITEM_NODE* FirstFramePicture() {
    for (ITEM_NODE* level = gAdvancedFrame; level != nullptr; level = level->FirstChild)
        for (ITEM_NODE* node = level; node != nullptr; node = node->NextSibling)
            if (node->WidgetKind == WIDGET_KIND_IMAGE_BOX)
                return node;
    return nullptr;
}

// The on-screen keyboard drew part of its window over a black picture: the main screen's
// first picture is drawn again.
VOID RedrawBehindOnScreenKeyboard() {
    ITEM_NODE* picture = FirstFramePicture();
    if (picture == nullptr)
        return;
    RaiseDirtyLevel(picture, DIRTY_REPAINT);
    ApplyDirtyLevels(gAdvancedFrame);
}

// The first complete frame: one turn of the GUI, then the mark on the debug console.
VOID ShowFirstFrame(GUI_STATE* state) {
    gGuiPumpOnce = 1;
    RunGuiModalLoop(state);
    gGuiPumpOnce = 0;
    DebugPrint(DEBUG_INFO, "setup session %d first frame\n", INT32(gGraphicalSetupSessions.SessionCount));
}

}  // namespace

VOID ComputeScreenScale(UINT32 width, UINT32 height, float* outScaleX, float* outScaleY) {
    *outScaleX = 1.0f;
    *outScaleY = 1.0f;
    if (width == kDesignWidth && height == kDesignHeight)
        return;
    *outScaleX = float(width) * (1.0f / float(kDesignWidth));
    *outScaleY = float(height) / float(kDesignHeight);
}

EFI_STATUS PrepareSetupDisplayOnce() {
    if (gSetupDisplayPrepared)
        return gSetupEntryCheck;
    (void)NotifyProtocolListeners(&kSetupDisplayNotifyGuid);
    gSetupDisplayPrepared = 1;
    // Halts the machine when every try failed.
    gSetupEntryCheck = RunHookUntilRefused(HOOK_SETUP_PASSWORD_CHECK, PromptSetupPasswordHook);
    if (gPostStatus == kPostEnteringSetup || gPostStatus == kPostInSetup) {
        FindGraphicsOutput();
        SelectGraphicsMode1024(gGraphicsOutput);
    }
    (void)NotifyProtocolListeners(&kSetupDisplayNotifyGuid);
    (void)SendStatusCode(EFI_PROGRESS_CODE, kUserSetupProgressCode);
    return gSetupEntryCheck;
}

EFI_STATUS EnterGraphicalSetup() {
    if (gCoreUpcalls.StopPostKeyPolling)
        gCoreUpcalls.StopPostKeyPolling();
    // A session entered from inside another (a nested road) hands the outer one its state back.
    const UINT8 wasInSetup = gInSetup;
    gInSetup = 1;
    // The setup password is asked before the display becomes the GUI's: a refused check
    // shows no setup at all.
    const EFI_STATUS check = PrepareSetupDisplayOnce();
    if (IsError(check)) {
        gInSetup = wasInSetup;
        return check;
    }
    UpdateVersionStringInAllLanguages();
    const EFI_STATUS status = RunGraphicalSetupSession(gImageHandle, gST);
    gInSetup = wasInSetup;
    return status;
}

EFI_STATUS RunGraphicalSetupSession(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    GRAPHICAL_SETUP_SESSION_RECORD& record = gGraphicalSetupSessions;
    record.SessionCount++;
    record.PostStatus = gPostStatus;
    record.HandleCount = 0;

    EFI_GRAPHICS_OUTPUT_PROTOCOL* graphicsOutput = nullptr;
    FindGraphicsOutput();
    graphicsOutput = gGraphicsOutput;
    if (!graphicsOutput &&
        (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kGraphicsOutputProtocolGuid), nullptr,
                                     reinterpret_cast<VOID**>(&graphicsOutput))) ||
         !graphicsOutput))
        return EFI_NOT_FOUND;
    if (!graphicsOutput->Mode || !graphicsOutput->Mode->Info)
        return EFI_NOT_FOUND;
    SelectGraphicsMode1024(graphicsOutput);
    gSetupScreenWidth = graphicsOutput->Mode->Info->HorizontalResolution;
    gSetupScreenHeight = graphicsOutput->Mode->Info->VerticalResolution;
    ComputeScreenScale(gSetupScreenWidth, gSetupScreenHeight, &gScreenScaleX, &gScreenScaleY);

    DISPLAY_SURFACE* surface = GetDisplaySurface();
    surface->GraphicsOutput = graphicsOutput;
    surface->ScreenWidth = gSetupScreenWidth;
    surface->ScreenHeight = gSetupScreenHeight;
    FreePoolAndClear(&surface->SavedScreen);

    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kFirmwareMouseProtocolGuid), nullptr,
                                    reinterpret_cast<VOID**>(&gSetupMouse))) ||
        !gSetupMouse) {
        gSetupMouse = nullptr;
        return EFI_NOT_FOUND;  // no session without the mouse service
    }
    if (gSetupMouse->SetRange)
        (void)gSetupMouse->SetRange(gSetupMouse, 0, 0, INT32(gSetupScreenWidth), INT32(gSetupScreenHeight));
    if (gSetupMouse->SetMode)
        (void)gSetupMouse->SetMode(gSetupMouse, kSessionMouseMode);
    if (gSetupMouse->SetCursorStyle)
        (void)gSetupMouse->SetCursorStyle(gSetupMouse, kSessionCursorStyle);
    GUI_STATE* state = GetGuiState();
    gEditBoxRangeError = ShowEditBoxRangeError;
    gOskRedrawBehindKeyboard = RedrawBehindOnScreenKeyboard;
    gSetupPointerAdapter = new CSetupPointerAdapter(gSetupMouse, gSetupScreenWidth, gSetupScreenHeight);
    if (state)
        state->PointerAdapter = gSetupPointerAdapter;

    GUI_PICTURE_PROTOCOL* pictures = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kGuiPictureProtocolGuid), nullptr,
                                    reinterpret_cast<VOID**>(&pictures))))
        pictures = nullptr;
    if (pictures && pictures->OpenSource)
        (void)pictures->OpenSource(&kGuiResourceGuid);

    const EFI_STATUS status = BuildAndRunGraphicalSetup();

    if (pictures && pictures->CloseSource)
        (void)pictures->CloseSource(&kGuiResourceGuid);
    PaintScreenBlack(graphicsOutput, gSetupScreenWidth, gSetupScreenHeight);
    TeardownGraphicalSetup();
    SkGraphics::PurgeFontCache();
    if (gSetupScreensInitialised) {
        (void)ReleaseSetupResources(status);
        gSetupScreensInitialised = 0;
    }
    if (!gResetRequired)
        return status;
    RunHook(HOOK_GRAPHICAL_SETUP_START, EmptyHook);
    WipeHddSecrets();  // the port's reset passes no reset notification, and the memory stays
    if (IoRead8(kResetControlPort) & kResetControlFullReset)
        IoWrite8(kResetControlPort, kResetControlColdReset);
    else
        gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    return EFI_SUCCESS;
}

EFI_STATUS BuildAndRunGraphicalSetup() {
    GUI_STATE* state = GetGuiState();
    if (!state)
        return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = BuildSessionScene(gSetupScreenWidth, gSetupScreenHeight);
    if (IsError(status))
        return status;
    BuildPrebuiltTrees();
    RETURN_IF_ERROR(BuildBlankScreen());
    (void)LoadGuiFonts();
    const bool lent = !IsError(LendPostManagerSlots());

    if (gPostStatus == kPostBootMenuRequested) {
        gEnterSetupRequest = 0;
        ShowGuiBootDevicePopup();
        gEnterSetupRequest = 1;
    }
    gPostStatus = kPostInSetup;
    // STUB: the boot mode of the HOB list (a boot on flash update or in recovery opens the
    // firmware-update utility instead of the screens) is not read: the utility is not built.
    status = InitSetupScreens();
    if (ReadsOne(u"EnterQkUpdate", &kEnterQuickUpdateVariableGuid))
        OpenFirmwareUpdateUtility();

    state->Quit = 0;
    ShowFirstFrame(state);
    gShowItemTree = ShowRequestedTree;
    if (!state->Quit)
        RunGuiMainLoop(state);
    gShowItemTree = nullptr;
    gPageSwitchPending = 0;
    state->Quit = 0;
    if (lent)
        RestorePostManagerSlots();
    return status;
}

UINT32 LoadGuiFonts() {
    ReleaseGuiFonts();
    UINTN handleCount = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kFirmwareVolume2ProtocolGuid), nullptr,
                                        &handleCount, &handles)))
        return 0;
    UINT32 loaded = 0;
    for (const EFI_GUID& guid : gGuiFontFileGuids) {
        VOID* data = nullptr;
        UINTN size = 0;
        // ReadRawSectionFromAnyFv frees the handle buffer it is given: each font gets a copy.
        EFI_HANDLE* copy = static_cast<EFI_HANDLE*>(AllocateCopyBuffer(handleCount * sizeof(EFI_HANDLE), handles));
        if (!copy)
            break;
        if (IsError(ReadRawSectionFromAnyFv(&guid, &data, &size, handleCount, copy)) || !data || size == 0) {
            FreePoolAndClear(&data);
            continue;  // a missing or empty font: text in it uses the default typeface
        }
        // The typeface keeps a copy of the data, so the section is freed at once.
        SkTypeface* typeface = nullptr;
        if (!IsError(SkTypeface::CreateFromData(data, size, 0, &typeface)) && typeface) {
            if (!IsError(AddGuiFont(&guid, typeface)))
                loaded++;
            typeface->unref();
        }
        FreeBuffer(data);
    }
    FreeBuffer(handles);
    return loaded;
}

VOID TeardownGraphicalSetup() {
    if (gSetupMouse && gSetupMouse->Stop)
        (void)gSetupMouse->Stop(gSetupMouse);
    // The keyboard service is let go of before the scene its window lives in goes.
    DisconnectOnScreenKeyboard();
    ReleaseSetupScreens();
    ReleaseDialogs();
    FreeExitDialogs();
    GUI_STATE* state = GetGuiState();
    if (state) {
        ClearFocusChain(state);
        ClearPointerHover(state);
        CancelPointerCapture(state);
        state->PointerAdapter = nullptr;
    }
    GetRootComponent()->TearDownScene();
    ReleaseGuiFonts();
    gEditBoxRangeError = nullptr;
    gOskRedrawBehindKeyboard = nullptr;
    delete gSetupPointerAdapter;
    gSetupPointerAdapter = nullptr;
    gSetupMouse = nullptr;
}

VOID ShowGuiBootDevicePopup() {
    DISPLAY_SURFACE* surface = GetDisplaySurface();
    const UINT32 width = gSetupScreenWidth, height = gSetupScreenHeight;
    SaveScreen(surface);
    (void)BuildBootNowList();
    (void)RunBootDevicePopup();
    if (gSetupPointerAdapter && gSetupMouse) {
        if (gSetupMouse->Suspend)
            (void)gSetupMouse->Suspend(gSetupMouse);
        if (gSetupMouse->Stop)
            (void)gSetupMouse->Stop(gSetupMouse);
    }
    RunHook(HOOK_BOOT_POPUP_SELECTION, BootChosenEntryHook);
    if (gSetupPointerAdapter && gSetupMouse) {
        if (gSetupMouse->SetMode)
            (void)gSetupMouse->SetMode(gSetupMouse, kSessionMouseMode);
        if (gSetupMouse->Resume)
            (void)gSetupMouse->Resume(gSetupMouse);
    }
    if (surface->GraphicsOutput) {
        // A booted option may have changed the mode: back to the session's before the screen.
        FindGraphicsOutput();
        SetClosestGraphicsMode(width, height);
    }
    RestoreScreen(surface);
}

EFI_STATUS RunBootDevicePopup() {
    const UINT32 count = gBootNowItemCount;
    auto* items = static_cast<POST_MENU_ITEM*>(AllocateZeroedBuffer((UINTN(count) + 1) * sizeof(POST_MENU_ITEM)));
    if (!items)
        return EFI_OUT_OF_RESOURCES;
    for (UINT32 i = 0; i < count; i++) {
        const CHAR16* name = IsBootNowEntryDisabled(i, 0, 0, FALSE) ? nullptr : GetBootNowEntryName(i, 0, 0);
        items[i].TextId = name && name[0] ? AddStringInAllLanguages(gHiiHandle, name) : kPostMenuItemNotShownId;
        if (items[i].TextId == 0xFFFF || items[i].TextId == 0)
            items[i].TextId = kPostMenuItemNotShownId;
    }
    items[count].TextId = STR_ENTER_SETUP;
    gBootNowSelection = 0;
    ShowBlankScreen();
    UINT16 chosen = 0;
    // A list longer than one count field can hold is cut to its first 65534 devices, with
    // "Enter Setup" still the last item.
    const UINT16 shown = count < 0xFFFF ? UINT16(count + 1) : UINT16(0xFFFF);
    if (count >= 0xFFFF)
        items[0xFFFE].TextId = STR_ENTER_SETUP;
    DebugPrint(DEBUG_INFO, "setup session %d boot-device popup\n", INT32(gGraphicalSetupSessions.SessionCount));
    const EFI_STATUS status =
        ShowGuiListPopup(gHiiHandle, STR_SELECT_BOOT_DEVICE, STR_BOOT_MENU_HELP, items, shown, &chosen);
    if (status == EFI_ABORTED) {
        RunHook(HOOK_BEFORE_BOOT_SELECTION, EmptyHook);
        gBootNowSelection = 0;
    } else if (IsError(status)) {
        gBootNowSelection = 0;
    } else if (chosen + 1u == shown) {
        gEnterSetupRequest = 1;
    } else {
        gBootNowSelection = chosen;
    }
    FreeBuffer(items);
    return status;
}

VOID ResetGraphicalSetupSession() {
    gSetupScreenWidth = 0;
    gSetupScreenHeight = 0;
    gSetupDisplayPrepared = 0;
    gSetupEntryCheck = EFI_SUCCESS;
    gSetupScreensInitialised = 0;
    gSetupMouse = nullptr;
    delete gSetupPointerAdapter;
    gSetupPointerAdapter = nullptr;
    gGraphicalSetupSessions = {};
    gLentPostManagerSlots = {};
    gScreenScaleX = 1.0f;
    gScreenScaleY = 1.0f;
}
