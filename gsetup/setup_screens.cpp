#include "gsetup/setup_screens.h"

#include "core/defaults_images.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/favourites/favourites_store.h"
#include "gsetup/change_log/change_log.h"
#include "gsetup/exit_actions.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"
#include "gsetup/question_items.h"
#include "gsetup/setup_pages.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "system/ui_action.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/typed_value.h"
#include "toolkit/widgets/widget.h"

ITEM_NODE gBlankScreen = {};

namespace {

constexpr INT32 kBlankScreenObjectId = 0x1100;

constexpr PROPERTY_ROW Property(UINT32 objectId, UINT32 code, UINT32 value) {
    return {objectId, code, {UINT8(value), UINT8(value >> 8), UINT8(value >> 16), UINT8(value >> 24)}};
}
constexpr PROPERTY_ROW End(UINT32 objectId) { return {objectId, 0, {}}; }

constexpr PROPERTY_ROW kBlankScreenProperties[] = {
    Property(kBlankScreenObjectId, 301, 0),   Property(kBlankScreenObjectId, 302, 0),
    Property(kBlankScreenObjectId, 303, 1024), Property(kBlankScreenObjectId, 304, 786),
    Property(kBlankScreenObjectId, 306, 0xFF000000), End(kBlankScreenObjectId),
    {},
};

ITEM_RECORD* gBlankRecord = nullptr;

// Whether the page shown is one of the frame's top-level pages.
bool ShownPageIsTopLevel() {
    const SETUP_PAGE* page = gCurrentPage < GetPageCount() ? GetSetupPage(gCurrentPage) : nullptr;
    return page == nullptr || page->ParentPageIndex == 0 || page->ParentPageIndex == 1 ||
           page->ParentPageIndex == gTabRootPageIndex;
}

// STUB: Esc belongs to the function keys (the exit confirmation), which are not built yet.
// Until they land, Esc leaves setup at once, as the first screen did, but on a page below the
// frame's top level, where the frame's own back navigation goes to the parent page.
// The handler sits before the focus chain, so that it sees the page the key was pressed on.
class CFrameEscapeKey final : public CKeyHandler {
public:
    TOOLKIT_HEAP_OBJECT
    VOID OnKey(UINT32 action) override {
        // Below the top level the frame's own back navigation goes to the parent page.
        if (action != UiActionCancel || (gCurrentScreen == gAdvancedFrame && !ShownPageIsTopLevel()))
            return;
        // A page still sliding in does not hold Esc back; an open drop-down takes it itself.
        StopPageAnimations();
        if (gGuiSettled)
            LeaveSetupWithoutSaving();
    }
    VOID AddOrUpdate(CDrawNode*, UINT8) override {}
    VOID FocusFirst() override {}
    VOID ReorderRun(CDrawNode* const*, UINT32) override {}
    VOID InsertAfter(CDrawNode*, CDrawNode* const*, UINT32) override {}
    VOID RemoveAfter(CDrawNode*, CDrawNode* const*, UINT32) override {}
    VOID Clear() override {}
    VOID EnsureFocus() override {}
    VOID SetFocus(CDrawNode*) override {}
    VOID Blur(CDrawNode*) override {}
    VOID FindFocusTarget(UINT8, CDrawNode** outNode) override {
        if (outNode)
            *outNode = nullptr;
    }
};
CFrameEscapeKey* gFrameEscapeKey = nullptr;

VOID RegisterFrameEscapeKey() {
    GUI_STATE* state = GetGuiState();
    if (!state || gFrameEscapeKey || state->KeyHandlers[kKeyHandlerSlots - 1] != nullptr)
        return;
    gFrameEscapeKey = new CFrameEscapeKey();
    if (!gFrameEscapeKey)
        return;
    for (UINT32 i = kKeyHandlerSlots - 1; i > 0; i--)
        state->KeyHandlers[i] = state->KeyHandlers[i - 1];
    state->KeyHandlers[0] = gFrameEscapeKey;
}

VOID UnregisterFrameEscapeKey() {
    GUI_STATE* state = GetGuiState();
    if (state && gFrameEscapeKey) {
        for (UINT32 i = 0; i < kKeyHandlerSlots; i++) {
            if (state->KeyHandlers[i] != gFrameEscapeKey)
                continue;
            for (UINT32 j = i; j + 1 < kKeyHandlerSlots; j++)
                state->KeyHandlers[j] = state->KeyHandlers[j + 1];
            state->KeyHandlers[kKeyHandlerSlots - 1] = nullptr;
            break;
        }
    }
    delete gFrameEscapeKey;
    gFrameEscapeKey = nullptr;
}

}  // namespace

