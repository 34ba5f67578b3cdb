// The setup pages of the advanced-mode frame: rendering a SETUP_PAGE into its page tree,
// opening pages, the tab switch, the parent-page row and the help line.
#include "gsetup/setup_pages.h"

#include "core/condition_state.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/question_values.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/question_items.h"
#include "gsetup/repeated_controls.h"
#include "gsetup/setup_screens.h"
#include "gsetup/system_info/tuning_values.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "boot/road/boot_flow.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_input.h"
#include "toolkit/gui_runtime.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/typed_value.h"
#include "toolkit/widgets/widget.h"
#include "uefi/hii_ifr.h"

UINT32 gCurrentPage = 0;

namespace {

// The page, its background and its control list: one allocation per page tree.
struct PAGE_TREE_NODES {
    ITEM_NODE Nodes[3];
};

// Conditions and checks of other controls are no rows: the rule the re-pointing of built
// pages walks by.
bool IsRowControl(const SETUP_CONTROL* control) { return ControlHasQuestionRow(control); }

bool IsBootFlowPage(const SETUP_PAGE* page) {
    if (page->FormId != 1 || !gFormSetIdTable || page->FormSetIndex >= gFormSetIdTable[0])
        return false;
    const auto* record = reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                                    gFormSetIdTable[1 + page->FormSetIndex]);
    return record->Guid == kBootFlowPageFormSetGuid;
}

ITEM_NODE* PagesContainer() { return gAdvancedFrame ? FindItemById(gAdvancedFrame, kPagesContainerObjectId) : nullptr; }

SETUP_PAGE_RECORD* NewPageRecord(ITEM_ROLE role, SETUP_PAGE* page) {
    auto* record = static_cast<SETUP_PAGE_RECORD*>(AllocateZeroedBuffer(sizeof(SETUP_PAGE_RECORD)));
    if (record == nullptr)
        return nullptr;
    record->Record = {ITEM_CLASS_CONTROL, role, nullptr, page, ITEM_ACCESS_NORMAL, nullptr, 0, 0, 0, nullptr};
    record->PageIndex = page->PageIndex;
    record->FormId = page->FormId;
    record->LastQuestionKey = 0xFFFF;
    record->LastSecondKey = 0xFFFF;
    return record;
}

ITEM_NODE* NewNode(ITEM_RECORD* record, INT32 kind, INT32 objectId) {
    auto* node = static_cast<ITEM_NODE*>(AllocateZeroedBuffer(sizeof(ITEM_NODE)));
    if (node == nullptr)
        return nullptr;
    node->Record = record != nullptr ? record : NoItemRecord();
    node->WidgetKind = kind;
    node->ObjectId = objectId;
    node->DirtyLevel = DIRTY_REBUILD;
    return node;
}

// The parent-page row: an icon and a button that shows the page's title path and leads to
// the parent page. EFI_OUT_OF_RESOURCES leaves nothing behind.
EFI_STATUS AddParentPageRow(ITEM_NODE* list, SETUP_PAGE* page) {
    auto* rowRecord = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    auto* iconRecord = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    auto* buttonRecord = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    auto* link = static_cast<PARENT_PAGE_LINK*>(AllocateZeroedBuffer(sizeof(PARENT_PAGE_LINK)));
    ITEM_NODE* row = NewNode(rowRecord, WIDGET_KIND_ROW_CONTAINER, kBackRowObjectId);
    ITEM_NODE* icon = NewNode(iconRecord, WIDGET_KIND_IMAGE_BOX, kBackIconObjectId);
    ITEM_NODE* button = NewNode(buttonRecord, WIDGET_KIND_BUTTON, kBackButtonObjectId);
    if (!rowRecord || !iconRecord || !buttonRecord || !link || !row || !icon || !button) {
        FreeBuffer(rowRecord);
        FreeBuffer(iconRecord);
        FreeBuffer(buttonRecord);
        FreeBuffer(link);
        FreeBuffer(row);
        FreeBuffer(icon);
        FreeBuffer(button);
        return EFI_OUT_OF_RESOURCES;
    }
    *rowRecord = {ITEM_CLASS_GUI, ITEM_ROLE_QUESTION_ROW, nullptr, nullptr, ITEM_ACCESS_NORMAL, nullptr, 0, 0, 0, nullptr};
    *iconRecord = {ITEM_CLASS_CONTROL, 0, nullptr, nullptr, ITEM_ACCESS_NORMAL, nullptr, 0, 0, 0, nullptr};
    link->Page = page;
    link->PageIndex = page->PageIndex;
    link->FormId = page->FormId;
    link->ParentPageIndex = page->ParentPageIndex;
    link->Handler = GoToParentPage;
    *buttonRecord = {ITEM_CLASS_GUI, ITEM_ROLE_BACK_BUTTON, nullptr, link, ITEM_ACCESS_NORMAL, nullptr, 0, 0, 0, nullptr};
    button->ValueType = VALUE_TYPE_STRING;
    button->HasHandler = 1;
    (void)AppendChildItem(row, icon);
    (void)AppendChildItem(row, button);
    (void)AppendChildItem(list, row);
    return EFI_SUCCESS;
}

