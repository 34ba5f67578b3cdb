// The FAQ panel (the frame's copy and the simple mode's) and the hardware-monitor panel with
// its one-reading-per-tick refresh.
#include "gsetup/frame_panels.h"

#include "board/firmware_mouse.h"
#include "core/hii_access.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/question_items.h"
#include "gsetup/system_info/board_info.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "strings/string_ids.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/typed_value.h"

// Points at the first of five nodes allocated as one array, so it is both the tree's root and the
// block to free. Null means not built, which is what BuildFaqTree checks.
ITEM_NODE* gFaqPanel = nullptr;
ITEM_NODE* gQkFaqPanel = nullptr;
// Index of the next row of kMonitorRefreshList. It may rest at 11, one past the last row, between
// two ticks: that means a full round is done and the panel is due for its redraw.
UINT8 gMonitorRefreshPosition = 0;

namespace {

// Stores the value low byte first: 700 (0x2BC) becomes BC 02 00 00.
constexpr PROPERTY_ROW Property(UINT32 objectId, UINT32 code, UINT32 value) {
    return {objectId, code, {UINT8(value), UINT8(value >> 8), UINT8(value >> 16), UINT8(value >> 24)}};
}
// Lays the GUID out as it stands in memory: the first three fields low byte first, then the eight
// Data4 bytes in order.
constexpr PROPERTY_ROW GuidProperty(UINT32 objectId, UINT32 code, const EFI_GUID& g) {
    return {objectId,
            code,
            {UINT8(g.Data1), UINT8(g.Data1 >> 8), UINT8(g.Data1 >> 16), UINT8(g.Data1 >> 24), UINT8(g.Data2),
             UINT8(g.Data2 >> 8), UINT8(g.Data3), UINT8(g.Data3 >> 8), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
             g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]}};
}
// Code 0 closes the rows of one object; the table itself ends with the all-zero row, whose object
// id is 0.
constexpr PROPERTY_ROW End(UINT32 objectId) { return {objectId, 0, {}}; }
inline constexpr EFI_GUID kPanelFont = GUI_FONT_TEXT_FILE_GUID;

// Both macros expand to several comma-separated rows, so they fit only inside a table's
// initializer list.
#define BOX(id, x, y, w, h) Property(id, 301, x), Property(id, 302, y), Property(id, 303, w), Property(id, 304, h)
#define FONT(id, size, colour) GuidProperty(id, 309, kPanelFont), Property(id, 310, size), Property(id, 305, colour)

// ---- FAQ panel ----

struct FAQ_PANEL_IDS {
    INT32 Layout[5];
    INT32 Object[5];
};
constexpr FAQ_PANEL_IDS kFrameFaqIds = {{28719, 28720, 28721, 28722, 28723}, {30774, 30775, 30776, 30777, 30778}};
constexpr FAQ_PANEL_IDS kQkFaqIds = {{45182, 45183, 45184, 45185, 45186}, {47244, 47245, 47246, 47247, 47248}};
constexpr INT32 kFaqKinds[5] = {WIDGET_KIND_ANIMATED_PAGE_CONTAINER, WIDGET_KIND_IMAGE_BOX, WIDGET_KIND_PAGE_CONTAINER,
                                WIDGET_KIND_IMAGE_BOX, WIDGET_KIND_STATIC_TEXT};
// Index of each node's parent, -1 for the root. The image box and the page container hang under
// the root, the button image and the text under the page container. A parent has to come before
// its children, because BuildFaqTree fills and links the nodes in index order.
constexpr INT32 kFaqParents[5] = {-1, 0, 0, 2, 2};

#define FAQ_PROPERTIES(a, b, c, d, e)                                                                             \
    BOX(a, 700, 609, 300, 100), End(a), BOX(b, 0, 0, 300, 100), Property(b, 306, 0x80FFFFFF), End(b),           \
        BOX(c, 0, 0, 300, 100), End(c), BOX(d, 10, 10, 81, 81), Property(d, 372, 2573), End(d),                  \
        BOX(e, 101, 10, 190, 80), FONT(e, 12, 0xFF000000), Property(e, 330, 1), End(e)
// The two tables differ only in their object ids, which must match the Object row of the id set
// passed along with them; otherwise the properties find no node in the tree.
const PROPERTY_ROW kFrameFaqProperties[] = {FAQ_PROPERTIES(30774, 30775, 30776, 30777, 30778), {}};
const PROPERTY_ROW kQkFaqProperties[] = {FAQ_PROPERTIES(47244, 47245, 47246, 47247, 47248), {}};
#undef FAQ_PROPERTIES

