// The advanced-mode frame's tables and builders, its tab bar, the page animations, the
// default favourites and the formatted own-string writes.
#include "gsetup/advanced_frame.h"
#include "gsetup/change_log/change_log.h"

#include <stdarg.h>


#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/question_values.h"
#include "core/setup_tables.h"
#include "gsetup/favourites/favourites_store.h"
#include "gsetup/frame_panels.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/question_items.h"
#include "gsetup/setup_pages.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "strings/string_ids.h"
#include "toolkit/gui_input.h"
#include "toolkit/gui_runtime.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/typed_value.h"
#include "toolkit/widgets/widget.h"
#include "uefi/protocol/hii_string.h"

// Builds the advanced setup screen from static tables, opens it on a page, and tears it down
// again. BuildAdvancedScreens turns the layout table into a node tree, adds one tab per top-level
// page, then asks for the panels and a fixed set of pages. OpenAdvancedFrame needs that tree, and
// FreeAdvancedScreens gives it back. The globals below are the shared state: the tree, its tab
// bar, and the current and previous page nodes that the page animations work on. Two further
// services stand apart from the tree: seeding the default favourites, and writing a formatted
// string into a string package.
ITEM_NODE* gAdvancedFrame = nullptr;
ITEM_NODE* gPageTabBar = nullptr;
ITEM_NODE* gCurrentPageNode = nullptr;
ITEM_NODE* gPreviousPageNode = nullptr;
// Set by OpenAdvancedFrame once a page is really on screen. FreeAdvancedScreens leaves it and
// gRememberedFormId alone, so both outlive the tree; ResetAdvancedFrame puts them back to
// kStartFormId.
UINT16 gCurrentFormId = kStartFormId;
// The form OpenAdvancedFrame tries first. If it has no built page, the first tab's page is opened
// instead.
UINT16 gRememberedFormId = kStartFormId;
// Page index of the page whose children become tabs, as BuildPageTabs found it. 0 means that none
// was found, which works because index 0 is the core's root page.
UINT16 gTabRootPageIndex = 0;
UINT8 gFavouritesMode = 0;
UINT8 gFavouritesHistory = 0;
UINT8 gFavouritesBack = 0;
UINT8 gRestoreFrameFocus = 0;
// 1 only while FocusPageTab runs, which lets code reacting to a tab's focus tell a focus set by
// the program from one moved by the user.
UINT8 gTabFocusFromCode = 0;
UINT8 gFavouritesDeleteAll = 0;
// Points at a record owned by a tab node, so it must be cleared whenever the tabs are freed.
ITEM_RECORD* gLastTabRecord = nullptr;
// 0: "MyFav" not looked for yet; 1: no stored list was found and the defaults are being seeded; 2:
// a stored list exists. FreeAdvancedScreens returns it to 0, so the variable is looked for again
// after a rebuild.
UINT8 gDefaultFavouritesState = 0;
// Nonzero makes BuildAdvancedFrame leave the maker-logo row out. It is read only while the frame
// is being built, so a change has no effect on a frame that already exists.
UINT8 gBoardItemFlag = 0;

