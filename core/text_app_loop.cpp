// The run of the text application: its hot keys and mouse regions, leaving a page, the save
// and the discard, and the loop that drives it.
//
// The loop: while the exit flag is clear, redraw when asked (the whole screen after a page
// change), take one action from the source, and offer it to the application (hot keys, mouse
// regions) and then to the current page; while a control of the page has its own list or
// editor open, the page sees the action first, so that its keys (Esc, Enter, F-keys typed
// into an editor) reach the open editor. Every action taken redraws the page. The loop ends
// when no key can ever come.
#include "core/condition_state.h"
#include "core/dynamic_pages.h"
#include "core/form_callbacks.h"
#include "core/hooks.h"
#include "core/save_changes.h"
#include "core/text_app.h"
#include "core/text_controls.h"
#include "core/text_hot_keys.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"

namespace {

constexpr UINT16 kScanF1 = 0x0B, kScanF2 = 0x0C, kScanF3 = 0x0D, kScanF4 = 0x0E, kScanF5 = 0x0F, kScanF6 = 0x10,
                 kScanF7 = 0x11, kScanF8 = 0x12, kScanF9 = 0x13, kScanF10 = 0x14, kScanF11 = 0x15, kScanF12 = 0x16,
                 kScanEsc = 0x17;

UI_APPLICATION* ApplicationOf(VOID* context) { return static_cast<UI_APPLICATION*>(context); }

// The values being edited changed under the page objects: they are made again.
VOID RebuildAllPages(UI_APPLICATION* app) {
    for (UINT32 i = 0; i < app->PageCount; i++)
        if (app->Pages[i] && IsError(RebuildTextPage(app, i)))
            LogError(EFI_OUT_OF_RESOURCES, u"text page %u not rebuilt", i);
    app->Redraw = 1;
    app->RedrawLevel = 2;
}

VOID GeneralHelp(VOID*, UI_OBJECT*, VOID*) {
    (void)ShowTextMessagePopup(&gBuiltInMessages[kMessageGeneralHelp], kButtonsOk);  // the answer is only Ok
}

VOID PreviousValues(VOID* context, UI_OBJECT*, VOID*) {
    if (!gCoreUpcalls.LoadPreviousValues)
        return;
    if (!IsError(gCoreUpcalls.LoadPreviousValues(TRUE, 0)))
        RebuildAllPages(ApplicationOf(context));
}

VOID OptimizedDefaults(VOID* context, UI_OBJECT*, VOID*) {
    if (gStdDefaultsCache.IsEmpty())
        return;
    RunHookWithArgs(HOOK_LOAD_DEFAULTS, EmptyHookWithArgs, reinterpret_cast<UINTN>(&gStdDefaultsCache),
                    reinterpret_cast<UINTN>(&gBuiltInMessages[kMessageLoadOptimizedDefaults]));
    RebuildAllPages(ApplicationOf(context));
}

VOID SaveAndExit(VOID* context, UI_OBJECT*, VOID*) {
    if (SaveSetupChanges(&gBuiltInMessages[kMessageSaveAndExit]))
        ApplicationOf(context)->Exit = 1;
    ApplicationOf(context)->Redraw = 1;
}

VOID LeavePageKey(VOID* context, UI_OBJECT*, VOID*) {
    UI_APPLICATION* app = ApplicationOf(context);
    if (LeaveTextPage(app->CurrentPage) == EFI_NOT_FOUND && DiscardChangesAndExit())
        app->Exit = 1;
    app->Redraw = 1;
}

// Clicks: the main frame's Esc event leaves without saving; the legend's lines act as keys.
VOID MainFrameClickHandler(VOID* context, UI_OBJECT*, VOID*) {
    if (gActionSource && gActionSource->Data.Click.EventType == 1 && DiscardChangesAndExit())
        ApplicationOf(context)->Exit = 1;
}

VOID LegendClickHandler(VOID* context, UI_OBJECT* object, VOID*) {
    UI_APPLICATION* app = ApplicationOf(context);
    if (!gActionSource)
        return;
    const UINT32 code = GetPendingActionCode(gActionSource);
    if (code != UiActionClick && code != UiActionMouse22 && code != UiActionSelect)
        return;
    const auto* region = reinterpret_cast<const UI_HOTCLICK*>(object);
    const INT64 line = INT64(gActionSource->Data.Click.Row) - region->Top;
    if (line >= 4 && line <= 6 && app->CurrentPage == 0)
        return;
    switch (line) {
    case 4: GeneralHelp(context, object, nullptr); break;
    case 5: PreviousValues(context, object, nullptr); break;
    case 6: OptimizedDefaults(context, object, nullptr); break;
    case 7: SaveAndExit(context, object, nullptr); break;
    case 8: LeavePageKey(context, object, nullptr); break;
    default: break;
    }
}

VOID SwitchTo(UI_APPLICATION* app, UINTN page) {
    app->CurrentPage = UINT32(page);
    app->Redraw = 1;
    app->RedrawLevel = 2;
}

}  // namespace

