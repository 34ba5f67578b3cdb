/*
 * Turns one setup control into a small tree of nodes: a row with its prompt and, where the control
 * type calls for it, an arrow, live-value badges and a value node. Access states and values are
 * copied into the records when a row is built or refreshed, and a later refresh compares against
 * those copies to decide which nodes become dirty. Showing a page records it in the shared return
 * globals, refreshes its rows and then displays its tree, so the screen starts from current
 * values. Pages come either from the advanced frame, when one exists, or from the table of built
 * page trees.
 */
#include "gsetup/question_items.h"

#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/question_item_fields.h"
#include "gsetup/setup_pages.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "toolkit/draw_node.h"
#include "toolkit/widgets/typed_value.h"
#include "toolkit/widgets/widget.h"
#include "uefi/hii_ifr.h"

using namespace question_item_fields;

ITEM_NODE* gReturnScreen = nullptr;
ITEM_RECORD* gReturnFocusRecord = nullptr;
ITEM_NODE* gPageTrees[kMostPageTrees] = {};
UINTN gPageTreeCount = 0;
// Parallel to gPageTrees: a set flag makes ShowPageById pass over the slot even while its tree
// pointer is still there.
BOOLEAN gPageTreeRemoved[kMostPageTrees] = {};

namespace {

// ShowPageNode searches for this id to find the node whose children are the tabs.
constexpr INT32 kPageTreeTabBarObjectId = 4099;

// A parent chain longer than this is a cycle in the page table.
constexpr UINT8 kMostTitleDepth = 32;

// Appends a new node with a new record of class control to `parent`; null when memory runs
// out (nothing is left behind).
ITEM_NODE* NewControlNode(ITEM_NODE* parent, SETUP_CONTROL* control, ITEM_ROLE role) {
    // Zeroed memory matters here: links, value, access state and display parameters that the
    // caller does not set start out as null or 0.
    auto* node = static_cast<ITEM_NODE*>(AllocateZeroedBuffer(sizeof(ITEM_NODE)));
    auto* record = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    // Either allocation may have failed alone, so both pointers are released and no half-made node
    // escapes.
    if (!node || !record) {
        FreeBuffer(node);
        FreeBuffer(record);
        return nullptr;
    }
    record->Class = ITEM_CLASS_CONTROL;
    record->Role = role;
    record->Payload = control;
    node->Record = record;
    // A new node has not been drawn yet, so it starts at the rebuild level.
    node->DirtyLevel = DIRTY_REBUILD;
    // With a null parent the node stays detached; BuildQuestionRow uses this for the row itself
    // and links it in once it is complete.
    if (parent)
        (void)AppendChildItem(parent, node);
    return node;
}

// The nodes of one question row, children first; its records through FreeItemTree.
VOID FreeRowNodes(ITEM_NODE* row) {
    // The records must go first, while the child links are still intact. The loop below then frees
    // one level of children, which is as deep as BuildQuestionRow builds a row.
    FreeItemTree(row);
    ITEM_NODE* child = row->FirstChild;
    while (child) {
        ITEM_NODE* next = child->NextSibling;
        FreeBuffer(child);
        child = next;
    }
    FreeBuffer(row);
}

// The path of the page's parents and itself; `depth` counts the parent levels entered.
CHAR16* TitlePath(UINTN pageIndex, UINT8* depth) {
    if (pageIndex == 0)
        return nullptr;
    const SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!page)
        return nullptr;
    CHAR16* parentPath = nullptr;
    const UINTN parent = page->ParentPageIndex;
    // Parents 0 and 1, the page itself and the tab root add no title and end the climb. The depth
    // counter is shared by all the recursive calls, so a cycle such as page 5 to 6 to 5 stops
    // after 32 levels instead of exhausting the stack.
    if (parent != 0 && parent != 1 && parent != pageIndex && parent != gTabRootPageIndex && *depth < kMostTitleDepth) {
        (*depth)++;
        parentPath = TitlePath(parent, depth);
    }
    // STUB: the favourites mode of the advanced-mode frame is not built yet: a page without a
    // parent takes its own title, never the favourites page's.
    PoolPtr<CHAR16> title = page->HiiHandle != 0
                                ? GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(page->HiiHandle), page->TitleStringId)
                                : PoolPtr<CHAR16>();
    // Without a parent path the title's buffer passes to the caller, or null when the page has no
    // title either.
    if (!parentPath)
        return title.Release();
    // A page without a title contributes nothing, not even a separator, and its parents' path is
    // handed on unchanged.
    if (!title)
        return parentPath;
    // Parents come first: "Advanced" and "CPU" give "Advanced\CPU". The joined text is a new
    // buffer, so the parent path is freed afterwards.
    CHAR16* joined = FormatPoolString(u"%s\\%s", parentPath, title.Get());
    FreeBuffer(parentPath);
    return joined;
}