// One five-node tree in one array; the records and payloads are their own allocations.
EFI_STATUS BuildFaqTree(const FAQ_PANEL_IDS& ids, const PROPERTY_ROW* properties, ITEM_NODE** outRoot) {
    // A tree that already exists is kept, so building twice neither leaks nor duplicates it.
    if (*outRoot != nullptr)
        return EFI_SUCCESS;
    auto* nodes = static_cast<ITEM_NODE*>(AllocateZeroedBuffer(5 * sizeof(ITEM_NODE)));
    if (nodes == nullptr)
        return EFI_OUT_OF_RESOURCES;
    for (UINTN i = 0; i < 5; i++) {
        auto* record = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
        auto* payload = static_cast<FRAME_ITEM_PAYLOAD*>(AllocateZeroedBuffer(sizeof(FRAME_ITEM_PAYLOAD)));
        if (record == nullptr || payload == nullptr) {
            FreeBuffer(record);
            FreeBuffer(payload);
            // Nodes before i are complete, so their records and payloads are freed one by one; the
            // pair of node i was freed just above. The links between nodes need no undoing, as
            // they all lie inside the array that goes next.
            for (UINTN j = 0; j < i; j++) {
                FreeBuffer(nodes[j].Record->Payload);
                FreeBuffer(nodes[j].Record);
            }
            FreeBuffer(nodes);
            return EFI_OUT_OF_RESOURCES;
        }
        // Only nodes 0, 3 and 4 get a role: the root, the image that acts as a button, and the
        // text. The other two keep role 0.
        const ITEM_ROLE role = i == 0 ? ITEM_ROLE_DIALOG_ROOT : i == 3 ? ITEM_ROLE_HANDLER_BUTTON : i == 4 ? ITEM_ROLE_OWN_TEXT : 0;
        payload->StringId = i == 4 ? STR_FAQ_PANEL_TEXT : 0;
        payload->FormSetGuid = kMainSetupFormSetGuid;
        *record = {ITEM_CLASS_GUI, role, nullptr, payload, ITEM_ACCESS_NORMAL, nullptr, 0, 0, 0, nullptr};
        nodes[i].Record = record;
        nodes[i].WidgetKind = kFaqKinds[i];
        nodes[i].ObjectId = ids.Object[i];
        nodes[i].LayoutId = ids.Layout[i];
        nodes[i].ValueType = i == 4 ? VALUE_TYPE_STRING : 0;
        nodes[i].DirtyLevel = DIRTY_REBUILD;
        nodes[i].HasHandler = i == 0;
        if (kFaqParents[i] >= 0)
            (void)AppendChildItem(&nodes[kFaqParents[i]], &nodes[i]);
    }
    // Applied once the tree is linked, because the table names its nodes by object id and is
    // handed only the root.
    ApplyPropertyTable(&nodes[0], properties);
    *outRoot = &nodes[0];
    return EFI_SUCCESS;
}

VOID FreeFaqTree(ITEM_NODE** root) {
    if (*root == nullptr)
        return;
    // Widgets are detached while the nodes they belong to still exist. The node array is freed
    // last and in one piece, as the root is its first element.
    DetachItemWidgets(*root);
    FreeItemTree(*root);
    FreeBuffer(*root);
    *root = nullptr;
}

// ---- Hardware monitor ----

struct MONITOR_ITEM {
    UINT16 Label;
    UINT16 Value;
};
// String ids of a group's title and of its label and value pairs. Groups with fewer than five
// pairs leave the rest zero, so a group's size has to come from the caller.
struct MONITOR_GROUP {
    UINT16 Title;
    MONITOR_ITEM Items[5];
};
const MONITOR_GROUP kMonitorGroups[3] = {
    {207, {{208, 209}, {210, 211}, {212, 213}, {216, 217}, {214, 215}}},
    {218, {{219, 220}, {221, 223}, {225, 226}}},
    {227, {{228, 229}, {230, 231}, {232, 233}}},
};

// {system-information item, value string}.
struct MONITOR_REFRESH {
    UINT8 Item;
    UINT16 ValueString;
};
// Each value string here is the Value of one pair in kMonitorGroups, and the eleven rows cover all
// eleven pairs. A pair added there needs a row here too, or its text is never updated.
constexpr MONITOR_REFRESH kMonitorRefreshList[] = {
    {2, 209}, {6, 211}, {3, 213}, {5, 215}, {4, 217}, {9, 220}, {10, 223}, {12, 226}, {15, 229}, {14, 231}, {13, 233},
};
constexpr UINT8 kMonitorRefreshCount = sizeof(kMonitorRefreshList) / sizeof(kMonitorRefreshList[0]);
// Breaks the build when a row is added or removed, as a reminder to check the list against the
// groups.
static_assert(kMonitorRefreshCount == 11);

