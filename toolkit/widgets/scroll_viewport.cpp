// The scroll viewport, the linear layout and the vertical list.
#include "toolkit/widgets/scroll_viewport.h"

#include "platform/gfx/canvas.h"
#include "platform/lib/memory.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"

namespace {

// Scrolls one content node inside a clipped area, stacks that content's rows and moves the
// keyboard focus among them. A list nests its nodes as inner node, viewport node, content node and
// then the rows, which the linear layout places. When the content or the viewport changes size,
// the viewport works out again how far the content may move. Notices climb through the viewport,
// which lets a fixed set through, to the list, which turns key notices into actions. Those actions
// start from the node's linked node, which is recorded when a focus notice arrives.
constexpr UINT32 kLayoutRoomStep = 200;
constexpr UINT64 kViewportRedrawMask = 2;  // y changes
constexpr UINT64 kContentSizeMask = 12;    // width and height changes

// A code not listed here stops at the viewport, so a new notice meant for the list has to be
// added. The two range tests rely on the key codes between their ends being numbered without
// foreign codes in between.
BOOLEAN ViewportPassesOn(UINT32 code) {
    return code == NOTIFY_LIST_REORDERED || (code >= NOTIFY_KEY_LEFT && code <= NOTIFY_KEY_DOWN) ||
           code == NOTIFY_SHOW_FOCUSED || code == NOTIFY_KEY_TAB ||
           (code >= NOTIFY_KEY_PAGE_UP && code <= NOTIFY_KEY_END) || code == NOTIFY_FOCUS_GAINED ||
           code == NOTIFY_FOCUS_LOST;
}

}  // namespace

// ---- Viewport ----

VOID CViewportUpdate::Update() {
    // The viewport's destructor clears this pointer, and a node may still run the listener after
    // that.
    if (mViewport == nullptr)
        return;
    if (mBounds)
        mViewport->UpdateBounds();
    else if (mViewport->GetNode() != nullptr)
        mViewport->GetNode()->Invalidate();
}

CScrollViewport::CScrollViewport(CDrawNode* parent, INT32 mode)
    : mMode(mode), mDragController(mode == kViewportVertical ? kDragVertical : kDragBothAxes) {
    auto* node = new CDrawNode(parent);
    if (node == nullptr)
        return;
    node->SetComponent(this);
    if (parent != nullptr)
        parent->NotifyLayout(node);
    node->SetClipChildren(1);
    node->SetAcceptsPointer(1);
    node->SetHasContent(1);
    mRedraw = new CViewportUpdate(this, 0);
    // A listener the node refused is given up at once and the pointer cleared, so that the
    // destructor does not release it a second time.
    if (mRedraw != nullptr && node->AddListener(mRedraw, kViewportRedrawMask) != EFI_SUCCESS) {
        mRedraw->Release();
        mRedraw = nullptr;
    }
}

CScrollViewport::~CScrollViewport() {
    // The nodes may keep the listeners a while longer: they must not reach this viewport.
    CViewportUpdate* updates[] = {mRedraw, mBoundsUpdate};
    for (CViewportUpdate* update : updates) {
        if (update == nullptr)
            continue;
        update->mViewport = nullptr;
        update->Release();
    }
    // The content node went before this viewport (a node's children go first): a drag in
    // progress ends without a fling, which would read it and start an animation on it.
    mDragController.Bind(nullptr);
    mDragController.mMoveTracker.OnLeftUp(0, 0, 0);
}

VOID CScrollViewport::SetContent(CDrawNode* content) {
    mContent = content;
    mDragController.Bind(content);
    UpdateBounds();
    if (content == nullptr || mBoundsUpdate != nullptr)
        return;
    mBoundsUpdate = new CViewportUpdate(this, 1);
    if (mBoundsUpdate != nullptr && content->AddListener(mBoundsUpdate, kContentSizeMask) != EFI_SUCCESS) {
        mBoundsUpdate->Release();
        mBoundsUpdate = nullptr;
    }
}

