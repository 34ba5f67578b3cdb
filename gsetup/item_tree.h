// Item trees: every screen of the graphical setup is a tree of ITEM_NODEs, each bound to an
// ITEM_RECORD that says what the node stands for (a setup question, a page, a GUI-only item,
// a message). Static screens come from a layout table (the nodes, their widget kinds and
// links) and a property table (each node's attributes, designed for 1024 x 768); question
// rows are built at run time. A tree is built, given widgets by the factory
// (gsetup/widget_factory.h), bound, shown, refreshed through dirty levels, detached and freed.
#pragma once

#include "toolkit/widgets/property_entry.h"
#include "uefi/base.h"
#include "uefi/hii.h"

class CDrawNode;
class CWidget;

// ---- Records ----

// The first word of an ITEM_RECORD.
constexpr UINT32 ITEM_CLASS_CONTROL = 4096;  // payload: the core's SETUP_CONTROL (page roles: its SETUP_PAGE)
constexpr UINT32 ITEM_CLASS_GUI = 4097;      // payload: an ITEM_GUI_PAYLOAD or a screen's own record
constexpr UINT32 ITEM_CLASS_MESSAGE = 4098;  // payload: a MESSAGE_BOX_TEXT of the core's message table

// What an item does within its screen.
typedef UINT32 ITEM_ROLE;
// Parts of a rendered setup question or page.
constexpr ITEM_ROLE ITEM_ROLE_PROMPT = 0x10000;         // prompt of a question (a button for references)
constexpr ITEM_ROLE ITEM_ROLE_HELP = 0x10001;           // help or second text
constexpr ITEM_ROLE ITEM_ROLE_VALUE = 0x10002;          // value widget
constexpr ITEM_ROLE ITEM_ROLE_PAGE_TAB = 0x10004;       // page tab, tree-map page button
constexpr ITEM_ROLE ITEM_ROLE_LIVE_VALUE = 0x10005;     // live-value badge; the payload's second pointer is the control
constexpr ITEM_ROLE ITEM_ROLE_TAB_BAR = 0x1000F;
constexpr ITEM_ROLE ITEM_ROLE_PAGE = 0x10010;           // page (and page area)
constexpr ITEM_ROLE ITEM_ROLE_CONTROL_LIST = 0x10011;   // control list of a page
constexpr ITEM_ROLE ITEM_ROLE_QUESTION_ROW = 0x10012;
constexpr ITEM_ROLE ITEM_ROLE_OWN_TEXT = 0x10013;       // text item showing its own-package string
constexpr ITEM_ROLE ITEM_ROLE_FRAME_ROOT = 0x10014;     // root of the advanced-mode frame
constexpr ITEM_ROLE ITEM_ROLE_HANDLER_BUTTON = 0x10015;  // button or clock that runs its payload's handler
constexpr ITEM_ROLE ITEM_ROLE_FAN_POINT = 0x10017;      // never focusable
constexpr ITEM_ROLE ITEM_ROLE_BACK_BUTTON = 0x10018;    // parent-page button of a page
constexpr ITEM_ROLE ITEM_ROLE_MONITOR_PANEL = 0x10019;  // updated on the screen tick
constexpr ITEM_ROLE ITEM_ROLE_STATUS_ITEM = 0x1001A;    // updated on the screen tick
constexpr ITEM_ROLE ITEM_ROLE_FAN_PAGE_ROOT = 0x1001B;
constexpr ITEM_ROLE ITEM_ROLE_TREE_MAP_ROOT = 0x1001C;
constexpr ITEM_ROLE ITEM_ROLE_TEXT_LIST = 0x1001E;      // list filled by a text-list provider
constexpr ITEM_ROLE ITEM_ROLE_EDIT_BOX_TEXT = 0x1001F;
constexpr ITEM_ROLE ITEM_ROLE_YEAR = 0x10020;           // 0x10020 to 0x10025: year to second
constexpr ITEM_ROLE ITEM_ROLE_SECOND = 0x10025;
constexpr ITEM_ROLE ITEM_ROLE_TUNING_ARROWS = 0x10026;  // never focusable
constexpr ITEM_ROLE ITEM_ROLE_FAN_BUTTON = 0x10027;     // reports focus
constexpr ITEM_ROLE ITEM_ROLE_HOVER_BUTTON = 0x10028;
constexpr ITEM_ROLE ITEM_ROLE_CALLBACK_LIST = 0x10029;  // text array and list callback
constexpr ITEM_ROLE ITEM_ROLE_LANGUAGE_LIST = 0x1002A;
constexpr ITEM_ROLE ITEM_ROLE_PAYLOAD_TEXT = 0x10030;   // a GUI text item whose value is its payload's string
constexpr ITEM_ROLE ITEM_ROLE_LAYOUT_ORDER_LIST = 0x10031;
constexpr ITEM_ROLE ITEM_ROLE_FAN_CHART = 0x10038;
constexpr ITEM_ROLE ITEM_ROLE_PPPOE_ACCOUNT = 0x10039;
constexpr ITEM_ROLE ITEM_ROLE_PPPOE_PASSWORD = 0x1003A;
constexpr ITEM_ROLE ITEM_ROLE_FIRST_OCTET = 0x1003B;    // 0x1003B to 0x1004A: fixed-IP octet fields
constexpr ITEM_ROLE ITEM_ROLE_LAST_OCTET = 0x1004A;
constexpr ITEM_ROLE ITEM_ROLE_SEARCH_QUERY = 0x1004B;
constexpr ITEM_ROLE ITEM_ROLE_SEARCH_PART = 0x1004C;    // 0x1004C, 0x1004D
constexpr ITEM_ROLE ITEM_ROLE_FRONT_PAGE_ROOT = 0x10050;
constexpr ITEM_ROLE ITEM_ROLE_BOOT_ORDER_LIST = 0x10053;
constexpr ITEM_ROLE ITEM_ROLE_BOOT_OPTION = 0x10054;
constexpr ITEM_ROLE ITEM_ROLE_BBS_MENU_ROOT = 0x10071;
constexpr ITEM_ROLE ITEM_ROLE_BBS_ENTRY_LIST = 0x10072;
constexpr ITEM_ROLE ITEM_ROLE_BOOT_NOW_ENTRY = 0x10073;
constexpr ITEM_ROLE ITEM_ROLE_DIALOG_ROOT = 0x10100;
constexpr ITEM_ROLE ITEM_ROLE_PROGRESS_ROOT = 0x10120;
constexpr ITEM_ROLE ITEM_ROLE_PROGRESS_BAR = 0x10121;
constexpr ITEM_ROLE ITEM_ROLE_PASSWORD_ROOT = 0x10140;
constexpr ITEM_ROLE ITEM_ROLE_PASSWORD_ENTRY = 0x10141;  // the password dialog's entries before it is prepared
constexpr ITEM_ROLE ITEM_ROLE_LIST_POPUP_ROOT = 0x10160;
// Items bound to questions or tool records by other screens.
constexpr ITEM_ROLE ITEM_ROLE_BOUND_PROMPT = 0x40001;   // always focusable
constexpr ITEM_ROLE ITEM_ROLE_FAVOURITE = 0x41001;
constexpr ITEM_ROLE ITEM_ROLE_MEMORY_PROFILE = 0x41002;
constexpr ITEM_ROLE ITEM_ROLE_OUTPUT_VARIANT = 0x41003;
constexpr ITEM_ROLE ITEM_ROLE_FLASH_PAGE_ROOT = 0x41006;
constexpr ITEM_ROLE ITEM_ROLE_PROFILE_PAGE_ROOT = 0x41007;
constexpr ITEM_ROLE ITEM_ROLE_CAPTURE_ROOT = 0x41008;