namespace {

// ---- The frame's layout table ----

// Layout ids of the rows that other rules name.
constexpr INT32 kFrameRootLayoutId = 28672;
constexpr INT32 kMakerLogoLayoutId = 28676;
constexpr INT32 kPageAreaLayoutId = 28695;
constexpr INT32 kPagesContainerLayoutId = 28698;
constexpr INT32 kTabBarLayoutId = 28696;
constexpr INT32 kMonitorPanelLayoutId = 28704;
constexpr INT32 kSearchOnFaqLayoutId = 28718;
constexpr INT32 kPageTabLayoutId = 28697;

constexpr INT32 kPageContainer = WIDGET_KIND_PAGE_CONTAINER;
constexpr INT32 kImage = WIDGET_KIND_IMAGE_BOX;
constexpr INT32 kText = WIDGET_KIND_STATIC_TEXT;
constexpr INT32 kButton = WIDGET_KIND_BUTTON;
constexpr INT32 kHList = WIDGET_KIND_HORIZONTAL_LIST;
constexpr INT32 kRow = WIDGET_KIND_ROW_CONTAINER;

// A text row's value type: its own-package string.
constexpr INT32 kTextValue = VALUE_TYPE_STRING;

// STUB: the rows' handlers that belong to screens not built yet (the clock's date and time
// dialog, Last Modified, the simple mode): each says so when it runs.
VOID FrameRowStub(ITEM_RECORD* record, VOID* value) {
    (void)value;
    // A record that fails the check, or one without a payload, is logged as button -1. The clock
    // row has no string, so it logs 0.
    const auto* payload = IsItemRecord(record) ? static_cast<const FRAME_ITEM_PAYLOAD*>(record->Payload) : nullptr;
    DebugPrint(DEBUG_WARN, "STUB: frame button %d has no screen yet\n", payload ? INT32(payload->StringId) : -1);
}

// The 36 rows; positions are those of a 1024 x 768 screen. A row with a handler (or a hover
// callback) gets the has-handler flag.
const SCREEN_LAYOUT_ROW kFrameLayoutTemplate[] = {
    {nullptr, 0, 0, 0, kPageContainer, 0, 28672, 30720},
    {nullptr, 0, 0, 0, kPageContainer, 28672, 28673, 30721},
    {nullptr, 0, 0, 0, kImage, 28672, 28674, 30722},
    {nullptr, 0, 0, 0, kImage, 28672, 28675, 30723},
    {nullptr, 0, 0, 0, kImage, 28672, 28676, 30724},
    {nullptr, 0, 0, 0, kImage, 28672, 28677, 30725},
    {nullptr, STR_VERSION_LINE, 0, kTextValue, kText, 28672, 28678, 30726},
    {nullptr, 0, 0, 0, WIDGET_KIND_SETUP_PAGE_CONTAINER, 28672, 28695, 30743},
    {nullptr, 0, 0, 0, kHList, 28695, 28696, 30744},
    {nullptr, 0, 0, 0, kPageContainer, 28695, 28698, 30747},
    {nullptr, 0, 0, 0, kImage, 28695, 28702, 30752},
    {nullptr, 0, 0, kTextValue, kText, 28695, 28703, 30753},
    {nullptr, 0, 0, 0, kPageContainer, 28672, 28679, 30727},
    {nullptr, 0, 0, 0, kPageContainer, 28679, 28680, 30728},
    {FrameRowStub, 0, 0, VALUE_TYPE_TIME, WIDGET_KIND_LIVE_CLOCK, 28680, 28681, 30729},
    {nullptr, 0, 0, 0, kImage, 28679, 28682, 30730},
    {nullptr, 0, 0, 0, kImage, 28679, 28683, 30731},
    {nullptr, 0, 0, 0, kHList, 28679, 28684, 30732},
    {nullptr, STR_LANGUAGE_NAME, 0, kTextValue, kButton, 28684, 28690, 30738},
    {nullptr, STR_FRAME_MY_FAVORITE, 0, kTextValue, kButton, 28684, 28687, 30735},
    {nullptr, STR_FRAME_FAN_CONTROL, 0, kTextValue, kButton, 28684, 28691, 30739},
    {nullptr, STR_FRAME_SEARCH, 0, kTextValue, kButton, 28684, 28686, 30734},
    {nullptr, STR_FRAME_LIGHTING, 0, kTextValue, kButton, 28684, 28694, 30742},
    {nullptr, 0, 0, 0, kRow, 28672, 28712, 30767},
    {FrameRowStub, STR_FRAME_LAST_MODIFIED, 0, kTextValue, kButton, 28712, 28715, 30770},
    {nullptr, 0, 0, 0, kImage, 28712, 28716, 30771},
    {FrameRowStub, STR_FRAME_QK_MODE, 0, kTextValue, kButton, 28712, 28717, 30772},
    {nullptr, 0, 0, 0, kImage, 28712, 28716, 30771},
    {nullptr, STR_FRAME_HOT_KEYS, 0, kTextValue, kButton, 28712, 28685, 30733},
    {nullptr, 0, 0, 0, kImage, 28712, 28716, 30771},
    {nullptr, STR_FRAME_SEARCH_FAQ, 0, kTextValue, kButton, 28712, 28718, 30773},
    {nullptr, 0, 0, 0, kPageContainer, 28672, 28704, 30754},
    {nullptr, 0, 0, 0, kRow, 28704, 28705, 30755},
    {nullptr, 0, 0, 0, kRow, 28705, 28706, 30756},
    {nullptr, 0, 0, 0, kImage, 28706, 28707, 30757},
    {nullptr, STR_FRAME_HARDWARE_MONITOR, 0, kTextValue, kText, 28706, 28708, 30758},
    {},
};
// The empty row at the end is not counted, hence the -1. It still has to be copied into
// gFrameLayout, which is why that array has one element more.
constexpr UINTN kFrameRows = sizeof(kFrameLayoutTemplate) / sizeof(kFrameLayoutTemplate[0]) - 1;
static_assert(kFrameRows == 36);

// The working copy RemoveLayoutRows may shrink, and its row count with the terminating row.
SCREEN_LAYOUT_ROW gFrameLayout[kFrameRows + 1];
// Counts the terminating row too, so the number of nodes to build is this value minus 1: 37 gives
// 36 nodes, or 35 once the logo row is removed.
UINT64 gFrameLayoutRows = kFrameRows + 1;

// ---- The frame's property table ----

constexpr PROPERTY_ROW Property(UINT32 objectId, UINT32 code, UINT32 value) {
    // Stores the value low byte first in the row's data bytes. For a width of 1024 (0x00000400)
    // the bytes are 00 04 00 00; for kCyan they are FE EC 1C FF.
    return {objectId, code, {UINT8(value), UINT8(value >> 8), UINT8(value >> 16), UINT8(value >> 24)}};
}
// Writes the GUID's 16 bytes in the order they have in memory: Data1, Data2 and Data3 low byte
// first, then Data4 as it stands. Spelling the bytes out keeps the function usable in constant
// expressions, where a pointer cast is not allowed.
constexpr PROPERTY_ROW GuidProperty(UINT32 objectId, UINT32 code, const EFI_GUID& g) {
    return {objectId,
            code,
            {UINT8(g.Data1), UINT8(g.Data1 >> 8), UINT8(g.Data1 >> 16), UINT8(g.Data1 >> 24), UINT8(g.Data2),
             UINT8(g.Data2 >> 8), UINT8(g.Data3), UINT8(g.Data3 >> 8), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
             g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]}};
}
// Code 0 closes the group of one object. Each group in the table needs it, so that the next
// object's rows are kept apart from it.
constexpr PROPERTY_ROW End(UINT32 objectId) { return {objectId, 0, {}}; }

inline constexpr EFI_GUID kFrameFont = GUI_FONT_TEXT_FILE_GUID;

constexpr UINT32 kWhite = 0xFFFFFFFF;
constexpr UINT32 kCyan = 0xFF1CECFE;
constexpr UINT32 kPressedFill = 0xCC1CECFE;
// Behind the frame's full-screen pictures: the colour a board without them shows.
constexpr UINT32 kFrameBackground = 0xFF0B1622;
constexpr UINT32 kTopBarBackground = 0xFF101F30;
constexpr UINT32 kMonitorBackground = 0x22FFFFFF;

