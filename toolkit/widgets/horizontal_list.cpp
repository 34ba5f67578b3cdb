#include "toolkit/widgets/horizontal_list.h"

#include "toolkit/component.h"
#include "toolkit/gui_input.h"
#include "toolkit/focus_chain.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_state.h"

CHorizontalListContainer::CHorizontalListContainer(CDrawNode* parent) : CWidget(parent) {
    SetClass(CLASS_TOKEN_OF(gHorizontalListContainerClassName));
    if (mInnerNode == nullptr)
        return;
    mLayout = new CLinearLayout(0);
    if (mLayout != nullptr)
        mInnerNode->SetLayout(mLayout);
}

CHorizontalListContainer::~CHorizontalListContainer() {
    if (mLayout != nullptr)
        mLayout->Release();
    mLayout = nullptr;
}

VOID CHorizontalListContainer::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    if (mLayout == nullptr || mInnerNode == nullptr)
        return;
    mLayout->SetStartOffset(static_cast<INT32>(GetListWord(346) * gScreenScaleX));
    mLayout->SetSpacing(static_cast<INT32>(GetListWord(347) * gScreenScaleX));
    mLayout->Arrange(mInnerNode);
}

VOID CHorizontalListContainer::OnWidthChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    const INT32 width = mNode->GetWidth() - 2 * mInsetX;
    mInnerNode->SetWidth(width > 0 ? width : 0);
}

VOID CHorizontalListContainer::OnHeightChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    const INT32 height = mNode->GetHeight() - 2 * mInsetY;
    mInnerNode->SetHeight(height > 0 ? height : 0);
}

UINT8 CHorizontalListContainer::MoveBy(BOOLEAN forward) {
    if (mInnerNode == nullptr)
        return 0;
    // The child that holds the focus, and from it the next one that can take it.
    CDrawNode* focused = nullptr;
    GUI_STATE* state = GetGuiState();
    FindFocusTarget(state, kFocusCurrent, &focused);
    // Else the child that had it last (a tab bar's tab while its page has the focus).
    CDrawNode* item = nullptr;
    CDrawNode* const heldNodes[] = {focused, mNode->GetLinkedNode()};
    for (CDrawNode* held : heldNodes)
        for (CDrawNode* child = mInnerNode->GetFirstChild(); child != nullptr && item == nullptr && held != nullptr;
             child = child->GetNextSibling())
            if (child == held || child->IsAncestorOf(held))
                item = child;
    if (item == nullptr)
        return 0;
    CDrawNode* target = forward ? mInnerNode->FindNextCandidate(item->GetNextSibling())
                                : mInnerNode->FindPreviousCandidate(item->GetPreviousSibling());
    if (target == nullptr)
        return 1;  // at the end: the focus stays, and no ancestor moves it either
    SetFocusNode(state, target);
    return 1;
}

UINT8 CHorizontalListContainer::OnKey(UINT32 action) {
    switch (action) {
    case KEY_ACTION_LEFT: return MoveBy(FALSE);
    case KEY_ACTION_RIGHT: return MoveBy(TRUE);
    default: return CWidget::OnKey(action);
    }
}

VOID CHorizontalListContainer::OnNotify(UINT32 code) {
    if (mNode == nullptr)
        return;
    CComponentHold hold(this);
    switch (code) {
    case NOTIFY_KEY_LEFT:
        if (!MoveBy(FALSE))
            mNode->NotifyAncestor(code);
        return;
    case NOTIFY_KEY_RIGHT:
        if (!MoveBy(TRUE))
            mNode->NotifyAncestor(code);
        return;
    case NOTIFY_FOCUS_GAINED:
        // Keeps the child that has the focus, for Left and Right from outside the list.
        mNode->SetLinkedNode(gFocusNode);
        gFocusNode = mNode;
        mNode->NotifyAncestor(NOTIFY_FOCUS_GAINED);
        if (mNode != nullptr)
            mNode->UpdateHighlight();
        return;
    default: CWidget::OnNotify(code); return;
    }
}
