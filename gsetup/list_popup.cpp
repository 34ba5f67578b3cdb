// The list popup: a darkened screen with a panel of a title, a legend, a list of entries and
// Ok and Cancel. It is the GUI's POST-manager menu and the boot-device popup.
#include "core/hii_access.h"
#include "gsetup/dialog_support.h"
#include "gsetup/dialogs.h"
#include "gsetup/question_items.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "strings/string_ids.h"
#include "toolkit/widgets/option_list.h"
#include "toolkit/widgets/typed_value.h"

// Runs a modal choice among a caller's menu entries and reports the chosen one by its index in the
// caller's own array. ShowGuiListPopup copies the entries with the selectable ones first, and
// RunListPopup publishes their text ids in gListPopupEntries, builds and binds the tree, runs the
// modal loop and then reads gListPopupChoice. The list node borrows one static record, which is
// either the popup's plain text list or a copy of a setup question. The tree outlives the loop: it
// is freed by the next BuildListPopup or by ReleaseListPopup. Entry ids have to be published
// before BuildListPopupOptionData turns them into strings.
LIST_POPUP_ENTRIES gListPopupEntries = {};
// Nonzero while the popup chooses a file system; it picks the text of the empty-menu notice and is
// handed on in the request's FileChooser.
UINT8 gListPopupFileSystemSelect = 0;
// Tells an escaped popup from one that merely ended without a choice: ShowGuiListPopup returns
// EFI_ABORTED for the first and EFI_UNSUPPORTED for the second.
UINT8 gListPopupEscaped = 0;

namespace {

using namespace dialog_tables;

// Layout ids name the nodes within this tree and are what FindLayout searches for. The list takes
// its id from the shared header constant, because its record is static and must be recognisable by
// that id when a tree is freed.
enum : INT32 {
    kRootLayout = 17,
    kShadeLayout = 18,
    kTitleLayout = 20,
    kListLayout = kListPopupListLayoutId,  // 21
    kOkLayout = 22,
    kCancelLayout = 23,
    kPanelLayout = 24,
    kListPageLayout = 25,
    kSeparatorLayout = 26,
    kLegendLayout = 27,
    kButtonPageLayout = 28,
};

// Object ids tie a node to its group in the property table, so each value used in a layout row
// must match the one in its property rows. The panel's is 24, the same number as its layout id,
// though the two are separate keys.
enum : UINT32 {
    kListObject = 0x4000,
    kRootObject = 0x4001,
    kShadeObject = 0x4002,
    kTitleObject = 0x4004,
    kOkObject = 0x4005,
    kCancelObject = 0x4006,
    kListPageObject = 0x4008,
    kSeparatorObject = 0x4009,
    kLegendObject = 0x400A,
    kButtonPageObject = 0x400B,
    kPanelObject = 24,
};

constexpr UINT32 kListOptionType = OPTION_DATA_OPTION_LIST;  // 202, every node of the popup

// Parents are given by layout id, not by position. The button page hangs under the list page,
// beside the list itself, so FindLayout has to descend root, panel, list page to reach either.
const SCREEN_LAYOUT_ROW kListPopupLayout[] = {
    {nullptr, 0, 0, 0, WIDGET_KIND_ANIMATED_PAGE_CONTAINER, 0, kRootLayout, kRootObject},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, kRootLayout, kShadeLayout, kShadeObject},
    {nullptr, 0, 0, 0, WIDGET_KIND_ROW_CONTAINER, kRootLayout, kPanelLayout, kPanelObject},
    {nullptr, STR_SELECT_FILE_SYSTEM, 0, 105, WIDGET_KIND_STATIC_TEXT, kPanelLayout, kTitleLayout, kTitleObject},
    // The legend row's own text is an empty one (a caller without a legend shows none).
    {nullptr, STR_LIST_POPUP_NO_LEGEND, 0, 105, WIDGET_KIND_STATIC_TEXT, kPanelLayout, kLegendLayout, kLegendObject},
    {nullptr, 0, 0, 0, WIDGET_KIND_SEPARATOR, kPanelLayout, kSeparatorLayout, kSeparatorObject},
    {nullptr, 0, 0, 0, WIDGET_KIND_PAGE_CONTAINER, kPanelLayout, kListPageLayout, kListPageObject},
    {nullptr, 0, 0, 106, WIDGET_KIND_OPTION_LIST, kListPageLayout, kListLayout, kListObject},
    {nullptr, 0, 0, 0, WIDGET_KIND_PAGE_CONTAINER, kListPageLayout, kButtonPageLayout, kButtonPageObject},
    {ListPopupOkHandler, STR_OK, 0, 105, WIDGET_KIND_BUTTON, kButtonPageLayout, kOkLayout, kOkObject},
    {ListPopupCancelHandler, STR_CANCEL, 0, 105, WIDGET_KIND_BUTTON, kButtonPageLayout, kCancelLayout, kCancelObject},
    {},
};

