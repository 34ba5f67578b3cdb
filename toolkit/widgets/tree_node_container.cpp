// The tree row: its layout, expand and collapse, pointer zones, tree navigation and painting.
#include "toolkit/widgets/tree_node_container.h"

#include "platform/gfx/canvas.h"
#include "platform/lib/memory.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/typed_value.h"

namespace {

constexpr UINT64 kRowFitMask = 18;
// Skia colours carry alpha in the top byte: 0x55 is 85 of 255, about a third white, and the focus
// tint's 0x33 is 51 of 255, a fifth, so a hovered row looks brighter than a focused one.
constexpr UINT32 kHoverHighlight = 0x55FFFFFF;
constexpr UINT32 kFocusHighlight = 0x33FFFFFF;
// A page move takes one row at a time; no tree this system shows has more rows.
constexpr UINT32 kMostPageSteps = 10000;

// A null result means there is nothing to draw, and Paint skips that picture. An id of 0 counts as
// "no picture set".
SkBitmap* TreePicture(const EFI_GUID* guid, UINT16 id) {
    const NODE_PICTURE_SOURCE* source = gNodePictureSource;
    if (guid == nullptr || id == 0 || source == nullptr || source->ByIdOrGuid == nullptr)
        return nullptr;
    return source->ByIdOrGuid(guid, id);
}

// A row the navigation may land on: it has a height and is not suppressed by its state.
BOOLEAN IsCandidateRow(CDrawNode* node) {
    CTreeNodeContainer* row = TreeRowOf(node);
    return row != nullptr && node->GetHeight() > 0 && !row->mHiddenByState && node->GetVisible();
}

// The tree row whose content node holds `node`, or null.
CTreeNodeContainer* ParentRow(CDrawNode* node) {
    // The nearest tree row above the node decides the answer. It counts as the parent only if its
    // content node is the node's direct parent, so a row placed straight in a list gets null.
    CDrawNode* holder = node != nullptr ? node->GetParent() : nullptr;
    for (CDrawNode* up = holder; up != nullptr; up = up->GetParent()) {
        CTreeNodeContainer* row = TreeRowOf(up);
        if (row != nullptr)
            return row->mChildren == holder ? row : nullptr;
    }
    return nullptr;
}

// The deepest last visible row under an expanded row, or the row itself.
CDrawNode* DeepestLast(CDrawNode* node) {
    for (;;) {
        CTreeNodeContainer* row = TreeRowOf(node);
        // Both flags matter: a NOTIFY_TREE_EXPAND notice sets mExpanded on rows that are not
        // expandable too, and such rows must not be descended into.
        if (row == nullptr || !row->mExpanded || !row->mExpandable || row->mChildren == nullptr)
            return node;
        CDrawNode* last = nullptr;
        // The walk goes backwards and stops before the first child, because that is the row's own
        // label and not a sub-row.
        for (CDrawNode* child = row->mChildren->GetLastChild(); child != nullptr && child != row->mChildren->GetFirstChild();
             child = child->GetPreviousSibling())
            if (IsCandidateRow(child)) {
                last = child;
                break;
            }
        // An expanded row whose sub-rows are all suppressed acts as a leaf, so the row itself is
        // the answer.
        if (last == nullptr)
            return node;
        node = last;
    }
}

}  // namespace

// Accepts null and checks the class token before the cast, so callers can pass any node, such as a
// label's, and just test the result.
CTreeNodeContainer* TreeRowOf(CDrawNode* node) {
    CComponent* component = node != nullptr ? node->GetComponent() : nullptr;
    if (component == nullptr || !component->IsClass(CLASS_TOKEN_OF(gTreeNodeContainerClassName)))
        return nullptr;
    return static_cast<CTreeNodeContainer*>(component);
}

// ---- Layout ----

