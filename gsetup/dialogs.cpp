// The dialogs' shared state, their modal run and their life in a session.
#include "gsetup/dialogs.h"

#include "boot/language_table.h"
#include "core/hii_access.h"

#include "gsetup/dialog_support.h"
#include "gsetup/question_items.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/option_list.h"

namespace {

// Dialogs begun and not yet ended; Depth in a DIALOG_NESTING is a copy of this count.
UINT32 sModalDepth = 0;

}  // namespace

// The old gDialogOpen is read before it is set to 1, which tells a nested dialog from a first one.
// A first dialog gets WasOpen 0, Below null and Depth 1; one opened from its loop gets 1, the tree
// on screen and 2.
DIALOG_NESTING BeginModalDialog() {
    DIALOG_NESTING nesting = {gDialogOpen, gDialogOpen ? gCurrentScreen : nullptr, ++sModalDepth};
    gDialogOpen = 1;
    return nesting;
}

VOID RunDialogModalLoop(ITEM_NODE* tree) {
    ShowItemTree(tree, nullptr);
    GUI_STATE* state = GetGuiState();
    // Without a GUI state no loop runs, so a return from here does not mean that the user has
    // answered.
    if (state == nullptr)
        return;
    state->LeftHeld = 0;
    RunGuiModalLoop(state);
    state->ModalExit = 0;
}

namespace {

// Compares addresses and never reads through the pointer, so a Below whose tree has since been
// freed can still be tested.
BOOLEAN IsDialogTree(const ITEM_NODE* tree) {
    return tree != nullptr &&
           (tree == gConfirmDialog || tree == gListPopup || tree == gProgressDialog || tree == gEditBoxDialog ||
            tree == gPasswordDialog);
}

}  // namespace

UINT16 StoreOwnString(UINT16 id, const CHAR16* text) {
    // A dialog asked for before the POST road listed the languages lists them itself.
    if (gLanguageTable == nullptr || gLanguageCount == 0)
        BuildLanguageList();
    const UINT16 stored = SetStringInAllLanguages(gHiiHandle, id, text != nullptr ? text : u"");
    // Turns the failure value 0xFFFF into 0, the id that asks for a new string when passed in.
    return stored == 0xFFFF ? 0 : stored;
}

VOID ShowDialogReturnScreen() {
    if (gReturnScreen != nullptr)
        ShowItemTree(gReturnScreen, gReturnFocusRecord);
}

// Only raises the flag; the loop returns later, and RunDialogModalLoop lowers it again.
VOID EndDialogLoop() {
    if (GUI_STATE* state = GetGuiState())
        state->ModalExit = 1;
}

VOID EndModalDialogOver(const DIALOG_NESTING& nesting, ITEM_NODE* below) {
    // The guard keeps the count from wrapping to 4294967295 when ResetDialogs has zeroed it in
    // between.
    if (sModalDepth > 0)
        sModalDepth--;
    gDialogOpen = nesting.WasOpen;
    ShowItemTree(below, nullptr);
}

VOID EndModalDialog(const DIALOG_NESTING& nesting) {
    if (sModalDepth > 0)
        sModalDepth--;
    gDialogOpen = nesting.WasOpen;
    if (nesting.WasOpen && IsDialogTree(nesting.Below))
        ShowItemTree(nesting.Below, nullptr);
    else
        ShowDialogReturnScreen();
}

namespace {

// Children go before their parent, and the sibling link is read before the child that holds it is
// freed.
VOID FreeNodes(ITEM_NODE* node) {
    for (ITEM_NODE* child = node->FirstChild; child != nullptr;) {
        ITEM_NODE* next = child->NextSibling;
        FreeNodes(child);
        child = next;
    }
    FreeBuffer(node);
}

}  // namespace

VOID FreeSingleNodeTree(ITEM_NODE* root) {
    if (root == nullptr)
        return;
    // Records and widgets are reached through the nodes, so the nodes go last. A tree built as one
    // array must not come here, since its nodes cannot be freed singly.
    FreeItemTree(root);
    FreeNodes(root);
}

VOID BuildPrebuiltDialogs() {
    if (IsError(BuildListPopup()))
        DebugPrint(DEBUG_WARN, "setup: no list popup this session\n");
    if (IsError(BuildProgressDialog()))
        DebugPrint(DEBUG_WARN, "setup: no progress box this session\n");
    // Their widgets are made at once, as every pre-built tree's.
    CreateItemWidgets(gListPopup);
    BindItemTree(gListPopup, ITEM_BIND_WIDGETS);
    CreateItemWidgets(gProgressDialog);
    BindItemTree(gProgressDialog, ITEM_BIND_WIDGETS);
}

VOID ReleaseDialogs() {
    ReleaseMessageBoxes();
    ReleaseListPopup();
    ReleaseProgressDialog();
    ReleaseEditBoxDialog();
}

VOID ResetDialogs() {
    // The scene is gone by now: the trees' widget pointers are stale, only their records go.
    ClearItemWidgetPointers(gListPopup);
    ClearItemWidgetPointers(gProgressDialog);
    ClearItemWidgetPointers(gEditBoxDialog);
    ReleaseDialogs();
    gDialogOpen = 0;
    sModalDepth = 0;
}