// Expands to six rows with no comma after the last, so the place of use must supply it.
#define LIST_COLOURS(id)                                                                                       \
    Property(id, 1016, 0xFFFFFFFF), Property(id, 1017, 0), Property(id, 1018, 0xFFFFFFFF),                  \
        Property(id, 1019, 0x991CECFE), Property(id, 1020, 0xFFFFFFFF), Property(id, 1021, 0x661CECFE)

// The rows of one object must stay together and end with End, since a group is read as consecutive
// rows; the empty last row has object id 0 and ends the table.
const PROPERTY_ROW kListPopupProperties[] = {
    Property(kRootObject, 301, 0), Property(kRootObject, 302, 0), Property(kRootObject, 303, 1024),
    Property(kRootObject, 304, 786), End(kRootObject),
    Property(kShadeObject, 301, 0), Property(kShadeObject, 302, 0), Property(kShadeObject, 303, 1024),
    Property(kShadeObject, 304, 768), Property(kShadeObject, 306, kDialogShadeColour),
    Property(kShadeObject, 329, kDialogShadeAlpha), End(kShadeObject),
    Property(kPanelObject, 301, 0), Property(kPanelObject, 302, 229), Property(kPanelObject, 303, 1024),
    Property(kPanelObject, 330, 1), Property(kPanelObject, 306, kDialogPanelColour), Property(kPanelObject, 343, 5),
    Property(kPanelObject, 342, 256), End(kPanelObject),
    Property(kTitleObject, 303, 512), Property(kTitleObject, 310, 18), Property(kTitleObject, 305, kDialogTextColour),
    TextFont(kTitleObject), Property(kTitleObject, 330, 1), End(kTitleObject),
    Property(kLegendObject, 303, 512), Property(kLegendObject, 310, 14), Property(kLegendObject, 305, kDialogTextColour),
    TextFont(kLegendObject), Property(kLegendObject, 330, 1), End(kLegendObject),
    Property(kSeparatorObject, 303, 512), Property(kSeparatorObject, 304, 10),
    Property(kSeparatorObject, 305, 0xFF777777), End(kSeparatorObject),
    Property(kListPageObject, 301, 0), Property(kListPageObject, 302, 0), Property(kListPageObject, 303, 512),
    Property(kListPageObject, 304, 360), Property(kListPageObject, 353, 9), End(kListPageObject),
    Property(kListObject, 301, 0), Property(kListObject, 302, 0), Property(kListObject, 303, 512),
    Property(kListObject, 304, 300), Property(kListObject, 341, 300), Property(kListObject, 310, 14),
    Property(kListObject, 305, kDialogTextColour), TextFont(kListObject), LIST_COLOURS(kListObject), End(kListObject),
    Property(kButtonPageObject, 301, 0), Property(kButtonPageObject, 302, 300), Property(kButtonPageObject, 303, 512),
    Property(kButtonPageObject, 304, 60), Property(kButtonPageObject, 353, 6), End(kButtonPageObject),
    Property(kOkObject, 301, 240), Property(kOkObject, 302, 15), Property(kOkObject, 303, 130),
    Property(kOkObject, 304, 35), DIALOG_BUTTON_STYLE(kOkObject),
    End(kOkObject),
    Property(kCancelObject, 301, 380), Property(kCancelObject, 302, 15), Property(kCancelObject, 303, 130),
    Property(kCancelObject, 304, 35), DIALOG_BUTTON_STYLE(kCancelObject),
    End(kCancelObject),
    {},
};

// The title, legend and buttons get the role whose displayed text is the payload's string. That is
// why SetNodeString can change a title or legend by writing StringId alone.
ITEM_ROLE ListPopupRoleOf(INT32 layoutId) {
    switch (layoutId) {
    case kRootLayout: return ITEM_ROLE_LIST_POPUP_ROOT;
    case kTitleLayout:
    case kLegendLayout:
    case kOkLayout:
    case kCancelLayout: return ITEM_ROLE_PAYLOAD_TEXT;
    case kListLayout: return ITEM_ROLE_TEXT_LIST;
    default: return 0;
    }
}

