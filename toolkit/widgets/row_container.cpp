// Row container: a highlighted row of widgets placed by a row layout.
#include "toolkit/widgets/row_container.h"

#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"

namespace {

// The content node's events that make the row fit again: arranged by its layout (18), its
// y set (2) or marked for repaint (16).
constexpr UINT64 kRowFitMask = 18;
// A highlight bar is drawn only in a row taller than twice its inset.
constexpr INT32 kShortestHighlightedRow = 5;

// The first node of the subtree that can take the focus, searching it forwards or
// backwards; null for a hidden subtree.
CDrawNode* FocusableIn(CDrawNode* node, BOOLEAN forward) {
    if (node == nullptr || !node->GetVisible())
        return nullptr;
    // The node itself comes before its descendants, so a focusable group is returned without
    // looking inside it.
    if (node->GetComponent() != nullptr && node->GetEnabled() && node->GetSelectable())
        return node;
    // Going backwards starts at the last child, so a group is entered from the side the focus
    // comes from.
    return forward ? node->FindNextCandidate(node->GetFirstChild()) : node->FindPreviousCandidate(node->GetLastChild());
}

// The cast drops the fraction: 5 at a scale of 1.5 gives 7.
INT32 Scaled(INT32 value, float scale) { return static_cast<INT32>(static_cast<float>(value) * scale); }

}  // namespace

VOID CRowFit::Update() {
    // The row's destructor clears mRow, so an update arriving after it does nothing.
    if (mRow != nullptr)
        mRow->OnHeightChanged();
}

CRowContainer::CRowContainer(CDrawNode* parent) : CWidget(parent) {
    // Without an inner node the row stays without bar, content and layout, which is why the other
    // methods test these pointers.
    if (mInnerNode == nullptr)
        return;
    mInnerNode->SetClipChildren(0);
    // The bar first, so that it is drawn behind the content.
    mHighlightBar = new CDrawNode(mInnerNode);
    mContent = new CDrawNode(mInnerNode);
    if (mContent == nullptr)
        return;
    mLayout = new CRowLayout();
    // The row keeps a reference of its own besides the content node's, so that it may reach
    // the layout until it is destroyed.
    if (mLayout != nullptr)
        mContent->SetLayout(mLayout);
}

CRowContainer::~CRowContainer() {
    if (mFit != nullptr) {
        // Cut the back pointer before dropping the reference: if another holder keeps the object
        // alive, it must not call into a destroyed row.
        mFit->mRow = nullptr;
        mFit->Release();
        mFit = nullptr;
    }
    if (mLayout != nullptr)
        mLayout->Release();
    mLayout = nullptr;
}

BOOLEAN CRowContainer::HasFocusPicture() const {
    // A picture counts as present by its file GUID alone, or by an image slot with both a GUID and
    // a nonzero id.
    return mPictureFileGuids[1] != nullptr || (mImageSlots[1].Guid != nullptr && mImageSlots[1].Id != 0);
}

VOID CRowContainer::HighlightOn() {
    if (mNode == nullptr)
        return;
    // A focus picture replaces the bar: the colour below is used only by rows without one.
    if (HasFocusPicture()) {
        mNode->SetShowPicture(1);
        if (mPictureFileGuids[1] != nullptr)
            mNode->SetImage(mPictureFileGuids[1], 0);
        else
            mNode->SetImage(mImageSlots[1].Guid, mImageSlots[1].Id);
        return;
    }
    const UINT32 focusedColour = KeptWord(336);
    // A zero colour means none is set, and the bar keeps what it shows.
    if (focusedColour != 0 && mHighlightBar != nullptr)
        mHighlightBar->SetBackgroundColor(focusedColour);
}

VOID CRowContainer::HideFocusPicture() {
    if (mNode != nullptr)
        mNode->SetShowPicture(0);
}

VOID CRowContainer::OnYChanged() {
    CWidget::OnYChanged();
    if (mHighlightBar != nullptr && mInnerNode != nullptr)
        mHighlightBar->SetY(mInnerNode->GetY() + kHighlightBarInset);
}

VOID CRowContainer::OnWidthChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    // The inset is taken off both sides: a row 600 wide with an inset of 10 gives 580 to the inner
    // node, the content and the bar.
    const INT32 width = mNode->GetWidth() - 2 * mInsetX;
    mInnerNode->SetWidth(width);
    if (mContent != nullptr)
        mContent->SetWidth(width);
    if (mHighlightBar != nullptr)
        mHighlightBar->SetWidth(width);
}