// F3 and F9 the optimized defaults, F4 and F10 save and exit, F2 the previous values, F1 the
// keys' help, Esc leaves the page; the others are taken and do nothing in text mode.
const SETUP_HOT_KEY_ENTRY gTextSetupHotKeys[kSetupHotKeyCount] = {
    {kScanF3, 0, 0, OptimizedDefaults, 0}, {kScanF4, 0, 0, SaveAndExit, 0},   {kScanF7, 0, 0, nullptr, 0},
    {kScanF8, 0, 0, nullptr, 0},           {kScanF9, 0, 0, OptimizedDefaults, 0}, {kScanF12, 0, 0, nullptr, 0},
    {kScanF6, 0, 0, nullptr, 0},           {kScanF10, 0, 0, SaveAndExit, 0},  {kScanF2, 0, 0, PreviousValues, 0},
    {kScanF5, 0, 0, nullptr, 0},           {kScanF1, 0, 0, GeneralHelp, 1},   {kScanEsc, 0, 0, LeavePageKey, 0},
    {kScanF11, 0, 0, nullptr, 0},
};
const SETUP_HOT_KEY_ENTRY* gSetupHotKeys = gTextSetupHotKeys;

UI_CALLBACK HotClickHandlerOf(UINT32 role) {
    switch (role) {
    case kHotClickMainFrame: return MainFrameClickHandler;
    case kHotClickLegend: return LegendClickHandler;
    case kHotClickNothing: return IgnoreControlReport;
    default: return nullptr;
    }
}

EFI_STATUS LeaveTextPage(UINTN pageIndex) {
    if (!gTextApplication)
        return EFI_ABORTED;
    UI_PAGE* page = GetTextPage(pageIndex);
    if (!page)
        return EFI_ABORTED;
    const UINTN parent = page->Header().ParentPageIndex;
    const bool hasParent = pageIndex != 0 && parent != pageIndex && GetTextPage(parent);
    UINTN target = 0;
    if (hasParent) {
        if (CheckInconsistentIf(pageIndex))
            return EFI_SUCCESS;  // its message was shown: the page stays
        (void)FocusFirstControl(GetMainFrame(page));  // a page without a selectable control has no focus
        if (IsError(FindPageInHistory(pageIndex, &target, nullptr)))
            target = parent;
    } else {
        EFI_STATUS status = FindPageInHistory(pageIndex, &target, nullptr);
        if (IsError(status))
            return status;
    }
    SwitchTo(gTextApplication, target);
    (void)PushPageHistory(pageIndex, target);  // a history that cannot grow keeps its entries
    return EFI_SUCCESS;
}

BOOLEAN SaveSetupChanges(const VOID* message) {
    if (message && ShowTextMessagePopup(static_cast<const MESSAGE_BOX_TEXT*>(message), kButtonsYesNo) != 0)
        return FALSE;
    if (CheckNoSubmitIf())
        return FALSE;
    if (gTextApplication && CheckInconsistentIf(gTextApplication->CurrentPage))
        return FALSE;
    if (gResetRequired) {
        UINTN index = 0;
        const UINT16 one = 1;
        if (FindReservedStoreVariable(&index))
            (void)WriteCachedValue(index, 0, sizeof(one), &one);  // a board without the store has no reset mark
    }
    EFI_STATUS status = SaveChangedVariables();
    if (IsError(status))
        LogError(status, u"text setup: save");
    return !IsError(status);
}