VOID CTreeLayout::Arrange(CDrawNode* node) {
    if (node == nullptr)
        return;
    INT32 y = mStartOffset;
    CDrawNode* first = node->GetFirstChild();
    // A hidden first child makes the extent start from 0 instead of from the first visible child.
    // With no children at all this stays false, and the method leaves mContentHeight as it was.
    BOOLEAN any = first != nullptr && !first->GetVisible();
    INT32 top = 0;
    INT32 bottom = 0;
    for (CDrawNode* child = first; child != nullptr; child = child->GetNextSibling()) {
        if (!child->GetVisible())
            continue;
        // Every visible child, the label included, starts right of the arrow column; with an
        // indent of 10, x is 30.
        child->SetX(mIndent + kTreeArrowZone);
        child->SetY(y);
        y += child->GetHeight() + mSpacing;
        const INT32 childBottom = child->GetY() + child->GetHeight();
        if (!any || child->GetY() < top)
            top = child->GetY();
        if (!any || childBottom > bottom)
            bottom = childBottom;
        any = TRUE;
    }
    if (!any)
        return;
    // The start offset is added above and below, while the spacing after the last child is not
    // counted. With offset 2, spacing 1 and three children of 23, the tops are 2, 26 and 50, the
    // bottom is 73, and the height is 71 + 4 = 75.
    mContentHeight = bottom == top ? 0 : bottom - top + 2 * mStartOffset;
}

VOID CTreeLayout::ChildAdded(CDrawNode* node, CDrawNode* child) {
    CLinearLayout::ChildAdded(node, child);
    mItemCount++;
}

VOID CTreeLayout::ChildRemoved(CDrawNode* node, CDrawNode* child) {
    CLinearLayout::ChildRemoved(node, child);
    mItemCount--;
}

VOID CTreeRowFit::Update() {
    // The row's destructor clears mRow, so an update that arrives after the row is gone does
    // nothing.
    if (mRow != nullptr)
        mRow->OnHeightChanged();
}

// ---- Row ----

CTreeNodeContainer::CTreeNodeContainer(CDrawNode* parent) : CWidget(parent) {
    SetClass(CLASS_TOKEN_OF(gTreeNodeContainerClassName));
    // The constructor can stop early here and below, leaving mChildren, mLayout or mLabel null.
    // The other methods check them for that reason.
    if (mInnerNode == nullptr)
        return;
    mInnerNode->SetClipChildren(1);
    mChildren = new CDrawNode(mInnerNode);
    if (mChildren == nullptr)
        return;
    mLayout = new CTreeLayout();
    if (mLayout != nullptr)
        mChildren->SetLayout(mLayout);
    // The label must be created before any sub-row, so that its node is the first child of
    // mChildren. ShowChildren, NextRow and DeepestLast rely on that position to leave it out.
    mLabel = new CLabel(mChildren);
    if (mLabel == nullptr)
        return;
    // The row gives up its own reference here and goes on using mLabel as a plain pointer, so the
    // destructor must not release it again.
    mLabel->Release();
    mLabel->mFontSize = static_cast<INT32>(gScreenScaleY * 20.0f);
    mLabel->mVerticalAlignment = 1;
    if (CDrawNode* labelNode = mLabel->GetNode()) {
        labelNode->SetForegroundColor(0xFFFFFFFF);
        labelNode->SetAutoSizeWidth(1);
        labelNode->SetHeight(kTreeRowHeight);
    }
}

CTreeNodeContainer::~CTreeNodeContainer() {
    // The label shows mText without owning it, so it has to let go of the text before the buffer
    // is freed below.
    if (mNode != nullptr && mLabel != nullptr && mChildren != nullptr)
        mLabel->SetText(nullptr);
    FreePoolAndClear(&mText);
    if (mFit != nullptr) {
        // The content node may still hold the listener after this release, so its way back to the
        // row is cut first.
        mFit->mRow = nullptr;
        mFit->Release();
        mFit = nullptr;
    }
    if (mLayout != nullptr)
        mLayout->Release();
    mLayout = nullptr;
}

