// The progress box: a title, a message, "Progress: N%" and a bar, driven from outside the
// GUI (flash and download code through POST-manager slot 15), one turn of the GUI per call.
#include "board/firmware_mouse.h"
#include "core/hii_access.h"
#include "gsetup/dialog_support.h"
#include "gsetup/dialogs.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "strings/string_ids.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_state.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/option_list.h"

ITEM_NODE* gProgressDialog = nullptr;
// The percentage on its way to the bar. GetItemValue hands the buffer over and nulls this pointer,
// so a buffer still found here was not taken and is freed by this unit.
UINT32* gProgressValue = nullptr;

namespace {

using namespace dialog_tables;

enum : INT32 {
    kRootLayout = 69,
    kShadeLayout = 70,
    kPanelLayout = 71,
    kTitleLayout = 72,
    kMessageLayout = 73,
    kPercentLayout = 74,
    kBarLayout = 75,
};

// Ties each row of kProgressLayout to its run of properties in kProgressProperties.
enum : UINT32 {
    kRootObject = 0x1000,
    kShadeObject = 0x1001,
    kPanelObject = 0x1002,
    kTitleObject = 0x1003,
    kMessageObject = 0x1004,
    kPercentObject = 0x1005,
    kBarObject = 0x1006,
};

constexpr INT32 kBarOptionType = 212;
// The mouse service's display states around a progress box.
constexpr UINT32 kMouseDisplayHidden = 0;
constexpr UINT32 kMouseDisplayShown = 2;

const SCREEN_LAYOUT_ROW kProgressLayout[] = {
    {nullptr, 0, 0, 0, WIDGET_KIND_PAGE_CONTAINER, 0, kRootLayout, kRootObject},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, kRootLayout, kShadeLayout, kShadeObject},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, kRootLayout, kPanelLayout, kPanelObject},
    {nullptr, 0, 0, 105, WIDGET_KIND_STATIC_TEXT, kRootLayout, kTitleLayout, kTitleObject},
    {nullptr, 0, 0, 105, WIDGET_KIND_STATIC_TEXT, kRootLayout, kMessageLayout, kMessageObject},
    {nullptr, 0, 0, 105, WIDGET_KIND_STATIC_TEXT, kRootLayout, kPercentLayout, kPercentObject},
    {nullptr, 0, 0, 113, WIDGET_KIND_VALUE_BAR, kRootLayout, kBarLayout, kBarObject},
    {},
};

#define PROGRESS_TEXT(id, x, y, w, size)                                                                          \
    Property(id, 301, x), Property(id, 302, y), Property(id, 303, w), Property(id, 310, size),                     \
        Property(id, 305, kDialogTextColour), TextFont(id), Property(id, 330, 1), End(id)

// The panel covers 229 to 579 (229 + 350) from the top, and the bar ends inside it at 480 (450 +
// 30). Texts and bar are siblings of the panel under the root, not its children, so moving the
// panel means moving their rows too.
const PROPERTY_ROW kProgressProperties[] = {
    Property(kRootObject, 301, 0), Property(kRootObject, 302, 0), Property(kRootObject, 303, 1024),
    Property(kRootObject, 304, 768), End(kRootObject),
    Property(kShadeObject, 301, 0), Property(kShadeObject, 302, 0), Property(kShadeObject, 303, 1024),
    Property(kShadeObject, 304, 768), Property(kShadeObject, 306, kDialogShadeColour),
    Property(kShadeObject, 329, kDialogShadeAlpha), End(kShadeObject),
    Property(kPanelObject, 301, 0), Property(kPanelObject, 302, 229), Property(kPanelObject, 303, 1024),
    Property(kPanelObject, 304, 350), Property(kPanelObject, 306, kDialogPanelColour), End(kPanelObject),
    PROGRESS_TEXT(kTitleObject, 225, 254, 600, 18),
    PROGRESS_TEXT(kMessageObject, 225, 304, 600, 14),
    PROGRESS_TEXT(kPercentObject, 300, 404, 400, 14),
    Property(kBarObject, 301, 300), Property(kBarObject, 302, 450), Property(kBarObject, 303, 400),
    Property(kBarObject, 304, 30), End(kBarObject),
    {},
};

// The role decides where a node's content comes from: the texts show the string id in their
// payload, and the bar takes gProgressValue. The root's role is what IsProgressTree looks for;
// shade and panel need none.
ITEM_ROLE ProgressRoleOf(INT32 layoutId) {
    switch (layoutId) {
    case kRootLayout: return ITEM_ROLE_PROGRESS_ROOT;
    case kTitleLayout:
    case kMessageLayout:
    case kPercentLayout: return ITEM_ROLE_PAYLOAD_TEXT;
    case kBarLayout: return ITEM_ROLE_PROGRESS_BAR;
    default: return 0;
    }
}