// Two empty values count as equal whatever their pointers are, because the compare is not reached
// for size 0.
bool SameBytes(const VOID* a, UINT32 aSize, const VOID* b, UINT32 bSize) {
    return aSize == bSize && (aSize == 0 || CompareBytes(a, b, aSize) == 0);
}

}  // namespace

// Works from the control type alone, so it can also be applied to a node that is already set up. A
// type not listed loses its handler but keeps its other fields.
VOID SetQuestionValueNode(ITEM_NODE* node, const SETUP_CONTROL* control) {
    if (!node || !control)
        return;
    node->HasHandler = 0;
    auto set = [&](INT32 valueType, INT32 optionType, INT32 kind, INT32 objectId, BOOLEAN handler) {
        node->ValueType = valueType;
        node->OptionType = optionType;
        node->WidgetKind = kind;
        node->ObjectId = objectId;
        node->HasHandler = handler ? 1 : 0;
    };
    switch (control->ControlType) {
    case kControlRef:
    case kControlAction:
    case kControlResetButton:
        set(VALUE_TYPE_STRING, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_STATIC_TEXT, 0x10002, TRUE);
        return;
    case kControlPromptLine:
        set(VALUE_TYPE_STRING, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_STATIC_TEXT, 0x10001, FALSE);
        return;
    case kControlText:
        set(VALUE_TYPE_STRING, 0, WIDGET_KIND_STATIC_TEXT, 0x10007, FALSE);
        return;
    // Date and time editors report their "Set" to the item handler, which sets the clock:
    // without a handler the row's editor would open and change nothing.
    case kControlDate:
        set(VALUE_TYPE_DATE, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_DATE_EDITOR, 0x1000F, TRUE);
        return;
    case kControlTime:
        set(VALUE_TYPE_TIME, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_TIME_EDITOR, 0x10010, TRUE);
        return;
    case kControlOneOf:
        set(VALUE_TYPE_STRING2, OPTION_DATA_OPTION_LIST, WIDGET_KIND_DROP_DOWN, kOneOfValueObjectId, TRUE);
        node->DirtyLevel = DIRTY_REBUILD;
        // The option list is stored with the record, so a node without a valid record gets its
        // types but no list.
        if (IsItemRecord(node->Record))
            BuildOneOfOptionList(node->Record);
        return;
    case kControlCheckbox:
        set(VALUE_TYPE_BOOLEAN, 0, WIDGET_KIND_TOGGLE_SWITCH, 0x10004, TRUE);
        node->DirtyLevel = DIRTY_REBUILD;
        return;
    case kControlNumeric: {
        INT32 valueType = 0, optionType = 0;
        UINT8 mode = 0;
        // An unsupported storage width leaves both types at 0; the node still becomes an edit box
        // with a handler.
        if (!GetNumericTypes(control, &valueType, &optionType, &mode))
            valueType = optionType = 0;
        set(valueType, optionType, WIDGET_KIND_EDIT_BOX, kEditValueObjectId, TRUE);
        return;
    }
    case kControlPassword:
        set(VALUE_TYPE_STRING3, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_EDIT_BOX, 0x1000C, TRUE);
        return;
    case kControlString:
        set(VALUE_TYPE_STRING, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_EDIT_BOX, kEditValueObjectId, TRUE);
        return;
    default:
        return;
    }
}