// The list node's record: kept here, never freed with the tree. Between question callbacks
// it is the popup's own text list; SetListPopupQuestionRecord makes it a copy of the question.
ITEM_GUI_PAYLOAD sListPayload = {};
// Its option list and value buffers are owned here, while its payload is either sListPayload or a
// pointer borrowed from a question. Free the two buffers before overwriting the record, or they
// leak.
ITEM_RECORD sListRecord = {};
// The question the last callback ran for (a copy without the question's own buffers), or
// null.
ITEM_RECORD* sQuestionRecord = nullptr;

// The title and legend ids of the own package that carry the caller's texts: reserved once,
// then reused, so the package does not grow with every popup.
MESSAGE_BOX_TEXT sTextRecord = {};

// The node array behind gListPopup, which points to its element 0; both are set and cleared
// together.
ITEM_NODE* sListPopupNodes = nullptr;

// Turns the record back into the plain text list. The buffers are released first because the
// assignment that follows wipes the pointers to them.
VOID ResetListRecord() {
    FreeOneOfOptionList(sListRecord.OptionList);
    FreePoolAndClear(&sListRecord.Value);
    sListPayload = {};
    sListRecord = {};
    sListRecord.Class = ITEM_CLASS_GUI;
    sListRecord.Role = ITEM_ROLE_TEXT_LIST;
    sListRecord.Payload = &sListPayload;
}

// Clears the count with the array, so BuildListPopupOptionData can't index freed ids. Calling it
// again is harmless, which RunListPopup relies on after a handler has already done so.
VOID FreeEntryTextIds() {
    FreePoolAndClear(&gListPopupEntries.TextIds);
    gListPopupEntries.Count = 0;
}

// FreeItemTree releases what the nodes own but not the array they sit in, so the array goes
// second, once nothing walks it any more.
VOID FreeListPopupTree() {
    if (sListPopupNodes == nullptr)
        return;
    FreeItemTree(&sListPopupNodes[0]);
    FreeBuffer(sListPopupNodes);
    sListPopupNodes = nullptr;
    gListPopup = nullptr;
}

// Pre-order search by layout id. Unlike FindItemById it tests the start node too, and also goes on
// to that node's following siblings; a null start gives null.
ITEM_NODE* FindLayout(ITEM_NODE* node, INT32 layoutId) {
    for (; node != nullptr; node = node->NextSibling) {
        if (node->LayoutId == layoutId)
            return node;
        if (ITEM_NODE* found = FindLayout(node->FirstChild, layoutId))
            return found;
    }
    return nullptr;
}

// Does nothing until a popup tree exists. The change is only marked at level 2 here; the widget
// shows the new text when the dirty levels are applied.
VOID SetNodeString(INT32 layoutId, UINT16 id) {
    ITEM_NODE* node = gListPopup != nullptr ? FindLayout(gListPopup, layoutId) : nullptr;
    if (node == nullptr || !IsItemRecord(node->Record) || node->Record->Payload == nullptr)
        return;
    static_cast<ITEM_GUI_PAYLOAD*>(node->Record->Payload)->StringId = id;
    RaiseDirtyLevel(node, DIRTY_TEXT);
}

// The caller's string as an own-package string under the reserved id of `slot`.
UINT16 TakeCallerString(EFI_HII_HANDLE package, UINT16 id, UINT16* slot) {
    const PoolPtr<CHAR16> text = GetHiiString(package, id);
    // The slot starts at 0 and keeps the id obtained, so the next popup stores its text under the
    // same id. A result of 0 or 0xFFFF is returned but not remembered, which leaves a previously
    // reserved id usable.
    const UINT16 stored = StoreOwnString(*slot, text.Get());
    if (stored != 0 && stored != 0xFFFF)
        *slot = stored;
    return stored;
}

// Nothing to choose: the confirm dialog says so, with a text that fits the caller.
VOID ShowNothingToChoose() {
    static MESSAGE_BOX_TEXT nothing = {};
    nothing.TitleId = STR_ERROR;
    nothing.HiiHandle = ~UINT64(0);
    nothing.TextId = gListPopupFileSystemSelect ? STR_NO_VALID_FILE : STR_LIST_POPUP_NOTHING_TO_CHOOSE;
    ShowNoEntriesNotice(&nothing);
}