constexpr INT32 kTitleRowObjectId = 30756;
constexpr INT32 kTitleTextObjectId = 30759;
constexpr INT32 kCellObjectId = 30760, kWideCellObjectId = 30761;
constexpr INT32 kLabelObjectId = 30762, kWideLabelObjectId = 30763;
constexpr INT32 kValueObjectId = 30764, kWideValueObjectId = 30765;
constexpr INT32 kGroupSeparatorObjectId = 30766;

constexpr UINT32 kCyan = 0xFF1CECFE;
constexpr UINT32 kGrey = 0xFF9FA0A0;
constexpr UINT32 kWhite = 0xFFFFFFFF;

// Two normal cells of 78 take 156 of the 162-wide title line, the same width as one wide cell.
// Each cell is 40 high and holds a label and a value of 18 each.
const PROPERTY_ROW kMonitorProperties[] = {
    Property(kTitleRowObjectId, 303, 162), Property(kTitleRowObjectId, 304, 20), End(kTitleRowObjectId),
    Property(kTitleTextObjectId, 303, 162), Property(kTitleTextObjectId, 304, 20), FONT(kTitleTextObjectId, 16, kCyan),
    End(kTitleTextObjectId),
    Property(kCellObjectId, 303, 78), Property(kCellObjectId, 304, 40), End(kCellObjectId),
    Property(kWideCellObjectId, 303, 156), Property(kWideCellObjectId, 304, 40), End(kWideCellObjectId),
    Property(kLabelObjectId, 303, 78), Property(kLabelObjectId, 304, 18), FONT(kLabelObjectId, 12, kGrey),
    End(kLabelObjectId),
    Property(kWideLabelObjectId, 303, 156), Property(kWideLabelObjectId, 304, 18), FONT(kWideLabelObjectId, 12, kGrey),
    End(kWideLabelObjectId),
    Property(kValueObjectId, 303, 78), Property(kValueObjectId, 304, 18), FONT(kValueObjectId, 12, kWhite),
    End(kValueObjectId),
    Property(kWideValueObjectId, 303, 156), Property(kWideValueObjectId, 304, 18), FONT(kWideValueObjectId, 12, kWhite),
    End(kWideValueObjectId),
    Property(kGroupSeparatorObjectId, 303, 162), Property(kGroupSeparatorObjectId, 304, 1),
    Property(kGroupSeparatorObjectId, 372, 12), End(kGroupSeparatorObjectId),
    {},
};

// The nodes the monitor added to the frame's list; they are the panel's to free.
constexpr UINTN kMostMonitorNodes = 64;
// Filled in creation order, so a parent comes before its children; FreeFramePanels relies on that
// when it walks the array backwards.
ITEM_NODE* gMonitorNodes[kMostMonitorNodes] = {};
UINTN gMonitorNodeCount = 0;

// Creates one node with its record and payload, appends it to the parent and notes it in
// gMonitorNodes. A null result means the array is full or memory ran out, and then nothing was
// added. String id 0 makes a node without text, as used for rows, cells and separators.
ITEM_NODE* NewMonitorNode(ITEM_NODE* parent, INT32 kind, INT32 objectId, ITEM_ROLE role, UINT16 stringId) {
    // Checked before anything is allocated, since a node that could not be noted would never be
    // freed.
    if (gMonitorNodeCount >= kMostMonitorNodes)
        return nullptr;
    auto* node = static_cast<ITEM_NODE*>(AllocateZeroedBuffer(sizeof(ITEM_NODE)));
    auto* record = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    auto* payload = static_cast<FRAME_ITEM_PAYLOAD*>(AllocateZeroedBuffer(sizeof(FRAME_ITEM_PAYLOAD)));
    if (node == nullptr || record == nullptr || payload == nullptr) {
        FreeBuffer(node);
        FreeBuffer(record);
        FreeBuffer(payload);
        return nullptr;
    }
    payload->StringId = stringId;
    payload->FormSetGuid = kMainSetupFormSetGuid;
    *record = {ITEM_CLASS_GUI, role, nullptr, payload, ITEM_ACCESS_NORMAL, nullptr, 0, 0, 0, nullptr};
    node->Record = record;
    node->WidgetKind = kind;
    node->ObjectId = objectId;
    node->ValueType = stringId != 0 ? VALUE_TYPE_STRING : 0;
    node->DirtyLevel = DIRTY_REBUILD;
    (void)AppendChildItem(parent, node);
    gMonitorNodes[gMonitorNodeCount++] = node;
    return node;
}