VOID CRowContainer::OnHeightChanged() {
    if (mNode == nullptr || mInnerNode == nullptr || mContent == nullptr)
        return;
    // A row that fits its content takes the height the layout computed in its last Arrange;
    // otherwise the height comes down from the row's own node.
    if (mContent->GetAutoSizeHeight() && mLayout != nullptr) {
        // Sizes change only with the content: a resize arranges and repaints, which would
        // call this again.
        const INT32 height = mLayout->mContentHeight < 0 ? 0 : mLayout->mContentHeight;
        if (mLayout->mContentHeight != mCachedContentHeight || mInnerNode->GetHeight() != height ||
            mContent->GetHeight() != height) {
            // Stored before the setters, because they can lead back here; the nested call then
            // finds the cache current and sets only a height that still differs.
            mCachedContentHeight = mLayout->mContentHeight;
            if (mInnerNode->GetHeight() != height)
                mInnerNode->SetHeight(height);
            if (mContent->GetHeight() != height)
                mContent->SetHeight(height);
        }
    } else {
        const INT32 height = mNode->GetHeight() - 2 * mInsetY;
        if (mInnerNode->GetHeight() != height)
            mInnerNode->SetHeight(height);
        if (mContent->GetHeight() != height)
            mContent->SetHeight(height);
    }
    if (mHighlightBar == nullptr)
        return;
    const INT32 inner = mInnerNode->GetHeight();
    // An inner height of 40 gives a bar of 34 and a height of 6 gives 0; anything smaller goes to
    // the else branch, so the bar never gets a negative height.
    if (inner > kShortestHighlightedRow) {
        if (mHighlightBar->GetHeight() != inner - 2 * kHighlightBarInset)
            mHighlightBar->SetHeight(inner - 2 * kHighlightBarInset);
    } else if (mHighlightBar->GetHeight() != 0) {
        mHighlightBar->SetHeight(0);
    }
}

VOID CRowContainer::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    // If attribute 407 occurs more than once the last one wins; without it the mode stays as it
    // was.
    FOR_EACH_PROPERTY_ENTRY(entry, list)
        if (entry->Code == 407)
            mRowMode = PropertyI32(entry);
    if (mNode == nullptr || mInnerNode == nullptr || mContent == nullptr || mLayout == nullptr)
        return;
    mLayout->SetLeftMargin(Scaled(GetListWord(342), gScreenScaleX));
    mLayout->SetTopMargin(Scaled(GetListWord(343), gScreenScaleY));
    // A negative spacing is refused and the layout keeps its own.
    (void)mLayout->SetHorizontalSpacing(Scaled(GetListWord(344), gScreenScaleX));
    (void)mLayout->SetVerticalSpacing(Scaled(GetListWord(345), gScreenScaleY));
    mLayout->SetMode(static_cast<UINT32>(mRowMode));
    // Arrange must follow the setters above, since it places the children with these values and
    // computes the content height that OnHeightChanged reads.
    mLayout->Arrange(mContent);
    if (mNode->GetAutoSizeHeight()) {
        // OnHeightChanged picks its branch by the content node's flag, not the row node's, so it
        // is set before that call.
        mContent->SetAutoSizeHeight(1);
        // Created once, so a repeated call does not register a second listener; after a failed
        // registration mFit is null again and a later call retries.
        if (mFit == nullptr) {
            mFit = new CRowFit(this);
            if (mFit != nullptr && mContent->AddListener(mFit, kRowFitMask) != EFI_SUCCESS) {
                mFit->Release();
                mFit = nullptr;
            }
        }
        // Called directly because on the first pass the listener was registered only after Arrange
        // had run.
        OnHeightChanged();
    } else {
        mInnerNode->SetHeight(mNode->GetHeight());
        mContent->SetHeight(mNode->GetHeight());
    }
}

VOID CRowContainer::SetState(INT32 state) {
    CWidget::SetState(state);
    // Any state other than hidden makes the row visible again.
    if (mNode != nullptr)
        mNode->SetVisible(state != WIDGET_STATE_HIDDEN);
}