EFI_STATUS BuildBlankScreen() {
    gBlankScreen = {};
    gBlankRecord = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    if (!gBlankRecord)
        return EFI_OUT_OF_RESOURCES;
    gBlankRecord->Class = ITEM_CLASS_GUI;
    gBlankScreen.Record = gBlankRecord;
    gBlankScreen.WidgetKind = WIDGET_KIND_PAGE_CONTAINER;
    gBlankScreen.ObjectId = kBlankScreenObjectId;
    gBlankScreen.DirtyLevel = DIRTY_REBUILD;
    ApplyPropertyTable(&gBlankScreen, kBlankScreenProperties);
    return EFI_SUCCESS;
}

VOID ShowBlankScreen() {
    if (!gBlankScreen.Record)
        return;
    ShowItemTree(&gBlankScreen, nullptr);
}

EFI_STATUS InitSetupScreens() {
    (void)PrepareSetupDisplayOnce();
    GRAPHICAL_SETUP_SESSION_RECORD& record = gGraphicalSetupSessions;
    // Each step runs on whatever the one before it gave, as the screens show whatever the
    // tables hold.
    const EFI_STATUS status = LoadFormSets();
    (void)BroadcastQuestionCallback(kCallbackFormOpen);
    (void)LoadDefaultCaches();
    // A store not written yet (the first boot's, before the road writes them) shows and
    // edits its defaults, as it will hold them.
    (void)BuildVariableCache(&gVariableCache, gStdDefaultsCache);
    (void)BroadcastQuestionCallback(kCallbackRetrieve);
    // The values the change log compares with, kept from the first set-up of the boot.
    if (IsError(TakeSetupEntryValues()))
        DebugPrint(DEBUG_WARN, "setup: no memory for the entry values; the change list lists nothing\n");
    gSetupScreensInitialised = 1;
    record.IntakeStatus = status;
    record.HandleCount = gFormSetCount ? gFormSetCount - 1 : 0;
    for (UINT64 i = 0; i < kRecordedSessionHandles; i++)
        record.Handles[i] = i < record.HandleCount && gFormSetHandles ? reinterpret_cast<EFI_HANDLE>(gFormSetHandles[i])
                                                                        : nullptr;

    // The advanced-mode frame with its pages, opened on the remembered page.
    // STUB: the rest of the screens' initialisation (the board-item flag, the simple mode,
    // the favourites' tree map, the snapshot of the entry values) belongs to the setup
    // screens' initialisation, which is not built yet.
    if (IsError(BuildAdvancedScreens())) {
        DebugPrint(DEBUG_WARN, "setup: the advanced-mode frame could not be built\n");
        RegisterFrameEscapeKey();
        return status;
    }
    // "CheckFavDelAll" absent or 0: the default favourites are seeded.
    if (ReadCheckFavDelAll() == 0)
        SeedDefaultFavourites();
    OpenAdvancedFrame();
    RegisterFrameEscapeKey();
    return status;
}

VOID ReleaseSetupScreens() {
    UnregisterFrameEscapeKey();
    FreeAdvancedScreens();
    // The favourites live for the session; the save has written them by now.
    FreeFavourites();
    if (gBlankScreen.Record) {
        DetachItemWidgets(&gBlankScreen);
        FreeItemTree(&gBlankScreen);
        gBlankScreen = {};
    }
    gBlankRecord = nullptr;
    gReturnScreen = nullptr;
    gReturnFocusRecord = nullptr;
}