// Frees one page tree: its rows, its three nodes and their records.
VOID FreePageTree(ITEM_NODE* page) {
    ITEM_NODE* list = page->FirstChild ? page->FirstChild->NextSibling : nullptr;
    FreeQuestionRows(list);
    FreeItemTree(page);
    FreeBuffer(page);  // the PAGE_TREE_NODES block, whose first node is the page
}

// The value an item shows, as text (a new pool string; null when it has none).
CHAR16* ItemText(ITEM_NODE* node) {
    VOID* value = nullptr;
    UINT32 size = 0;
    GetItemValue(node->Record, &value, &size);
    const ONE_OF_OPTION_LIST* options = IsItemRecord(node->Record) ? node->Record->OptionList : nullptr;
    CHAR16* text = nullptr;
    if (node->OptionType == OPTION_DATA_OPTION_LIST) {
        // A one-of's value is the index of its option, whose text the drop-down shows.
        UINT64 index = 0;
        if (value && size >= sizeof(index))
            MoveBytes(&index, value, sizeof(index));
        if (value && options && options->Entries && index < options->Count)
            text = GetHiiString(options->HiiHandle, options->Entries[index].StringId).Release();
    } else if (value) {
        text = BuildItemValueText(nullptr, value, UINT32(node->ValueType), size).Release();
    }
    FreeBuffer(value);
    return text;
}

// One debug line per question row of a page as it is first built, "prompt = value" as the
// row shows them: the serial log then says what a person sees on the page.
VOID LogPageRows(SETUP_PAGE* page, const ITEM_NODE* list) {
    CHAR16* path = BuildPageTitlePath(page->PageIndex);
    DebugPrint(DEBUG_INFO, "setup page: %s\n", path ? path : u"");
    FreeBuffer(path);
    for (ITEM_NODE* row = list->FirstChild; row; row = row->NextSibling) {
        ITEM_NODE* prompt = nullptr;
        ITEM_NODE* value = nullptr;
        for (ITEM_NODE* child = row->FirstChild; child; child = child->NextSibling) {
            if (!IsItemRecord(child->Record))
                continue;
            if (child->Record->Role == ITEM_ROLE_PROMPT || child->Record->Role == ITEM_ROLE_BACK_BUTTON)
                prompt = child;
            else if (child->Record->Role == ITEM_ROLE_VALUE)
                value = child;
        }
        CHAR16* promptText = prompt ? ItemText(prompt) : nullptr;
        CHAR16* valueText = value ? ItemText(value) : nullptr;
        DebugPrint(DEBUG_INFO, "setup row: %s = %s\n", promptText ? promptText : u"", valueText ? valueText : u"");
        FreeBuffer(promptText);
        FreeBuffer(valueText);
    }
}

// The parent-page row (below the top level) and a row per control of the page, appended to
// its control list: EFI_OUT_OF_RESOURCES when memory ran out (what was appended stays).
EFI_STATUS BuildPageRows(SETUP_PAGE* page, ITEM_NODE* list, UINT16 tabRoot) {
    EFI_STATUS status = EFI_SUCCESS;
    if (page->ParentPageIndex != 0 && page->ParentPageIndex != tabRoot)
        status = AddParentPageRow(list, page);
    for (UINT32 c = 0; !IsError(status) && c < page->ControlCount; c++) {
        SETUP_CONTROL* control = GetPageControl(page, c);
        if (!IsRowControl(control))
            continue;
        // A template stands for its copies, a row each.
        if (const SETUP_ACTION_RECORD* action = GetRepeatedControlAction(control)) {
            ITEM_NODE* cursor = list;
            status = ExpandRepeatedControl(&cursor, control, action, kExpandBuildRows);
            continue;
        }
        status = BuildQuestionRow(list, control);
    }
    return status;
}

