#include "gsetup/setup_screens.h"

#include "boot/boot_manager_hooks.h"
#include "boot/road/post_boot_road.h"
#include "boot/setup_service.h"
#include "core/defaults_images.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/setup_resources.h"
#include "core/setup_tables.h"
#include "core/text_popups.h"
#include "core/variable_cache.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/change_log/change_log.h"
#include "gsetup/exit_actions.h"
#include "gsetup/favourites/favourites_store.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"
#include "gsetup/question_items.h"
#include "gsetup/repeated_controls.h"
#include "gsetup/setup_pages.h"
#include "gsetup/system_info/board_info.h"
#include "gsetup/system_info/tuning_values.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "system/post_status.h"
#include "system/ui_action.h"
#include "toolkit/gui_state.h"
#include "toolkit/on_screen_keyboard.h"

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

// While the setup screens could not come up the blank screen stays, with nothing focusable
// and nothing loaded to lose: Esc leaves setup at once. The handler sits before the focus
// chain, which has no node to give the key to.
class CBlankScreenEscapeKey final : public CKeyHandler {
public:
    TOOLKIT_HEAP_OBJECT
    VOID OnKey(UINT32 action) override {
        if (action == UiActionCancel && gCurrentScreen == &gBlankScreen)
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
CBlankScreenEscapeKey* gBlankScreenEscapeKey = nullptr;

VOID RegisterBlankScreenEscapeKey() {
    GUI_STATE* state = GetGuiState();
    if (!state || gBlankScreenEscapeKey || state->KeyHandlers[kKeyHandlerSlots - 1] != nullptr)
        return;
    gBlankScreenEscapeKey = new CBlankScreenEscapeKey();
    if (!gBlankScreenEscapeKey)
        return;
    for (UINT32 i = kKeyHandlerSlots - 1; i > 0; i--)
        state->KeyHandlers[i] = state->KeyHandlers[i - 1];
    state->KeyHandlers[0] = gBlankScreenEscapeKey;
}

VOID UnregisterBlankScreenEscapeKey() {
    GUI_STATE* state = GetGuiState();
    if (state && gBlankScreenEscapeKey) {
        for (UINT32 i = 0; i < kKeyHandlerSlots; i++) {
            if (state->KeyHandlers[i] != gBlankScreenEscapeKey)
                continue;
            for (UINT32 j = i; j + 1 < kKeyHandlerSlots; j++)
                state->KeyHandlers[j] = state->KeyHandlers[j + 1];
            state->KeyHandlers[kKeyHandlerSlots - 1] = nullptr;
            break;
        }
    }
    delete gBlankScreenEscapeKey;
    gBlankScreenEscapeKey = nullptr;
}

VOID ReadBoardItemFlag() {
    UINT8 bytes[kBoardItemControlSize] = {};
    UINTN size = sizeof(bytes);
    // A short, long or unreadable variable leaves the flag as it was.
    if (!IsError(gRT->GetVariable(const_cast<CHAR16*>(u"SIBoardItemControl"),
                                  const_cast<EFI_GUID*>(&kBoardItemControlGuid), nullptr, &size, bytes)) &&
        size == sizeof(bytes))
        gBoardItemFlag = bytes[kBoardItemFlagByte];
}

// The core's part of the first initialisation of a boot: form sets, defaults, values,
// RETRIEVE. The first failure ends it. FORM_OPEN waits for each form to be shown.
EFI_STATUS TakeFormSetsIn() {
    EFI_STATUS status = LoadFormSets();
    GRAPHICAL_SETUP_SESSION_RECORD& record = gGraphicalSetupSessions;
    record.IntakeStatus = status;
    record.HandleCount = gFormSetCount ? gFormSetCount - 1 : 0;
    for (UINT64 i = 0; i < kRecordedSessionHandles; i++)
        record.Handles[i] = i < record.HandleCount && gFormSetHandles ? reinterpret_cast<EFI_HANDLE>(gFormSetHandles[i])
                                                                        : nullptr;
    if (IsError(status)) {
        DebugPrint(DEBUG_ERROR, "setup: the form sets could not be taken in: %r\n", status);
        return status;
    }
    // Form sets without a single variable have no values or defaults to load.
    if (GetVariableCount() != 0) {
        status = LoadDefaultCaches();
        if (!IsError(status))
            // A store not written yet (the first boot's, before the road writes them) shows
            // and edits its defaults, as it will hold them.
            status = BuildVariableCache(&gVariableCache, &gStdDefaultsCache);
    }
    if (IsError(status)) {
        DebugPrint(DEBUG_ERROR, "setup: the setup values could not be loaded: %r\n", status);
        FreeNvramVariableCopy();
        return status;
    }
    (void)BroadcastQuestionCallback(kCallbackRetrieve);  // a driver's refusal is its own business
    FreeNvramVariableCopy();
    return EFI_SUCCESS;
}

// The reserved store (id 0xF017) starts every session with its first word cleared.
VOID ClearReservedStore() {
    UINTN index = 0;
    if (!FindReservedStoreVariable(&index))
        return;
    const UINT8 zeros[2] = {};
    if (IsError(WriteCachedValue(index, 0, sizeof(zeros), zeros)))
        DebugPrint(DEBUG_WARN, "setup: the reserved store could not be cleared\n");
}

// The board information, the simple-mode screen, the advanced-mode frame with its pages,
// then the favourites. FALSE when the frame could not be built.
// STUB: the simple-mode screen and the favourites' tree map are not built yet.
bool BuildScreens() {
    // Without the board's services their items show no readings; the screens still come.
    const EFI_STATUS boardInfo = InitBoardInfo();
    if (IsError(boardInfo))
        DebugPrint(DEBUG_INFO, "setup: no board information: %r\n", boardInfo);
    if (IsError(BuildAdvancedScreens())) {
        DebugPrint(DEBUG_WARN, "setup: the advanced-mode frame could not be built\n");
        return false;
    }
    // "CheckFavDelAll" absent or 0: the default favourites are seeded.
    if (ReadCheckFavDelAll() == 0)
        SeedDefaultFavourites();
    return true;
}

// The board's "Setup" asks for the simple mode at entry.
bool SetupAsksForSimpleMode() {
    VOID* buffer = nullptr;
    UINTN size = 0;
    return !IsError(SetupServiceFindVariable(u"Setup", &kBoardSetupVariableGuid, &buffer, &size)) && buffer &&
           size > kSetupSimpleModeByte && static_cast<const UINT8*>(buffer)[kSetupSimpleModeByte] != 0;
}

// The node's children that are page nodes or question rows are looked at by role; `control`
// takes the place of whatever control the row's nodes named.
VOID RepointRowNodes(ITEM_NODE* row, SETUP_CONTROL* control) {
    row->Record->Payload = control;
    RaiseDirtyLevel(row, DIRTY_REBUILD);
    for (ITEM_NODE* child = row->FirstChild; child; child = child->NextSibling) {
        ITEM_RECORD* record = child->Record;
        if (!IsItemRecord(record) || record->Class != ITEM_CLASS_CONTROL)
            continue;  // GUI items of a row (icons, texts) carry no control
        RaiseDirtyLevel(child, DIRTY_REBUILD);
        if (record->Role == ITEM_ROLE_LIVE_VALUE) {
            // A badge's payload is its own record, which names the control.
            if (record->Payload)
                static_cast<LIVE_VALUE_BADGE*>(record->Payload)->Control = control;
            continue;
        }
        // Prompt, help, value and the arrow (a control record without a role).
        record->Payload = control;
        FreeOneOfOptionList(record->OptionList);
        record->OptionList = nullptr;
    }
}

ITEM_NODE* ChildWithRole(ITEM_NODE* node, ITEM_ROLE role) {
    for (ITEM_NODE* child = node ? node->FirstChild : nullptr; child; child = child->NextSibling)
        if (IsItemRecord(child->Record) && child->Record->Role == role)
            return child;
    return nullptr;
}

// Re-points one built page at its new page record and its rows at the page's controls.
VOID RebindPage(ITEM_NODE* pageNode, SETUP_PAGE_RECORD* pageRecord, SETUP_PAGE* page) {
    pageRecord->Record.Payload = page;
    ITEM_NODE* list = ChildWithRole(pageNode, ITEM_ROLE_CONTROL_LIST);
    if (!list)
        return;
    list->Record->Payload = page;
    ITEM_NODE* row = list->FirstChild;
    if (row && row->ObjectId == kBackRowObjectId) {
        if (ITEM_NODE* back = ChildWithRole(row, ITEM_ROLE_BACK_BUTTON); back && back->Record->Payload)
            static_cast<PARENT_PAGE_LINK*>(back->Record->Payload)->Page = page;
        row = row->NextSibling;
    }
    UINT32 position = 0;
    while (row && position < page->ControlCount) {
        if (!IsItemRecord(row->Record) || row->Record->Role != ITEM_ROLE_QUESTION_ROW) {
            row = row->NextSibling;  // not a question row: it takes no control
            continue;
        }
        SETUP_CONTROL* control = GetPageControl(page, position++);
        if (!ControlHasQuestionRow(control))
            continue;  // it has no row
        if (const SETUP_ACTION_RECORD* action = GetRepeatedControlAction(control)) {
            if (IsError(ExpandRepeatedControl(&row, control, action, kExpandRepointRows)))
                return;
            // Copies of a list that shrank stay behind until the page is rebuilt; they take
            // no control of the walk.
            while (row && IsItemRecord(row->Record) &&
                   GetRepeatedControlTemplate(static_cast<const SETUP_CONTROL*>(row->Record->Payload)))
                row = row->NextSibling;
            continue;
        }
        RepointRowNodes(row, control);
        row = row->NextSibling;
    }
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
    ReadBoardItemFlag();
    ShowBlankScreen();
    if (!gSetupScreensInitialised) {
        gEnterSetupRequest = 0;
        // A refused check never comes here: the session's entry answered it.
        (void)PrepareSetupDisplayOnce();
        const EFI_STATUS status = TakeFormSetsIn();
        if (IsError(status)) {
            // What was taken in goes; the next session tries again. The blank screen stays
            // and Esc on it leaves.
            (void)ReleaseSetupResources(status);
            RegisterBlankScreenEscapeKey();
            return status;
        }
        RunHook(HOOK_FILTER_SETUP_PAGES, FilterPagesByBootFlowHook);
        RunHook(HOOK_SETUP_SCREENS_INIT, EmptyHook);
        ClearReservedStore();
        // The first session's snapshot stays for the boot: the change log compares with it.
        if (IsError(TakeSetupEntryValues()))
            DebugPrint(DEBUG_WARN, "setup: no memory for the entry values; the change list lists nothing\n");
        gSetupScreensInitialised = 1;
        if (!BuildScreens()) {
            RegisterBlankScreenEscapeKey();  // the blank screen stays, and Esc on it leaves
            return EFI_SUCCESS;
        }
    }
    gSetupScreensInitialised = 1;
    // The frame on its remembered page, its tab focused, the focus on the page's first
    // control; the frame is the screen dialogs return to.
    OpenAdvancedFrame();
    // STUB: the simple mode is not built yet; a "Setup" that asks for it at entry is noted.
    if (SetupAsksForSimpleMode())
        DebugPrint(DEBUG_INFO, "STUB: the simple mode is not built yet\n");
    return EFI_SUCCESS;
}

VOID ReleaseSetupScreens() {
    UnregisterBlankScreenEscapeKey();
    FreeAdvancedScreens();
    ReleaseRepeatedControls();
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

const EFI_GUID* GetPageFormSetGuid(const SETUP_PAGE* page) {
    if (!page || !gFormSetIdTable || page->FormSetIndex >= gFormSetIdTable[0])
        return nullptr;
    const auto* entry = reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                                   gFormSetIdTable[1 + page->FormSetIndex]);
    static constexpr EFI_GUID kNoGuid = {};
    return entry->Guid == kNoGuid ? nullptr : &entry->Guid;
}

VOID FindPageByKey(UINT64 formId, const EFI_GUID* formSetGuid, SETUP_PAGE** outPage) {
    if (!outPage)
        return;
    *outPage = nullptr;
    const UINT32 count = GetPageCount();
    for (UINT32 i = 0; i < count; i++) {
        SETUP_PAGE* page = GetSetupPage(i);
        if (!page || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle || page->FormId != formId)
            continue;
        const EFI_GUID* guid = GetPageFormSetGuid(page);
        if (!guid || (formSetGuid && *guid == *formSetGuid)) {
            *outPage = page;
            return;
        }
    }
}

VOID FindPageByFormId(UINT64 formId, SETUP_PAGE** outPage) { FindPageByKey(formId, &kMainSetupFormSetGuid, outPage); }

BOOLEAN ControlHasQuestionRow(const SETUP_CONTROL* control) {
    if (!control || !control->Opcode)
        return FALSE;
    switch (control->ControlType) {
    case kControlLocked:
    case kControlInconsistentIf:
    case kControlNoSubmitIf:
    case kControlRule:
        return FALSE;
    default:
        return TRUE;
    }
}

VOID RebindGuiPagesToForms() {
    const UINT32 count = GetPageCount();
    bool shownRebuilt = false;
    for (UINT32 i = 0; i < count; i++) {
        SETUP_PAGE* page = GetSetupPage(i);
        if (!page || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
            continue;
        ITEM_NODE* node = FindGuiPageByPageId(page->PageIndex);
        SETUP_PAGE_RECORD* record = PageRecordOf(node);
        // The record's own keys, never its payload: the old page may be gone.
        if (!record || record->PageIndex != page->PageIndex || record->FormId != page->FormId)
            continue;
        // A form its driver changed gets its rows made again; an unchanged one keeps its
        // rows and widgets, re-pointed at the new records.
        if (record->FormPrint != PageFormPrint(page)) {
            RebuildPageRows(node, page);
            shownRebuilt = shownRebuilt || node == gCurrentPageNode;
        } else {
            RebindPage(node, record, page);
        }
    }
    // The page on the screen shows its new rows (or its repeated rows as the new form set
    // lists them) at once, the focus on the question that had it; the other pages make
    // theirs again when they open.
    SETUP_PAGE_RECORD* shown = PageRecordOf(gCurrentPageNode);
    SETUP_PAGE* page = shown ? GetSetupPage(shown->PageIndex) : nullptr;
    if (!page || page->FormId != shown->FormId)
        return;
    if (shownRebuilt) {
        // Under a dialog the rebuilt rows wait for the dialog to give the frame back.
        if (gCurrentScreen == gAdvancedFrame) {
            gRestoreFrameFocus = 1;
            ShowSetupPage(shown->PageIndex);
        }
        return;
    }
    if (RepeatedRowsAreOutdated(page))
        ShowSetupPage(shown->PageIndex);
}

EFI_STATUS HandleBrowserExitRequest(UINTN) {
    for (UINTN i = 0; i < gPageTreeCount && i < kMostPageTrees; i++) {
        if (gPageTreeRemoved[i])
            continue;
        const SETUP_PAGE_RECORD* record = PageRecordOf(gPageTrees[i]);
        const SETUP_PAGE* page = record ? GetSetupPage(record->PageIndex) : nullptr;
        if (!page || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle ||
            record->PageIndex != gCurrentPage)
            continue;
        // Below the frame's top level (the tab root's pages are its top) the parent is
        // shown; the form stays open in the core.
        const UINT16 parent = page->ParentPageIndex;
        if (parent > 1 && parent != gTabRootPageIndex) {
            ShowSetupPage(parent);
            return EFI_UNSUPPORTED;
        }
        ShowConfirmDialog(&gBuiltInMessages[kMessageExitWithoutSaving], CONFIRM_DISCARD_CHANGES);
        return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
}

VOID RestoreSetupLanguage() {
    HideOnScreenKeyboard();
    if (!gSavedLanguageValue || !gSavedLanguageSize)
        return;
    UINTN size = 0;
    UINT8* current = CopyCachedVariable(kVariableIndexLanguage, &size);
    const bool same = current && size == gSavedLanguageSize && CompareBytes(current, gSavedLanguageValue, size) == 0;
    FreeBuffer(current);
    if (same)
        return;
    // The language variable is written through; a refused write keeps the current language.
    if (IsError(WriteVariableByIndex(kVariableIndexLanguage, gSavedLanguageValue, gSavedLanguageSize)))
        return;
    const auto* code = reinterpret_cast<const CHAR8*>(gSavedLanguageValue);
    SetHiiCachedLanguage(StringLengthBounded(code, gSavedLanguageSize) < gSavedLanguageSize ? code : nullptr);
    RefreshAllScreens();
}

VOID ResetSetupScreens() {}