// A one-of question's visible options, kept in its record and rebuilt whenever its value is
// read (conditions may hide options). One pool block for the list and another for the
// entries; FreeOneOfOptionList frees both.
struct ONE_OF_OPTION_ENTRY {
    UINT16 StringId;
    UINT64 Value;
};
struct ONE_OF_OPTION_LIST {
    UINT16 Count;
    ONE_OF_OPTION_ENTRY* Entries;  // owned pool array of Count entries
    EFI_HII_HANDLE HiiHandle;      // the control's form set
};
VOID FreeOneOfOptionList(ONE_OF_OPTION_LIST* list);

struct ITEM_RECORD;
// Run with the record and the row event's value (null, or a pointer to 3 when the row lost
// the focus) when a question row reports its row event.
typedef VOID (*ITEM_ROW_CALLBACK)(ITEM_RECORD* record, VOID* value);
// Run by the item event handler when the item is activated; the value is the event's.
typedef VOID (*ITEM_HANDLER)(ITEM_RECORD* record, VOID* value);

constexpr UINT8 ITEM_ACCESS_NORMAL = 0;
constexpr UINT8 ITEM_ACCESS_GREYED = 1;  // shown, not editable
constexpr UINT8 ITEM_ACCESS_HIDDEN = 2;

struct ITEM_RECORD {
    UINT32 Class;                     // ITEM_CLASS_*
    ITEM_ROLE Role;
    ONE_OF_OPTION_LIST* OptionList;   // owned; built on demand for a one-of question
    VOID* Payload;                    // by class; who owns it is the rule of ItemPayloadIsOwned
    UINT8 AccessState;                // ITEM_ACCESS_*
    VOID* Value;                      // owned pool buffer: the item's current value bytes
    UINT32 ValueSize;
    UINT8 RefreshCountdown;           // seconds until a refreshed question is read again
    UINT8 RefreshInterval;            // the countdown's reload value
    ITEM_ROW_CALLBACK RowCallback;    // question rows only
    UINT8 Digits = 0;                 // a value's digit count from its control (0 none)
    UINT8 DisplayParameters[2] = {};  // two display parameters of badges and one-of values
};