// Renders one page: EFI_OUT_OF_RESOURCES when memory ran out (what was appended stays).
EFI_STATUS RenderPage(SETUP_PAGE* page, ITEM_NODE* container, UINT16 tabRoot) {
    if (gPageTreeCount >= kMostPageTrees)
        return EFI_OUT_OF_RESOURCES;
    auto* tree = static_cast<PAGE_TREE_NODES*>(AllocateZeroedBuffer(sizeof(PAGE_TREE_NODES)));
    SETUP_PAGE_RECORD* pageRecord = NewPageRecord(ITEM_ROLE_PAGE, page);
    SETUP_PAGE_RECORD* listRecord = NewPageRecord(ITEM_ROLE_CONTROL_LIST, page);
    auto* backgroundRecord = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    if (!tree || !pageRecord || !listRecord || !backgroundRecord) {
        FreeBuffer(tree);
        FreeBuffer(pageRecord);
        FreeBuffer(listRecord);
        FreeBuffer(backgroundRecord);
        return EFI_OUT_OF_RESOURCES;
    }
    backgroundRecord->Class = ITEM_CLASS_GUI;
    ITEM_NODE* root = &tree->Nodes[0];
    ITEM_NODE* background = &tree->Nodes[1];
    ITEM_NODE* list = &tree->Nodes[2];
    *root = {};
    root->Record = &pageRecord->Record;
    root->WidgetKind = WIDGET_KIND_PAGE_CONTAINER;
    root->ObjectId = kPageObjectId;
    root->DirtyLevel = DIRTY_REBUILD;
    background->Record = backgroundRecord;
    background->WidgetKind = WIDGET_KIND_IMAGE_BOX;
    background->ObjectId = kPageBackgroundObjectId;
    background->DirtyLevel = DIRTY_REBUILD;
    list->Record = &listRecord->Record;
    list->WidgetKind = WIDGET_KIND_VERTICAL_LIST;
    list->ObjectId = kControlListObjectId;
    list->LayoutId = kControlListLayoutId;
    list->DirtyLevel = DIRTY_REBUILD;
    (void)AppendChildItem(container, root);
    (void)AppendChildItem(root, background);
    (void)AppendChildItem(root, list);
    gPageTrees[gPageTreeCount] = root;
    gPageTreeRemoved[gPageTreeCount] = FALSE;
    gPageTreeCount++;

    const EFI_STATUS status = BuildPageRows(page, list, tabRoot);
    pageRecord->FormPrint = PageFormPrint(page);
    ApplySetupPageProperties(root);
    LogPageRows(page, list);
    return status;
}

// The node the focus goes to first on a page.
CDrawNode* FirstFocusableOf(ITEM_NODE* page) {
    CDrawNode* node = ItemDrawNode(page);
    return node != nullptr ? node->FindNextCandidate(node->GetFirstChild()) : nullptr;
}

UINT16 TabFormIdOf(UINTN pageIndex) {
    if (gFavouritesMode)
        return kFavouritesFormId;
    const SETUP_PAGE* page = GetSetupPage(UINT32(pageIndex));
    for (UINT8 depth = 0; page != nullptr && depth < 32; depth++) {
        const UINT16 parent = page->ParentPageIndex;
        if (parent == 0 || parent == gTabRootPageIndex || parent == page->PageIndex || page->PageIndex == gTabRootPageIndex)
            return page->FormId;
        page = GetSetupPage(parent);
    }
    return page != nullptr ? page->FormId : 0;
}


// The frame's focus and page switch common to ShowSetupPage and SelectPageTab, once the page
// node exists: refresh, widgets, visibility and the focus.
VOID OpenPageNode(ITEM_NODE* page, ITEM_NODE* dirtyRoot) {
    SETUP_PAGE_RECORD* record = PageRecordOf(page);
    gCurrentPage = record->PageIndex;
    RefreshItemTreeValues(page);
    // Rows repeated over a list that changed since they were made (the count variable, or a
    // form set taken in again) are made again before the page is shown.
    SETUP_PAGE* setupPage = GetSetupPage(record->PageIndex);
    if (setupPage != nullptr && setupPage->FormId == record->FormId && RepeatedRowsAreOutdated(setupPage))
        RebuildRepeatedControls(page, setupPage);
    if (ItemWidget(page) == nullptr) {
        CreateItemWidgets(page);
        BindItemTree(page, ITEM_BIND_WIDGETS);
        BindItemTree(page, ITEM_BIND_CONTENT);
    }
    ApplyDirtyLevels(dirtyRoot);
    gPreviousPageNode = gCurrentPageNode;
    gCurrentPageNode = page;
    if (CDrawNode* node = ItemDrawNode(page)) {
        node->SetVisible(1);
        node->BringToFront();
    }
    gCurrentFormId = record->FormId;
    // The serial log says which page a person sees.
    CHAR16* path = BuildPageTitlePath(record->PageIndex);
    DebugPrint(DEBUG_INFO, "setup frame: %s\n", path ? path : u"");
    FreeBuffer(path);
    GUI_STATE* state = GetGuiState();
    if (gRestoreFrameFocus) {
        gRestoreFrameFocus = 0;
        if (CDrawNode* remembered = FindRememberedControlWidget(page)) {
            SetFocusNode(state, remembered);
            // The nearest ancestor with a component scrolls the control into view.
            CDrawNode* holder = remembered->GetParent();
            while (holder != nullptr && holder->GetComponent() == nullptr)
                holder = holder->GetParent();
            FlushDeferredUpdates();
            if (holder != nullptr)
                holder->PostNotify(NOTIFY_SHOW_FOCUSED);
            return;
        }
    }
    if (CDrawNode* first = FirstFocusableOf(page))
        SetFocusNode(state, first);
}

// The page's drivers hear FORM_OPEN (and the form it replaces FORM_CLOSE) before it is shown.
// A driver that updates the form then has its page made again: the node is looked up anew,
// FALSE when there is none left to show.
bool TellFormOpen(UINTN pageIndex, ITEM_NODE** inOutPage) {
    OpenSetupForm(pageIndex);
    *inOutPage = FindGuiPageByPageId(pageIndex);
    return *inOutPage != nullptr;
}

}  // namespace

