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
    mViewport = new CScrollViewport(mInnerNode, kViewportBothAxes);
    if (mViewport == nullptr || ViewportNode() == nullptr)
        return;
    mContent = new CDrawNode(ViewportNode());
    if (mContent == nullptr)
        return;
    mViewport->SetContent(mContent);
    mContent->SetAutoSize(0);
    mContent->SetAutoSizeWidth(1);
    mLayout = new CLinearLayout(0);
    if (mLayout != nullptr)
        mContent->SetLayout(mLayout);
}

CHorizontalListContainer::~CHorizontalListContainer() {
    if (mLayout != nullptr)
        mLayout->Release();
    mLayout = nullptr;
    if (mViewport != nullptr)
        mViewport->Release();
    mViewport = nullptr;
}

VOID CHorizontalListContainer::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    FOR_EACH_PROPERTY_ENTRY(entry, list)
        if (entry->Code == 400)
            mStopAtEnds = PropertyByte(entry);
    if (mLayout == nullptr || mContent == nullptr)
        return;
    mLayout->SetStartOffset(static_cast<INT32>(GetListWord(346) * gScreenScaleX));
    mLayout->SetSpacing(static_cast<INT32>(GetListWord(347) * gScreenScaleX));
    mLayout->Arrange(mContent);
}

VOID CHorizontalListContainer::OnWidthChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    const INT32 width = mNode->GetWidth() - 2 * mInsetX;
    mInnerNode->SetWidth(width > 0 ? width : 0);
    if (mContent != nullptr && !mContent->GetAutoSizeWidth())
        mContent->SetWidth(mInnerNode->GetWidth());
    if (CDrawNode* viewport = ViewportNode())
        viewport->SetWidth(mInnerNode->GetWidth());
}

VOID CHorizontalListContainer::OnHeightChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    const INT32 height = mNode->GetHeight() - 2 * mInsetY;
    mInnerNode->SetHeight(height > 0 ? height : 0);
    if (mContent != nullptr && !mContent->GetAutoSizeHeight())
        mContent->SetHeight(mInnerNode->GetHeight());
    if (CDrawNode* viewport = ViewportNode())
        viewport->SetHeight(mInnerNode->GetHeight());
}

// Moving forwards, a child whose right edge is past the view's scrolls in to its right edge;
// backwards, one whose left edge is before it scrolls in to its left edge. The margin is the
// spacing.
VOID CHorizontalListContainer::BringIntoView(CDrawNode* target, BOOLEAN forward) {
    CDrawNode* viewport = ViewportNode();
    if (viewport == nullptr || mContent == nullptr || !mContent->IsAncestorOf(target))
        return;
    const INT32 margin = static_cast<INT32>(GetListWord(347) * gScreenScaleX);
    const INT32 left = target->GetAbsoluteX();
    const INT32 viewLeft = viewport->GetAbsoluteX();
    if (forward && left + target->GetWidth() > viewLeft + viewport->GetWidth())
        ScrollToNode(mContent, viewport, target, margin, 1, 2);
    else if (!forward && left < viewLeft)
        ScrollToNode(mContent, viewport, target, margin, 1, 1);
}

UINT8 CHorizontalListContainer::MoveBy(BOOLEAN forward, BOOLEAN* outStopped) {
    if (mContent == nullptr)
        return 0;
    // The child that holds the focus, and from it the next one that can take it.
    CDrawNode* focused = nullptr;
    GUI_STATE* state = GetGuiState();
    FindFocusTarget(state, kFocusCurrent, &focused);
    // Else the child that had it last (a tab bar's tab while its page has the focus).
    CDrawNode* item = nullptr;
    CDrawNode* const heldNodes[] = {focused, mNode->GetLinkedNode()};
    for (CDrawNode* held : heldNodes)
        for (CDrawNode* child = mContent->GetFirstChild(); child != nullptr && item == nullptr && held != nullptr;
             child = child->GetNextSibling())
            if (child == held || child->IsAncestorOf(held))
                item = child;
    if (item == nullptr)
        return 0;
    CDrawNode* target = forward ? mContent->FindNextCandidate(item->GetNextSibling())
                                : mContent->FindPreviousCandidate(item->GetPreviousSibling());
    BOOLEAN wrapped = FALSE;
    if (target == nullptr) {
        // At an end: a list that stops there leaves the key to its ancestors (Left is told to
        // them); any other wraps round to the other end.
        if (mStopAtEnds) {
            if (outStopped != nullptr)
                *outStopped = TRUE;
            if (!forward && mNode != nullptr)
                mNode->NotifyAncestor(NOTIFY_KEY_LEFT);
            return 0;
        }
        target = forward ? mContent->FindNextCandidate(mContent->GetFirstChild())
                         : mContent->FindPreviousCandidate(mContent->GetLastChild());
        if (target == nullptr)
            return 0;
        wrapped = TRUE;
    }
    // A wrapped move lands at the other end: it scrolls the way the opposite move would.
    BringIntoView(target, wrapped ? !forward : forward);
    SetFocusNode(state, target);
    return 1;
}

UINT8 CHorizontalListContainer::OnKey(UINT32 action) {
    switch (action) {
    case KEY_ACTION_LEFT: return MoveBy(FALSE, nullptr);
    case KEY_ACTION_RIGHT: return MoveBy(TRUE, nullptr);
    default: return CWidget::OnKey(action);
    }
}

VOID CHorizontalListContainer::OnNotify(UINT32 code) {
    if (mNode == nullptr)
        return;
    CComponentHold hold(this);
    switch (code) {
    case NOTIFY_KEY_LEFT:
    case NOTIFY_KEY_RIGHT: {
        // No child of the list holds the focus: the ancestors hear of it. At an end of a list
        // that stops there, Left has been told to them and Right goes no further.
        BOOLEAN stopped = FALSE;
        if (!MoveBy(code == NOTIFY_KEY_RIGHT, &stopped) && !stopped && mNode != nullptr)
            mNode->NotifyAncestor(code);
        return;
    }
    case NOTIFY_FOCUS_GAINED:
        // Keeps the child that has the focus, for Left and Right from outside the list, and
        // marks it: a tab keeps its focused look while its page holds the focus.
        mNode->SetLinkedNode(gFocusNode);
        gFocusNode = mNode;
        mNode->NotifyAncestor(NOTIFY_FOCUS_GAINED);
        if (mNode != nullptr)
            mNode->MarkLastFocusPath();
        return;
    default: CWidget::OnNotify(code); return;
    }
}