// Title 118 and message 119 once the first box was created; the percent text's own id,
// reserved once and reused for every update.
MESSAGE_BOX_TEXT sProgressRecord = {};
UINT16 sPercentTextId = 0;
UINT8 sDotCount = 0;
// Whether a box is open (between create and close).
UINT8 sProgressOpen = 0;
// What BeginModalDialog returned for the open box: WasOpen is put back into gDialogOpen after each
// turn, and the close passes the whole to EndModalDialog.
DIALOG_NESTING sNesting = {};

// Searches depth first through the node, its children and its following siblings; the first match
// wins, and a null node gives null.
ITEM_NODE* FindLayout(ITEM_NODE* node, INT32 layoutId) {
    for (; node != nullptr; node = node->NextSibling) {
        if (node->LayoutId == layoutId)
            return node;
        if (ITEM_NODE* found = FindLayout(node->FirstChild, layoutId))
            return found;
    }
    return nullptr;
}

BOOLEAN IsProgressTree(const ITEM_NODE* root) {
    return root != nullptr && IsItemRecord(root->Record) && root->Record->Role == ITEM_ROLE_PROGRESS_ROOT;
}

// Raises DIRTY_TEXT even when the id is the same as before. The box reuses its ids for new texts,
// so the id alone would not show that the words changed.
VOID SetNodeString(INT32 layoutId, UINT16 id) {
    ITEM_NODE* node = FindLayout(gProgressDialog, layoutId);
    if (node == nullptr || !IsItemRecord(node->Record) || node->Record->Payload == nullptr)
        return;
    static_cast<ITEM_GUI_PAYLOAD*>(node->Record->Payload)->StringId = id;
    RaiseDirtyLevel(node, DIRTY_TEXT);
}

VOID MarkBarForRebuild() {
    if (IsProgressTree(gProgressDialog))
        RaiseDirtyLevel(FindLayout(gProgressDialog, kBarLayout), DIRTY_REBUILD);
}

VOID StoreTexts(const CHAR16* title, const CHAR16* message) {
    (void)StoreOwnString(STR_PROGRESS_TITLE, title);
    (void)StoreOwnString(STR_PROGRESS_TEXT, message);
    sProgressRecord.TitleId = STR_PROGRESS_TITLE;
    sProgressRecord.TextId = STR_PROGRESS_TEXT;
}

// A new buffer every time: the bar's item takes each one once.
VOID NewProgressValue(UINTN percent) {
    FreePoolAndClear(&gProgressValue);
    gProgressValue = static_cast<UINT32*>(AllocateZeroedBuffer(sizeof(UINT32)));
    // Without memory the pointer stays null and GetItemValue gives the bar no new value. The clamp
    // keeps a large percentage from wrapping: 0x100000005 would otherwise become 5.
    if (gProgressValue != nullptr)
        *gProgressValue = UINT32(percent > 0xFFFFFFFFu ? 0xFFFFFFFFu : percent);
}

VOID StorePercentText(const CHAR16* text) {
    const UINT16 id = StoreOwnString(sPercentTextId, text);
    // 0 and 0xFFFF are not usable ids; the earlier id is kept, so a failed store does not lose it.
    if (id != 0 && id != 0xFFFF)
        sPercentTextId = id;
}

// Switches the GUI's cursor node and the firmware's cursor together, each only where it exists. A
// create hides them, an update leaves them alone, and a close shows them again even when no box
// was open.
VOID SetPointerShown(BOOLEAN shown) {
    if (CScreenManager* manager = GetScreenManager())
        if (manager->mCursorNode != nullptr)
            manager->mCursorNode->SetVisible(shown ? 1 : 0);
    if (gSetupMouse != nullptr && gSetupMouse->SetCursorStyle != nullptr)
        (void)gSetupMouse->SetCursorStyle(gSetupMouse, shown ? kMouseDisplayShown : kMouseDisplayHidden);
}

VOID RunOneTurn() {
    RunDialogModalLoop(gProgressDialog);
    // The caller's own code runs between two calls, so the flag goes back to its value from before
    // the box; the next create or update sets it again.
    gDialogOpen = sNesting.WasOpen;
}

}  // namespace

EFI_STATUS BuildProgressDialog() {
    if (gProgressDialog != nullptr) {
        // The contents go first, since FreeItemTree still has to walk the nodes that FreeBuffer
        // then releases. If the build below fails, gProgressDialog stays null, which the text and
        // bar helpers accept.
        FreeItemTree(gProgressDialog);
        FreeBuffer(gProgressDialog);
        gProgressDialog = nullptr;
    }
    ITEM_NODE* nodes = nullptr;
    RETURN_IF_ERROR(BuildItemTreeFromLayout(kProgressLayout, kProgressProperties, ProgressRoleOf, &nodes, nullptr));
    if (ITEM_NODE* bar = FindLayout(nodes, kBarLayout))
        bar->OptionType = kBarOptionType;
    gProgressDialog = nodes;
    return EFI_SUCCESS;
}

