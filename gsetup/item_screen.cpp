// Showing an item tree as the current screen: attaching or bringing back its widgets, the
// dirty levels, the focus, the screen timer and the on-screen keyboard.
#include "gsetup/item_tree.h"

#include "toolkit/component.h"
#include "toolkit/gui_input.h"
#include "toolkit/on_screen_keyboard.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/on_screen_keyboard_overlay.h"
#include "toolkit/widgets/widget.h"

ITEM_NODE* gCurrentScreen = nullptr;
ITEM_RECORD* gPreviousScreenRecord = nullptr;
UINT8 gNewScreen = 0;
UINT8 gOnScreenKeyboardShown = 0;
UINT8 gAutoOnScreenKeyboard = 0;
UINT32 gScreenTimerIndex = kNoTimer;
UINT8 gScreenTimerRegistered = 0;

namespace {

// The screen timer ticks once a second at the manager's 100 ms period.
constexpr INT32 kScreenTimerTicks = 10;

// The drawing node the screen timer drives (the current screen's), to tell our timer from
// one that another owner took after ours stopped.
CDrawNode* sScreenTimerNode = nullptr;

// The tree's node among the screens already attached, or null.
CDrawNode* FindAttachedTree(const ITEM_NODE* root) {
    CRootComponent* rootComponent = GetRootComponent();
    CDrawNode* screens = rootComponent != nullptr ? rootComponent->GetNode() : nullptr;
    if (screens == nullptr)
        return nullptr;
    const VOID* identity = ItemTreeIdentity(root);
    for (CDrawNode* child = screens->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        if (child->GetTreeTag() == identity)
            return child;
    return nullptr;
}

BOOLEAN KeepsOnScreenKeyboard(const ITEM_NODE* root) {
    return root != nullptr &&
           (root == gConfirmDialog || root == gPasswordDialog || root == gListPopup || root == gFrontPage);
}

VOID PointScreenTimerAt(ITEM_NODE* root, CDrawNode* node) {
    if (node == nullptr)
        return;
    CTimerManager* timers = GetTimerManager();
    if (timers == nullptr)
        return;
    if (!gScreenTimerRegistered) {
        gScreenTimerIndex = timers->AddNodeTimer(node, kScreenTimerTicks, 0);
        // A full table: no screen timer, and nothing is pointed anywhere.
        if (gScreenTimerIndex == kNoTimer)
            return;
        gScreenTimerRegistered = 1;
        sScreenTimerNode = node;
        return;
    }
    if (root == gCurrentScreen && node == sScreenTimerNode)
        return;
    if (timers->RetargetNodeTimer(gScreenTimerIndex, sScreenTimerNode, node)) {
        sScreenTimerNode = node;
        return;
    }
    // Our timer stopped with the node it drove (a destroyed screen): take a new one.
    gScreenTimerIndex = timers->AddNodeTimer(node, kScreenTimerTicks, 0);
    gScreenTimerRegistered = gScreenTimerIndex != kNoTimer;
    sScreenTimerNode = gScreenTimerRegistered ? node : nullptr;
}

// Four screens keep the keyboard shown: the confirm and password dialogs, the list popup and
// the front page.
VOID SyncOnScreenKeyboard(const ITEM_NODE* root) {
    const BOOLEAN keeps = KeepsOnScreenKeyboard(root);
    if (gOnScreenKeyboardShown && !keeps) {
        HideOnScreenKeyboard();
        gOnScreenKeyboardShown = 0;
    } else if (!gOnScreenKeyboardShown && gAutoOnScreenKeyboard) {
        if (keeps) {
            // Kind 0 keeps the keyboard's layout; without a keyboard it stays noted hidden.
            gOnScreenKeyboardShown = !IsError(ShowOnScreenKeyboard(0));
        } else if (COnScreenKeyboardOverlay* overlay = GetOnScreenKeyboardOverlay()) {
            overlay->SetState(WIDGET_STATE_HIDDEN);
        }
    }
}

}  // namespace

VOID ShowItemTree(ITEM_NODE* root, ITEM_RECORD* focusRecord) {
    if (root == nullptr)
        return;
    GUI_STATE* state = GetGuiState();
    CScreenManager* manager = GetScreenManager();
    if (manager != nullptr && manager->mTooltipNode != nullptr) {
        manager->mTooltipNode->SendToBack();
        manager->mTooltipNode->Invalidate();
    }
    gNewScreen = 0;

    CDrawNode* attached = FindAttachedTree(root);
    if (attached == nullptr) {
        CreateItemWidgets(root);
        BindItemTree(root, ITEM_BIND_WIDGETS);
        gNewScreen = 1;
        CancelPointerCapture(state);
        ClearFocusChain(state);
    } else {
        attached->BringToFront();
        if (root->Record != gPreviousScreenRecord)
            gNewScreen = 1;
        if (gNewScreen) {
            CancelPointerCapture(state);
            ClearFocusChain(state);
        }
    }
    ApplyDirtyLevels(root);

    CDrawNode* treeNode = ItemDrawNode(root);
    PointScreenTimerAt(root, treeNode);

    if (focusRecord != nullptr) {
        ITEM_NODE* focus = FindItemByRecord(focusRecord, root);
        if (CDrawNode* focusNode = ItemDrawNode(focus))
            SetFocusNode(state, focusNode);
    }
    EnsureFocus(state);
    if (attached != nullptr && gNewScreen && treeNode != nullptr && manager != nullptr)
        manager->AddDirtyRect(treeNode);

    SyncOnScreenKeyboard(root);

    gCurrentScreen = root;
    gNewScreen = 0;
    if (manager != nullptr)
        manager->mKeyTargetNode = treeNode;
    gPreviousScreenRecord = root->Record;
}

VOID ResetItemTrees() {
    gCurrentScreen = nullptr;
    gPreviousScreenRecord = nullptr;
    gNewScreen = 0;
    gOnScreenKeyboardShown = 0;
    gAutoOnScreenKeyboard = 0;
    gScreenTimerIndex = kNoTimer;
    gScreenTimerRegistered = 0;
    sScreenTimerNode = nullptr;
    gConfirmDialog = nullptr;
    gPasswordDialog = nullptr;
    gListPopup = nullptr;
    gFrontPage = nullptr;
}