VOID CScrollViewport::UpdateBounds() {
    if (mContent == nullptr || mNode == nullptr)
        return;
    // The lower bound is the viewport's size less the content's: a 300 high viewport over a 1000
    // high content lets y run from -700 to 0. A 200 high content would give +100, which becomes 0,
    // so it stays at the top.
    INT32 minX = mNode->GetWidth() - mContent->GetWidth();
    INT32 minY = mNode->GetHeight() - mContent->GetHeight();
    mDragController.SetBounds(minX < 0 ? minX : 0, 0, minY < 0 ? minY : 0, 0);
}

VOID CScrollViewport::OnWidthChanged() { UpdateBounds(); }

VOID CScrollViewport::OnHeightChanged() { UpdateBounds(); }

BOOLEAN CScrollViewport::ThumbGeometry(INT32* top, INT32* length) {
    if (mMode != kViewportVertical || mContent == nullptr || mNode == nullptr)
        return FALSE;
    // The products below are taken in 64 bits, since a long content's y times the height could
    // overflow 32.
    const INT64 h = mNode->GetHeight();
    const INT64 c = mContent->GetHeight();
    if (c <= h || h <= 0)
        return FALSE;
    // The excess is the part of the track the thumb leaves free. With h = 200 and c = 800 it is
    // 600 * 200 / 800 = 150, so the thumb is 50 long; at y = -600 its top is 150 and it ends
    // exactly at 200.
    INT64 excess = (c - h) * h / c;
    INT64 l = excess == 0 ? kShortestThumb : h - excess;
    INT64 t = -(static_cast<INT64>(mContent->GetY()) * h / c);
    // A content drawn beyond its lower bound would push the thumb past the track's end, so the top
    // is pulled back.
    if (t + l > h)
        t = h - l;
    *top = static_cast<INT32>(t);
    *length = static_cast<INT32>(l);
    return TRUE;
}

VOID CScrollViewport::Paint(SkCanvas* canvas) {
    INT32 top = 0;
    INT32 length = 0;
    if (canvas == nullptr || !ThumbGeometry(&top, &length))
        return;
    const INT32 w = mNode->GetWidth();
    SkPaint paint;
    paint.setAntiAlias(false);
    paint.setColor(0xFFFFFFFF);
    canvas->drawRect(SkRect::MakeLTRB(SkIntToScalar(w - kThumbLeftEdge), SkIntToScalar(top),
                                      SkIntToScalar(w - kThumbRightEdge), SkIntToScalar(top + length)),
                     paint);
}

VOID CScrollViewport::OnLeftDown(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)flags, (void)hit;
    INT32 top = 0;
    INT32 length = 0;
    const INT32 w = mNode != nullptr ? mNode->GetWidth() : 0;
    // The flag is written on every press, so a thumb drag does not carry over to a later press on
    // the content. The left and top edges are exclusive and the others inclusive: in a viewport
    // 100 wide, x from 91 to 93 hits the thumb. ThumbGeometry comes first because top and length
    // count only when it returns TRUE.
    mDragController.mThumbDrag = ThumbGeometry(&top, &length) && x > w - kThumbLeftEdge &&
                                 x <= w - kThumbRightEdge && y > top && y <= top + length;
    mDragController.Begin();
}

VOID CScrollViewport::OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    mDragController.End();
    CComponent::OnLeftUp(x, y, flags, hit);
}

VOID CScrollViewport::OnNotify(UINT32 code) {
    if (mNode != nullptr && ViewportPassesOn(code))
        mNode->NotifyAncestor(code);
}

// ---- Linear layout ----

CLinearLayout::~CLinearLayout() { FreePoolAndClear(&mItems); }

// The count starts at 1 for the creator, and the destructor is protected, so an owner ends its use
// here and not with delete.
VOID CLinearLayout::Release() {
    if (--mReferenceCount == 0)
        delete this;
}