// The reading's text, a new pool string, or null when the board has none.
CHAR16* ReadSystemInfoText(UINT8 item) {
    CHAR16* text = nullptr;
    // The hook's status is dropped because the text pointer alone decides: it stays null unless
    // the hook sets it. The caller frees the string.
    if (gBoardInfoHooks.FormatSystemInfoItem != nullptr)
        (void)gBoardInfoHooks.FormatSystemInfoItem(item, &text, nullptr);  // no text: the old one stays
    return text;
}

// Whether a mouse button is down now (the firmware mouse's operation 19); without the
// service the refresh runs.
BOOLEAN MouseButtonHeld() {
    GUI_STATE* state = GetGuiState();
    CPointerAdapter* adapter = state != nullptr ? state->PointerAdapter : nullptr;
    FIRMWARE_MOUSE_PROTOCOL* mouse = adapter != nullptr ? adapter->mMouseService : nullptr;
    return mouse != nullptr && mouse->IsButtonHeld != nullptr && mouse->IsButtonHeld(mouse);
}

// Looked up by id at each use rather than kept, so no stale pointer remains; null without a frame.
ITEM_NODE* MonitorPanel() { return gAdvancedFrame ? FindItemById(gAdvancedFrame, kMonitorPanelObjectId) : nullptr; }

}  // namespace

EFI_STATUS BuildFaqPanel() { return BuildFaqTree(kFrameFaqIds, kFrameFaqProperties, &gFaqPanel); }

EFI_STATUS BuildQkFaqPanel() { return BuildFaqTree(kQkFaqIds, kQkFaqProperties, &gQkFaqPanel); }

EFI_STATUS BuildHardwareMonitorPanel() {
    // The order CPU, memory, voltage has to match the rows of kMonitorGroups, as the sizes are
    // paired with them by index.
    const UINT8 sizes[3] = {gBoardInfoHooks.CpuGroupSize, gBoardInfoHooks.MemoryGroupSize,
                            gBoardInfoHooks.VoltageGroupSize};
    return BuildHardwareMonitorGroups(sizes);
}

// Adds the groups to the frame's monitor list, so the frame has to be built first. When a node
// cannot be made, those already added stay in the list and are noted in gMonitorNodes, and
// FreeFramePanels removes them.
EFI_STATUS BuildHardwareMonitorGroups(const UINT8 groupSizes[3]) {
    ITEM_NODE* list = gAdvancedFrame ? FindItemById(gAdvancedFrame, kMonitorListObjectId) : nullptr;
    if (list == nullptr)
        return EFI_NOT_FOUND;
    BOOLEAN groupBefore = FALSE;
    for (UINTN g = 0; g < 3; g++) {
        // Limited to the five pairs a MONITOR_GROUP has room for; a size of 0 leaves the whole
        // group out, title included.
        const UINT8 count = groupSizes[g] > 5 ? 5 : groupSizes[g];
        if (count == 0)
            continue;
        // The separator goes before a group only when an earlier one was shown. Sizes 5, 0, 3 thus
        // give the first group, one separator and the third group, with no line at the top or the
        // end.
        if (groupBefore &&
            NewMonitorNode(list, WIDGET_KIND_IMAGE_BOX, kGroupSeparatorObjectId, 0, 0) == nullptr)
            return EFI_OUT_OF_RESOURCES;
        groupBefore = TRUE;
        ITEM_NODE* title = NewMonitorNode(list, WIDGET_KIND_ROW_CONTAINER, kTitleRowObjectId, 0, 0);
        if (title == nullptr ||
            NewMonitorNode(title, WIDGET_KIND_STATIC_TEXT, kTitleTextObjectId, ITEM_ROLE_OWN_TEXT,
                           kMonitorGroups[g].Title) == nullptr)
            return EFI_OUT_OF_RESOURCES;
        for (UINT8 i = 0; i < count; i++) {
            // The last item of an odd count takes the whole line.
            const BOOLEAN wide = (count % 2) != 0 && i + 1 == count;
            ITEM_NODE* cell =
                NewMonitorNode(list, WIDGET_KIND_ROW_CONTAINER, wide ? kWideCellObjectId : kCellObjectId, 0, 0);
            if (cell == nullptr ||
                NewMonitorNode(cell, WIDGET_KIND_STATIC_TEXT, wide ? kWideLabelObjectId : kLabelObjectId,
                               ITEM_ROLE_OWN_TEXT, kMonitorGroups[g].Items[i].Label) == nullptr ||
                NewMonitorNode(cell, WIDGET_KIND_STATIC_TEXT, wide ? kWideValueObjectId : kValueObjectId,
                               ITEM_ROLE_OWN_TEXT, kMonitorGroups[g].Items[i].Value) == nullptr)
                return EFI_OUT_OF_RESOURCES;
        }
    }
    // The object ids are shared by all nodes of the same sort, so one pass over the finished list
    // sets every title, cell, label and value.
    ApplyPropertyTable(list, kMonitorProperties);
    return EFI_SUCCESS;
}