// The payload of most GUI records built from layout rows.
struct ITEM_GUI_PAYLOAD {
    UINT16 StringId;  // the system's own package; 0 or 0xFFFF = none
    UINT32 Value;     // a confirm action, an index or a count, by role
    ITEM_HANDLER Handler;
};

// A node without a record carries this marker: it shows no value, keeps access state normal
// and is never focusable.
inline ITEM_RECORD* NoItemRecord() { return reinterpret_cast<ITEM_RECORD*>(~static_cast<UINTN>(0)); }
inline BOOLEAN IsItemRecord(const ITEM_RECORD* record) { return record != nullptr && record != NoItemRecord(); }

// ---- Nodes ----

// The refresh a node needs. A writer only raises it (RaiseDirtyLevel), except
// ApplyPropertyTable, which sets 4, and ApplyDirtyLevels, which clears it.
constexpr UINT8 DIRTY_NONE = 0;
constexpr UINT8 DIRTY_REPAINT = 1;   // access state, widget state, focus registration
constexpr UINT8 DIRTY_TEXT = 2;      // value reloaded, then as 1
constexpr UINT8 DIRTY_REBUILD = 4;   // option data, value, focusability, then as 1
constexpr UINT8 DIRTY_RECREATE = 8;  // the widget subtree destroyed and created again

struct ITEM_NODE {
    ITEM_RECORD* Record;  // NoItemRecord() for a node without one
    INT32 ValueType;      // typed-value code 101-116 the widget displays; 0 = none
    INT32 OptionType;     // typed-value code 201-211 of the option data; 0 = none
    INT32 WidgetKind;     // WIDGET_KIND_*
    union {
        CWidget* Widget;      // every kind but 1007; null while no widget exists
        CDrawNode* BareNode;  // kind 1007
    };
    PROPERTY_ENTRY* Properties;  // owned attribute list
    UINT8 DirtyLevel;
    UINT8 HasHandler;  // SetupItemEventHandler goes into the widget
    INT32 ObjectId;    // key of FindItemById and of the property table
    INT32 LayoutId;    // row id of the layout table
    ITEM_NODE* Parent;
    ITEM_NODE* FirstChild;
    ITEM_NODE* NextSibling;
    ITEM_NODE* PreviousSibling;
};