VOID CTreeNodeContainer::InitFromAttributes(const PROPERTY_ENTRY* list) {
    // The base intake runs first, since the font fields and list words read further down belong to
    // the base class.
    CWidget::InitFromAttributes(list);
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (mNode == nullptr || labelNode == nullptr || mChildren == nullptr || mLayout == nullptr)
        return;
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        const UINT8 byte = PropertyByte(entry);
        switch (entry->Code) {
        case 312: labelNode->SetHorizontalAlign(byte); break;
        case 328: labelNode->SetVerticalAlign(byte); break;
        case 332: labelNode->SetAutoSize(byte != 0); break;
        case 333: labelNode->SetX(PropertyI32(entry)); break;
        case 348: mExpandable = byte; break;
        case 599: mExpandedArrow = PropertyU16(entry); break;
        case 600: mCollapsedArrow = PropertyU16(entry); break;
        case 601: mKeptId = PropertyU16(entry); break;
        case 602: mActionIcon = PropertyU16(entry); break;
        case 603: mActionIconHovered = PropertyU16(entry); break;
        default: break;
        }
    }
    mLabel->mFontGuid = mFontGuid;
    // A font size of 0 means none was given, and the label keeps the scaled default from the
    // constructor.
    if (mFontSize != 0) {
        mLabel->mFontSize = mFontSize;
        labelNode->SetHeight(kTreeRowHeight);
    }
    // The layout distances are scaled to the screen and cut to whole pixels: a word of 15 at a
    // scale of 1.5 gives 22.
    mLayout->mIndent = static_cast<INT32>(GetListWord(342) * gScreenScaleX);
    mLayout->SetStartOffset(static_cast<INT32>(GetListWord(343) * gScreenScaleY));
    mLayout->mRightValue = static_cast<INT32>(GetListWord(344) * gScreenScaleX);
    mLayout->SetSpacing(static_cast<INT32>(GetListWord(345) * gScreenScaleY));
    // The arrange must come after the four distances are set and before OnHeightChanged, which
    // reads the content height it computes.
    mLayout->Arrange(mChildren);
    // This picks one of two height modes. An auto-sized row grows and shrinks with its content
    // through the fit listener; a fixed row passes its own height down to the inner nodes.
    if (mNode->GetAutoSizeHeight()) {
        mChildren->SetAutoSizeHeight(1);
        // The listener is made once, so a second intake does not register another. If registration
        // fails it is dropped, and the row then resizes just through its direct OnHeightChanged
        // calls.
        if (mFit == nullptr) {
            mFit = new CTreeRowFit(this);
            if (mFit != nullptr && mChildren->AddListener(mFit, kRowFitMask) != EFI_SUCCESS) {
                mFit->Release();
                mFit = nullptr;
            }
        }
        OnHeightChanged();
    } else {
        mInnerNode->SetHeight(mNode->GetHeight());
        mChildren->SetHeight(mNode->GetHeight());
    }
}

VOID CTreeNodeContainer::OnHeightChanged() {
    if (mNode == nullptr || mInnerNode == nullptr || mChildren == nullptr || mLayout == nullptr)
        return;
    if (mChildren->GetAutoSizeHeight()) {
        // The height is -1 until the first arrange with a child, and that counts as 0.
        const INT32 height = mLayout->mContentHeight < 0 ? 0 : mLayout->mContentHeight;
        if (height == mLastContentHeight)
            return;
        // The new height is stored before the nodes are resized, so a further call with the same
        // height, such as one from the fit listener, ends at the check above instead of repeating
        // the work.
        mLastContentHeight = height;
        mInnerNode->SetHeight(height);
        mChildren->SetHeight(height);
        // The row's own node follows, so that the list around it restacks.
        mNode->SetHeight(height + 2 * mInnerNode->GetY());
        return;
    }
    // In fixed mode the height flows the other way, from the row's node inwards less the inset at
    // top and bottom, and a row smaller than its insets gives 0.
    const INT32 height = mNode->GetHeight() - 2 * mInsetY;
    mInnerNode->SetHeight(height > 0 ? height : 0);
    mChildren->SetHeight(mInnerNode->GetHeight());
}

VOID CTreeNodeContainer::OnWidthChanged() {
    CDrawNode* parent = ParentNode();
    if (mInnerNode == nullptr || mChildren == nullptr || parent == nullptr)
        return;
    // The arrow column is taken off the parent's width: a parent of 300 gives 280, and one
    // narrower than 20 gives 0.
    const INT32 width = parent->GetWidth() - kTreeArrowZone;
    mInnerNode->SetWidth(width > 0 ? width : 0);
    mChildren->SetWidth(mInnerNode->GetWidth());
}