// An entry can be unselectable in three ways: hidden, hidden but with a hot key, or carrying the
// text id that means it is not shown.
BOOLEAN IsSelectable(const POST_MENU_ITEM& entry) {
    return entry.State != kPostMenuItemHidden && entry.State != kPostMenuItemHiddenHotKey &&
           entry.TextId != kPostMenuItemNotShownId;
}

}  // namespace

// Frees the old tree before anything else, as its list node still points to the static record that
// is reset below. If building fails, gListPopup therefore stays null and no earlier tree survives.
EFI_STATUS BuildListPopup() {
    FreeListPopupTree();
    ITEM_NODE* nodes = nullptr;
    UINTN count = 0;
    RETURN_IF_ERROR(BuildItemTreeFromLayout(kListPopupLayout, kListPopupProperties, ListPopupRoleOf, &nodes, &count));
    ResetListRecord();
    // The bound stops one short of the count, because the array ends with an element for the
    // terminating row, which is no real node.
    for (UINTN i = 0; i + 1 < count; i++) {
        ITEM_NODE* node = &nodes[i];
        node->HasHandler = 1;
        node->OptionType = kListOptionType;
        if (node->LayoutId == kListLayout) {
            // The built record goes: the list node keeps the popup's own one.
            FreeBuffer(node->Record->Payload);
            // The payload had to go first, as it is reached through this record. Both were
            // allocated by the builder and would be lost once the pointer is replaced.
            FreeBuffer(node->Record);
            node->Record = &sListRecord;
        }
    }
    sListPopupNodes = nodes;
    gListPopup = &nodes[0];
    return EFI_SUCCESS;
}

// Works in two steps: remember a copy of the question, then load that copy into the list node if
// the tree has one. Without a tree the copy still waits for RunListPopup, which passes
// sQuestionRecord itself; the pointer comparison then skips the copying. If the allocation fails,
// the list node keeps its present record.
VOID SetListPopupQuestionRecord(ITEM_NODE* tree, const ITEM_RECORD* record) {
    if (!IsItemRecord(record))
        return;
    if (record != sQuestionRecord) {
        if (sQuestionRecord == nullptr)
            sQuestionRecord = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
        if (sQuestionRecord == nullptr)
            return;
        *sQuestionRecord = *record;
        // The option list and value buffers stay the question's: a copy that shared them would
        // free them under the question when the list node rebuilds its own.
        sQuestionRecord->OptionList = nullptr;
        sQuestionRecord->Value = nullptr;
        sQuestionRecord->ValueSize = 0;
    }
    ITEM_NODE* list = tree != nullptr ? FindLayout(tree, kListLayout) : nullptr;
    if (list == nullptr || list->Record != &sListRecord)
        return;
    FreeOneOfOptionList(sListRecord.OptionList);
    FreePoolAndClear(&sListRecord.Value);
    // Copies the question's payload pointer too, so the question's payload must outlive this use.
    // The role becomes that of a value widget whatever role the question's record had.
    sListRecord = *sQuestionRecord;
    sListRecord.Role = ITEM_ROLE_VALUE;
}

VOID SetListPopupTexts(const MESSAGE_BOX_TEXT* record) {
    if (record == nullptr)
        return;
    SetNodeString(kTitleLayout, record->TitleId);
    SetNodeString(kLegendLayout, record->TextId);
}

// Tests the record as well as the id, since layout ids are numbered per screen and another tree
// may also have a node 21.
BOOLEAN IsListPopupListNode(const ITEM_NODE* node) {
    return node != nullptr && node->LayoutId == kListLayout && node->Record == &sListRecord;
}

VOID* BuildListPopupOptionData() {
    auto* list = static_cast<OPTION_LIST_RECORD*>(AllocateZeroedBuffer(sizeof(OPTION_LIST_RECORD)));
    if (list == nullptr)
        return nullptr;
    list->Type = OPTION_DATA_OPTION_LIST;
    // A count above the limit gives an empty list, not a shortened one; ShowGuiListPopup keeps to
    // the limit when it selects entries.
    const UINT16 count = gListPopupEntries.TextIds != nullptr && gListPopupEntries.Count <= kListPopupMostEntries
                             ? gListPopupEntries.Count
                             : 0;
    // The extra byte keeps the request above zero for an empty list, so a null result means only
    // that memory ran out.
    auto* entries = static_cast<OPTION_ENTRY_RECORD*>(AllocateZeroedBuffer(count * sizeof(OPTION_ENTRY_RECORD) + 1));
    if (entries == nullptr) {
        FreeBuffer(list);
        return nullptr;
    }
    for (UINT16 i = 0; i < count; i++) {
        entries[i].Type = OPTION_DATA_OPTION_ENTRY;
        entries[i].Index = i;
        entries[i].ValueType = VALUE_TYPE_STRING;
        const UINT16 id = gListPopupEntries.TextIds[i];
        // Release hands the string buffer to the entry; without it the temporary would free the
        // text at the end of this statement. Id 0xFFFF gives an entry without text.
        entries[i].Text = id != 0xFFFF ? GetHiiString(gListPopupEntries.Package, id).Release() : nullptr;
    }
    list->Count = count;
    list->Entries = entries;
    return list;
}