// Position and size, for objects whose parent does not lay out its children. The four codes are
// consecutive: 301 and 302 for x and y, 303 and 304 for width and height.
#define BOX(id, x, y, w, h) Property(id, 301, x), Property(id, 302, y), Property(id, 303, w), Property(id, 304, h)
// Size without a position, for children of the horizontal lists and row containers: the buttons,
// their separators and the tabs get their place from the parent.
#define SIZE(id, w, h) Property(id, 303, w), Property(id, 304, h)
#define FONT(id, size, colour) GuidProperty(id, 309, kFrameFont), Property(id, 310, size), Property(id, 305, colour)
#define PICTURE(id, picture) Property(id, 372, picture)
// A button's texts (white, cyan when focused or hovered) and its normal, focus and pressed
// pictures (the hover picture is the focus one).
#define BUTTON_LOOK(id, normal, focus, pressed)                                                               \
    Property(id, 314, kCyan), Property(id, 316, kCyan), Property(id, 317, kCyan), Property(id, 338, kPressedFill), \
        Property(id, 372, normal), Property(id, 373, focus), Property(id, 375, focus), Property(id, 376, pressed)
// Includes the closing End row, so nothing can be added to such a button's group after the macro.
// BOTTOM_BUTTON works the same way.
#define TOP_BUTTON(id, normal, focus, pressed) \
    SIZE(id, 120, 18), FONT(id, 13, kWhite), BUTTON_LOOK(id, normal, focus, pressed), End(id)
#define BOTTOM_BUTTON(id, normal, focus, pressed) \
    SIZE(id, 150, 26), FONT(id, 14, kWhite), BUTTON_LOOK(id, normal, focus, pressed), End(id)

// Rows are grouped by object id, not by layout id, and one group can serve several nodes: the
// three separators in the bottom row share object 30771 and so one size and one picture. Both
// BuildAdvancedFrame and BuildPageTabs apply this table. A new layout row needs a group here under
// its ObjectId to get a size and a look.
const PROPERTY_ROW kFrameProperties[] = {
    BOX(30720, 0, 0, 1024, 768), Property(30720, 306, kFrameBackground), End(30720),
    BOX(30721, 0, 0, 1024, 768), End(30721),
    BOX(30722, 0, 0, 1024, 768), PICTURE(30722, 16384), End(30722),
    BOX(30723, 0, 0, 1024, 768), PICTURE(30723, 1), End(30723),
    BOX(30724, 22, 7, 89, 35), PICTURE(30724, 2593), End(30724),
    BOX(30725, 126, 19, 360, 19), PICTURE(30725, 5), End(30725),
    BOX(30726, 0, 738, 1024, 20), FONT(30726, 14, kWhite), Property(30726, 312, 1), End(30726),
    BOX(30743, 0, 81, 1024, 607), End(30743),
    BOX(30744, 44, 0, 749, 29), End(30744),
    BOX(30747, 0, 30, 837, 466), End(30747),
    BOX(30752, 11, 518, 26, 26), PICTURE(30752, 6), End(30752),
    BOX(30753, 50, 514, 777, 80), FONT(30753, 13, kWhite), End(30753),
    BOX(30727, 0, 0, 1024, 75), Property(30727, 306, kTopBarBackground), End(30727),
    BOX(30728, 18, 43, 170, 36), End(30728),
    BOX(30729, 0, 0, 170, 36), FONT(30729, 16, kWhite), Property(30729, 314, kCyan), End(30729),
    BOX(30730, 198, 45, 3, 24), PICTURE(30730, 768), End(30730),
    BOX(30731, 202, 41, 828, 30), PICTURE(30731, 2563), End(30731),
    BOX(30732, 208, 46, 816, 20), Property(30732, 347, 16), End(30732),
    TOP_BUTTON(30738, 773, 773, 774),
    TOP_BUTTON(30735, 775, 775, 776),
    TOP_BUTTON(30739, 783, 783, 784),
    TOP_BUTTON(30734, 771, 771, 772),
    TOP_BUTTON(30742, 787, 787, 788),
    BOX(30767, 0, 708, 1024, 29), End(30767),
    BOTTOM_BUTTON(30770, 771, 771, 772),
    SIZE(30771, 3, 24), PICTURE(30771, 768), End(30771),
    BOTTOM_BUTTON(30772, 7, 7, 8),
    BOTTOM_BUTTON(30733, 771, 771, 772),
    BOTTOM_BUTTON(30773, 771, 771, 772),
    BOX(30754, 844, 80, 180, 608), Property(30754, 354, 2), Property(30754, 306, kMonitorBackground), End(30754),
    BOX(30755, 0, 0, 178, 604), End(30755),
    SIZE(30756, 162, 20), End(30756),
    SIZE(30757, 18, 18), PICTURE(30757, 769), End(30757),
    SIZE(30758, 141, 18), FONT(30758, 16, kCyan), End(30758),
    // Groups for objects no row of this table creates (further function buttons and a second
    // version line): kept as the table has them, and never applied.
    TOP_BUTTON(30736, 777, 777, 778),
    TOP_BUTTON(30737, 779, 779, 780),
    TOP_BUTTON(30740, 781, 781, 782),
    TOP_BUTTON(30741, 785, 785, 786),
    BOX(30769, 0, 752, 1024, 16), FONT(30769, 14, kWhite), End(30769),
    // The tabs (appended by BuildPageTabs).
    SIZE(kPageTabObjectId, 120, 29), FONT(kPageTabObjectId, 18, kWhite), Property(kPageTabObjectId, 314, kCyan),
    Property(kPageTabObjectId, 316, kCyan), Property(kPageTabObjectId, 317, kCyan),
    Property(kPageTabObjectId, 373, 11), Property(kPageTabObjectId, 376, 11),
    // A tab opens its page as it takes the focus, so that Left and Right go through the tabs.
    Property(kPageTabObjectId, 392, 1), End(kPageTabObjectId),
    {},
};

#undef TOP_BUTTON
#undef BOTTOM_BUTTON