VOID CTreeNodeContainer::BindData(VOID* value, UINTN size) {
    CWidget::BindData(value, size);
    if (mValue == nullptr || mLabel == nullptr)
        return;
    CHAR16* text = ValueToText(mValue, mValueType, NUMBER_DISPLAY_SIGNED, mValueSize).Release();  // kept in mText
    if (text == nullptr)
        return;
    // The label is switched to the new text before the old buffer is freed, so it does not point
    // at freed memory in between. When the conversion yields no text, the old one stays in place.
    mLabel->SetText(text);
    FreePoolAndClear(&mText);
    mText = text;
}

VOID CTreeNodeContainer::SetState(INT32 state) {
    CWidget::SetState(state);
    if (mNode == nullptr)
        return;
    // A sub-row starts out hidden even in the normal state, because its parent row decides when it
    // is seen.
    const BOOLEAN subRow = ParentRow(mNode) != nullptr;
    if (state == WIDGET_STATE_NORMAL && !subRow) {
        mNode->SetVisible(1);
        mNode->SetAcceptsPointer(1);
        mNode->SetQuietGeometry(0);
        mHiddenByState = 0;
    } else {
        mNode->SetVisible(0);
        mNode->SetAcceptsPointer(0);
        mNode->SetQuietGeometry(1);
        // This tells the two reasons for being hidden apart. A normal sub-row gets 0, so that
        // expanding the parent can show it; any other state gives 1, and ShowChildren then leaves
        // the row hidden.
        mHiddenByState = state != WIDGET_STATE_NORMAL;
    }
    mExpanded = 0;
}

VOID CTreeNodeContainer::ShowChildren(BOOLEAN show) {
    if (mChildren == nullptr || mChildren->GetFirstChild() == nullptr)
        return;
    // Starts at the second child, so the label stays visible when the row is collapsed. The
    // mExpanded flags of the sub-rows are left alone, so a branch that was open below is open
    // again when this row is expanded.
    for (CDrawNode* child = mChildren->GetFirstChild()->GetNextSibling(); child != nullptr;
         child = child->GetNextSibling()) {
        CTreeNodeContainer* row = TreeRowOf(child);
        if (row != nullptr && row->mHiddenByState)
            continue;
        child->SetAcceptsPointer(show);
        child->SetQuietGeometry(!show);
        child->SetVisible(show);
    }
    mExpanded = show ? 1 : 0;
    // The layout has to run before OnHeightChanged, which takes the height from it. With a start
    // offset of 2, a collapsed row measures just the 23-pixel label plus 4, which is 27.
    if (mLayout != nullptr)
        mLayout->Arrange(mChildren);
    OnHeightChanged();
}

VOID CTreeNodeContainer::Expand() { ShowChildren(TRUE); }

VOID CTreeNodeContainer::Collapse() { ShowChildren(FALSE); }

VOID CTreeNodeContainer::SendTreeAction(UINT32 subCode) {
    if (!HasEventTarget() || mNode == nullptr || !mNode->GetEnabled())
        return;
    UINT32 event = WIDGET_EVENT_TREE_ACTION;
    UINT32 record = subCode;
    // The handler gets pointers to two locals, which are valid for the length of the call and no
    // longer.
    mEventHandler(mEventContext, &event, &record);
}

// ---- Pointer ----

BOOLEAN CTreeNodeContainer::InActionZone(INT32 x, INT32 y) const {
    const INT32 w = mInnerNode != nullptr ? mInnerNode->GetWidth() : 0;
    // For a width of 300 this accepts x from 286 to 295 and y from 7 to 21. It drives the hovered
    // icon; OnClick tests a larger area of its own.
    return x > w - 15 && x <= w - 5 && y >= 7 && y <= 21;
}

VOID CTreeNodeContainer::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)flags, (void)hit;
    // A click in the arrow column is used up here even if the row cannot expand, so it does not
    // choose the row.
    if (x <= kTreeArrowZone) {
        if (mExpandable) {
            if (mExpanded)
                Collapse();
            else
                Expand();
        }
        return;
    }
    const INT32 w = mInnerNode != nullptr ? mInnerNode->GetWidth() : 0;
    // For a width of 300 the choosing area is x from 278 to 300 and y from 1 to 23. Clicks between
    // the arrow column and this area do nothing.
    if (x > w - 23 && x <= w && y >= 1 && y <= kTreeRowHeight && mEventHandler != nullptr)
        SendTreeAction(TREE_ACTION_CHOOSE);
}

