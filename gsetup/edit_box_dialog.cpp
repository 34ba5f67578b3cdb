// The edit box dialog: a title, a prompt, one line of text entry, Ok and Cancel, over the
// caller's text buffer.
#include "core/hii_access.h"
#include "gsetup/dialog_support.h"
#include "gsetup/dialogs.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/strings.h"
#include "strings/string_ids.h"
#include "toolkit/widgets/option_list.h"
#include "toolkit/widgets/widget.h"

// Lets the user edit one line of text in place in a caller's buffer. ShowGuiEditBox publishes the
// buffer and its limit in the globals below, copies the texts into the box's own strings, builds
// the tree from the static tables and runs the modal loop. The handlers and the two text functions
// get no buffer argument, so they reach it only through those globals, which are valid only while
// the box runs. CopyEditBoxText gives out the current text and StoreEditBoxText takes the
// committed one back. The tree outlives the call and is freed by the next build or by
// ReleaseEditBoxDialog.
ITEM_NODE* gEditBoxDialog = nullptr;
CHAR16* gEditBoxText = nullptr;
UINT64 gEditBoxMaxLength = 0;

namespace {

using namespace dialog_tables;

// No id here may be 0: the build loop takes a zero layout id as the end of the table.
enum : INT32 {
    kRootLayout = 0x9000,
    kShadeLayout = 0x9001,
    kPanelLayout = 0x9002,
    kTitleLayout = 0x9004,
    kPromptLayout = 0x9005,
    kEntryLayout = 0x9006,
    kOkLayout = 0x9007,
    kCancelLayout = 0x9008,
};

enum : UINT32 {
    kRootObject = 0xA000,
    kShadeObject = 0xA001,
    kPanelObject = 0xA002,
    kTitleObject = 0xA004,
    kPromptObject = 0xA005,
    kEntryObject = 0xA006,
    kOkObject = 0xA007,
    kCancelObject = 0xA008,
};

// The enter action of a widget's key handling.
constexpr UINT32 kEnterAction = 9;

// The root must stay in row 0 and the empty row last, because BuildEditBoxDialog makes the root
// from row 0 and hangs every later row directly under it. The entry shares its handler with
// Cancel, so Enter in the entry also ends the box.
const SCREEN_LAYOUT_ROW kEditBoxLayout[] = {
    {nullptr, 0, 0, 0, WIDGET_KIND_ANIMATED_PAGE_CONTAINER, 0, kRootLayout, INT32(kRootObject)},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, kRootLayout, kShadeLayout, INT32(kShadeObject)},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, kRootLayout, kPanelLayout, INT32(kPanelObject)},
    {nullptr, STR_EDIT_BOX_TITLE, 0, 105, WIDGET_KIND_STATIC_TEXT, kRootLayout, kTitleLayout, INT32(kTitleObject)},
    {nullptr, STR_EDIT_BOX_PROMPT, 0, 105, WIDGET_KIND_STATIC_TEXT, kRootLayout, kPromptLayout, INT32(kPromptObject)},
    {EditBoxCloseHandler, 0, 0, 105, WIDGET_KIND_EDIT_BOX, kRootLayout, kEntryLayout, INT32(kEntryObject)},
    {EditBoxOkHandler, STR_OK, 0, 105, WIDGET_KIND_BUTTON, kRootLayout, kOkLayout, INT32(kOkObject)},
    {EditBoxCloseHandler, STR_CANCEL, 0, 105, WIDGET_KIND_BUTTON, kRootLayout, kCancelLayout, INT32(kCancelObject)},
    {},
};