// The role of a frame row by its layout id.
ITEM_ROLE FrameRoleOf(const SCREEN_LAYOUT_ROW& row) {
    // Roles decide which callback a node gets and whether it is flagged as having a handler, so a
    // new button row has to be added here as well. A row that falls to the default counts as own
    // text only if it has a string and no handler: the version line does, while the text row
    // 28703, whose string id is 0, gets role 0.
    switch (row.LayoutId) {
    case kFrameRootLayoutId: return ITEM_ROLE_FRAME_ROOT;
    case kPageAreaLayoutId:
    case kPagesContainerLayoutId: return ITEM_ROLE_PAGE;
    case kTabBarLayoutId: return ITEM_ROLE_TAB_BAR;
    case kMonitorPanelLayoutId: return ITEM_ROLE_MONITOR_PANEL;
    case 28681:
    case 28715:
    case 28717: return ITEM_ROLE_HANDLER_BUTTON;
    case 28685:
    case 28686:
    case 28687:
    case 28690:
    case 28691:
    case 28694:
    case kSearchOnFaqLayoutId: return ITEM_ROLE_HOVER_BUTTON;
    default: return row.StringId != 0 && row.Handler == nullptr ? ITEM_ROLE_OWN_TEXT : 0;
    }
}

// The hover buttons' callbacks: the FAQ panel is here.
// STUB: the others belong to the top bar's screens (hot-key help, search, language, lighting,
// fan control, favourites) and their tooltips, which are not built yet.
VOID HoverButtonStub(ITEM_RECORD* record, VOID* event) {
    if (event != nullptr)
        return;  // hover enter or leave: the tooltips come with those screens
    const auto* payload = IsItemRecord(record) ? static_cast<const FRAME_ITEM_PAYLOAD*>(record->Payload) : nullptr;
    DebugPrint(DEBUG_WARN, "STUB: frame button %d has no screen yet\n", payload ? INT32(payload->StringId) : -1);
}

// Called only for rows with the hover-button role. A new hover button ends up in the stub until it
// gets a case of its own here.
ITEM_HANDLER HoverCallbackOf(INT32 layoutId) {
    return layoutId == kSearchOnFaqLayoutId ? ShowFaqPanel : HoverButtonStub;
}

// The nodes of the frame (one array, in table order), and the tab buttons.
ITEM_NODE* gFrameNodes = nullptr;
UINTN gFrameNodeCount = 0;

// Frees the record and its payload but not the node, because a frame node is an element of one
// shared array. The payload goes first, since its address is read from the record. Clearing the
// pointer keeps the node from referring to freed memory.
VOID FreeNodeRecord(ITEM_NODE* node) {
    if (IsItemRecord(node->Record)) {
        FreeBuffer(node->Record->Payload);
        FreeBuffer(node->Record);
    }
    node->Record = nullptr;
}

// ---- Tabs ----

constexpr INT32 kPageTabValueType = VALUE_TYPE_STRING;

// Favourites tab: the favourites page belongs to the tree map and favourites, not built yet.
VOID OpenFavouritesPageStub(ITEM_RECORD* record, VOID* value) {
    (void)value;
    DebugPrint(DEBUG_WARN, "STUB: favourites page not built; tab opens it as a page\n");
    SelectPageTab(record, nullptr);
}

// The table starts with its number of entries, followed by one offset per entry, counted in bytes
// from the start of the table. Index 2, for example, reads element 3 and adds that many bytes to
// the table's address. The result points into the table, so the caller must copy it and not free
// it; a missing table or an index past the count gives null.
const EFI_GUID* PageFormSetGuid(const SETUP_PAGE* page) {
    if (!gFormSetIdTable || page->FormSetIndex >= gFormSetIdTable[0])
        return nullptr;
    const auto* record = reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                                    gFormSetIdTable[1 + page->FormSetIndex]);
    return &record->Guid;
}

}  // namespace

// ---- Building ----

EFI_STATUS BuildAdvancedFrame() {
    // An existing frame is kept as it is. To have it built differently, FreeAdvancedScreens must
    // run first.
    if (gAdvancedFrame != nullptr)
        return EFI_SUCCESS;
    // Every build starts from the full template, so a logo row removed for an earlier frame is
    // back unless the flag still asks for its removal.
    MoveBytes(gFrameLayout, kFrameLayoutTemplate, sizeof(gFrameLayout));
    gFrameLayoutRows = kFrameRows + 1;
    if (gBoardItemFlag) {
        const INT32 logo[] = {kMakerLogoLayoutId};
        (void)RemoveLayoutRows(gFrameLayout, &gFrameLayoutRows, logo, 1);  // a static table: cannot fail
    }
    const UINTN rows = UINTN(gFrameLayoutRows) - 1;
    // All nodes live in one zeroed block: links between them stay valid because the block never
    // moves, and one FreeBuffer returns them all. The extra element stays zero.
    auto* nodes = static_cast<ITEM_NODE*>(AllocateZeroedBuffer((rows + 1) * sizeof(ITEM_NODE)));
    if (nodes == nullptr)
        return EFI_OUT_OF_RESOURCES;
    for (UINTN i = 0; i < rows; i++) {
        const SCREEN_LAYOUT_ROW& row = gFrameLayout[i];
        auto* record = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
        auto* payload = static_cast<FRAME_ITEM_PAYLOAD*>(AllocateZeroedBuffer(sizeof(FRAME_ITEM_PAYLOAD)));
        // Either allocation may have failed, so both results of this row are given back here, then
        // the records of the rows before it, then the array. No global has been set yet, so a
        // later call can start afresh.
        if (record == nullptr || payload == nullptr) {
            FreeBuffer(record);
            FreeBuffer(payload);
            for (UINTN j = 0; j < i; j++)
                FreeNodeRecord(&nodes[j]);
            FreeBuffer(nodes);
            return EFI_OUT_OF_RESOURCES;
        }
        const ITEM_ROLE role = FrameRoleOf(row);
        payload->StringId = row.StringId;
        // The FAQ button's payload carries no form-set GUID.
        if (row.LayoutId != kSearchOnFaqLayoutId)
            payload->FormSetGuid = kMainSetupFormSetGuid;
        // Hover buttons have no handler in the layout table; theirs is chosen by layout id. Other
        // rows keep the table's handler, which may be null.
        payload->Handler = role == ITEM_ROLE_HOVER_BUTTON ? HoverCallbackOf(row.LayoutId) : row.Handler;
        *record = {ITEM_CLASS_GUI, role, nullptr, payload, ITEM_ACCESS_NORMAL, nullptr, 0, 0, 0, nullptr};
        ITEM_NODE* node = &nodes[i];
        node->Record = record;
        node->ValueType = row.ValueType;
        node->WidgetKind = row.WidgetKind;
        node->ObjectId = row.ObjectId;
        node->LayoutId = row.LayoutId;
        node->DirtyLevel = DIRTY_REBUILD;
        // Wider than having a callback: the frame root, the page area and the monitor panel are
        // flagged although their rows name no handler. The pages container has the same role as
        // the page area but is not flagged, which is why the page area is tested by layout id and
        // not by role.
        node->HasHandler = row.Handler != nullptr || role == ITEM_ROLE_HOVER_BUTTON || role == ITEM_ROLE_FRAME_ROOT ||
                           row.LayoutId == kPageAreaLayoutId || role == ITEM_ROLE_MONITOR_PANEL;
    }
    // Links by parent layout id; the root is the row without a parent.
    for (UINTN i = 0; i < rows; i++) {
        // Both tests are needed: a parent id of 0 on a row with another role would not make it a
        // root.
        if (gFrameLayout[i].ParentLayoutId == 0 && nodes[i].Record->Role == ITEM_ROLE_FRAME_ROOT)
            continue;
        // Parents are found by search, so a parent's row may stand anywhere in the table. Children
        // are appended in row order, which makes the table's order the order of the buttons within
        // their list: 28690 first, 28694 last. The first match wins, so a layout id used by
        // several rows, such as 28716, is no good as a parent.
        for (UINTN j = 0; j < rows; j++)
            if (j != i && nodes[j].LayoutId == gFrameLayout[i].ParentLayoutId) {
                (void)AppendChildItem(&nodes[j], &nodes[i]);
                break;
            }
    }
    // Only the root is passed in, so the nodes have to be linked before this call.
    ApplyPropertyTable(&nodes[0], kFrameProperties);
    // The globals are set only after everything has succeeded, so a non-null gAdvancedFrame means
    // a complete tree.
    gFrameNodes = nodes;
    gFrameNodeCount = rows;
    gAdvancedFrame = &nodes[0];
    gPageTabBar = FindItemById(gAdvancedFrame, kTabBarObjectId);
    return EFI_SUCCESS;
}