VOID CTreeNodeContainer::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (IgnoresPointer())
        return;
    const UINT8 inZone = InActionZone(x, y) ? 1 : 0;
    // Entering or leaving the icon's zone is handled even on a focused row, since the icon is
    // drawn while focused and must change its picture. Moves within the same zone matter just to
    // an unfocused row.
    if (inZone != mActionZoneHovered) {
        mActionZoneHovered = inZone;
        CWidget::OnHover(x, y, flags, hit);
        if (mNode != nullptr)
            mNode->Invalidate();
        return;
    }
    if (!mFocused) {
        CWidget::OnHover(x, y, flags, hit);
        if (mNode != nullptr)
            mNode->Invalidate();
    }
}

VOID CTreeNodeContainer::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    // Cleared before the repaint, so that a row still focused goes back to the plain action icon.
    mActionZoneHovered = 0;
    CWidget::OnHoverLeave(x, y, flags, hit);
    if (mNode != nullptr)
        mNode->Invalidate();
}

// ---- Paint ----

VOID CTreeNodeContainer::Paint(SkCanvas* canvas) {
    CElement::Paint(canvas);
    if (mNode == nullptr || mInnerNode == nullptr || canvas == nullptr)
        return;
    const INT32 w = mInnerNode->GetWidth();
    if (mHover || mFocused) {
        SkPaint paint;
        // Hover wins over focus when both apply. The band covers the row's own line and not the
        // sub-rows below it.
        paint.setColor(mHover ? kHoverHighlight : kFocusHighlight);
        canvas->drawRect(SkRect::MakeWH(SkIntToScalar(w), SkIntToScalar(kTreeRowHeight)), paint);
    }
    const EFI_GUID* guid = mImageSlots[0].Guid;
    // Both pictures must be set, or the icon is not drawn in either state.
    if (mFocused && mActionIcon != 0 && mActionIconHovered != 0) {
        if (SkBitmap* icon = TreePicture(guid, mActionZoneHovered ? mActionIconHovered : mActionIcon))
            canvas->drawBitmap(*icon, SkIntToScalar(w - icon->width() - 5), SkIntToScalar(11 - icon->height() / 2));
    }
    if (mExpandable) {
        if (SkBitmap* arrow = TreePicture(guid, mExpanded ? mExpandedArrow : mCollapsedArrow))
            canvas->drawBitmap(*arrow, 0, SkIntToScalar(11 - arrow->height() / 2));
    }
}

// ---- Navigation ----

CDrawNode* CTreeNodeContainer::PreviousRow() {
    if (mNode == nullptr)
        return nullptr;
    // The row above is the deepest open one under the nearest earlier sibling, or else the parent
    // row. If A is open with A1 and A2 and B follows A, going up from B gives A2, and from A1 it
    // gives A.
    for (CDrawNode* sibling = mNode->GetPreviousSibling(); sibling != nullptr; sibling = sibling->GetPreviousSibling())
        if (IsCandidateRow(sibling))
            return DeepestLast(sibling);
    CTreeNodeContainer* parent = ParentRow(mNode);
    return parent != nullptr ? parent->GetNode() : nullptr;
}

CDrawNode* CTreeNodeContainer::NextRow() {
    if (mNode == nullptr)
        return nullptr;
    CDrawNode* start = nullptr;
    // An open row leads into its own sub-rows first, with the label skipped. For a closed row
    // start stays null and the search goes straight on to the siblings.
    if (mExpanded && mExpandable && mChildren != nullptr && mChildren->GetFirstChild() != nullptr)
        start = mChildren->GetFirstChild()->GetNextSibling();
    for (CDrawNode* node = start; node != nullptr; node = node->GetNextSibling())
        if (IsCandidateRow(node))
            return node;
    // After this row, then after each parent row, level by level.
    for (CDrawNode* level = mNode; level != nullptr;) {
        for (CDrawNode* node = level->GetNextSibling(); node != nullptr; node = node->GetNextSibling())
            if (IsCandidateRow(node))
                return node;
        CTreeNodeContainer* parent = ParentRow(level);
        // Climbing one level lets the last sub-row lead out of its branch: from A2, the last under
        // A, the search goes on after A and finds B. At a top-level row the parent is null and the
        // search ends.
        level = parent != nullptr ? parent->GetNode() : nullptr;
    }
    return nullptr;
}