SETUP_PAGE_RECORD* PageRecordOf(const ITEM_NODE* node) {
    if (node == nullptr || !IsItemRecord(node->Record) || node->Record->Class != ITEM_CLASS_CONTROL)
        return nullptr;
    if (node->ObjectId == kPageObjectId && node->Record->Role == ITEM_ROLE_PAGE)
        return reinterpret_cast<SETUP_PAGE_RECORD*>(node->Record);
    if (node->ObjectId == kControlListObjectId && node->Record->Role == ITEM_ROLE_CONTROL_LIST)
        return reinterpret_cast<SETUP_PAGE_RECORD*>(node->Record);
    return nullptr;
}

UINT64 PageFormPrint(const SETUP_PAGE* page) {
    // FNV-1a over the control count, then each control's kind and statement bytes (its
    // question, prompt and store keys without a statement).
    UINT64 print = 0xCBF29CE484222325ull;
    auto mix = [&print](const VOID* bytes, UINTN size) {
        for (UINTN i = 0; i < size; i++) {
            print ^= static_cast<const UINT8*>(bytes)[i];
            print *= 0x100000001B3ull;
        }
    };
    if (page == nullptr)
        return 0;
    mix(&page->ControlCount, sizeof(page->ControlCount));
    for (UINT32 c = 0; c < page->ControlCount; c++) {
        const SETUP_CONTROL* control = GetPageControl(page, c);
        if (control == nullptr)
            continue;
        mix(&control->ControlType, sizeof(control->ControlType));
        if (const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode)) {
            mix(opcode, IfrLength(opcode));
            continue;
        }
        const UINT16 keys[] = {control->QuestionId, control->PromptStringId, UINT16(control->VariableIndex)};
        mix(keys, sizeof(keys));
    }
    return print;
}

VOID RebuildPageRows(ITEM_NODE* pageNode, SETUP_PAGE* page) {
    SETUP_PAGE_RECORD* pageRecord = PageRecordOf(pageNode);
    ITEM_NODE* list = FindControlListNode(pageNode);
    SETUP_PAGE_RECORD* listRecord = PageRecordOf(list);
    if (pageRecord == nullptr || listRecord == nullptr || page == nullptr)
        return;
    const bool hadWidgets = ItemDrawNode(pageNode) != nullptr;
    // What still names a row about to go names the page instead; the focus then goes back
    // to the same question when it is still there.
    if (gReturnFocusRecord != nullptr && gReturnFocusRecord != &pageRecord->Record &&
        FindItemByRecord(gReturnFocusRecord, list) != nullptr) {
        gReturnFocusRecord = &pageRecord->Record;
        gRestoreFrameFocus = 1;
    }
    // The rows' widgets go with the list's (the page may be on the screen): their nodes
    // leave the focus chain, the pointer's hover and any pop-up of theirs as they go.
    DetachItemWidgets(list);
    FreeRowCopies(list);
    FreeQuestionRows(list);
    pageRecord->Record.Payload = page;
    listRecord->Record.Payload = page;
    if (IsError(BuildPageRows(page, list, gTabRootPageIndex)))
        DebugPrint(DEBUG_WARN, "setup page %u: out of memory while rebuilding its rows\n", page->PageIndex);
    pageRecord->FormPrint = PageFormPrint(page);
    ApplySetupPageProperties(pageNode);
    // The new rows get their widgets at once, under the page's node. Left to a level-8
    // refresh, the frame's whole focus chain would be renewed with the focus gone with its
    // row, and the first tab taking it would open its own page.
    if (hadWidgets) {
        CreateItemWidgets(list);
        BindItemTree(list, ITEM_BIND_WIDGETS);
        BindItemTree(list, ITEM_BIND_CONTENT);
    }
    LogPageRows(page, list);
}