EFI_STATUS BuildQuestionRow(ITEM_NODE* controlList, SETUP_CONTROL* control) {
    if (!controlList || !control)
        return EFI_INVALID_PARAMETER;
    // A control whose page cannot be found is treated as form 0, which the form-specific choices
    // below compare against.
    const SETUP_PAGE* page = GetSetupPage(control->PageIndex);
    const UINT16 formId = page ? page->FormId : 0;
    // Evaluated once and copied to the row, prompt, badges and value, so they all begin in the
    // same state.
    const UINT8 access = InitialAccessState(control);
    // The row is built outside the control list. Any failure below therefore only has to free this
    // row, and the list never holds a partial one.
    ITEM_NODE* row = NewControlNode(nullptr, control, ITEM_ROLE_QUESTION_ROW);
    if (!row)
        return EFI_OUT_OF_RESOURCES;
    row->WidgetKind = WIDGET_KIND_ROW_CONTAINER;
    row->ObjectId = RowObjectIdOf(control);
    row->HasHandler = 1;
    row->Record->AccessState = access;
    row->Record->RowCallback = ShowControlHelp;

    const UINT8* opcode = OpcodeOf(control);
    // Either the control type or the IFR opcode is enough to make it a subtitle, which gets a
    // prompt but no value node.
    const bool subtitleStatement =
        control->ControlType == kControlSubtitle || (opcode && IfrOpcode(opcode) == EFI_IFR_SUBTITLE_OP);
    const bool reference = control->ControlType == kControlRef;
    if (reference) {
        // Created before the prompt so that it comes first among the row's children.
        ITEM_NODE* arrow = NewControlNode(row, control, 0);
        if (!arrow) {
            FreeRowNodes(row);
            return EFI_OUT_OF_RESOURCES;
        }
        arrow->WidgetKind = WIDGET_KIND_IMAGE_BOX;
        arrow->ObjectId = kRefArrowObjectId;
    }
    ITEM_NODE* prompt = NewControlNode(row, control, ITEM_ROLE_PROMPT);
    if (!prompt) {
        FreeRowNodes(row);
        return EFI_OUT_OF_RESOURCES;
    }
    BOOLEAN button = FALSE;
    // The same call picks the object id and reports whether the prompt acts as a button; the
    // widget kind and the handler flag both follow that answer.
    prompt->ObjectId = PromptObjectIdOf(control, formId, &button);
    prompt->WidgetKind = button ? WIDGET_KIND_BUTTON : WIDGET_KIND_STATIC_TEXT;
    prompt->ValueType = VALUE_TYPE_STRING;
    prompt->OptionType = OPTION_DATA_TEXT_LENGTH;
    prompt->HasHandler = button ? 1 : 0;
    prompt->Record->AccessState = access;
    // A TEXT whose prompt reads exactly ":--:" is a separator line.
    bool separator = false;
    if (control->ControlType == kControlText && opcode && IfrOpcode(opcode) == EFI_IFR_TEXT_OP) {
        const PoolPtr<CHAR16> text = GetHiiString(HandleOf(control), OpcodeWord(opcode, kTextPromptOffset));
        separator = text && CompareStrings(text.Get(), u":--:") == 0;
    }
    // A separator overrides the prompt settings made above, and the same flag later suppresses the
    // value node.
    if (separator) {
        prompt->ObjectId = kSeparatorObjectId;
        prompt->WidgetKind = WIDGET_KIND_SEPARATOR;
        prompt->ValueType = 0;
        prompt->OptionType = 0;
    }
    // Live values beside the overclocking pages' settings.
    if ((formId == kOverclockingFormId || formId == kDramTimingFormId) &&
        (control->ControlType == kControlOneOf || control->ControlType == kControlString) && opcode) {
        UINT8 answer = 0;
        if (AskLiveSettingValue(GetQuestionPromptId(opcode), &answer)) {
            TagOptionCountPrompt(prompt, answer);
            // An answer below 4 gives one badge for each index from 0 up to it: answer 2 makes
            // three badges with values 0, 1, 2 and consecutive object ids. A larger answer makes a
            // single badge that carries the answer itself, with 255 given its own object id.
            const UINT32 badges = answer < 4 ? UINT32(answer) + 1 : 1;
            for (UINT32 b = 0; b < badges; b++) {
                ITEM_NODE* badge = NewControlNode(row, control, ITEM_ROLE_LIVE_VALUE);
                auto* payload = static_cast<LIVE_VALUE_BADGE*>(AllocateZeroedBuffer(sizeof(LIVE_VALUE_BADGE)));
                if (!badge || !payload) {
                    FreeBuffer(payload);
                    // The badge still points to the control as its payload, and the control
                    // belongs to the core. Clearing the pointer keeps it out of the row's cleanup.
                    if (badge)
                        badge->Record->Payload = nullptr;
                    FreeRowNodes(row);
                    return EFI_OUT_OF_RESOURCES;
                }
                *payload = {GetQuestionPromptId(opcode), formId, UINT8(answer < 4 ? b : answer), control};
                badge->Record->Payload = payload;
                badge->Record->AccessState = access;
                badge->Record->DisplayParameters[0] = badge->Record->DisplayParameters[1] = 3;
                badge->WidgetKind = WIDGET_KIND_LABELED_IMAGE;
                badge->ValueType = VALUE_TYPE_STRING;
                badge->ObjectId = answer < 4 ? kFirstBadgeObjectId + INT32(b)
                                             : (answer == 255 ? kVoltageBadgeObjectId : kCountBadgeObjectId);
            }
        }
    }
    // A reference, a password, an action and a reset button are their prompt's button alone:
    // the last two show no value, and an empty value beside a 700-pixel button would take a
    // second line.
    const bool buttonOnly = reference || control->ControlType == kControlPassword ||
                            control->ControlType == kControlAction || control->ControlType == kControlResetButton;
    if (!subtitleStatement && !separator && !buttonOnly) {
        ITEM_NODE* value = NewControlNode(row, control, ITEM_ROLE_VALUE);
        if (!value) {
            FreeRowNodes(row);
            return EFI_OUT_OF_RESOURCES;
        }
        value->Record->AccessState = access;
        value->Record->Digits = ValueDigitsOf(control);
        // Applies only to callback one-of questions on this form for which no digit count was
        // found.
        if (value->Record->Digits == 0 && control->ControlType == kControlOneOf && (control->Flags & kControlCallback) &&
            formId == kCallbackDigitsFormId)
            value->Record->DisplayParameters[0] = value->Record->DisplayParameters[1] = 3;
        SetQuestionValueNode(value, control);
        // Must follow SetQuestionValueNode, which would otherwise put back the ordinary text
        // object id.
        if (formId == kInformationFormId && control->ControlType == kControlText)
            value->ObjectId = 0x1001F;
    }
    (void)AppendChildItem(controlList, row);
    return EFI_SUCCESS;
}