CVerticalListContainer* CTreeNodeContainer::EnclosingList() {
    for (CDrawNode* up = ParentNode(); up != nullptr; up = up->GetParent()) {
        CComponent* component = up->GetComponent();
        if (component != nullptr && component->IsClass(CLASS_TOKEN_OF(gVerticalListContainerClassName)))
            return static_cast<CVerticalListContainer*>(component);
    }
    return nullptr;
}

UINT8 CTreeNodeContainer::PageBy(BOOLEAN down) {
    CVerticalListContainer* list = EnclosingList();
    if (list == nullptr || list->mContent == nullptr || list->mViewport == nullptr || list->mViewport->GetNode() == nullptr)
        return 1;
    CDrawNode* listContent = list->mContent;
    const INT32 page = list->mViewport->GetNode()->GetHeight();
    const INT32 startY = listContent->GetY();
    CTreeNodeContainer* row = this;
    // Moving the focus runs other components' code, so the list is held while its content node is
    // still being read.
    CComponentHold hold(list);
    // Row by row until the content moved a page, and no further than the focus can move.
    for (UINT32 step = 0; step < kMostPageSteps && row != nullptr; step++) {
        CDrawNode* target = down ? row->NextRow() : row->PreviousRow();
        if (target == nullptr)
            break;
        // The focused row scrolls itself into view in OnFocusGained, and that is what moves the
        // content. Pending updates are flushed so that the position read below is current.
        SetFocusNode(GetGuiState(), target);
        FlushDeferredUpdates();
        row = TreeRowOf(target);
        const INT32 moved = listContent->GetY() - startY;
        // The content's y falls when paging down and rises when paging up, so both signs are
        // tested. Rows already in view take the focus without scrolling and do not count towards
        // the page.
        if (moved >= page || -moved >= page)
            break;
    }
    // The key counts as used even when there is no further row, so it is not passed on.
    return 1;
}

UINT8 CTreeNodeContainer::OnKey(UINT32 action) {
    // A handler or a focus change called below may drop the last other reference to this row, so
    // it is held until the method returns.
    CComponentHold hold(this);
    switch (action) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_RIGHT:
        if (!mExpandable)
            return CWidget::OnKey(action);
        if (action == KEY_ACTION_LEFT)
            Collapse();
        else
            Expand();
        return 1;
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN: {
        CDrawNode* target = action == KEY_ACTION_UP ? PreviousRow() : NextRow();
        // At either end of the tree the key is reported as unused, unlike the page keys.
        if (target == nullptr)
            return 0;
        SetFocusNode(GetGuiState(), target);
        return 1;
    }
    case KEY_ACTION_PAGE_UP: return PageBy(FALSE);
    case KEY_ACTION_PAGE_DOWN: return PageBy(TRUE);
    case KEY_ACTION_TAB:
        if (mNode != nullptr)
            mNode->NotifyAncestor(NOTIFY_KEY_TAB);
        return 1;
    case KEY_ACTION_ENTER:
        if (mEventHandler != nullptr)
            SendTreeAction(TREE_ACTION_CHOOSE);
        return 1;
    default: {
        // F1 asks the handler for the row's help text.
        const GUI_KEY_DATA* key = GetKeyData(0);
        if (key != nullptr && key->ScanCode == kScanF1) {
            SendTreeAction(TREE_ACTION_HELP);
            return 1;
        }
        return 0;
    }
    }
}