VOID CLinearLayout::Arrange(CDrawNode* node) {
    // Placing a child moves it, which asks the node to arrange again: that inner call would
    // redo this one from the start for every child that moves.
    if (node == nullptr || mArranging)
        return;
    mArranging = 1;
    // With a start offset of 10, a spacing of 5 and rows 20 and 30 high, the rows land at 10 and
    // 35 and a third would start at 70. Skipped children take neither room nor spacing.
    INT32 position = mStartOffset;
    for (CDrawNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (!child->GetVisible() || child->GetQuietGeometry())
            continue;
        // A child already in its place is left alone: a move dirties its whole subtree, and
        // a list arranges again for every row that joins or changes height.
        if (mOrientation != 0) {
            if (child->GetY() != position)
                child->SetY(position);
            position += child->GetHeight() + mSpacing;
        } else {
            if (child->GetX() != position)
                child->SetX(position);
            position += child->GetWidth() + mSpacing;
        }
    }
    mArranging = 0;
}

// The child goes to the end of the model wherever it was linked among its siblings; the
// arrangement below follows the sibling links, not the model.
VOID CLinearLayout::ChildAdded(CDrawNode* node, CDrawNode* child) {
    // A model that cannot grow keeps the child out of the reorder; it is still arranged.
    (void)AddItem(child);
    Arrange(node);
}

VOID CLinearLayout::ChildRemoved(CDrawNode* node, CDrawNode* child) {
    for (UINT32 i = 0; i < mCount; i++) {
        if (mItems[i] != child)
            continue;
        // The entries behind the removed one move down by one place, which keeps the order of the
        // rest. The slot freed at the end is then cleared to keep the null end.
        MoveBytes(&mItems[i], &mItems[i + 1], (mCount - i - 1) * sizeof(mItems[0]));
        mItems[--mCount] = nullptr;
        break;
    }
    Arrange(node);
}

EFI_STATUS CLinearLayout::AddItem(CDrawNode* item) {
    if (item == nullptr)
        return EFI_INVALID_PARAMETER;
    // One entry stays null after the last, for readers that walk to a null end.
    if (mCount + 1 >= mRoom) {
        // The first item finds a room of 0 and brings it to 200; the 200th finds 199 entries in
        // use and brings it to 400. The members change only after success, so a failed growth
        // leaves the model as it was.
        VOID* grown = ReallocatePoolCopy(mItems, mRoom * sizeof(mItems[0]), (mRoom + kLayoutRoomStep) * sizeof(mItems[0]));
        if (grown == nullptr)
            return EFI_OUT_OF_RESOURCES;
        mItems = static_cast<CDrawNode**>(grown);
        mRoom += kLayoutRoomStep;
    }
    mItems[mCount++] = item;
    return EFI_SUCCESS;
}

VOID CLinearLayout::ApplyOrder(CDrawNode* node) {
    if (node == nullptr || mCount == 0)
        return;
    UINT32 children = 0;
    for (CDrawNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        children++;
    // Both tests must hold before a link is touched: equal counts, and each item still a child of
    // this node. Relinking a partial model would drop the children it lacks from the sibling
    // chain.
    BOOLEAN same = children == mCount;
    for (UINT32 i = 0; same && i < mCount; i++)
        same = mItems[i]->GetParent() == node;
    if (same) {
        // Each item's links are rewritten from its neighbours in the model, with null at both
        // ends. A model of B, C, A makes B the first child and A the last, so the node's own end
        // pointers have to follow.
        for (UINT32 i = 0; i < mCount; i++) {
            mItems[i]->SetPreviousSibling(i > 0 ? mItems[i - 1] : nullptr);
            mItems[i]->SetNextSibling(i + 1 < mCount ? mItems[i + 1] : nullptr);
        }
        node->SetFirstChild(mItems[0]);
        node->SetLastChild(mItems[mCount - 1]);
    }
    Arrange(node);
}

// ---- Vertical list ----


CVerticalListContainer::CVerticalListContainer(CDrawNode* parent) : CWidget(parent) {
    // The class token is what the reorder notice checks before it casts an ancestor's component to
    // a list.
    SetClass(CLASS_TOKEN_OF(gVerticalListContainerClassName));
    mViewport = new CScrollViewport(mInnerNode, kViewportVertical);
    if (mViewport == nullptr || ViewportNode() == nullptr)
        return;
    mContent = new CDrawNode(ViewportNode());
    if (mContent == nullptr)
        return;
    // Bound before the rows arrive, so the size listener is in place when the automatic height
    // starts to grow with them.
    mViewport->SetContent(mContent);
    // The list sets the content's width itself, while the height follows the rows; the difference
    // to the viewport's height is what can be scrolled.
    mContent->SetAutoSize(0);
    mContent->SetAutoSizeHeight(1);
    mLayout = new CLinearLayout(1);
    if (mLayout != nullptr)
        mContent->SetLayout(mLayout);
}

// Only the list's own references are given up; the content node belongs to the node tree and is
// not released here.
CVerticalListContainer::~CVerticalListContainer() {
    if (mLayout != nullptr)
        mLayout->Release();
    mLayout = nullptr;
    if (mViewport != nullptr)
        mViewport->Release();
    mViewport = nullptr;
}

VOID CVerticalListContainer::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    if (mLayout == nullptr || mContent == nullptr)
        return;
    mLayout->SetStartOffset(static_cast<INT32>(GetListWord(346) * gScreenScaleX));
    mLayout->SetSpacing(static_cast<INT32>(GetListWord(347) * gScreenScaleX));
    // The setters only store their values, so rows already present move only through this call.
    mLayout->Arrange(mContent);
}