CHAR16* BuildPageTitlePath(UINTN pageIndex) {
    UINT8 depth = 0;
    return TitlePath(pageIndex, &depth);
}

// Walks the siblings as well as the children, so passing a node also covers the siblings after it
// and everything below them. A null node ends the walk.
VOID MarkOptionListsForRebuild(ITEM_NODE* node) {
    for (; node; node = node->NextSibling) {
        if (node->OptionType != 0 && node->ObjectId == kOneOfValueObjectId)
            RaiseDirtyLevel(node, DIRTY_REBUILD);
        MarkOptionListsForRebuild(node->FirstChild);
    }
}

VOID MarkEditValuesForRebuild(ITEM_NODE* node) {
    for (; node; node = node->NextSibling) {
        if (node->OptionType != 0 && node->ObjectId == kEditValueObjectId) {
            RaiseDirtyLevel(node, DIRTY_REBUILD);
            // The parent of an edit value is raised too, but only to the text level, since its own
            // structure does not change.
            RaiseDirtyLevel(node->Parent, DIRTY_TEXT);
        }
        MarkEditValuesForRebuild(node->FirstChild);
    }
}

VOID RefreshQuestionRow(ITEM_NODE* row, BOOLEAN withPrompts) {
    if (!row || !IsItemRecord(row->Record) || row->Record->Role != ITEM_ROLE_QUESTION_ROW)
        return;
    // Seeded with the stored state because GetItemAccessState leaves it alone when the record has
    // no condition; such a row then shows no change.
    UINT8 state = row->Record->AccessState;
    GetItemAccessState(&state, row->Record);
    if (state != row->Record->AccessState) {
        row->Record->AccessState = state;
        RaiseDirtyLevel(row, DIRTY_REPAINT);
    }
    for (ITEM_NODE* child = row->FirstChild; child; child = child->NextSibling) {
        ITEM_RECORD* record = child->Record;
        if (!IsItemRecord(record))
            continue;
        // Children follow the row's state rather than evaluating their own. Arrows and badges take
        // part in this step but are skipped by the value step below.
        if (record->AccessState != state) {
            record->AccessState = state;
            RaiseDirtyLevel(child, DIRTY_REPAINT);
        }
        if (record->Role != ITEM_ROLE_VALUE && !(withPrompts && record->Role == ITEM_ROLE_PROMPT))
            continue;
        VOID* value = nullptr;
        UINT32 size = 0;
        GetItemValue(record, &value, &size);
        if (!value)
            continue;  // no value: the node keeps the one it had
        // On a change the record takes over the new buffer after its old one is released, so
        // nothing is copied. Otherwise the new buffer is freed here, as GetItemValue hands out a
        // fresh one on each call.
        if (!SameBytes(value, size, record->Value, record->ValueSize)) {
            FreePoolAndClear(&record->Value);
            record->Value = value;
            record->ValueSize = size;
            RaiseDirtyLevel(child, DIRTY_TEXT);
        } else {
            FreeBuffer(value);
            // The options may have changed under the same index.
            if (record->Role == ITEM_ROLE_VALUE && child->ObjectId == kOneOfValueObjectId)
                child->DirtyLevel = DIRTY_REBUILD;
        }
    }
}