const PROPERTY_ROW kEditBoxProperties[] = {
    Property(kRootObject, 301, 0), Property(kRootObject, 302, 0), Property(kRootObject, 303, 1024),
    Property(kRootObject, 304, 786), End(kRootObject),
    Property(kShadeObject, 301, 0), Property(kShadeObject, 302, 0), Property(kShadeObject, 303, 1024),
    Property(kShadeObject, 304, 768), Property(kShadeObject, 306, kDialogShadeColour),
    Property(kShadeObject, 329, kDialogShadeAlpha), End(kShadeObject),
    Property(kPanelObject, 301, 0), Property(kPanelObject, 302, 229), Property(kPanelObject, 303, 1024),
    Property(kPanelObject, 304, 400), Property(kPanelObject, 306, kDialogPanelColour), End(kPanelObject),
    Property(kTitleObject, 301, 222), Property(kTitleObject, 302, 239), Property(kTitleObject, 303, 512),
    Property(kTitleObject, 310, 18), Property(kTitleObject, 305, kDialogTextColour), Property(kTitleObject, 330, 1),
    End(kTitleObject),
    Property(kPromptObject, 301, 222), Property(kPromptObject, 302, 275), Property(kPromptObject, 303, 512),
    Property(kPromptObject, 310, 14), Property(kPromptObject, 305, kDialogTextColour), Property(kPromptObject, 330, 1),
    End(kPromptObject),
    Property(kEntryObject, 301, 222), Property(kEntryObject, 302, 475), Property(kEntryObject, 303, 522),
    Property(kEntryObject, 304, 30), Property(kEntryObject, 322, 5), Property(kEntryObject, 323, 5),
    Property(kEntryObject, 333, 5), Property(kEntryObject, 310, 16), Property(kEntryObject, 305, kDialogTextColour),
    TextFont(kEntryObject), End(kEntryObject),
    Property(kOkObject, 301, 470), Property(kOkObject, 302, 526), Property(kOkObject, 303, 130),
    Property(kOkObject, 304, 35), DIALOG_BUTTON_STYLE(kOkObject),
    End(kOkObject),
    Property(kCancelObject, 301, 610), Property(kCancelObject, 302, 526), Property(kCancelObject, 303, 130),
    Property(kCancelObject, 304, 35), DIALOG_BUTTON_STYLE(kCancelObject),
    End(kCancelObject),
    {},
};

// The shade and the panel fall to the default and carry role 0.
ITEM_ROLE EditBoxRoleOf(INT32 layoutId) {
    switch (layoutId) {
    case kRootLayout: return ITEM_ROLE_DIALOG_ROOT;
    case kTitleLayout:
    case kPromptLayout: return ITEM_ROLE_OWN_TEXT;
    case kEntryLayout: return ITEM_ROLE_EDIT_BOX_TEXT;
    case kOkLayout:
    case kCancelLayout: return ITEM_ROLE_HANDLER_BUTTON;
    default: return 0;
    }
}

// One node with its record and five-word payload; null when memory runs out.
ITEM_NODE* NewEditBoxNode(const SCREEN_LAYOUT_ROW& row) {
    PoolPtr<ITEM_NODE> node(static_cast<ITEM_NODE*>(AllocateZeroedBuffer(sizeof(ITEM_NODE))));
    PoolPtr<ITEM_RECORD> record(static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD))));
    auto* payload = static_cast<EDIT_BOX_PAYLOAD*>(AllocateZeroedBuffer(sizeof(EDIT_BOX_PAYLOAD)));
    if (!node || !record || payload == nullptr) {
        // The payload is a raw pointer, so it is freed by hand here; the node and the record go
        // with their PoolPtr.
        FreeBuffer(payload);
        return nullptr;
    }
    payload->StringId = row.StringId;
    payload->Handler = row.Handler;
    record->Class = ITEM_CLASS_GUI;
    record->Role = EditBoxRoleOf(row.LayoutId);
    record->Payload = payload;
    // Ownership is released only after the last failure exit, so an early return leaks nothing.
    node->Record = record.Release();
    node->ValueType = row.ValueType;
    node->WidgetKind = row.WidgetKind;
    node->ObjectId = row.ObjectId;
    node->LayoutId = row.LayoutId;
    // The root's row names no handler, yet its node is flagged as having one.
    node->HasHandler = row.Handler != nullptr || row.LayoutId == kRootLayout;
    if (row.LayoutId == kEntryLayout)
        node->OptionType = OPTION_DATA_TEXT_LENGTH;
    return node.Release();
}

VOID FreeEditBoxTree() {
    if (gEditBoxDialog == nullptr)
        return;
    // The widgets are detached while their nodes still exist; the pointer is then cleared so that
    // a second call does nothing.
    DetachItemWidgets(gEditBoxDialog);
    FreeSingleNodeTree(gEditBoxDialog);
    gEditBoxDialog = nullptr;
}

// The caller's text (null package: the own one) as own string `ownId`.
VOID TakeText(EFI_HII_HANDLE package, UINT16 id, UINT16 ownId) {
    // A string that cannot be read leaves the own string as it was, so the box then shows whatever
    // that id held before.
    const PoolPtr<CHAR16> text = GetHiiString(package, id);
    if (text)
        (void)StoreOwnString(ownId, text.Get());
}

// The limit is tested before the character, so text[maximum] is not read. With a maximum of 8, a
// ten-character text gives 8 and "AB" gives 2.
UINTN BoundedLength(const CHAR16* text, UINT64 maximum) {
    UINTN length = 0;
    while (length < maximum && text[length] != 0)
        length++;
    return length;
}

