// Item trees and their widgets: creation under the right drawing node, binding, the refresh
// by dirty levels, focusability, and the detaching of a tree's widgets.
#include "gsetup/item_tree.h"

#include "core/setup_tables.h"
#include "gsetup/question_items.h"
#include "gsetup/setup_item_event.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/memory.h"
#include "toolkit/component.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/widget.h"

namespace {

CDrawNode* ScreensNode() {
    CRootComponent* root = GetRootComponent();
    return root != nullptr ? root->GetNode() : nullptr;
}

// The drawing node a node's widget is created under; null when its parent item has no
// widget to hold it (the node then gets none either).
CDrawNode* ParentDrawNodeOf(const ITEM_NODE* node) {
    const ITEM_NODE* parent = node->Parent;
    if (parent == nullptr)
        return ScreensNode();
    if (parent->WidgetKind == WIDGET_KIND_BARE_NODE)
        return parent->BareNode;
    return parent->Widget != nullptr ? parent->Widget->GetContentNode() : nullptr;
}

const SETUP_CONTROL* ControlOf(const ITEM_RECORD* record) {
    return static_cast<const SETUP_CONTROL*>(record->Payload);
}

BOOLEAN IsOneOfKinds(INT32 kind, const INT32* kinds, UINTN count) {
    for (UINTN i = 0; i < count; i++)
        if (kinds[i] == kind)
            return TRUE;
    return FALSE;
}

// The kinds a GUI item may take the focus in.
constexpr INT32 kFocusableGuiKinds[] = {
    WIDGET_KIND_BUTTON,      WIDGET_KIND_TOGGLE_SWITCH,    WIDGET_KIND_OPTION_LIST,
    WIDGET_KIND_EDIT_BOX,    WIDGET_KIND_DROP_DOWN,        WIDGET_KIND_OPTION_LIST_ITEM,
    WIDGET_KIND_LIVE_CLOCK,  WIDGET_KIND_CHECK_BOX,        WIDGET_KIND_TRAILING_BUTTON_FIELD,
    WIDGET_KIND_TREE_NODE,
};

// Set by a level-8 rebuild, which empties the focus chain outside a screen change, with the
// focused node it found when that lies outside every subtree rebuilt (null otherwise).
UINT8 sFocusChainCleared = 0;
CDrawNode* sKeptFocus = nullptr;

CDrawNode* FocusedNode(GUI_STATE* state) {
    CDrawNode* focused = nullptr;
    FindFocusTarget(state, kFocusCurrent, &focused);
    return focused;
}

VOID RenewFocusRegistrations(ITEM_NODE* node) {
    for (; node != nullptr; node = node->NextSibling) {
        if (CWidget* widget = ItemWidget(node))
            widget->UpdateFocusRegistration();
        RenewFocusRegistrations(node->FirstChild);
    }
}

VOID ApplyDirtyLevelsOfSubtree(ITEM_NODE* node) {
    const UINT8 level = node->DirtyLevel;
    switch (level) {
    case DIRTY_REPAINT: RefreshItemState(node); break;
    case DIRTY_TEXT:
        RefreshItemValue(node);
        RefreshItemState(node);
        break;
    case DIRTY_REBUILD: RebuildItemContent(node); break;
    case DIRTY_RECREATE: {
        GUI_STATE* state = GetGuiState();
        CDrawNode* subtree = ItemDrawNode(node);
        if (!gNewScreen) {
            if (!sFocusChainCleared)
                sKeptFocus = FocusedNode(state);
            if (sKeptFocus != nullptr && subtree != nullptr && (sKeptFocus == subtree || subtree->IsAncestorOf(sKeptFocus)))
                sKeptFocus = nullptr;
            ClearFocusChain(state);
            sFocusChainCleared = 1;
        }
        ClearPointerHover(state);
        DetachItemWidgets(node);
        CreateItemWidgets(node);
        BindItemTree(node, ITEM_BIND_WIDGETS);
        BindItemTree(node, ITEM_BIND_CONTENT);
        node->DirtyLevel = DIRTY_NONE;
        return;
    }
    default: break;
    }
    node->DirtyLevel = DIRTY_NONE;
    if (level == DIRTY_NONE && gNewScreen)
        if (CWidget* widget = ItemWidget(node))
            widget->UpdateFocusRegistration();
    for (ITEM_NODE* child = node->FirstChild; child != nullptr; child = child->NextSibling)
        ApplyDirtyLevelsOfSubtree(child);
}

}  // namespace