inline VOID RaiseDirtyLevel(ITEM_NODE* node, UINT8 level) {
    if (node != nullptr && node->DirtyLevel < level)
        node->DirtyLevel = level;
}

// ---- Static tables ----

// One row of a screen's layout table.
struct SCREEN_LAYOUT_ROW {
    ITEM_HANDLER Handler;  // null = none; a handler also sets the node's has-handler flag
    UINT16 StringId;       // the system's own package, 0 = none
    UINT16 Reserved;
    INT32 ValueType;
    INT32 WidgetKind;
    INT32 ParentLayoutId;  // 0 for the root row
    INT32 LayoutId;        // 0 in a terminating row
    INT32 ObjectId;
};
static_assert(sizeof(SCREEN_LAYOUT_ROW) == 32 && offsetof(SCREEN_LAYOUT_ROW, StringId) == 8 &&
              offsetof(SCREEN_LAYOUT_ROW, ValueType) == 12 && offsetof(SCREEN_LAYOUT_ROW, WidgetKind) == 16 &&
              offsetof(SCREEN_LAYOUT_ROW, ParentLayoutId) == 20 && offsetof(SCREEN_LAYOUT_ROW, LayoutId) == 24 &&
              offsetof(SCREEN_LAYOUT_ROW, ObjectId) == 28);

// One row of a screen's property table: a node's group is its consecutive rows, ended by a
// row of its object id with code 0; the table ends at a row of object id 0. Integers are
// little-endian from the first byte, colours 32-bit ARGB, fonts and pictures 16-byte GUIDs.
struct PROPERTY_ROW {
    UINT32 ObjectId;
    UINT32 Code;
    UINT8 Value[16];
};
static_assert(sizeof(PROPERTY_ROW) == 24 && offsetof(PROPERTY_ROW, Value) == 8);

// ---- Globals ----

extern ITEM_NODE* gCurrentScreen;           // the tree shown last
extern ITEM_RECORD* gPreviousScreenRecord;  // root record of the screen shown before
extern UINT8 gNewScreen;                    // set only inside ShowItemTree: a screen is being shown
extern UINT8 gOnScreenKeyboardShown;        // the keyboard was shown by ShowItemTree
extern UINT8 gAutoOnScreenKeyboard;         // show the keyboard by itself on the four screens that keep it
extern UINT32 gScreenTimerIndex;            // the screen timer's id (0 = none)
extern UINT8 gScreenTimerRegistered;

// The screens that keep the on-screen keyboard shown; built by their screens (null until
// they are).
extern ITEM_NODE* gConfirmDialog;
extern ITEM_NODE* gPasswordDialog;
extern ITEM_NODE* gListPopup;
extern ITEM_NODE* gFrontPage;

// The layout id of the list popup's list node, whose record is a static copy kept by the
// list popup.
constexpr INT32 kListPopupListLayoutId = 21;

// ---- Tree building and search ----

// Links the node as the parent's last child; returns the previous last child or null.
ITEM_NODE* AppendChildItem(ITEM_NODE* parent, ITEM_NODE* node);
// Unlinks the node from the parent's children; the node's own links stay as they were. A
// node that is not the parent's child is left alone.
VOID RemoveChildItem(ITEM_NODE* parent, ITEM_NODE* node);
// Depth-first, pre-order over the root's descendants (never the root itself).
ITEM_NODE* FindItemById(ITEM_NODE* root, INT32 objectId);
// Depth-first, the root included.
ITEM_NODE* FindItemByRecord(const ITEM_RECORD* record, ITEM_NODE* root);
// Removes every row whose layout id is listed; *count counts the rows with the terminating
// all-zero row and becomes the leading non-zero rows plus one. EFI_UNSUPPORTED for a null
// table or a zero count.
EFI_STATUS RemoveLayoutRows(SCREEN_LAYOUT_ROW* rows, UINT64* count, const INT32* ids, UINT32 idCount);