VOID RenderSetupPages(UINTN firstPageIndex, UINTN endPageIndex) {
    ITEM_NODE* container = PagesContainer();
    if (container == nullptr)
        return;
    UINT16 tabRoot = gTabRootPageIndex;
    const UINT32 pages = GetPageCount();
    for (UINTN p = firstPageIndex; p < endPageIndex && p < pages; p++) {
        SETUP_PAGE* page = GetSetupPage(UINT32(p));
        if (page == nullptr || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
            continue;
        if ((IsBootFlowPage(page) && gStartPageIndex == 0) || page->FormId == kNeverShownFormId)
            continue;
        if (page->FormId == kTabRootFormId) {
            tabRoot = page->PageIndex;
            continue;
        }
        if (FindGuiPageByPageId(page->PageIndex) != nullptr)
            continue;
        if (IsError(RenderPage(page, container, tabRoot))) {
            DebugPrint(DEBUG_WARN, "setup page %u: out of memory while rendering\n", page->PageIndex);
            return;
        }
    }
}

ITEM_NODE* FindGuiPageByPageId(UINTN pageIndex) {
    ITEM_NODE* container = PagesContainer();
    for (ITEM_NODE* page = container ? container->FirstChild : nullptr; page != nullptr; page = page->NextSibling) {
        const SETUP_PAGE_RECORD* record = PageRecordOf(page);
        if (record == nullptr || record->PageIndex != pageIndex)
            continue;
        bool closed = false;
        for (UINTN i = 0; i < gPageTreeCount && !closed; i++)
            closed = gPageTrees[i] == page && gPageTreeRemoved[i];
        if (!closed)
            return page;
    }
    return nullptr;
}

ITEM_NODE* FindGuiPageByFormId(UINT16 formId) {
    ITEM_NODE* container = PagesContainer();
    for (ITEM_NODE* page = container ? container->FirstChild : nullptr; page != nullptr; page = page->NextSibling) {
        const SETUP_PAGE_RECORD* record = PageRecordOf(page);
        if (record != nullptr && record->FormId == formId)
            return page;
    }
    return nullptr;
}

VOID ShowSetupPage(UINTN pageIndex) {
    if (gAdvancedFrame == nullptr) {
        gCurrentPage = UINT32(pageIndex);
        return;
    }
    StopPageAnimations();
    ITEM_NODE* page = FindGuiPageByPageId(pageIndex);
    if (page == nullptr) {
        RenderSetupPages(pageIndex, pageIndex + 1);
        page = FindGuiPageByPageId(pageIndex);
        if (page == nullptr)
            return;
    }
    if (gFavouritesMode) {
        if (gFavouritesBack == 0)
            gFavouritesHistory++;
        else if (gFavouritesHistory != 0)
            gFavouritesHistory--;
        gFavouritesBack = 0;
    }
    if (!TellFormOpen(pageIndex, &page))
        return;
    HideSetupPages();
    MarkPageTab(pageIndex);
    gReturnFocusRecord = page->Record;
    OpenPageNode(page, gAdvancedFrame);
}

VOID SelectPageTab(ITEM_RECORD* tabRecord, VOID* value) {
    (void)value;
    if (!IsItemRecord(tabRecord) || tabRecord->Payload == nullptr || gAdvancedFrame == nullptr)
        return;
    gFavouritesMode = 0;
    auto* link = static_cast<PAGE_TAB_LINK*>(tabRecord->Payload);
    StopPageAnimations();
    const UINTN pageIndex = UINTN(link->RememberedPageIndex);
    ITEM_NODE* page = FindGuiPageByPageId(pageIndex);
    if (page == nullptr) {
        RenderSetupPages(pageIndex, pageIndex + 1);
        page = FindGuiPageByPageId(pageIndex);
        if (page == nullptr)
            return;  // the remembered page is gone: nothing changes
    }
    if (!TellFormOpen(pageIndex, &page))
        return;
    const UINT16 formBefore = gCurrentFormId;
    HideSetupPages();
    gReturnFocusRecord = tabRecord;
    gLastTabRecord = tabRecord;
    OpenPageNode(page, page);
    if (IsPageAnimationEnabled() && !gTabFocusFromCode && gCurrentFormId != formBefore)
        PlayPageSwitchAnimation();
}

VOID GoToParentPage(ITEM_RECORD* record, VOID* value) {
    (void)value;
    if (!IsItemRecord(record) || record->Payload == nullptr)
        return;
    gFavouritesBack = 1;
    const auto* link = static_cast<const PARENT_PAGE_LINK*>(record->Payload);
    if (gFavouritesMode && gFavouritesHistory == 1) {
        if (ITEM_NODE* favourites = FindGuiPageByFormId(kFavouritesFormId))
            ShowSetupPage(PageRecordOf(favourites)->PageIndex);
        return;
    }
    if (link->ParentPageIndex == 0 || link->ParentPageIndex == gTabRootPageIndex)
        return;  // the tab root has no page to show
    ShowSetupPage(link->ParentPageIndex);
}

VOID ShowControlHelp(ITEM_RECORD* rowRecord, VOID* leaving) {
    if (!IsItemRecord(rowRecord) || rowRecord->Class != ITEM_CLASS_CONTROL || rowRecord->Payload == nullptr)
        return;
    const auto* control = static_cast<const SETUP_CONTROL*>(rowRecord->Payload);
    CHAR16* text = nullptr;
    if (leaving == nullptr) {
        if (control->HelpStringId != 0xFFFF && control->HelpStringId != 0)
            text = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), control->HelpStringId).Release();
        if (SETUP_PAGE_RECORD* page = PageRecordOf(gCurrentPageNode)) {
            page->LastQuestionKey = control->QuestionId;
            page->LastSecondKey = control->PromptStringId;
        }
    }
    // A missing string gives an empty help line.
    if (text == nullptr)
        text = static_cast<CHAR16*>(AllocateZeroedBuffer(sizeof(CHAR16)));
    ITEM_NODE* helpLine = gAdvancedFrame ? FindItemById(gAdvancedFrame, kHelpLineObjectId) : nullptr;
    CWidget* widget = ItemWidget(helpLine);
    if (widget == nullptr || text == nullptr) {
        FreeBuffer(text);
        return;
    }
    widget->SetValueType(VALUE_TYPE_STRING);
    widget->BindData(text, StringSize(text));  // the widget owns the text from here on
}