const VOID* ItemTreeIdentity(const ITEM_NODE* node) {
    if (node == nullptr)
        return nullptr;
    return IsItemRecord(node->Record) ? static_cast<const VOID*>(node->Record) : static_cast<const VOID*>(node);
}

CDrawNode* ItemDrawNode(const ITEM_NODE* node) {
    if (node == nullptr)
        return nullptr;
    if (node->WidgetKind == WIDGET_KIND_BARE_NODE)
        return node->BareNode;
    return node->Widget != nullptr ? node->Widget->GetNode() : nullptr;
}

CWidget* ItemWidget(const ITEM_NODE* node) {
    return node != nullptr && node->WidgetKind != WIDGET_KIND_BARE_NODE ? node->Widget : nullptr;
}

VOID CreateItemWidgets(ITEM_NODE* root) {
    if (root == nullptr)
        return;
    if (root->Widget == nullptr) {
        CDrawNode* parent = ParentDrawNodeOf(root);
        // A kind-1007 node is built without a parent; every other widget needs one, or it
        // would be a node nothing holds.
        if (parent != nullptr || root->WidgetKind == WIDGET_KIND_BARE_NODE)
            root->Widget = static_cast<CWidget*>(CreateItemWidget(root, parent));
    }
    if (IsPageContainerKind(root->WidgetKind))
        if (CDrawNode* node = ItemDrawNode(root))
            node->SetTreeTag(ItemTreeIdentity(root));
    for (ITEM_NODE* child = root->FirstChild; child != nullptr; child = child->NextSibling)
        CreateItemWidgets(child);
}

VOID BindItemTree(ITEM_NODE* root, UINT32 mode) {
    if (root == nullptr)
        return;
    if (root->WidgetKind != WIDGET_KIND_BARE_NODE) {
        if (mode == ITEM_BIND_WIDGETS)
            BindItemWidget(root);
        else if (mode == ITEM_BIND_CONTENT)
            RebuildItemContent(root);
    }
    for (ITEM_NODE* child = root->FirstChild; child != nullptr; child = child->NextSibling)
        BindItemTree(child, mode);
}

VOID BindItemWidget(ITEM_NODE* node) {
    CWidget* widget = ItemWidget(node);
    if (widget == nullptr)
        return;
    widget->SetEventContext(node->Record);
    if (node->Properties != nullptr)
        widget->InitFromAttributes(node->Properties);
    const BOOLEAN controlText = node->WidgetKind == WIDGET_KIND_STATIC_TEXT && IsItemRecord(node->Record) &&
                                node->Record->Class == ITEM_CLASS_CONTROL;
    if (node->HasHandler || controlText)
        widget->SetEventHandler(SetupItemEventHandler);
}

VOID RebuildItemContent(ITEM_NODE* node) {
    CWidget* widget = ItemWidget(node);
    if (widget == nullptr)
        return;
    if (node->OptionType != 0 && IsItemRecord(node->Record)) {
        VOID* data = BuildItemOptionData(node);
        widget->SetOptionDataType(static_cast<UINT32>(node->OptionType));
        widget->SetOptionData(data);
    }
    RefreshItemValue(node);
    UpdateItemFocusable(node);
    RefreshItemState(node);
}

VOID RefreshItemValue(ITEM_NODE* node) {
    CWidget* widget = ItemWidget(node);
    if (widget == nullptr || node->ValueType == 0 || !IsItemRecord(node->Record))
        return;
    VOID* value = nullptr;
    UINT32 size = 0;
    GetItemValue(node->Record, &value, &size);
    // No value (a string that cannot be read): the widget keeps what it shows. A value
    // without a size is bound as it is (the progress bar's percentage: a size would be
    // read as the bar's scale).
    if (value == nullptr)
        return;
    widget->SetValueType(static_cast<UINT32>(node->ValueType));
    widget->BindData(value, size);
}

VOID RefreshItemState(ITEM_NODE* node) {
    CWidget* widget = ItemWidget(node);
    if (widget == nullptr)
        return;
    UINT8 state = ITEM_ACCESS_NORMAL;
    if (IsItemRecord(node->Record)) {
        GetItemAccessState(&node->Record->AccessState, node->Record);
        state = node->Record->AccessState;
    }
    widget->SetState(state);
    widget->UpdateFocusRegistration();
}