VOID CVerticalListContainer::OnWidthChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    // The inset is taken off both sides and the result held at 0 or more: 200 with an inset of 8
    // gives 184, and 10 gives 0 instead of -6.
    const INT32 width = mNode->GetWidth() - 2 * mInsetX;
    mInnerNode->SetWidth(width > 0 ? width : 0);
    if (mContent != nullptr && !mContent->GetAutoSizeWidth())
        mContent->SetWidth(mInnerNode->GetWidth());
    if (CDrawNode* viewport = ViewportNode())
        viewport->SetWidth(mInnerNode->GetWidth());
}

VOID CVerticalListContainer::OnHeightChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    const INT32 height = mNode->GetHeight() - 2 * mInsetY;
    mInnerNode->SetHeight(height > 0 ? height : 0);
    // The constructor makes the content's height automatic, so normally only the inner node and
    // the viewport follow the list's height.
    if (mContent != nullptr && !mContent->GetAutoSizeHeight())
        mContent->SetHeight(mInnerNode->GetHeight());
    if (CDrawNode* viewport = ViewportNode())
        viewport->SetHeight(mInnerNode->GetHeight());
}

// Attribute 347 is also the spacing between rows, so a row scrolled into view is given the same
// distance, scaled by the chosen axis.
INT32 CVerticalListContainer::Margin(BOOLEAN horizontalScale) const {
    return static_cast<INT32>(GetListWord(347) * (horizontalScale ? gScreenScaleX : gScreenScaleY));
}

// Climbs from a node nested in a row to the row itself, the direct child of the content; null
// means the node lies outside this list.
CDrawNode* CVerticalListContainer::ItemHolding(CDrawNode* node) {
    for (; node != nullptr; node = node->GetParent())
        if (node->GetParent() == mContent)
            return node;
    return nullptr;
}

VOID CVerticalListContainer::FocusItem(CDrawNode* item, BOOLEAN forward) {
    CDrawNode* viewport = ViewportNode();
    if (item == nullptr || viewport == nullptr)
        return;
    // Only the edge in the direction of travel is tested. With a view from 100 to 400, moving
    // forward to an item at 380 that is 40 high ends at 420 and scrolls; an item wholly in view
    // takes the focus without scrolling.
    if (ItemHolding(item) != nullptr) {
        const INT32 top = item->GetAbsoluteY();
        const INT32 viewTop = viewport->GetAbsoluteY();
        if (!forward && top < viewTop)
            ScrollToNode(mContent, viewport, item, Margin(FALSE), 0, 1);
        else if (forward && top + item->GetHeight() > viewTop + viewport->GetHeight())
            ScrollToNode(mContent, viewport, item, Margin(FALSE), 0, 2);
    }
    SetFocusNode(GetGuiState(), item);
}