// Appends to the tab bar without looking for tabs already there, so it is to run once per built
// frame. When memory runs out, the tabs made so far stay in the bar, where FreeAdvancedScreens
// finds them.
EFI_STATUS BuildPageTabs() {
    if (gPageTabBar == nullptr)
        return EFI_NOT_READY;
    const UINT32 pages = GetPageCount();
    // Forms without the main setup form set's tab root hang under their form set's first
    // form: that page (the first top-level form after the core's root page) is the tab root
    // then, and a tab of its own, since it holds questions.
    UINT16 tabRoot = 0;
    // Tells the two cases apart further down: FALSE when the main form set's tab root was found,
    // which gets no tab itself, TRUE when a form set's first form stands in for it and gets one.
    BOOLEAN rootIsTab = FALSE;
    for (UINT32 p = 0; p < pages && tabRoot == 0; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (page != nullptr && page->HiiHandle != 0 && page->HiiHandle != kPagePlaceholderHandle &&
            page->FormId == kTabRootFormId)
            tabRoot = page->PageIndex;
    }
    for (UINT32 p = 1; p < pages && tabRoot == 0; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (page != nullptr && page->HiiHandle != 0 && page->HiiHandle != kPagePlaceholderHandle &&
            page->ParentPageIndex == 0 && (page->Flags & kPageTopLevel) == 0 && page->FormId != 0) {
            tabRoot = page->PageIndex;
            rootIsTab = TRUE;
        }
    }
    // Without the main form set's tab root nothing else leads to the other drivers' form
    // sets: their top-level pages follow the board's as tabs of their own.
    for (UINT32 pass = 0; pass < (rootIsTab ? 2u : 1u); pass++)
    for (UINT32 p = 1; p < pages; p++) {
        // Index 0 is left out because it is the core's root page. Pages without a form-set handle,
        // or with the placeholder handle, get no tab either.
        SETUP_PAGE* page = GetSetupPage(p);
        if (page == nullptr || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
            continue;
        if (page->FormId == kTabRootFormId || (page->PageIndex == tabRoot && !rootIsTab))
            continue;
        const bool topLevelFormSet = (page->Flags & kPageTopLevel) != 0;
        if (pass == 1) {
            if (!topLevelFormSet || page->ParentPageIndex != 0)
                continue;
        } else {
            // With a tab root at index 3, a page whose parent is 3 or 0 gets a tab, while a page
            // whose parent is 5 does not: it lies one level deeper and is reached through its
            // parent. Pages with the top-level flag are left to the second pass, so none gets two
            // tabs.
            const bool top = page->PageIndex == tabRoot || page->ParentPageIndex == tabRoot || page->ParentPageIndex == 0;
            if (!top || topLevelFormSet)
                continue;
        }
        auto* node = static_cast<ITEM_NODE*>(AllocateZeroedBuffer(sizeof(ITEM_NODE)));
        auto* record = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
        auto* link = static_cast<PAGE_TAB_LINK*>(AllocateZeroedBuffer(sizeof(PAGE_TAB_LINK)));
        if (node == nullptr || record == nullptr || link == nullptr) {
            FreeBuffer(node);
            FreeBuffer(record);
            FreeBuffer(link);
            return EFI_OUT_OF_RESOURCES;
        }
        // The tab keeps its own copy of the page's ids, so FindPageTab and IsPageTabPage can match
        // tabs without looking the page up. When the page's form set is not in the id table, the
        // GUID stays all zero from the allocation.
        link->FormId = page->FormId;
        if (const EFI_GUID* guid = PageFormSetGuid(page))
            link->FormSetGuid = *guid;
        link->Handler = page->FormId == kFavouritesFormId ? OpenFavouritesPageStub : SelectPageTab;
        link->RememberedPageIndex = page->PageIndex;
        link->PageIndex = page->PageIndex;
        link->PageFormId = page->FormId;
        link->ParentPageIndex = page->ParentPageIndex;
        *record = {ITEM_CLASS_GUI, ITEM_ROLE_PAGE_TAB, nullptr, link, ITEM_ACCESS_NORMAL, nullptr, 0, 0, 0, nullptr};
        node->Record = record;
        node->WidgetKind = WIDGET_KIND_BUTTON;
        node->ValueType = kPageTabValueType;
        node->ObjectId = kPageTabObjectId;
        node->LayoutId = kPageTabLayoutId;
        node->DirtyLevel = DIRTY_REBUILD;
        node->HasHandler = 1;
        (void)AppendChildItem(gPageTabBar, node);
        // The frame's own pass over the property table ran before this node existed, so each tab
        // has the table applied to it here.
        ApplyPropertyTable(node, kFrameProperties);
    }
    gTabRootPageIndex = tabRoot;
    return EFI_SUCCESS;
}

// The order matters: the tabs need the tab bar that BuildAdvancedFrame finds. A failed frame or
// failed tabs end the build, while a failed panel is only logged, as the pages can be used without
// it. After an error, whatever is already built stays reachable through the globals for
// FreeAdvancedScreens.
EFI_STATUS BuildAdvancedScreens() {
    gCurrentPageNode = nullptr;
    gPreviousPageNode = nullptr;
    EFI_STATUS status = BuildAdvancedFrame();
    if (IsError(status))
        return status;
    status = BuildPageTabs();
    if (IsError(status))
        return status;
    if (IsError(BuildFaqPanel()) || IsError(BuildHardwareMonitorPanel()))
        DebugPrint(DEBUG_WARN, "advanced frame: a panel could not be built\n");
    // The pages kept built from the start (missing ones are skipped).
    const UINT16 formIds[] = {kTabRootFormId,   gRememberedFormId, kOverclockingFormId, 10010, kFavouritesFormId,
                              kCallbackDigitsFormId, 10015,       10017,               10018};
    for (UINT16 formId : formIds) {
        UINT16 page = 0;
        if (!IsError(FindPageByFormId(&kMainSetupFormSetGuid, formId, &page)))
            RenderSetupPages(page, UINTN(page) + 1);
    }
    gFavouritesHistory = 0;
    gFavouritesBack = 0;
    return EFI_SUCCESS;
}

// Undoes BuildAdvancedScreens. The widgets are detached while the nodes they belong to still
// exist, and only then are the trees freed. It copes with a partly built screen, since the frame
// and the tab bar are each tested first.
VOID FreeAdvancedScreens() {
    FreeFramePanels();
    if (gAdvancedFrame != nullptr)
        DetachItemWidgets(gAdvancedFrame);
    FreeSetupPageTrees();
    if (gPageTabBar != nullptr) {
        // Tabs are separate allocations, unlike the frame's nodes, so each is freed on its own.
        // The list is unhooked from the bar first, so that the later walk over the frame does not
        // reach freed tabs, and the next pointer is read before its node goes.
        ITEM_NODE* tab = gPageTabBar->FirstChild;
        gPageTabBar->FirstChild = nullptr;
        while (tab != nullptr) {
            ITEM_NODE* next = tab->NextSibling;
            FreeItemTree(tab);
            FreeBuffer(tab);
            tab = next;
        }
    }
    if (gFrameNodes != nullptr) {
        // Rows the monitor panel added are the panel's; what is left are the frame's own.
        FreeItemTree(&gFrameNodes[0]);
        FreeBuffer(gFrameNodes);
    }
    gFrameNodes = nullptr;
    gFrameNodeCount = 0;
    gAdvancedFrame = nullptr;
    gPageTabBar = nullptr;
    gCurrentPageNode = nullptr;
    gPreviousPageNode = nullptr;
    // The record it pointed at was freed with its tab above.
    gLastTabRecord = nullptr;
    gDefaultFavouritesState = 0;
}

// Shows the frame and opens one page in it. Does nothing until the frame has been built. The
// globals for the current page are set only after the page has survived its drivers' open
// callbacks, so an early return leaves them as they were.
VOID OpenAdvancedFrame() {
    if (gAdvancedFrame == nullptr)
        return;
    gReturnScreen = gAdvancedFrame;
    gReturnFocusRecord = gAdvancedFrame->Record;
    ITEM_NODE* page = FindGuiPageByFormId(gRememberedFormId);
    if (page == nullptr && gPageTabBar != nullptr && gPageTabBar->FirstChild != nullptr) {
        // No layout row has the tab bar as its parent, so its first child is a tab from
        // BuildPageTabs and its payload a PAGE_TAB_LINK. That page may not be built yet, so it is
        // rendered before its node is looked up.
        const auto* link = static_cast<const PAGE_TAB_LINK*>(gPageTabBar->FirstChild->Record->Payload);
        RenderSetupPages(link->PageIndex, UINTN(link->PageIndex) + 1);
        page = FindGuiPageByPageId(link->PageIndex);
    }
    ShowItemTree(gAdvancedFrame, nullptr);
    // Showing the frame comes first and hiding the pages second; the chosen page alone is made
    // visible again further down.
    HideSetupPages();
    const SETUP_PAGE_RECORD* record = PageRecordOf(page);
    if (record == nullptr)
        return;  // no page to show: the frame stays empty, and the user can leave
    // Its drivers hear FORM_OPEN before it is shown; a driver that updates the form then has
    // its page made again, so the node is looked up anew.
    const UINT32 pageIndex = record->PageIndex;
    // The index was copied out beforehand because the record may be gone after this call.
    OpenSetupForm(pageIndex);
    page = FindGuiPageByPageId(pageIndex);
    record = PageRecordOf(page);
    if (record == nullptr)
        return;
    gCurrentPageNode = page;
    gCurrentPage = record->PageIndex;
    if (ITEM_NODE* tab = FindPageTab(record->FormId))
        gLastTabRecord = tab->Record;
    // The tab takes the focus first and the page's first candidate after it. If the page has none,
    // the focus stays on the tab.
    FocusPageTab(record->FormId);
    if (CDrawNode* node = ItemDrawNode(page)) {
        node->SetVisible(1);
        node->BringToFront();
        if (CDrawNode* first = node->FindNextCandidate(node->GetFirstChild()))
            SetFocusNode(GetGuiState(), first);
    }
    gCurrentFormId = record->FormId;
    CHAR16* path = BuildPageTitlePath(record->PageIndex);
    DebugPrint(DEBUG_INFO, "setup frame: %s\n", path ? path : u"");
    FreeBuffer(path);
}

// ---- Tabs and page animations ----

ITEM_NODE* FindPageTab(UINT16 formId) {
    for (ITEM_NODE* tab = gPageTabBar ? gPageTabBar->FirstChild : nullptr; tab != nullptr; tab = tab->NextSibling) {
        if (!IsItemRecord(tab->Record) || tab->Record->Role != ITEM_ROLE_PAGE_TAB || tab->Record->Payload == nullptr)
            continue;
        if (static_cast<const PAGE_TAB_LINK*>(tab->Record->Payload)->FormId == formId)
            return tab;
    }
    return nullptr;
}

// Compares with the page the tab was made for, not with its remembered page, so a page deeper
// below a tab gives FALSE.
BOOLEAN IsPageTabPage(UINTN pageIndex) {
    for (ITEM_NODE* tab = gPageTabBar ? gPageTabBar->FirstChild : nullptr; tab != nullptr; tab = tab->NextSibling) {
        if (!IsItemRecord(tab->Record) || tab->Record->Role != ITEM_ROLE_PAGE_TAB || tab->Record->Payload == nullptr)
            continue;
        if (static_cast<const PAGE_TAB_LINK*>(tab->Record->Payload)->PageIndex == pageIndex)
            return TRUE;
    }
    return FALSE;
}

VOID FocusPageTab(UINT16 formId) {
    // The flag stays up until the deferred updates have been flushed, so callbacks that run only
    // then see it too. It is lowered even when the form has no tab.
    gTabFocusFromCode = 1;
    if (CDrawNode* node = ItemDrawNode(FindPageTab(formId))) {
        SetFocusNode(GetGuiState(), node);
        FlushDeferredUpdates();
    }
    gTabFocusFromCode = 0;
}

namespace {
// Null when the node has no widget or its kind is not a page container, so callers can skip it.
// The kind check is what makes the static_cast valid; node is read only after a widget was found,
// so a null page node is not dereferenced here.
CPageContainer* PageContainerOf(ITEM_NODE* node) {
    CWidget* widget = ItemWidget(node);
    return widget != nullptr && IsPageContainerKind(node->WidgetKind) ? static_cast<CPageContainer*>(widget) : nullptr;
}
}  // namespace

VOID StopPageAnimations() {
    ITEM_NODE* const pages[] = {gPreviousPageNode, gCurrentPageNode};
    for (ITEM_NODE* page : pages)
        if (CPageContainer* container = PageContainerOf(page))
            container->CompleteSlide();
}

// The caller sets gPreviousPageNode and gCurrentPageNode beforehand; either may be without a
// container and is then skipped. Both pages use the same play call, so the leaving page must get
// mFadeOut before it. Its running slide is completed first, so that the new animation starts from
// a settled position.
VOID PlayPageSwitchAnimation() {
    if (CPageContainer* previous = PageContainerOf(gPreviousPageNode)) {
        previous->CompleteSlide();
        previous->mFadeOut = 1;
        previous->PlayEnterAnimation();
    }
    if (CPageContainer* current = PageContainerOf(gCurrentPageNode))
        current->PlayEnterAnimation();
    // The animation tick asked for by the plays runs now, so both start in this frame.
    if (GUI_STATE* state = GetGuiState(); state != nullptr && state->AnimationRequest) {
        // Cleared before the broadcast: a request made during the tick then remains set for the
        // next one.
        state->AnimationRequest = 0;
        BroadcastGuiEvent(state, GUI_BROADCAST_TICK);
    }
}

// ---- Favourites ----

namespace {
struct DEFAULT_FAVOURITE {
    UINT16 PromptStringId;
    UINT16 FormId;
};
// The seeded list holds at most this many.
constexpr UINTN kDefaultFavouritesRoom = 100;
// An entry matches a control only if prompt and form both agree. The order here does not set the
// order of the list, which follows the pages and their controls. The entry with form id 0 ends the
// search loop and must stay last.
constexpr DEFAULT_FAVOURITE kDefaultFavourites[] = {
    {1971, 10009}, {2017, 10009}, {1835, 10009}, {1839, 10009}, {1838, 10009}, {1842, 10009},
    {1845, 10009}, {1934, 10009}, {195, 10038},  {505, 10010},  {2894, 10010}, {38, 10015},
    {2313, 10015}, {36, 10083},   {1769, 10083}, {1214, 10015}, {0, 0},
};

// The scope is tested first, so the compare value is only asked for when the control has a
// condition.
BOOLEAN IsRepeatedTemplate(const SETUP_CONTROL* control) {
    return control->ConditionScope != 0 && GetConditionCompareValue(control, nullptr) == 0xFFFF;
}
}  // namespace

// Walks the controls of the usable pages and adds those named in the table. Whether there is
// anything to seed is decided at the first usable control, so the pages must have been taken in
// before this runs; with none of them, the state stays 0.
VOID SeedDefaultFavourites() {
    const UINT32 pages = GetPageCount();
    for (UINT32 p = 0; p < pages; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (page == nullptr || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle ||
            page->FormId == kNeverShownFormId || page->FormId == kTabRootFormId)
            continue;
        for (UINT32 c = 0; c < page->ControlCount; c++) {
            const SETUP_CONTROL* control = GetPageControl(page, c);
            if (control == nullptr || control->Opcode == 0 || IsRepeatedTemplate(control))
                continue;
            if (gDefaultFavouritesState == 2 && !gFavouritesDeleteAll)
                return;  // "MyFav" holds the user's own list
            if (gDefaultFavouritesState == 0) {
                UINTN size = 0;
                // A read with size 0 only asks whether the variable exists: EFI_BUFFER_TOO_SMALL
                // means that it does and holds data, and nothing is copied. Any other status is
                // taken as no stored list.
                EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16*>(u"MyFav"),
                                                     const_cast<EFI_GUID*>(&kGuiSetupVariableGuid), nullptr, &size, nullptr);
                if (status == EFI_BUFFER_TOO_SMALL) {
                    gDefaultFavouritesState = 2;
                    if (!gFavouritesDeleteAll)
                        return;
                } else {
                    // An empty list of the default room, filled below.
                    FreeFavourites();
                    if (IsError(LoadFavourites()))
                        DebugPrint(DEBUG_WARN, "favourites: no list to seed\n");
                    gDefaultFavouritesState = 1;
                }
            }
            if (gFavourites == nullptr || gFavouriteCount >= kDefaultFavouritesRoom)
                continue;
            // The match uses the prompt id read from the question's opcode, while the stored
            // reference below takes the one kept in the control. The search stops at the first
            // match, so a control is added at most once per walk.
            const UINT16 prompt = GetQuestionPromptId(reinterpret_cast<const VOID*>(control->Opcode));
            for (const DEFAULT_FAVOURITE* entry = kDefaultFavourites; entry->FormId != 0; entry++) {
                if (entry->FormId != page->FormId || entry->PromptStringId != prompt)
                    continue;
                const SETUP_ITEM_REF ref = {control->QuestionId, control->PromptStringId, page->FormId};
                (void)AddFavourite(&ref);  // a full list takes no more
                break;
            }
        }
    }
}