// Does two jobs, told apart by the event: null activates the panel, otherwise the event's first
// UINT16 only moves the panel's draw node, 0 to the front and any other value to the back.
VOID ShowFaqPanel(ITEM_RECORD* record, VOID* event) {
    if (gFaqPanel == nullptr || gAdvancedFrame == nullptr)
        return;
    if (event == nullptr) {
        // Activation: the panel's widgets made, refreshed, and shown over the frame.
        ShowItemTree(gFaqPanel, nullptr);
        RefreshItemTreeValues(gFaqPanel);
        ApplyDirtyLevels(gFaqPanel);
        ShowItemTree(gAdvancedFrame, record);
        // Comes after the frame has been shown, so that the panel ends up above it.
        if (CDrawNode* node = ItemDrawNode(gFaqPanel))
            node->BringToFront();
        return;
    }
    CDrawNode* node = ItemDrawNode(gFaqPanel);
    // Before the panel has a draw node there is nothing to restack, so the event is ignored.
    if (node == nullptr)
        return;
    if (*static_cast<const UINT16*>(event) == 0)
        node->BringToFront();
    else
        node->SendToBack();
}

// Updates one reading per call, which spreads the cost of asking the board. Calls 1 to 11 each
// renew one string; call 12 redraws the panel with them and goes straight on to the first reading
// of the next round.
VOID RefreshHardwareMonitorItem() {
    // The position does not move while a button is held, so the round resumes at the same reading
    // and none is skipped.
    if (MouseButtonHeld())
        return;
    if (gMonitorRefreshPosition >= kMonitorRefreshCount) {
        if (ITEM_NODE* panel = MonitorPanel()) {
            RefreshItemTreeValues(panel);
            RaiseDirtyLevel(panel, DIRTY_REBUILD);
            ApplyDirtyLevels(panel);
        }
        gMonitorRefreshPosition = 0;
    }
    const MONITOR_REFRESH& entry = kMonitorRefreshList[gMonitorRefreshPosition];
    // The reading goes in through "%s", so a percent sign in it is not taken as a format.
    if (CHAR16* text = ReadSystemInfoText(entry.Item)) {
        (void)SetHiiStringFormatted(HII_HANDLE_SYSTEM, entry.ValueString, u"%s", text);  // the old text stays on failure
        FreeBuffer(text);
    }
    // Advances even when the board gave no text, so one missing reading cannot stall the round.
    gMonitorRefreshPosition++;
}

VOID FreeFramePanels() {
    FreeFaqTree(&gFaqPanel);
    FreeFaqTree(&gQkFaqPanel);
    // Children first: the cells' texts were added after their cells.
    for (UINTN i = gMonitorNodeCount; i-- > 0;) {
        ITEM_NODE* node = gMonitorNodes[i];
        DetachItemWidgets(node);
        // Unlinks the node from its parent first, so the frame's own tree is left without pointers
        // to freed nodes.
        if (node->Parent != nullptr)
            RemoveChildItem(node->Parent, node);
        // Keeps FreeItemTree to this one node; its children were noted later and are already gone.
        node->FirstChild = nullptr;
        FreeItemTree(node);
        FreeBuffer(node);
        gMonitorNodes[i] = nullptr;
    }
    gMonitorNodeCount = 0;
    gMonitorRefreshPosition = 0;
}

// Only forgets the panels and frees nothing, unlike FreeFramePanels. Old entries of gMonitorNodes
// may remain, but with a count of 0 they are not read and new nodes overwrite them.
VOID ResetFramePanels() {
    gFaqPanel = nullptr;
    gQkFaqPanel = nullptr;
    gMonitorRefreshPosition = 0;
    gMonitorNodeCount = 0;
}