VOID SetProgressTexts(const MESSAGE_BOX_TEXT* record, UINT16 percentTextId) {
    if (record == nullptr || !IsProgressTree(gProgressDialog))
        return;
    SetNodeString(kTitleLayout, record->TitleId);
    SetNodeString(kMessageLayout, record->TextId);
    SetNodeString(kPercentLayout, percentTextId);
}

// 42 gives "Progress: 42%". From 100 on the text stays at 99% and successive calls add 0, 1, 2, 3
// and again 0 dots, so a caller repeating 100 still shows activity. The dots are the tail of a
// three-dot string: for 2 dots it starts at index 1.
VOID FormatProgressText(UINTN percent, CHAR16* out, UINTN outChars) {
    const UINTN shown = percent < 99 ? (percent & 0xFF) : 99;
    UINTN dots = 0;
    if (percent >= 100) {
        dots = sDotCount;
        sDotCount = UINT8((sDotCount + 1) % 4);
    }
    (void)FormatString(out, outChars, u"Progress: %d%%%s", INT32(shown), &u"..."[3 - dots]);
}

// Create and update share one path: open the box if needed, store texts and value, then run one
// GUI turn. Close leaves early and touches no text; an unknown state does nothing and succeeds.
EFI_STATUS RunGuiProgress(UINT8 state, const CHAR16* title, const CHAR16* message, const CHAR16*, UINTN percent,
                          VOID** handle) {
    if (state != kProgressCreate && state != kProgressUpdate && state != kProgressClose)
        return EFI_SUCCESS;
    if (state == kProgressClose) {
        SetPointerShown(TRUE);
        if (!sProgressOpen) {
            ShowDialogReturnScreen();
            return EFI_SUCCESS;
        }
        // The state is reset before EndModalDialog, which works from the copy, so a call arriving
        // from inside it would find no box open.
        const DIALOG_NESTING nesting = sNesting;
        sProgressOpen = 0;
        sNesting = {};
        EndModalDialog(nesting);
        return EFI_SUCCESS;
    }
    // An update without a create opens the box as well. Only the call that opens it runs
    // BeginModalDialog, so the single EndModalDialog at the close balances it.
    if (!sProgressOpen) {
        sNesting = BeginModalDialog();
        sProgressOpen = 1;
    } else {
        gDialogOpen = 1;
    }
    MarkBarForRebuild();
    StoreTexts(title, message);
    if (state == kProgressCreate) {
        // The percent line stays empty until the first update; storing the empty text already
        // reserves the id that SetProgressTexts needs.
        StorePercentText(u"");
        SetProgressTexts(&sProgressRecord, sPercentTextId);
        NewProgressValue(percent);
        SetPointerShown(FALSE);
    } else {
        // An update must bring a handle, which is only tested and not read. This early way out
        // skips RunOneTurn, so it has to put gDialogOpen back itself; the box stays open.
        if (handle == nullptr) {
            gDialogOpen = sNesting.WasOpen;
            return EFI_UNSUPPORTED;
        }
        NewProgressValue(percent);
        // The longest text, "Progress: 99%...", takes 16 characters and a terminator.
        CHAR16 text[32];
        FormatProgressText(percent, text, sizeof(text) / sizeof(text[0]));
        StorePercentText(text);
        SetProgressTexts(&sProgressRecord, sPercentTextId);
    }
    RunOneTurn();
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShowGuiProgress(UINT8 state, CHAR16* title, CHAR16* message, CHAR16* legend, UINTN percent,
                                  VOID** handle, POST_MSGBOX_KEY*) {
    if (gST == nullptr || gST->ConOut == nullptr)
        return EFI_NOT_READY;
    // Saved and put back, so that a call made from inside another modal loop does not leave that
    // loop in one-turn mode.
    const UINT8 pumped = gGuiPumpOnce;
    gGuiPumpOnce = 1;
    const EFI_STATUS status = RunGuiProgress(state, title, message, legend, percent, handle);
    gGuiPumpOnce = pumped;
    return status;
}

// Forgets the percent text's id along with the tree and any value not yet taken. EndModalDialog is
// not called here, so an open box must be closed first for its nesting to be undone.
VOID ReleaseProgressDialog() {
    if (gProgressDialog != nullptr) {
        FreeItemTree(gProgressDialog);
        FreeBuffer(gProgressDialog);
        gProgressDialog = nullptr;
    }
    FreePoolAndClear(&gProgressValue);
    sProgressRecord = {};
    sPercentTextId = 0;
    sDotCount = 0;
    sProgressOpen = 0;
    sNesting = {};
}