VOID MarkPageTab(UINTN pageIndex) {
    ITEM_NODE* tab = FindPageTab(TabFormIdOf(pageIndex));
    if (tab != nullptr)
        static_cast<PAGE_TAB_LINK*>(tab->Record->Payload)->RememberedPageIndex = pageIndex;
}

VOID HideSetupPages() {
    ITEM_NODE* container = PagesContainer();
    for (ITEM_NODE* page = container ? container->FirstChild : nullptr; page != nullptr; page = page->NextSibling)
        if (page->ObjectId == kPageObjectId)
            if (CDrawNode* node = ItemDrawNode(page))
                node->SetVisible(0);
}

CDrawNode* FindRememberedControlWidget(ITEM_NODE* pageNode) {
    const SETUP_PAGE_RECORD* record = PageRecordOf(pageNode);
    ITEM_NODE* list = FindControlListNode(pageNode);
    if (record == nullptr || list == nullptr)
        return nullptr;
    ITEM_NODE* row = list->FirstChild;
    if (row != nullptr && row->ObjectId == kBackRowObjectId)
        row = row->NextSibling;
    for (; row != nullptr; row = row->NextSibling) {
        if (!IsItemRecord(row->Record) || row->Record->Class != ITEM_CLASS_CONTROL || row->Record->Payload == nullptr)
            continue;
        const auto* control = static_cast<const SETUP_CONTROL*>(row->Record->Payload);
        if (control->QuestionId != record->LastQuestionKey || control->PromptStringId != record->LastSecondKey)
            continue;
        CDrawNode* node = ItemDrawNode(row);
        return node != nullptr ? node->FindNextCandidate(node->GetFirstChild()) : nullptr;
    }
    return nullptr;
}

VOID TagOptionCountPrompt(ITEM_NODE* promptNode, UINT8 answer) {
    if (promptNode == nullptr)
        return;
    if (promptNode->ObjectId == 0x1000B)
        promptNode->ObjectId = answer < 4 ? 0x10018 + answer : 0x1001C;
    else if (promptNode->ObjectId == 0x10001)
        promptNode->ObjectId = answer < 4 ? 0x10013 + answer : 0x10017;
}

VOID FreeSetupPageTrees() {
    ITEM_NODE* container = PagesContainer();
    for (UINTN i = 0; i < gPageTreeCount; i++) {
        ITEM_NODE* page = gPageTrees[i];
        if (page == nullptr)
            continue;
        DetachItemWidgets(page);
        if (container != nullptr)
            RemoveChildItem(container, page);
        FreePageTree(page);
        gPageTrees[i] = nullptr;
        gPageTreeRemoved[i] = FALSE;
    }
    gPageTreeCount = 0;
}

// ---- Row rules ----

INT32 RowObjectIdOf(const SETUP_CONTROL* control) {
    const UINT8* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    if (control->ControlType == kControlSubtitle || control->ControlType == kControlText ||
        (opcode != nullptr && IfrOpcode(opcode) == EFI_IFR_SUBTITLE_OP))
        return 0x10020;
    if (control->ControlType == kControlDate || control->ControlType == kControlTime)
        return 0x10021;
    if (control->ControlType == kControlRef)
        return 0x10022;
    return 0x10000;
}

INT32 PromptObjectIdOf(const SETUP_CONTROL* control, UINT16 formId, BOOLEAN* outButton) {
    const UINT8* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    *outButton = FALSE;
    INT32 id = 0x10001;
    switch (control->ControlType) {
    case kControlRef:
    case kControlPassword:
    case kControlAction:
    case kControlResetButton:
        *outButton = TRUE;
        return 0x10002;
    case kControlSubtitle: id = 0x1000D; break;
    case kControlText: id = 0x10006; break;
    case kControlCheckbox: id = 0x10009; break;
    case kControlOneOf: id = 0x1000B; break;
    default:
        if (opcode != nullptr && IfrOpcode(opcode) == EFI_IFR_SUBTITLE_OP)
            id = 0x10005;
        break;
    }
    if (formId == kInformationFormId) {
        if (id == 0x1000D)
            id = 0x1001D;
        else if (id == 0x10006)
            id = 0x1001E;
    }
    return id;
}

UINT8 InitialAccessState(const SETUP_CONTROL* control) {
    switch (GetControlConditionState(control)) {
    case 1:
    case 2: return ITEM_ACCESS_HIDDEN;
    case 3: return ITEM_ACCESS_GREYED;
    default: return ITEM_ACCESS_NORMAL;
    }
}