// Builds a screen's nodes from its layout table: one zeroed node array (element 0 the root,
// ended by the terminating row), a GUI record and payload per row with the role that
// `roleOfLayoutId` gives (null: role 0), the links, then the property table (null: none).
// The caller owns the array (FreeItemTree, then FreeBuffer). EFI_INVALID_PARAMETER for a
// table without rows or whose root row has a parent; a row whose parent id names no row
// stays unlinked; EFI_OUT_OF_RESOURCES frees what was built.
typedef ITEM_ROLE (*LAYOUT_ROLE_FUNCTION)(INT32 layoutId);
EFI_STATUS BuildItemTreeFromLayout(const SCREEN_LAYOUT_ROW* rows, const PROPERTY_ROW* properties,
                                   LAYOUT_ROLE_FUNCTION roleOfLayoutId, ITEM_NODE** outNodes, UINTN* outCount);

// ---- Properties ----

// Every node of the subtree goes to level 4 and takes the group of its object id (a node
// without a group keeps its list).
VOID ApplyPropertyTable(ITEM_NODE* root, const PROPERTY_ROW* table);
// Frees *list, then appends one entry per row of the group that starts at `firstRow`,
// stored by the attribute-code table (scaled by gScreenScaleX / gScreenScaleY).
VOID BuildPropertyList(PROPERTY_ENTRY** list, const PROPERTY_ROW* firstRow);
// The stored form of one property row (bytes written to out, at most 16); FALSE for a code
// that is dropped.
BOOLEAN ConvertPropertyValue(UINT32 code, const UINT8 value[16], UINT8 out[16], UINT16* outSize);

// ---- Widgets and binding ----

// The drawing node of the node's widget (the bare node for kind 1007), or null.
CDrawNode* ItemDrawNode(const ITEM_NODE* node);
// The node's CWidget, or null (also for kind 1007).
CWidget* ItemWidget(const ITEM_NODE* node);
// The identity a tree's page container is tagged with: its record (the node itself when it
// has none).
const VOID* ItemTreeIdentity(const ITEM_NODE* node);

// Creates the widgets of a subtree that lack one.
VOID CreateItemWidgets(ITEM_NODE* root);
constexpr UINT32 ITEM_BIND_WIDGETS = 1;
constexpr UINT32 ITEM_BIND_CONTENT = 2;
VOID BindItemTree(ITEM_NODE* root, UINT32 mode);
VOID BindItemWidget(ITEM_NODE* node);
VOID RebuildItemContent(ITEM_NODE* node);
VOID RefreshItemValue(ITEM_NODE* node);
VOID RefreshItemState(ITEM_NODE* node);
VOID UpdateItemFocusable(ITEM_NODE* node);
// Whether a node may take the focus, by class, role, kind and its question.
BOOLEAN IsItemFocusable(const ITEM_NODE* node);
VOID ApplyDirtyLevels(ITEM_NODE* root);
VOID RefreshItemTreeValues(ITEM_NODE* root);
// Makes the tree the current screen; a focus record, when given, gets the focus.
VOID ShowItemTree(ITEM_NODE* root, ITEM_RECORD* focusRecord);
// Destroys the subtree's widgets; records and property lists stay.
VOID DetachItemWidgets(ITEM_NODE* root);
VOID ClearItemWidgetPointers(ITEM_NODE* root);
// Frees, children first, what the tree owns of each node: its property list and its record
// with what the record owns; widgets still attached are detached first, and a freed tree
// stops being the current screen. The node array is the caller's.
VOID FreeItemTree(ITEM_NODE* root);
// Whether FreeItemTree frees the node's record, and the record's payload.
BOOLEAN ItemRecordIsOwned(const ITEM_NODE* node);
BOOLEAN ItemPayloadIsOwned(const ITEM_RECORD* record);

// Host tests start from scratch: the globals back to their start state.
VOID ResetItemTrees();