// Null without a dialog, and also when the entry's node could not be allocated during the build.
ITEM_NODE* EntryNode() {
    for (ITEM_NODE* node = gEditBoxDialog != nullptr ? gEditBoxDialog->FirstChild : nullptr; node != nullptr;
         node = node->NextSibling)
        if (node->LayoutId == kEntryLayout)
            return node;
    return nullptr;
}

}  // namespace

// Only a missing root is an error. The global is set last, once the children are linked and the
// properties applied.
EFI_STATUS BuildEditBoxDialog() {
    FreeEditBoxTree();
    ITEM_NODE* root = NewEditBoxNode(kEditBoxLayout[0]);
    if (root == nullptr)
        return EFI_OUT_OF_RESOURCES;
    for (UINTN i = 1; kEditBoxLayout[i].LayoutId != 0; i++) {
        // A node that cannot be had leaves the dialog without it.
        if (ITEM_NODE* node = NewEditBoxNode(kEditBoxLayout[i]))
            (void)AppendChildItem(root, node);
    }
    ApplyPropertyTable(root, kEditBoxProperties);
    gEditBoxDialog = root;
    return EFI_SUCCESS;
}

// Does nothing when no box is running. With a maximum of 8, a ten-character text is cut to 8 and
// the zero goes to index 8, the buffer's ninth character.
VOID StoreEditBoxText(const CHAR16* text) {
    if (gEditBoxText == nullptr || text == nullptr)
        return;
    // The caller's buffer holds the maximum length and its terminator, whatever the widget
    // hands over.
    const UINTN length = BoundedLength(text, gEditBoxMaxLength);
    MoveBytes(gEditBoxText, text, length * sizeof(CHAR16));
    gEditBoxText[length] = 0;
}

// The outputs are cleared first, so without a buffer or memory the result is null and 0. The size
// counts the terminator: "AB" gives 3 characters, 6 bytes.
VOID CopyEditBoxText(VOID** outBuffer, UINT32* outSize) {
    *outBuffer = nullptr;
    *outSize = 0;
    if (gEditBoxText == nullptr)
        return;
    const UINTN length = BoundedLength(gEditBoxText, gEditBoxMaxLength);
    // The zeroed extra character is the terminator; the move below copies only the text.
    auto* copy = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 1) * sizeof(CHAR16)));
    if (copy == nullptr)
        return;
    MoveBytes(copy, gEditBoxText, length * sizeof(CHAR16));
    *outBuffer = copy;
    *outSize = UINT32((length + 1) * sizeof(CHAR16));
}

// Copies no text itself: the typed text belongs to the entry widget, so Ok passes it the Enter
// action.
VOID EditBoxOkHandler(ITEM_RECORD* record, VOID*) {
    if (!IsItemRecord(record))
        return;
    // The entry's Enter commits the text (and closes the box through its own handler).
    if (CWidget* entry = ItemWidget(EntryNode()))
        (void)entry->HandleKey(kEnterAction);
    ShowDialogReturnScreen();
}

// Stores nothing, which is why Cancel leaves the caller's buffer unchanged.
VOID EditBoxCloseHandler(ITEM_RECORD* record, VOID*) {
    if (!IsItemRecord(record))
        return;
    gDialogOpen = 0;
    EndDialogLoop();
    ShowDialogReturnScreen();
}

VOID ShowGuiEditBox(EFI_HII_HANDLE package, UINT16 titleId, UINT16 promptId, CHAR16* buffer, UINT64 maximum) {
    if (buffer == nullptr)
        return;
    // Set before the loop starts, since the entry's text is read and stored through these globals.
    gEditBoxText = buffer;
    gEditBoxMaxLength = maximum;
    const DIALOG_NESTING nesting = BeginModalDialog();
    FreeEditBoxTree();
    if (package == nullptr) {
        package = HII_HANDLE_SYSTEM;
        titleId = STR_EDIT_BOX_TITLE;
        promptId = STR_EDIT_BOX_PROMPT;
    }
    // The nodes carry only the two own string ids from the layout table, so the caller's texts
    // must be stored under those ids.
    TakeText(package, titleId, STR_EDIT_BOX_TITLE);
    TakeText(package, promptId, STR_EDIT_BOX_PROMPT);
    // When the build fails the loop is skipped and the buffer stays as it was, but EndModalDialog
    // still runs to match BeginModalDialog.
    if (!IsError(BuildEditBoxDialog()))
        RunDialogModalLoop(gEditBoxDialog);
    EndModalDialog(nesting);
    // The buffer belongs to the caller, so the pointer must not outlive the call; null turns later
    // reads and commits into no-ops.
    gEditBoxText = nullptr;
    gEditBoxMaxLength = 0;
}

VOID ReleaseEditBoxDialog() {
    FreeEditBoxTree();
    gEditBoxText = nullptr;
    gEditBoxMaxLength = 0;
}
