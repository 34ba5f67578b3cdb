#include "gsetup/setup_screens.h"

#include "core/defaults_images.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "gsetup/change_log/change_log.h"
#include "gsetup/exit_actions.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"
#include "gsetup/question_items.h"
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

// Object ids of the first screen's page trees.
constexpr INT32 kBlankScreenObjectId = 0x1100;
constexpr INT32 kPageObjectId = 0x1200;
constexpr INT32 kPageTitleObjectId = 0x1201;
constexpr INT32 kControlListObjectId = 0x1202;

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

constexpr UINT32 kPageColour = 0xFF10243E;
constexpr UINT32 kTitleColour = 0xFFFFFFFF;
constexpr UINT32 kPromptColour = 0xFFE6ECF5;
constexpr UINT32 kValueColour = 0xFFFFD27A;
constexpr UINT32 kRowFocusColour = 0xFF2E5C8A;

// One group per object id of a page tree: the page, its title path, the control list, and
// the rows with their prompts and values (object ids of the question rows), designed for
// 1024 x 768.
#define PROMPT_GROUP(id)                                                                                \
    Property(id, 303, 470), Property(id, 304, 30), Property(id, 305, kPromptColour), Property(id, 310, 18), \
        End(id)
#define VALUE_GROUP(id)                                                                                \
    Property(id, 303, 420), Property(id, 304, 30), Property(id, 305, kValueColour), Property(id, 310, 18), \
        End(id)
constexpr PROPERTY_ROW kPageProperties[] = {
    Property(kPageObjectId, 301, 0), Property(kPageObjectId, 302, 0), Property(kPageObjectId, 303, 1024),
    Property(kPageObjectId, 304, 768), Property(kPageObjectId, 306, kPageColour), End(kPageObjectId),
    Property(kPageTitleObjectId, 301, 40), Property(kPageTitleObjectId, 302, 24), Property(kPageTitleObjectId, 303, 944),
    Property(kPageTitleObjectId, 304, 40), Property(kPageTitleObjectId, 305, kTitleColour),
    Property(kPageTitleObjectId, 310, 26), End(kPageTitleObjectId),
    Property(kControlListObjectId, 301, 40), Property(kControlListObjectId, 302, 84),
    Property(kControlListObjectId, 303, 944), Property(kControlListObjectId, 304, 660),
    Property(kControlListObjectId, 347, 2), End(kControlListObjectId),
    Property(kQuestionRowObjectId, 303, 944), Property(kQuestionRowObjectId, 304, 34),
    Property(kQuestionRowObjectId, 342, 10), Property(kQuestionRowObjectId, 343, 2),
    Property(kQuestionRowObjectId, 344, 24), Property(kQuestionRowObjectId, 336, kRowFocusColour),
    End(kQuestionRowObjectId),
    PROMPT_GROUP(0x10001), PROMPT_GROUP(0x10002), PROMPT_GROUP(0x10005), PROMPT_GROUP(0x10006),
    PROMPT_GROUP(0x10009), PROMPT_GROUP(0x1000B),
    VALUE_GROUP(0x10004), VALUE_GROUP(0x10007), VALUE_GROUP(0x1000A), VALUE_GROUP(0x1000C),
    VALUE_GROUP(0x1000F), VALUE_GROUP(0x10010), VALUE_GROUP(kEditValueObjectId),
    {},
};
#undef PROMPT_GROUP
#undef VALUE_GROUP

// The pages the first screen goes through, in page-table order, and the tree built for each.
UINT32* gShownPages = nullptr;
UINTN gShownPageCount = 0;
UINTN gCurrentShownPage = 0;
ITEM_RECORD* gBlankRecord = nullptr;

// One page tree: the page (a page container), its title path and its control list; the
// question rows are appended under the list.
struct PAGE_TREE {
    ITEM_NODE Nodes[3];
};

bool IsShownControl(const SETUP_CONTROL* control) {
    if (!control || !control->Opcode)
        return false;
    switch (control->ControlType) {
    case kControlLocked:
    case kControlInconsistentIf:
    case kControlNoSubmitIf:
    case kControlRule:
        return false;  // conditions and checks, not rows
    default:
        return true;
    }
}