BOOLEAN DiscardChangesAndExit() {
    if (ShowTextMessagePopup(&gBuiltInMessages[kMessageExitWithoutSaving], kButtonsYesNo) != 0)
        return FALSE;
    if (gCoreUpcalls.LoadPreviousValues)
        (void)gCoreUpcalls.LoadPreviousValues(FALSE, 0);  // what cannot be reloaded is left as it is
    return TRUE;
}

EFI_STATUS CreateTextSetupApplication(UI_APPLICATION** outApplication) {
    if (!outApplication)
        return EFI_INVALID_PARAMETER;
    *outApplication = nullptr;
    // The pages are made over the tables as they stand: updates queued since they were read
    // (a driver answering FORM_OPEN changed its forms) are applied first.
    if (gPackageNotifyPending) {
        const EFI_STATUS drained = DrainPackageNotifications();
        if (IsError(drained))
            LogError(drained, u"text setup: form set update");
    }
    VOID* memory = nullptr;
    EFI_STATUS status = gUiApplicationMethods.Create(&memory);
    if (IsError(status))
        return status;
    auto* app = static_cast<UI_APPLICATION*>(memory);
    status = gUiApplicationMethods.Initialize(&app->Object, nullptr);
    if (IsError(status)) {
        (void)UiDestroy(&app->Object, TRUE);  // frees what was made
        return status;
    }
    *outApplication = app;
    return EFI_SUCCESS;
}

VOID DestroyTextSetupApplication(UI_APPLICATION* application) {
    CloseSetupForm();  // the setup is left: the form shown last hears FORM_CLOSE
    if (application)
        (void)UiDestroy(&application->Object, TRUE);  // cannot fail
}

EFI_STATUS RunTextSetupApplication(UI_APPLICATION* app) {
    if (!app || !app->ActionSource)
        return EFI_INVALID_PARAMETER;
    UI_APPLICATION* previous = gTextApplication;
    gTextApplication = app;
    gActionSource = app->ActionSource;
    UI_ACTION_SOURCE* source = app->ActionSource;
    EFI_STATUS result = EFI_SUCCESS;
    // A run starts on a clean screen: what the console showed before is not the page's.
    app->Redraw = 1;
    app->RedrawLevel = 2;
    gTextPageValuesChanged = FALSE;
    while (!app->Exit) {
        // The page's drivers hear FORM_OPEN before it is drawn (and the page left FORM_CLOSE);
        // the root page shows the application's own lines, no form.
        if (app->CurrentPage == 0)
            CloseSetupForm();
        else
            OpenSetupForm(app->CurrentPage);
        UI_PAGE* page = GetTextPage(app->CurrentPage);
        if (!page) {
            result = EFI_NOT_FOUND;
            break;
        }
        if (app->Redraw) {
            if (app->RedrawLevel == 2 && gTextUiScreen.ClearTextScreen)
                gTextUiScreen.ClearTextScreen();
            app->Redraw = 0;
            app->RedrawLevel = 0;
            (void)gUiPageMethods.Draw(&page->Object);  // a page draws what it can
            UiFlushTextScreen();
        }
        if (source->Kind != kUiActionKindNone)
            (void)source->Methods->ClearAction(source);
        if (source->Methods->GetAction(source) == EFI_UNSUPPORTED) {
            if (ActionSourceHasNoKeys(source)) {
                result = EFI_NOT_READY;
                break;
            }
            continue;
        }
        auto* appMethods = reinterpret_cast<UI_CONTAINER_METHODS*>(app->Object.Methods);
        EFI_STATUS status = EFI_UNSUPPORTED;
        if (PageHasActiveControl(page)) {
            status = gUiPageMethods.HandleAction(&page->Object, source);
            if (status == EFI_UNSUPPORTED && source->Kind != kUiActionKindNone)
                status = appMethods->HandleAction(&app->Object, source);
        } else {
            status = appMethods->HandleAction(&app->Object, source);
            // A hot key may have rebuilt or left the page: the current one takes what is left.
            page = GetTextPage(app->CurrentPage);
            if (status == EFI_UNSUPPORTED && page && source->Kind != kUiActionKindNone)
                status = gUiPageMethods.HandleAction(&page->Object, source);
        }
        if (status != EFI_UNSUPPORTED)
            app->Redraw = 1;
        UiFlushTextScreen();
    }
    if (source->Kind != kUiActionKindNone)
        (void)source->Methods->ClearAction(source);
    gTextApplication = previous;
    return result;
}