UINT8 CVerticalListContainer::MoveBy(BOOLEAN forward) {
    CDrawNode* item = mNode != nullptr ? ItemHolding(mNode->GetLinkedNode()) : nullptr;
    if (item == nullptr || mContent == nullptr)
        return 1;
    CDrawNode* target = forward ? mContent->FindNextCandidate(item->GetNextSibling())
                                : mContent->FindPreviousCandidate(item->GetPreviousSibling());
    // With no candidate left in this direction, going to the end still brings trailing rows that
    // cannot take the focus into view.
    if (target == nullptr)
        return GoToEnd(forward);
    FocusItem(target, forward);
    // Handled both ways: an ancestor must not move the focus a second time.
    return 1;
}

UINT8 CVerticalListContainer::GoToEnd(BOOLEAN last, BOOLEAN refresh) {
    CDrawNode* viewport = ViewportNode();
    if (mContent == nullptr || viewport == nullptr)
        return 1;
    // The outermost visible row is scrolled to even if it cannot take the focus; the search for a
    // candidate starts from it afterwards.
    CDrawNode* item = last ? mContent->GetLastChild() : mContent->GetFirstChild();
    while (item != nullptr && !item->GetVisible())
        item = last ? item->GetPreviousSibling() : item->GetNextSibling();
    if (item == nullptr)
        return 1;
    if (mContent->GetHeight() > viewport->GetHeight())
        ScrollToNode(mContent, viewport, item, Margin(TRUE), 0, last ? 2 : 1);
    CDrawNode* target = last ? mContent->FindPreviousCandidate(item) : mContent->FindNextCandidate(item);
    if (target == nullptr)
        return 1;
    if (!refresh) {
        SetFocusNode(GetGuiState(), target);
        return 1;
    }
    // The last item shows its value and state again (an item just appended at the end); the
    // focus stays. Focus candidates are widgets' nodes.
    auto* widget = static_cast<CWidget*>(target->GetComponent());
    CComponentHold hold(widget);
    // The widget is handed its own stored value, so a BindData that replaces mValue must allow for
    // the source being that same buffer.
    widget->BindData(widget->mValue, widget->mValueSize);
    widget->SetState(widget->GetState());
    return 1;
}

UINT8 CVerticalListContainer::Page(BOOLEAN down) {
    CDrawNode* viewport = ViewportNode();
    if (mContent == nullptr || viewport == nullptr || mNode == nullptr)
        return 1;
    const INT32 page = viewport->GetHeight();
    if (mContent->GetHeight() < page)
        return 1;
    // With a page of 300 and a content of 1000 the lowest y is -700: paging down from -600 aims at
    // -900 and stops at -700, and paging up from -200 stops at 0.
    const INT32 lowest = page - mContent->GetHeight();
    INT32 y = mContent->GetY() + (down ? -page : page);
    if (y < lowest)
        y = lowest;
    if (y > 0)
        y = 0;
    // The move must come before the search, which reads absolute positions as they are after the
    // scroll.
    mContent->SetY(y);
    const INT32 viewTop = viewport->GetAbsoluteY();
    for (CDrawNode* item = mContent->GetFirstChild(); item != nullptr; item = item->GetNextSibling()) {
        const INT32 top = item->GetAbsoluteY();
        // A row counts when its top lies in the view, so one cut off by the upper edge is passed
        // over.
        if (!item->GetVisible() || top < viewTop || top >= viewTop + page)
            continue;
        // The candidate search may run past the row it starts from, so the result must still lie
        // in this list. If no row yields one, the page has scrolled and the focus stays.
        if (CDrawNode* target = mContent->FindNextCandidate(item); target != nullptr && ItemHolding(target) != nullptr) {
            SetFocusNode(GetGuiState(), target);
            break;
        }
    }
    return 1;
}