UINT8 ValueDigitsOf(const SETUP_CONTROL* control) {
    const UINT8 width = UINT8(control->Flags >> 8);
    if (width == 0)
        return 0;
    switch (control->ControlType) {
    case kControlDate:
    case kControlTime: return width / 5;
    case kControlAction: return width;
    default: return width / 10;
    }
}

// ---- The page trees' property table ----

namespace {

constexpr PROPERTY_ROW Property(UINT32 objectId, UINT32 code, UINT32 value) {
    return {objectId, code, {UINT8(value), UINT8(value >> 8), UINT8(value >> 16), UINT8(value >> 24)}};
}
constexpr PROPERTY_ROW GuidProperty(UINT32 objectId, UINT32 code, const EFI_GUID& g) {
    return {objectId,
            code,
            {UINT8(g.Data1), UINT8(g.Data1 >> 8), UINT8(g.Data1 >> 16), UINT8(g.Data1 >> 24), UINT8(g.Data2),
             UINT8(g.Data2 >> 8), UINT8(g.Data3), UINT8(g.Data3 >> 8), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
             g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]}};
}
constexpr PROPERTY_ROW End(UINT32 objectId) { return {objectId, 0, {}}; }
inline constexpr EFI_GUID kPageFont = GUI_FONT_TEXT_FILE_GUID;
// The on/off switch's pictures in the board's picture service (GUI_RESOURCE_GUID, the
// switch's default source).
constexpr UINT16 kSwitchOn = 2620, kSwitchOff = 2621, kSwitchOnFocused = 2622, kSwitchOffFocused = 2623,
                 kSwitchOnGreyed = 2624, kSwitchOffGreyed = 2625;

// The board's pictures of the date and time editors (normal, then hover): arrows up and
// down, and the box of "Set" and "Cancel".
constexpr UINT32 kDateArrowUpPicture = 2600;
constexpr UINT32 kDateArrowDownPicture = 2602;
constexpr UINT32 kDateButtonPicture = 2604;
constexpr UINT32 kWhite = 0xFFFFFFFF;
constexpr UINT32 kCyan = 0xFF1CECFE;
constexpr UINT32 kTextGrey = 0xFFB5B5B6;
constexpr UINT32 kSeparatorGrey = 0xFF9FA0A0;
constexpr UINT32 kGreyedText = 0xFF7F8790;
constexpr UINT32 kHoverFill = 0x55FFFFFF;
// The focused row's bar (the frame's focus colour, faint, so the row's texts stay legible).
constexpr UINT32 kFocusFill = 0x331CECFE;

#define TEXT_LOOK(id, colour) \
    GuidProperty(id, 309, kPageFont), Property(id, 310, 14), Property(id, 305, colour), Property(id, 314, kCyan)
#define PROMPT(id, w, h) Property(id, 303, w), Property(id, 304, h), TEXT_LOOK(id, kWhite), End(id)
#define VALUE(id, w, h) Property(id, 303, w), Property(id, 304, h), TEXT_LOOK(id, kWhite), End(id)
// A value in a box (drop-down, edit box): its text centred in the box's height and clear of
// its left border.
#define BOXED_VALUE(id, w, h)                                                                                     \
    Property(id, 303, w), Property(id, 304, h), TEXT_LOOK(id, kWhite), Property(id, 312, 1), Property(id, 333, 8), \
        End(id)
// A date or time editor. Its pop-up grows the row to the height of its grid (330): three
// fields 80 wide and 4 apart, so that exactly three stand in a row of the 250-pixel editor,
// with the board's arrow pictures above and below them and its button picture under "Set"
// and "Cancel" (normal and hover looks, from the GUI resource pictures).
#define DATE_TIME_VALUE(id)                                                                                    \
    Property(id, 303, 250), Property(id, 304, 25), Property(id, 330, 1), TEXT_LOOK(id, kWhite),               \
        Property(id, 527, 80), Property(id, 528, 25), Property(id, 343, 2), Property(id, 344, 4),             \
        Property(id, 345, 2), Property(id, 582, kDateArrowUpPicture), Property(id, 584, kDateArrowUpPicture + 1), \
        Property(id, 586, kDateArrowDownPicture), Property(id, 588, kDateArrowDownPicture + 1),               \
        Property(id, 590, kDateButtonPicture), Property(id, 592, kDateButtonPicture + 1),                     \
        Property(id, 594, kDateButtonPicture), Property(id, 596, kDateButtonPicture + 1), End(id)
#define ROW(id, inset)                                                                                            \
    Property(id, 303, 816), Property(id, 304, 30), Property(id, 330, 1), Property(id, 342, inset),               \
        Property(id, 343, 2), Property(id, 344, 0), Property(id, 337, kHoverFill), Property(id, 336, kFocusFill), \
        End(id)