VOID CTreeNodeContainer::OnFocusGained(UINTN argument) {
    CComponentHold hold(this);
    CWidget::OnFocusGained(argument);
    CVerticalListContainer* list = mNode != nullptr ? EnclosingList() : nullptr;
    CDrawNode* viewport = list != nullptr && list->mViewport != nullptr ? list->mViewport->GetNode() : nullptr;
    if (viewport != nullptr && list->mContent != nullptr) {
        const INT32 top = mNode->GetAbsoluteY();
        const INT32 viewTop = viewport->GetAbsoluteY();
        const INT32 viewBottom = viewTop + viewport->GetHeight();
        // The fixed row height is used instead of the node's height, because an open row includes
        // its sub-rows and may be taller than the view. With the view from 100 to 300, a row at
        // 290 ends at 313, so the content moves up 13; a row at 80 moves it down 20.
        if (top + kTreeRowHeight > viewBottom)
            list->mContent->SetY(list->mContent->GetY() - (top + kTreeRowHeight - viewBottom));
        else if (top < viewTop)
            list->mContent->SetY(list->mContent->GetY() + (viewTop - top));
    }
    if (mNode != nullptr)
        mNode->Invalidate();
}

VOID CTreeNodeContainer::OnFocusLost(UINTN argument) {
    CWidget::OnFocusLost(argument);
    if (mNode != nullptr)
        mNode->Invalidate();
}

VOID CTreeNodeContainer::ForwardToSubRows(UINT32 code) {
    if (mChildren == nullptr)
        return;
    // Reaches the direct sub-rows. Deeper levels follow because each row's OnNotify forwards the
    // notice again; the label is passed over because it is not a tree row.
    for (CDrawNode* child = mChildren->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        if (CTreeNodeContainer* row = TreeRowOf(child))
            row->OnNotify(code);
}

VOID CTreeNodeContainer::OnNotify(UINT32 code) {
    if (mNode == nullptr)
        return;
    CComponentHold hold(this);
    switch (code) {
    case NOTIFY_LIST_REORDERED: {
        CDrawNode* parent = mNode->GetParent();
        // The new order is applied when this row sits under another tree row; the notice then goes
        // on upwards in either case.
        if (CTreeNodeContainer* owner = ParentRow(mNode); owner != nullptr && owner->mLayout != nullptr)
            owner->mLayout->ApplyOrder(parent);
        mNode->NotifyAncestor(code);
        return;
    }
    case NOTIFY_KEY_UP: OnKey(KEY_ACTION_UP); return;
    case NOTIFY_KEY_DOWN: OnKey(KEY_ACTION_DOWN); return;
    case NOTIFY_SHOW_FOCUSED:
    case NOTIFY_KEY_TAB: mNode->NotifyAncestor(code); return;
    case NOTIFY_TREE_COLLAPSE:
    case NOTIFY_TREE_EXPAND: {
        // The whole subtree follows, so that one notice opens or closes a tree.
        ForwardToSubRows(code);
        // The calls into other rows may have cleared this row's node, so it is checked again here
        // and after the focus change.
        if (mNode == nullptr)
            return;
        // The list's first visible row takes the focus before it opens or closes, so that
        // the list keeps its top in view (through the focus chain: one row is focused).
        if (CVerticalListContainer* list = EnclosingList(); list != nullptr && list->mContent != nullptr) {
            CDrawNode* first = list->mContent->GetFirstChild();
            while (first != nullptr && !first->GetVisible())
                first = first->GetNextSibling();
            if (first == mNode)
                SetFocusNode(GetGuiState(), mNode);
            if (mNode == nullptr)
                return;
        }
        if (code == NOTIFY_TREE_COLLAPSE)
            Collapse();
        else
            Expand();
        mNode->Invalidate();
        return;
    }
    case NOTIFY_FOCUS_GAINED:
        if (mLayout != nullptr) {
            // The search must run before gFocusNode is replaced below. The index stays -1 when the
            // focused node is not an item of this row's layout.
            mLayout->mFocusedItem = -1;
            for (UINT32 i = 0; i < mLayout->mCount; i++)
                if (mLayout->mItems[i] == gFocusNode)
                    mLayout->mFocusedItem = static_cast<INT32>(i);
        }
        // Each row on the way up links to the node focused below it and then takes its place in
        // gFocusNode. This builds a chain from the outer row down to the inner one, so the link
        // must be set before the overwrite.
        mNode->SetLinkedNode(gFocusNode);
        gFocusNode = mNode;
        mNode->NotifyAncestor(NOTIFY_FOCUS_GAINED);
        return;
    default: return;
    }
}