VOID ListPopupOkHandler(ITEM_RECORD* record, VOID*) {
    if (!IsItemRecord(record))
        return;
    FreeEntryTextIds();
    gListPopupChoice = {};
    EndDialogLoop();
    ShowDialogReturnScreen();
}

VOID ListPopupCancelHandler(ITEM_RECORD* record, VOID*) {
    if (!IsItemRecord(record))
        return;
    FreeEntryTextIds();
    gListPopupChoice = {};
    EndDialogLoop();
    // gDialogOpen goes back to what it was when the popup's loop returns.
    // STUB: the advanced-mode frame's remembered item is not there yet: the return screen
    // takes gReturnFocusRecord.
    ShowDialogReturnScreen();
}

// Returns a position among the selectable entries, which must come first in the request. The
// result 0 means either the first entry or no choice at all, so a caller has to look at
// gListPopupChoice.Chosen.
UINT16 RunListPopup(EFI_HII_HANDLE package, LIST_POPUP_REQUEST* request) {
    FreeEntryTextIds();
    // Cleared before the early returns, so that an empty menu or a failed allocation can't leave
    // the previous popup's choice to be taken for this one's.
    gListPopupChoice = {};
    if (request == nullptr || request->Count == 0 || request->Count <= request->NotSelectableCount) {
        ShowNothingToChoose();
        return 0;
    }
    // With 5 entries of which 2 are not selectable, the first 3 are listed. The check above has
    // ruled out a zero or negative difference.
    const UINT16 selectable = UINT16(request->Count - request->NotSelectableCount);
    gListPopupEntries.TextIds = static_cast<UINT16*>(AllocateZeroedBuffer(selectable * sizeof(UINT16)));
    if (gListPopupEntries.TextIds == nullptr)
        return 0;
    for (UINT16 i = 0; i < selectable; i++)
        gListPopupEntries.TextIds[i] = request->Entries[i].TextId;
    gListPopupEntries.Count = selectable;
    gListPopupEntries.Package = package;
    // From here on, every way out must pass the same nesting value to EndModalDialog, as the build
    // failure below does.
    const DIALOG_NESTING nesting = BeginModalDialog();

    if (IsError(BuildListPopup())) {
        FreeEntryTextIds();
        EndModalDialog(nesting);
        return 0;
    }
    CreateItemWidgets(gListPopup);
    BindItemTree(gListPopup, ITEM_BIND_WIDGETS);
    // BuildListPopup has just reset the list record to the plain text list, so a remembered
    // question has to be loaded again into the new node.
    if (sQuestionRecord != nullptr)
        SetListPopupQuestionRecord(gListPopup, sQuestionRecord);

    MESSAGE_BOX_TEXT texts = {};
    texts.TitleId = STR_SELECT_FILE_SYSTEM;
    texts.TextId = STR_LIST_POPUP_NO_LEGEND;
    // A title or legend id of 0xFFFF means the caller gave none, and the default set above stays.
    if (request->TitleId != 0xFFFF)
        texts.TitleId = TakeCallerString(package, request->TitleId, &sTextRecord.TitleId);
    if (request->LegendId != 0xFFFF)
        texts.TextId = TakeCallerString(package, request->LegendId, &sTextRecord.TextId);
    SetListPopupTexts(&texts);
    const PoolPtr<CHAR16> title = GetHiiString(HII_HANDLE_SYSTEM, texts.TitleId);
    DebugPrint(DEBUG_INFO, "setup: list popup \"%s\" of %d entries\n", title.Get() ? title.Get() : u"",
               INT32(selectable));

    RunDialogModalLoop(gListPopup);
    // A choice outside the list shown is no choice.
    if (gListPopupChoice.Chosen && gListPopupChoice.Index >= selectable)
        gListPopupChoice = {};
    const UINT16 chosen = gListPopupChoice.Chosen ? gListPopupChoice.Index : 0;
    FreeEntryTextIds();
    EndModalDialog(nesting);
    return chosen;
}