// A page with a form set and at least one question or statement to show (the intake's root
// page holds only its references, without IFR of their own).
bool IsShownPage(const SETUP_PAGE* page) {
    if (!page || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
        return false;
    for (UINT32 i = 0; i < page->ControlCount; i++)
        if (IsShownControl(GetPageControl(page, i)))
            return true;
    return false;
}

// The value an item shows, as text (a new pool string; null when it has none).
CHAR16* ItemText(ITEM_NODE* node) {
    VOID* value = nullptr;
    UINT32 size = 0;
    GetItemValue(node->Record, &value, &size);
    const ONE_OF_OPTION_LIST* options = node->Record ? node->Record->OptionList : nullptr;
    CHAR16* text = nullptr;
    if (node->OptionType == OPTION_DATA_OPTION_LIST) {
        // A one-of's value is the index of its option, whose text the drop-down shows.
        UINT64 index = 0;
        if (value && size >= sizeof(index))
            MoveBytes(&index, value, sizeof(index));
        if (value && options && options->Entries && index < options->Count)
            text = GetHiiString(options->HiiHandle, options->Entries[index].StringId);
    } else if (value) {
        text = BuildItemValueText(nullptr, value, UINT32(node->ValueType), size);
    }
    FreeBuffer(value);
    return text;
}

// One debug line per question row of a page as it is first built, "prompt = value" as the
// row shows them: the serial log then says what a person sees on the page.
VOID LogPageRows(const ITEM_NODE* list) {
    for (ITEM_NODE* row = list->FirstChild; row; row = row->NextSibling) {
        ITEM_NODE* prompt = row->FirstChild;
        ITEM_NODE* value = prompt ? prompt->NextSibling : nullptr;
        CHAR16* promptText = prompt ? ItemText(prompt) : nullptr;
        CHAR16* valueText = value ? ItemText(value) : nullptr;
        DebugPrint(DEBUG_INFO, "setup row: %s = %s\n", promptText ? promptText : u"", valueText ? valueText : u"");
        FreeBuffer(promptText);
        FreeBuffer(valueText);
    }
}

// The page tree of the page, built on its first showing; null when memory runs out.
ITEM_NODE* PageTreeOf(UINTN pageIndex) {
    for (UINTN i = 0; i < gPageTreeCount; i++) {
        const ITEM_RECORD* record = gPageTrees[i] ? gPageTrees[i]->Record : nullptr;
        if (IsItemRecord(record) && record->Payload &&
            static_cast<const SETUP_PAGE*>(record->Payload)->PageIndex == pageIndex)
            return gPageTrees[i];
    }
    SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!IsShownPage(page) || gPageTreeCount >= kMostPageTrees)
        return nullptr;
    auto* tree = static_cast<PAGE_TREE*>(AllocateZeroedBuffer(sizeof(PAGE_TREE)));
    auto* title = static_cast<ITEM_GUI_PAYLOAD*>(AllocateZeroedBuffer(sizeof(ITEM_GUI_PAYLOAD)));
    ITEM_RECORD* pageRecord = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    ITEM_RECORD* titleRecord = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    ITEM_RECORD* listRecord = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    if (!tree || !title || !pageRecord || !titleRecord || !listRecord) {
        FreeBuffer(tree);
        FreeBuffer(title);
        FreeBuffer(pageRecord);
        FreeBuffer(titleRecord);
        FreeBuffer(listRecord);
        return nullptr;
    }
    ITEM_NODE* root = &tree->Nodes[0];
    ITEM_NODE* titleNode = &tree->Nodes[1];
    ITEM_NODE* list = &tree->Nodes[2];
    *pageRecord = {ITEM_CLASS_CONTROL, ITEM_ROLE_PAGE, nullptr, page, 0, nullptr, 0, 0, 0, nullptr};
    *listRecord = {ITEM_CLASS_CONTROL, ITEM_ROLE_CONTROL_LIST, nullptr, page, 0, nullptr, 0, 0, 0, nullptr};
    // The title is the page's path of titles, as a page's back button shows it.
    title->Value = page->PageIndex;
    *titleRecord = {ITEM_CLASS_GUI, ITEM_ROLE_BACK_BUTTON, nullptr, title, 0, nullptr, 0, 0, 0, nullptr};
    root->Record = pageRecord;
    root->WidgetKind = WIDGET_KIND_PAGE_CONTAINER;
    root->ObjectId = kPageObjectId;
    titleNode->Record = titleRecord;
    titleNode->WidgetKind = WIDGET_KIND_STATIC_TEXT;
    titleNode->ValueType = 105;
    titleNode->ObjectId = kPageTitleObjectId;
    list->Record = listRecord;
    list->WidgetKind = WIDGET_KIND_VERTICAL_LIST;
    list->ObjectId = kControlListObjectId;
    (void)AppendChildItem(root, titleNode);
    (void)AppendChildItem(root, list);
    for (UINT32 i = 0; i < page->ControlCount; i++) {
        SETUP_CONTROL* control = GetPageControl(page, i);
        if (IsShownControl(control) && IsError(BuildQuestionRow(list, control)))
            break;  // memory ran out: the page shows the rows it has
    }
    ApplyPropertyTable(root, kPageProperties);
    CHAR16* path = BuildPageTitlePath(page->PageIndex);
    DebugPrint(DEBUG_INFO, "setup page: %s\n", path ? path : u"");
    FreeBuffer(path);
    LogPageRows(list);
    gPageTrees[gPageTreeCount++] = root;
    return root;
}