// Searches depth first and returns the starting node at once if it is a control list, without
// testing its visibility. A hidden list found below does not end the search; the next sibling
// branch is tried instead.
ITEM_NODE* FindControlListNode(ITEM_NODE* node) {
    if (!node)
        return nullptr;
    if (IsItemRecord(node->Record) && node->Record->Role == ITEM_ROLE_CONTROL_LIST)
        return node;
    for (ITEM_NODE* child = node->FirstChild; child; child = child->NextSibling) {
        ITEM_NODE* found = FindControlListNode(child);
        if (!found)
            continue;
        CDrawNode* drawn = ItemDrawNode(found);
        if (!drawn || drawn->IsVisible())
            return found;
    }
    return nullptr;
}

VOID RefreshPageRows(ITEM_NODE* node) {
    // A page is first narrowed to its visible control list. If it has none, node becomes null and
    // the check below returns without refreshing.
    if (node && IsItemRecord(node->Record) && node->Record->Role == ITEM_ROLE_PAGE)
        node = FindControlListNode(node);
    if (!node || !IsItemRecord(node->Record) || node->Record->Class != ITEM_CLASS_CONTROL)
        return;
    for (ITEM_NODE* row = node->FirstChild; row; row = row->NextSibling)
        RefreshQuestionRow(row, TRUE);
}

VOID RefreshAllScreens() {
    // STUB: the front page, the Boot Order page, the BBS menu and the tool screens are not
    // built yet: there is nothing to refresh but the current page, which its own event
    // handling refreshes.
}

VOID ShowPageNode(ITEM_NODE* pageTree, const SETUP_PAGE* page) {
    if (!pageTree || !page)
        return;
    gReturnScreen = pageTree;
    gCurrentPage = page->PageIndex;
    // The page tree's own record is the fallback focus, used when no tab matches the page below.
    gReturnFocusRecord = IsItemRecord(pageTree->Record) ? pageTree->Record : nullptr;
    // Done before the tree is shown, so the dirty levels raised here are already in place when it
    // is displayed.
    RefreshPageRows(pageTree->FirstChild);
    // STUB: repeated controls are rebuilt by the setup screens' page helpers, which are not
    // built yet.
    if (ITEM_NODE* tabs = FindItemById(pageTree->FirstChild, kPageTreeTabBarObjectId)) {
        for (ITEM_NODE* tab = tabs->FirstChild; tab; tab = tab->NextSibling) {
            const ITEM_RECORD* record = tab->Record;
            // A tab's payload is read as a 64-bit form id, so it must be at least 8 bytes long.
            // The first tab whose id equals the page's form takes the focus.
            if (IsItemRecord(record) && record->Payload &&
                *static_cast<const UINT64*>(record->Payload) == UINT64(page->FormId)) {
                gReturnFocusRecord = tab->Record;
                break;
            }
        }
    }
    ShowItemTree(pageTree, gReturnFocusRecord);
}

EFI_STATUS ShowPageById(UINTN pageIndex) {
    // Pages of the advanced-mode frame open inside it.
    if (gAdvancedFrame != nullptr) {
        // A page that has no GUI page yet is rendered on demand. The lookup is then repeated
        // because its result is what tells whether rendering produced the page.
        if (FindGuiPageByPageId(pageIndex) == nullptr)
            RenderSetupPages(pageIndex, pageIndex + 1);
        if (FindGuiPageByPageId(pageIndex) == nullptr)
            return EFI_NOT_FOUND;
        ShowSetupPage(pageIndex);
        return EFI_SUCCESS;
    }
    // The count is also capped by the array size. Removed and empty slots are stepped over rather
    // than ending the search, since later slots can still hold the page.
    for (UINTN i = 0; i < gPageTreeCount && i < kMostPageTrees; i++) {
        if (gPageTreeRemoved[i] || !gPageTrees[i])
            continue;
        const ITEM_RECORD* record = gPageTrees[i]->Record;
        if (!IsItemRecord(record) || !record->Payload)
            continue;
        const auto* page = static_cast<const SETUP_PAGE*>(record->Payload);
        // A placeholder handle disqualifies a tree even when the index matches, so the search goes
        // on to a later tree for the same page.
        if (page->PageIndex == pageIndex && page->HiiHandle != kPagePlaceholderHandle) {
            ShowPageNode(gPageTrees[i], page);
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

VOID FreeQuestionRows(ITEM_NODE* controlList) {
    if (!controlList)
        return;
    ITEM_NODE* row = controlList->FirstChild;
    // The list is emptied before any row is freed, so it never points to released nodes.
    controlList->FirstChild = nullptr;
    while (row) {
        // The link is read first because FreeRowNodes releases the row that holds it.
        ITEM_NODE* next = row->NextSibling;
        FreeRowNodes(row);
        row = next;
    }
}