// Reorders a copy and maps the result back. For A selectable, B hidden and C selectable the copy
// is A, C, B with caller indexes 0, 2, 1; choosing the second line gives index 1 and so selection
// 2. The selection is 0 on each failure after the argument check.
EFI_STATUS EFIAPI ShowGuiListPopup(EFI_HANDLE package, UINT16 titleId, UINT16 legendId, POST_MENU_ITEM* entries,
                                   UINT16 count, UINT16* selection) {
    if (entries == nullptr || selection == nullptr)
        return EFI_INVALID_PARAMETER;
    *selection = 0;
    LIST_POPUP_REQUEST request = {};
    request.TitleId = titleId;
    request.LegendId = legendId;
    request.FileChooser = gListPopupFileSystemSelect;
    PoolPtr<POST_MENU_ITEM> copy(static_cast<POST_MENU_ITEM*>(AllocateZeroedBuffer(UINTN(count) * sizeof(POST_MENU_ITEM) + 1)));
    PoolPtr<UINT16> indexes(static_cast<UINT16*>(AllocateZeroedBuffer(UINTN(count) * sizeof(UINT16) + 1)));
    if (!copy || !indexes)
        return EFI_OUT_OF_RESOURCES;
    request.Entries = copy.Get();
    request.CallerIndexes = indexes.Get();

    // The selectable entries first, in the caller's order, at most as many as the list
    // shows; then every other one (the caller's array is only read: a hidden entry is
    // marked in the copy).
    UINT16 copied = 0;
    BOOLEAN cut = FALSE;
    for (UINT16 i = 0; i < count; i++) {
        if (!IsSelectable(entries[i]))
            continue;
        if (copied == kListPopupMostEntries) {
            cut = TRUE;
            continue;
        }
        request.CallerIndexes[copied] = i;
        request.Entries[copied++] = entries[i];
    }
    const UINT16 selectable = copied;
    // Both the caller's array and the first part of CallerIndexes ascend, so one cursor tells
    // which entries are already copied. In the example above, i = 1 differs from the awaited index
    // 2 and B is appended. Each entry is copied exactly once, so the buffers of count elements
    // suffice.
    UINT16 next = 0;  // the first part holds ascending caller indexes
    for (UINT16 i = 0; i < count; i++) {
        if (next < selectable && request.CallerIndexes[next] == i) {
            next++;
            continue;
        }
        // Not selectable, or beyond the list's length.
        request.CallerIndexes[copied] = i;
        request.Entries[copied] = entries[i];
        // Entries cut off by the length limit or lacking a shown text become hidden here, while a
        // hidden hot-key entry keeps its own state.
        if (request.Entries[copied].State != kPostMenuItemHiddenHotKey)
            request.Entries[copied].State = kPostMenuItemHidden;
        copied++;
    }
    if (cut)
        DebugPrint(DEBUG_WARN, "setup: a menu of more than %d entries shows its first %d\n", INT32(kListPopupMostEntries),
                   INT32(kListPopupMostEntries));
    request.Count = copied;
    request.NotSelectableCount = UINT16(copied - selectable);

    // Cleared before the run so that an escape from an earlier popup doesn't turn this result into
    // EFI_ABORTED, and again after it is read.
    gListPopupEscaped = 0;
    const UINT16 index =
        RunListPopup(package != nullptr ? static_cast<EFI_HII_HANDLE>(package) : HII_HANDLE_SYSTEM, &request);
    const UINT8 escaped = gListPopupEscaped;
    gListPopupEscaped = 0;
    if (!gListPopupChoice.Chosen)
        return escaped ? EFI_ABORTED : EFI_UNSUPPORTED;
    // By position: the entry the user chose, whatever other entries share its text.
    *selection = index < selectable ? request.CallerIndexes[index] : 0;
    return EFI_SUCCESS;
}

// The tree goes first, while the static record its list node points to is still intact.
// ResetListRecord then frees that record's buffers, and only after that is the record zeroed.
// Forgetting the text ids makes the next popup reserve new ones.
VOID ReleaseListPopup() {
    FreeListPopupTree();
    FreeEntryTextIds();
    ResetListRecord();
    sListRecord = {};
    FreePoolAndClear(&sQuestionRecord);
    sTextRecord = {};
    gListPopupEntries = {};
    gListPopupFileSystemSelect = 0;
    gListPopupChoice = {};
    gListPopupEscaped = 0;
}