// Shows the page at that position of the shown pages, with its keys.
VOID ShowPageAt(UINTN position) {
    if (position >= gShownPageCount)
        return;
    ITEM_NODE* tree = PageTreeOf(gShownPages[position]);
    if (!tree || IsError(ShowPageById(gShownPages[position])))
        return;
    gCurrentShownPage = position;
}

// The first screen's own keys, seen beside the focus chain (a key handler of the GUI state,
// after it): PgUp and PgDn go through the pages whatever has the focus (a list would take
// them to scroll), Esc leaves unless a drop-down's list is open.
class CFirstScreenKeys final : public CKeyHandler {
public:
    TOOLKIT_HEAP_OBJECT
    VOID OnKey(UINT32 action) override {
        switch (action) {
        case UiActionPageDown:
            if (gShownPageCount)
                ShowPageAt((gCurrentShownPage + 1) % gShownPageCount);
            return;
        case UiActionPageUp:
            if (gShownPageCount)
                ShowPageAt((gCurrentShownPage + gShownPageCount - 1) % gShownPageCount);
            return;
        case UiActionCancel:
            // Nothing on the first screen edits a value, so leaving loses nothing.
            if (gGuiSettled)
                LeaveSetupWithoutSaving();
            return;
        default:
            return;
        }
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
CFirstScreenKeys* gFirstScreenKeys = nullptr;
INT32 gFirstScreenKeysSlot = -1;

VOID RegisterFirstScreenKeys() {
    GUI_STATE* state = GetGuiState();
    if (!state || gFirstScreenKeys)
        return;
    for (UINT32 i = 0; i < kKeyHandlerSlots; i++) {
        if (state->KeyHandlers[i])
            continue;
        gFirstScreenKeys = new CFirstScreenKeys();
        if (!gFirstScreenKeys)
            return;
        state->KeyHandlers[i] = gFirstScreenKeys;
        gFirstScreenKeysSlot = INT32(i);
        return;
    }
}

VOID UnregisterFirstScreenKeys() {
    GUI_STATE* state = GetGuiState();
    if (state && gFirstScreenKeysSlot >= 0 && state->KeyHandlers[gFirstScreenKeysSlot] == gFirstScreenKeys)
        state->KeyHandlers[gFirstScreenKeysSlot] = nullptr;
    delete gFirstScreenKeys;
    gFirstScreenKeys = nullptr;
    gFirstScreenKeysSlot = -1;
}

VOID FreePageTrees() {
    for (UINTN i = 0; i < gPageTreeCount; i++) {
        ITEM_NODE* root = gPageTrees[i];
        if (!root)
            continue;
        DetachItemWidgets(root);
        FreeQuestionRows(root->FirstChild ? root->FirstChild->NextSibling : nullptr);
        FreeItemTree(root);
        FreeBuffer(root);  // the PAGE_TREE, whose first node is the root
        gPageTrees[i] = nullptr;
        gPageTreeRemoved[i] = FALSE;
    }
    gPageTreeCount = 0;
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

    // The pages that have questions, in page-table order; their trees are built as they are
    // first shown.
    const UINT32 pages = GetPageCount();
    FreePoolAndClear(&gShownPages);
    gShownPageCount = 0;
    gCurrentShownPage = 0;
    gShownPages = static_cast<UINT32*>(AllocateZeroedBuffer((UINTN(pages) + 1) * sizeof(UINT32)));
    for (UINT32 i = 0; gShownPages && i < pages; i++)
        if (IsShownPage(GetSetupPage(i)))
            gShownPages[gShownPageCount++] = i;
    DebugPrint(DEBUG_INFO, "setup: %d pages of questions\n", INT32(gShownPageCount));
    // The keys work without pages too, so that such a session can be left.
    RegisterFirstScreenKeys();
    ShowPageAt(0);
    return status;
}

VOID ReleaseSetupScreens() {
    UnregisterFirstScreenKeys();
    FreePageTrees();
    FreePoolAndClear(&gShownPages);
    gShownPageCount = 0;
    gCurrentShownPage = 0;
    if (gBlankScreen.Record) {
        DetachItemWidgets(&gBlankScreen);
        FreeItemTree(&gBlankScreen);
        gBlankScreen = {};
    }
    gBlankRecord = nullptr;
    gReturnScreen = nullptr;
    gReturnFocusRecord = nullptr;
}

UINTN GetShownPageCount() { return gShownPageCount; }
UINTN GetCurrentShownPage() { return gCurrentShownPage; }