// Returns 1 for an action the list knows, even if nothing moved, and 0 for the others.
UINT8 CVerticalListContainer::OnKey(UINT32 action) {
    CComponentHold hold(this);
    switch (action) {
    case KEY_ACTION_UP: return MoveBy(FALSE);
    case KEY_ACTION_DOWN: return MoveBy(TRUE);
    case KEY_ACTION_PAGE_UP: return Page(FALSE);
    case KEY_ACTION_PAGE_DOWN: return Page(TRUE);
    case KEY_ACTION_HOME: return GoToEnd(FALSE);
    case KEY_ACTION_END: return GoToEnd(TRUE);
    case KEY_ACTION_SHOW_LAST: return GoToEnd(TRUE, TRUE);
    default: return 0;
    }
}

VOID CVerticalListContainer::ShowFocused() {
    CDrawNode* viewport = ViewportNode();
    if (gFocusNode == nullptr || viewport == nullptr || ItemHolding(gFocusNode) == nullptr)
        return;
    const INT32 top = gFocusNode->GetAbsoluteY();
    const INT32 viewTop = viewport->GetAbsoluteY();
    // The lower edge is tested first, so a focused node that overhangs the view at both ends is
    // placed by the lower rule.
    if (top + gFocusNode->GetHeight() > viewTop + viewport->GetHeight())
        PlaceNodeVertically(mContent, viewport, gFocusNode, Margin(FALSE), 2);
    else if (top < viewTop)
        PlaceNodeVertically(mContent, viewport, gFocusNode, Margin(FALSE), 1);
}

VOID CVerticalListContainer::OnNotify(UINT32 code) {
    if (mNode == nullptr)
        return;
    CComponentHold hold(this);
    switch (code) {
    case NOTIFY_LIST_REORDERED: {
        // The parent's layout is a list's linear layout when the parent is a list's content.
        CDrawNode* parent = mNode->GetParent();
        for (CDrawNode* up = parent; up != nullptr; up = up->GetParent()) {
            CComponent* component = up->GetComponent();
            // Only the nearest enclosing list is considered: other components are climbed past,
            // and the loop ends at the first list even if this node is not directly in its
            // content.
            if (component == nullptr || !component->IsClass(CLASS_TOKEN_OF(gVerticalListContainerClassName)))
                continue;
            auto* list = static_cast<CVerticalListContainer*>(component);
            if (list->mContent == parent && list->mLayout != nullptr)
                list->mLayout->ApplyOrder(parent);
            break;
        }
        // The rows that moved compose their areas again; the list's own box is as it was
        // (repainting it cost a full frame for every drop-down that closed on a page).
        mNode->NotifyAncestor(code);
        return;
    }
    case NOTIFY_KEY_UP: OnKey(KEY_ACTION_UP); return;
    case NOTIFY_KEY_DOWN: OnKey(KEY_ACTION_DOWN); return;
    case NOTIFY_KEY_PAGE_UP: OnKey(KEY_ACTION_PAGE_UP); return;
    case NOTIFY_KEY_PAGE_DOWN: OnKey(KEY_ACTION_PAGE_DOWN); return;
    case NOTIFY_KEY_HOME: OnKey(KEY_ACTION_HOME); return;
    case NOTIFY_KEY_END: OnKey(KEY_ACTION_END); return;
    case NOTIFY_SHOW_FOCUSED: ShowFocused(); return;
    case NOTIFY_FOCUS_GAINED:
        // The order matters: the focused node is remembered first, then this list's node takes its
        // place before the notice goes up. An enclosing list so links this list, and each level
        // can find its own current row.
        mNode->SetLinkedNode(gFocusNode);
        gFocusNode = mNode;
        mNode->NotifyAncestor(NOTIFY_FOCUS_GAINED);
        // The node is tested again because the notice ran ancestors' code in between.
        if (mNode != nullptr)
            mNode->UpdateHighlight();
        return;
    // Loss of focus ends here and leaves the linked node in place, so a later key still has a row
    // to start from.
    case NOTIFY_FOCUS_LOST: return;
    default: mNode->NotifyAncestor(code); return;
    }
}