// The on/off switch: its pictures by case and position (normal, greyed, hover and focused,
// hover, focused; the hover looks are the focused ones), and grey labels when greyed.
#define SWITCH_VALUE(id)                                                                                          \
    Property(id, 303, 250), Property(id, 304, 25), TEXT_LOOK(id, kWhite), Property(id, 315, kGreyedText),         \
        Property(id, 549, kSwitchOn), Property(id, 550, kSwitchOff), Property(id, 551, kSwitchOnGreyed),          \
        Property(id, 552, kSwitchOffGreyed), Property(id, 553, kSwitchOnFocused), Property(id, 554, kSwitchOffFocused), \
        Property(id, 555, kSwitchOnFocused), Property(id, 556, kSwitchOffFocused), Property(id, 557, kSwitchOnFocused), \
        Property(id, 558, kSwitchOffFocused), End(id)
#define BADGE(id, picture)                                                                                        \
    Property(id, 303, 50), Property(id, 304, 28), Property(id, 372, picture), TEXT_LOOK(id, kWhite), End(id)

const PROPERTY_ROW kPageProperties[] = {
    Property(kPageObjectId, 301, 0), Property(kPageObjectId, 302, 0), Property(kPageObjectId, 303, 837),
    Property(kPageObjectId, 304, 466), End(kPageObjectId),
    Property(kPageBackgroundObjectId, 301, 0), Property(kPageBackgroundObjectId, 302, 0),
    Property(kPageBackgroundObjectId, 303, 837), Property(kPageBackgroundObjectId, 304, 466),
    Property(kPageBackgroundObjectId, 372, 2), End(kPageBackgroundObjectId),
    Property(kControlListObjectId, 301, 0), Property(kControlListObjectId, 302, 5),
    Property(kControlListObjectId, 303, 837), Property(kControlListObjectId, 304, 456),
    Property(kControlListObjectId, 347, 2), End(kControlListObjectId),
    ROW(0x10000, 50), ROW(0x10020, 50), ROW(0x10021, 50), ROW(0x10022, 35), ROW(kBackRowObjectId, 23),
    PROMPT(0x10001, 500, 25), PROMPT(0x10013, 450, 25), PROMPT(0x10014, 400, 25), PROMPT(0x10015, 350, 25),
    PROMPT(0x10016, 300, 25), PROMPT(0x10017, 440, 25),
    PROMPT(0x1000B, 500, 28), PROMPT(0x10018, 450, 28), PROMPT(0x10019, 400, 28), PROMPT(0x1001A, 350, 28),
    PROMPT(0x1001B, 300, 28), PROMPT(0x1001C, 440, 28),
    PROMPT(0x10002, 700, 25), PROMPT(0x1000D, 550, 25), PROMPT(0x1001D, 550, 25), PROMPT(0x10005, 300, 25),
    PROMPT(0x10009, 500, 25),
    Property(0x10006, 303, 500), Property(0x10006, 304, 25), TEXT_LOOK(0x10006, kTextGrey), End(0x10006),
    Property(0x1001E, 303, 500), Property(0x1001E, 304, 25), TEXT_LOOK(0x1001E, kTextGrey), End(0x1001E),
    Property(kSeparatorObjectId, 303, 750), Property(kSeparatorObjectId, 304, 10),
    Property(kSeparatorObjectId, 305, kSeparatorGrey), End(kSeparatorObjectId),
    Property(kBackButtonObjectId, 303, 736), Property(kBackButtonObjectId, 304, 25), TEXT_LOOK(kBackButtonObjectId, kWhite),
    End(kBackButtonObjectId),
    Property(kBackIconObjectId, 303, 27), Property(kBackIconObjectId, 304, 25), Property(kBackIconObjectId, 372, 9),
    Property(kBackIconObjectId, 373, 10), End(kBackIconObjectId),
    Property(kRefArrowObjectId, 303, 15), Property(kRefArrowObjectId, 304, 25), Property(kRefArrowObjectId, 372, 277),
    End(kRefArrowObjectId),
    BADGE(30783, 268), BADGE(30784, 269), BADGE(30785, 270), BADGE(30786, 271),
    Property(30787, 303, 60), Property(30787, 304, 28), Property(30787, 372, 272), TEXT_LOOK(30787, kWhite), End(30787),
    Property(30788, 303, 60), Property(30788, 304, 28), Property(30788, 372, 272), TEXT_LOOK(30788, kWhite), End(30788),
    // The value widgets, by the object ids the value-widget choice gives.
    SWITCH_VALUE(0x10004), VALUE(0x10007, 250, 25), BOXED_VALUE(0x1000A, 250, 28), BOXED_VALUE(0x1000C, 250, 25),
    DATE_TIME_VALUE(0x1000F), DATE_TIME_VALUE(0x10010), BOXED_VALUE(0x10012, 250, 25), VALUE(0x1001F, 250, 25),
    {},
};
#undef TEXT_LOOK
#undef PROMPT
#undef VALUE
#undef BOXED_VALUE
#undef DATE_TIME_VALUE
#undef ROW
#undef BADGE
#undef SWITCH_VALUE

}  // namespace

VOID ApplySetupPageProperties(ITEM_NODE* node) { ApplyPropertyTable(node, kPageProperties); }