// ---- Formatted strings ----

EFI_STATUS SetHiiStringFormatted(EFI_HII_HANDLE packageList, EFI_STRING_ID stringId, const CHAR16* format, ...) {
    // The room includes the final zero, so at most 1023 characters of the formatted text are kept.
    constexpr UINTN kTextCharacters = 1024;
    static EFI_HII_STRING_PROTOCOL* sHiiString = nullptr;
    auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer(kTextCharacters * sizeof(CHAR16)));
    if (text == nullptr)
        return EFI_OUT_OF_RESOURCES;
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(text, kTextCharacters, format, arguments);
    va_end(arguments);
    text[kTextCharacters - 1] = 0;
    if (packageList == HII_HANDLE_SYSTEM)
        packageList = gHiiHandle;
    EFI_STATUS status = EFI_SUCCESS;
    if (sHiiString == nullptr)
        status = gBS->LocateProtocol(const_cast<EFI_GUID*>(&kHiiStringProtocolGuid), nullptr,
                                     reinterpret_cast<VOID**>(&sHiiString));
    // The protocol may have gone with a former firmware model (host tests): look again.
    if (!IsError(status) && sHiiString != gHiiString && gHiiString != nullptr)
        sHiiString = gHiiString;
    if (IsError(status) || sHiiString == nullptr) {
        FreeBuffer(text);
        return IsError(status) ? status : EFI_NOT_FOUND;
    }
    // The first call passes no buffer and a size of 0 to learn the length, so EFI_BUFFER_TOO_SMALL
    // is the answer that lets the work go on. Any other status is returned as it is, with no
    // string written.
    UINTN size = 0;
    status = sHiiString->GetLanguages(sHiiString, packageList, nullptr, &size);
    if (status != EFI_BUFFER_TOO_SMALL) {
        FreeBuffer(text);
        return status;
    }
    // One zeroed byte more than asked for, so the list ends in a zero whatever the protocol
    // writes.
    auto* languages = static_cast<CHAR8*>(AllocateZeroedBuffer(size + 1));
    if (languages == nullptr) {
        FreeBuffer(text);
        return EFI_OUT_OF_RESOURCES;
    }
    status = sHiiString->GetLanguages(sHiiString, packageList, languages, &size);
    if (!IsError(status)) {
        // Writes the same text for each language of the package. The list is split in place: for
        // "en-US;fr-FR" the semicolon becomes a zero, "en-US" is written, and the next round
        // starts at "fr-FR", whose separator is the final zero and ends the loop.
        CHAR8* language = languages;
        while (*language != 0) {
            CHAR8* end = language;
            while (*end != 0 && *end != ';')
                end++;
            const CHAR8 separator = *end;
            *end = 0;
            if (IsError(sHiiString->SetString(sHiiString, packageList, stringId, language, text, nullptr)))
                break;
            if (separator == 0)
                break;
            language = end + 1;
        }
    }
    FreeBuffer(languages);
    FreeBuffer(text);
    return EFI_SUCCESS;
}

// Puts the state back to its starting values without freeing anything. FreeAdvancedScreens must
// run first if a tree still exists, since the only pointers to it are dropped here. The working
// layout copy needs no reset, as each build refills it.
VOID ResetAdvancedFrame() {
    gAdvancedFrame = nullptr;
    gPageTabBar = nullptr;
    gFrameNodes = nullptr;
    gFrameNodeCount = 0;
    gCurrentPageNode = nullptr;
    gPreviousPageNode = nullptr;
    gCurrentFormId = kStartFormId;
    gRememberedFormId = kStartFormId;
    gTabRootPageIndex = 0;
    gFavouritesMode = 0;
    gFavouritesHistory = 0;
    gFavouritesBack = 0;
    gRestoreFrameFocus = 0;
    gTabFocusFromCode = 0;
    gFavouritesDeleteAll = 0;
    gLastTabRecord = nullptr;
    gDefaultFavouritesState = 0;
    gBoardItemFlag = 0;
}