BOOLEAN IsItemFocusable(const ITEM_NODE* node) {
    if (node == nullptr || !IsItemRecord(node->Record))
        return FALSE;
    const ITEM_RECORD* record = node->Record;
    switch (record->Class) {
    case ITEM_CLASS_GUI:
        if (record->Role == ITEM_ROLE_FAN_POINT || record->Role == ITEM_ROLE_TUNING_ARROWS)
            return FALSE;
        return IsOneOfKinds(node->WidgetKind, kFocusableGuiKinds, sizeof(kFocusableGuiKinds) / sizeof(kFocusableGuiKinds[0]));
    case ITEM_CLASS_CONTROL: {
        if (record->Role == ITEM_ROLE_BOUND_PROMPT)
            return TRUE;
        // Only prompts and values can take the focus; the page roles' payload is a SETUP_PAGE,
        // never read as a control.
        if (record->Role != ITEM_ROLE_PROMPT && record->Role != ITEM_ROLE_VALUE)
            return FALSE;
        const SETUP_CONTROL* control = ControlOf(record);
        if (control == nullptr || (control->Flags & kControlReadOnly) != 0)
            return FALSE;
        const UINT16 type = control->ControlType;
        if (record->Role == ITEM_ROLE_PROMPT)
            return type == kControlRef || type == kControlPassword || type == kControlAction ||
                   type == kControlResetButton;
        // Date and time values take the focus too: their editors open with Enter on the
        // focused value, and no other way leads to them from a question's row.
        if (record->Role == ITEM_ROLE_VALUE)
            return type != kControlText && type != kControlSubtitle && type != kControlAction &&
                   type != kControlResetButton;
        return FALSE;
    }
    default: return FALSE;
    }
}

VOID UpdateItemFocusable(ITEM_NODE* node) {
    if (CWidget* widget = ItemWidget(node))
        widget->SetFocusable(IsItemFocusable(node) ? 1 : 0);
}

VOID ApplyDirtyLevels(ITEM_NODE* root) {
    if (root == nullptr)
        return;
    sFocusChainCleared = 0;
    sKeptFocus = nullptr;
    ApplyDirtyLevelsOfSubtree(root);
    // A rebuilt subtree emptied the whole focus chain: the rest of the screen registers
    // again, in tree order, or keys could no longer reach it; the focus stays where it was
    // when that widget is still there.
    if (sFocusChainCleared) {
        GUI_STATE* state = GetGuiState();
        ClearFocusChain(state);
        RenewFocusRegistrations(root);
        if (sKeptFocus != nullptr)
            SetFocusNode(state, sKeptFocus);
        EnsureFocus(state);
        sFocusChainCleared = 0;
        sKeptFocus = nullptr;
    }
}

VOID RefreshItemTreeValues(ITEM_NODE* root) {
    if (root == nullptr)
        return;
    if (root->OptionType != 0 || root->WidgetKind == WIDGET_KIND_ROW_CONTAINER)
        RaiseDirtyLevel(root, DIRTY_REBUILD);
    if (root->WidgetKind == WIDGET_KIND_SETUP_PAGE_CONTAINER && root->DirtyLevel == DIRTY_NONE)
        root->DirtyLevel = DIRTY_REPAINT;
    if (root->ValueType != 0 && IsItemRecord(root->Record)) {
        VOID* value = nullptr;
        UINT32 size = 0;
        GetItemValue(root->Record, &value, &size);
        if (value != nullptr && size != 0) {
            FreePoolAndClear(&root->Record->Value);
            root->Record->Value = value;
            root->Record->ValueSize = size;
            RaiseDirtyLevel(root, DIRTY_TEXT);
        } else {
            FreePoolAndClear(&value);
        }
    }
    for (ITEM_NODE* child = root->FirstChild; child != nullptr; child = child->NextSibling)
        RefreshItemTreeValues(child);
}

VOID ClearItemWidgetPointers(ITEM_NODE* root) {
    if (root == nullptr)
        return;
    root->Widget = nullptr;
    for (ITEM_NODE* child = root->FirstChild; child != nullptr; child = child->NextSibling)
        ClearItemWidgetPointers(child);
}

VOID DetachItemWidgets(ITEM_NODE* root) {
    if (root == nullptr)
        return;
    CDrawNode* node = ItemDrawNode(root);
    if (node == nullptr) {
        // Nothing of this node to take out: its children may still hold widgets.
        for (ITEM_NODE* child = root->FirstChild; child != nullptr; child = child->NextSibling)
            DetachItemWidgets(child);
        return;
    }
    // The widget subtree goes with its node: the parent's child list holds the node's only
    // reference. A bare node that nothing adopted is held by the tree itself.
    if (CDrawNode* parent = node->GetParent())
        parent->RemoveChild(node);
    else
        node->Release();
    ClearItemWidgetPointers(root);
}