BOOLEAN CRowContainer::FocusNeighbour(BOOLEAN forward) {
    if (mNode == nullptr || mContent == nullptr)
        return FALSE;
    // The child of the content node that holds the remembered focus.
    CDrawNode* link = mNode->GetLinkedNode();
    // The remembered node may lie deep inside a child, so climb to the content node's direct
    // child; link ends up null when the focus was not in this row.
    while (link != nullptr && link->GetParent() != mContent)
        link = link->GetParent();
    UINT32 children = 0;
    for (CDrawNode* child = mContent->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        children++;
    CDrawNode* candidate = link == nullptr ? nullptr : (forward ? link->GetNextSibling() : link->GetPreviousSibling());
    // With children A, B, C and the focus in B, going forward tries C, wraps to A and stops on
    // reaching B. With no remembered child the search starts at the first or last one, and the
    // count ends it after one pass.
    for (UINT32 step = 0; step < children; step++) {
        if (candidate == nullptr)
            candidate = forward ? mContent->GetFirstChild() : mContent->GetLastChild();
        if (candidate == link)
            break;
        if (CDrawNode* target = FocusableIn(candidate, forward)) {
            SetFocusNode(GetGuiState(), target);
            return TRUE;
        }
        candidate = forward ? candidate->GetNextSibling() : candidate->GetPreviousSibling();
    }
    return FALSE;
}

VOID CRowContainer::OnNotify(UINT32 code) {
    if (mNode == nullptr)
        return;
    switch (code) {
    case NOTIFY_ROW_REORDER: {
        CDrawNode* parent = mNode->GetParent();
        if (parent != nullptr && parent->GetLayout() != nullptr)
            parent->GetLayout()->ApplyItemOrder(parent);
        // mNode is tested again because applying the order runs code outside this row.
        if (mNode != nullptr)
            mNode->PostNotify(code);
        return;
    }
    case NOTIFY_ROW_CONSUMED: return;
    case NOTIFY_KEY_LEFT:
    case NOTIFY_KEY_RIGHT:
        // In other modes the key is used up here even when no neighbour can take the focus.
        if (mRowMode == 0)
            mNode->PostNotify(code);
        else
            (void)FocusNeighbour(code == NOTIFY_KEY_RIGHT);
        return;
    case NOTIFY_KEY_TAB:
        // Narrower than the test for Left and Right: in any mode but 1, Tab is passed on.
        if (mRowMode == 1)
            (void)FocusNeighbour(TRUE);
        else
            mNode->PostNotify(code);
        return;
    case NOTIFY_FOCUS_GAINED: {
        // The calls below can run handlers that take the widget apart. The hold is there to keep
        // this object usable until the case ends, and mNode is tested after each call.
        CComponentHold hold(this);
        // Must come before the next line overwrites gFocusNode: FocusNeighbour later starts from
        // the widget remembered here.
        mNode->SetLinkedNode(gFocusNode);
        gFocusNode = mNode;
        mNode->PostNotify(code);
        if (mNode == nullptr)
            return;
        // The handler tells the two cases apart by the value: null for focus gained, a pointer to
        // 3 for focus lost.
        SendEvent(WIDGET_EVENT_ROW, nullptr);
        if (mNode == nullptr)
            return;
        mRowFocused = 1;
        HighlightOn();
        return;
    }
    case NOTIFY_FOCUS_LOST: {
        CComponentHold hold(this);
        mNode->PostNotify(code);
        if (mNode == nullptr)
            return;
        UINT32 lost = kRowFocusLostValue;
        SendEvent(WIDGET_EVENT_ROW, &lost);
        if (mNode == nullptr)
            return;
        mRowFocused = 0;
        if (HasFocusPicture())
            HideFocusPicture();
        if (mHighlightBar != nullptr)
            mHighlightBar->SetBackgroundColor(0);
        return;
    }
    case NOTIFY_HOVER_ENTER: {
        mHovered = 1;
        const UINT32 hoverColour = KeptWord(337);
        // The hover colour applies only to an unfocused row without a focus picture; if that
        // colour is zero, hovering shows the focus highlight instead.
        if (!HasFocusPicture() && !mRowFocused && hoverColour != 0) {
            if (mHighlightBar != nullptr)
                mHighlightBar->SetBackgroundColor(hoverColour);
        } else {
            HighlightOn();
        }
        return;
    }
    case NOTIFY_HOVER_LEAVE:
        mHovered = 0;
        // A focused row stays lit when the pointer leaves; losing the focus clears it.
        if (mRowFocused)
            return;
        if (HasFocusPicture())
            HideFocusPicture();
        else if (mHighlightBar != nullptr)
            mHighlightBar->SetBackgroundColor(0);
        return;
    default: mNode->PostNotify(code); return;
    }
}
