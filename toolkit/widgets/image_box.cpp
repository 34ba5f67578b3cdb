// The image box, the labeled image and the check box.
#include "toolkit/widgets/image_box.h"

#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/widgets/list_item.h"

namespace {

// Widgets that show state-dependent pictures on two stacked nodes inside the widget's inner node.
// Attributes arrive first and settle which looks have pictures; after that, state, hover and focus
// changes lead to RepaintByState, which picks a picture from the current flags. The image box
// draws its hover picture on the upper node, while the check box uses that node as a mark for a
// ticked box with the focus. The labeled image adds a text that borrows the bound value's memory,
// so the order of rebinding and freeing matters there.
constexpr UINT32 kOverlayWithoutPicture = 0xFFFFFFFF;
constexpr INT32 kLabelWidth = 50;
constexpr UINT32 kLabelColour = 0xFFFFFFFF;

// The two stacked nodes both picture widgets lay out the same way.
VOID BuildPictureNodes(CDrawNode* inner, CDrawNode** picture, CDrawNode** over) {
    // Without an inner node both outputs keep their null defaults, which is why later code tests
    // the nodes before using them. The second node is created last, and both share the inner node
    // as parent.
    if (inner == nullptr)
        return;
    *picture = new CDrawNode(inner);
    *over = new CDrawNode(inner);
}

VOID FollowInnerWidth(CWidget* widget, CDrawNode* picture, CDrawNode* over) {
    if (widget->GetNode() == nullptr || widget->mInnerNode == nullptr)
        return;
    // The inset is taken off both sides: a widget 100 wide with an inset of 4 gets an inner node
    // of 92. The inner node is resized first because the loop below copies its width to the
    // picture nodes.
    widget->mInnerNode->SetWidth(widget->GetNode()->GetWidth() - 2 * widget->mInsetX);
    CDrawNode* nodes[] = {picture, over};
    for (CDrawNode* node : nodes)
        if (node != nullptr)
            node->SetWidth(widget->mInnerNode->GetWidth());
}

VOID FollowInnerHeight(CWidget* widget, CDrawNode* picture, CDrawNode* over) {
    if (widget->GetNode() == nullptr || widget->mInnerNode == nullptr)
        return;
    // Same order as for the width: the inner node first, then the stacked nodes take its height,
    // so that all three agree.
    widget->mInnerNode->SetHeight(widget->GetNode()->GetHeight() - 2 * widget->mInsetY);
    CDrawNode* nodes[] = {picture, over};
    for (CDrawNode* node : nodes)
        if (node != nullptr)
            node->SetHeight(widget->mInnerNode->GetHeight());
}

// The image box's attribute intake, shared by the check box: which looks have pictures, and
// the over node stays transparent without a hover picture. The background colour is painted
// once, on the picture node: the widget base put it on the widget's node too, and a
// see-through colour (a dialog's dim layer) painted on both would blend twice.
VOID TakePictureAttributes(CWidget* widget, const PROPERTY_ENTRY* list, CDrawNode* picture, CDrawNode* over) {
    // The qualified call bypasses virtual dispatch. A plain call would land in the derived
    // override, which calls this function again without end.
    widget->CWidget::InitFromAttributes(list);
    // A look counts as present when either source is given, a picture file or a slot with a
    // non-zero id. These flags must be set after the base intake, which is what reads the list.
    widget->mHasGreyedImage = widget->mPictureFileGuids[kCaseGreyed] != nullptr || widget->mImageSlots[2].Id != 0;
    widget->mHasHoverImage = widget->mPictureFileGuids[kCaseHover] != nullptr || widget->mImageSlots[3].Id != 0;
    if (over != nullptr)
        over->SetAlpha(widget->mHasHoverImage ? 255 : 0);
    const UINT32 background = widget->KeptWord(306);
    if (picture == nullptr || background == 0)
        return;
    picture->SetBackgroundColor(background);
    // The widget's node is cleared only if it holds this very colour; a different one put there is
    // left alone.
    if (CDrawNode* node = widget->GetNode(); node != nullptr && node->GetBackgroundColor() == background)
        node->SetBackgroundColor(0);
}

// A null guid leaves the node exactly as it was, including whether it shows an image.
VOID ShowPicture(CDrawNode* node, const EFI_GUID* guid, UINT16 id) {
    if (node == nullptr || guid == nullptr)
        return;
    node->SetShowImage(1);
    node->SetImageById(guid, id);
}

// A picture file (id 0) or a slot's picture; FALSE when neither is given.
BOOLEAN ShowFileOrSlot(CWidget* widget, CDrawNode* node, UINT32 visualCase, UINT32 slot) {
    // The file wins over the slot when both are given. TRUE means that a source was named, not
    // that the node changed: a slot with an id but a null Guid still returns TRUE, though
    // ShowPicture does nothing.
    if (widget->mPictureFileGuids[visualCase] != nullptr) {
        ShowPicture(node, widget->mPictureFileGuids[visualCase], 0);
        return TRUE;
    }
    if (widget->mImageSlots[slot].Id != 0) {
        ShowPicture(node, widget->mImageSlots[slot].Guid, widget->mImageSlots[slot].Id);
        return TRUE;
    }
    return FALSE;
}

// Gates pointer input rather than painting: a greyed image box ignores hovering but still draws
// its greyed picture if it has one.
BOOLEAN ShowsNothing(INT32 state) { return state == WIDGET_STATE_GREYED || state == WIDGET_STATE_HIDDEN; }

}  // namespace

// ---- Image box ----

CImageBox::CImageBox(CDrawNode* parent) : CWidget(parent) {
    BuildPictureNodes(mInnerNode, &mPictureNode, &mOverlayNode);
    // Transparent until a hover picture is given.
    if (mOverlayNode != nullptr)
        mOverlayNode->SetAlpha(0);
}

VOID CImageBox::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    // Repeated hover events stop here, so the base handler and the repaint run once for each time
    // the pointer enters.
    if (ShowsNothing(mState) || mHover == 1)
        return;
    CWidget::OnHover(x, y, flags, hit);
    // The flag has to be set before the repaint, which reads it to choose the look.
    mHover = 1;
    RepaintByState();
}

VOID CImageBox::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (ShowsNothing(mState))
        return;
    CWidget::OnHoverLeave(x, y, flags, hit);
    mHover = 0;
    RepaintByState();
}

VOID CImageBox::OnWidthChanged() { FollowInnerWidth(this, mPictureNode, mOverlayNode); }
VOID CImageBox::OnHeightChanged() { FollowInnerHeight(this, mPictureNode, mOverlayNode); }

VOID CImageBox::InitFromAttributes(const PROPERTY_ENTRY* list) {
    TakePictureAttributes(this, list, mPictureNode, mOverlayNode);
}

// The base call comes first because RepaintByState reads mState. A hidden box is only made
// invisible, and its pictures stay as they were.
VOID CImageBox::SetState(INT32 state) {
    CWidget::SetState(state);
    if (mNode == nullptr)
        return;
    if (state == WIDGET_STATE_HIDDEN)
        mNode->SetVisible(0);
    else
        RepaintByState();
}

VOID CImageBox::RepaintByState() {
    if (mNode == nullptr || mPictureNode == nullptr || mOverlayNode == nullptr)
        return;
    // Greyed is tested before hover, so a box greyed under the pointer takes the greyed look. The
    // upper node is not touched on this path.
    if (mState == WIDGET_STATE_GREYED) {
        if (mHasGreyedImage)
            (void)ShowFileOrSlot(this, mPictureNode, kCaseGreyed, 2);  // FALSE: the look stays
        return;
    }
    if (mHover) {
        if (!mHasHoverImage) {
            if (mOverlayNode->GetBackgroundColor() != kOverlayWithoutPicture)
                mOverlayNode->SetBackgroundColor(kOverlayWithoutPicture);
        } else {
            (void)ShowFileOrSlot(this, mOverlayNode, kCaseHover, 3);  // FALSE: nothing over it
        }
        return;
    }
    // The hover picture goes with the pointer.
    if (mOverlayNode->GetShowImage())
        mOverlayNode->SetShowImage(0);
    (void)ShowFileOrSlot(this, mPictureNode, kCaseNormal, 0);  // FALSE: nothing changes
}

// ---- Labeled image ----

CLabeledImage::CLabeledImage(CDrawNode* parent) : CImageBox(parent) {
    // The label's node is a child of the picture node, so the label's offsets count from the
    // picture's corner and it is drawn with the picture.
    mLabel = new CLabel(mPictureNode);
    if (mLabel != nullptr)
        mLabel->Release();  // its node holds it
}

CLabeledImage::~CLabeledImage() {
    // The label shows the bound value, which the widget base frees.
    if (mNode != nullptr && mLabel != nullptr)
        mLabel->SetText(nullptr);
}

VOID CLabeledImage::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CImageBox::InitFromAttributes(list);
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    // The base intake has already run, so the picture attributes are in force even without a
    // label.
    if (labelNode == nullptr)
        return;
    BOOLEAN hasFontSize = FALSE, hasTextColour = FALSE;
    // This pass only notes whether 310 and 305 occur in the list; the values come from what the
    // base intake kept. That lets a missing attribute fall back to the label's own default.
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        switch (entry->Code) {
        case 403: mLabelX = PropertyI32(entry); break;
        case 404: mLabelY = PropertyI32(entry); break;
        case 310: hasFontSize = TRUE; break;
        case 305: hasTextColour = TRUE; break;
        default: break;
        }
    }
    if (KeptWord(306) != 0)
        labelNode->SetBackgroundColor(KeptWord(306));
    // The cast drops the fraction: the default size 9 at a scale of 1.5 gives 13 before clamping.
    mLabel->mFontSize = ClampFontSize(static_cast<INT32>((hasFontSize ? mFontSize : 9) * gScreenScaleY));
    mLabel->mVerticalAlignment = 1;
    mLabel->mFontGuid = mFontGuid;
    labelNode->SetAutoSize(1);
    labelNode->SetWidth(kLabelWidth);
    labelNode->SetForegroundColor(hasTextColour ? KeptWord(305) : kLabelColour);
}

VOID CLabeledImage::BindData(VOID* value, UINTN size) {
    // The label shows the value itself: it gets the new text before the old one is freed.
    VOID* old = mValue != value ? mValue : nullptr;
    // Cleared first so that the base finds no previous value; the old buffer is released further
    // down, once the label has let go of it. Rebinding the same pointer leaves `old` null, so the
    // buffer still in use is not freed.
    mValue = nullptr;
    CWidget::BindData(value, size);
    const CHAR16* text = static_cast<const CHAR16*>(mValue);
    // A text from a table or NVRAM must end inside its size.
    if (text != nullptr && size != 0 && StringLengthBounded(text, size / sizeof(CHAR16)) >= size / sizeof(CHAR16))
        text = nullptr;
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (labelNode != nullptr)
        mLabel->SetText(text != nullptr && size != 0 ? text : nullptr);
    // Must stay after SetText, since until then the label may still point into the old buffer. It
    // also has to come before the early returns below, or the old value would leak.
    FreePoolAndClear(&old);
    if (text == nullptr || size == 0 || labelNode == nullptr || mInnerNode == nullptr)
        return;
    // Centring needs both offsets at -1. If either one is set, both are used as they stand.
    if (mLabelX != -1 || mLabelY != -1) {
        labelNode->SetX(mLabelX);
        labelNode->SetY(mLabelY);
        return;
    }
    // An inner width of 103 and a label of 50 give 50 - 25 = 25. This is worked out on each bind,
    // after SetText, because the label node sizes itself to its text.
    labelNode->SetX((mInnerNode->GetWidth() - 3) / 2 - labelNode->GetWidth() / 2);
    labelNode->SetY(mInnerNode->GetHeight() / 2 - labelNode->GetHeight() / 2);
}

VOID CLabeledImage::SetState(INT32 state) {
    CImageBox::SetState(state);
    if (mLabel != nullptr && mLabel->GetNode() != nullptr)
        mLabel->GetNode()->SetVisible(state != WIDGET_STATE_HIDDEN);
}

// ---- Check box ----

CCheckBox::CCheckBox(CDrawNode* parent) : CWidget(parent) {
    BuildPictureNodes(mInnerNode, &mPictureNode, &mMarkNode);
    if (mMarkNode != nullptr)
        mMarkNode->SetAlpha(0);
    // The callback holds a plain pointer back to this box, and the box owns the one reference it
    // is created with.
    mValueChange = new CValueChangeCallback(this);
}

CCheckBox::~CCheckBox() {
    if (mValueChange != nullptr)
        mValueChange->Release();
    mValueChange = nullptr;
}

VOID CCheckBox::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    if (!ShowsNothing(mState))
        Activate();
}

VOID CCheckBox::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (ShowsNothing(mState) || mHover == 1)
        return;
    CWidget::OnHover(x, y, flags, hit);
    mHover = 1;
    RepaintByState();
}

VOID CCheckBox::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (ShowsNothing(mState))
        return;
    CWidget::OnHoverLeave(x, y, flags, hit);
    mHover = 0;
    RepaintByState();
}

UINT8 CCheckBox::OnKey(UINT32 action) {
    if (action == KEY_ACTION_ENTER) {
        Activate();
        return 1;
    }
    return CWidget::OnKey(action);
}

VOID CCheckBox::OnFocusGained(UINTN argument) {
    CWidget::OnFocusGained(argument);
    RepaintByState();
}

VOID CCheckBox::OnFocusLost(UINTN argument) {
    CWidget::OnFocusLost(argument);
    RepaintByState();
}

VOID CCheckBox::OnWidthChanged() { FollowInnerWidth(this, mPictureNode, mMarkNode); }
VOID CCheckBox::OnHeightChanged() { FollowInnerHeight(this, mPictureNode, mMarkNode); }

// Reports the change but does not flip mTicked itself. The owner may write the byte while handling
// the call, and the repaint afterwards shows whatever it holds then.
VOID CCheckBox::Activate() {
    if (mValueChange == nullptr)
        return;
    // The owner's handler may close the screen the box is on.
    CComponentHold hold(this);
    // The hold keeps this object alive through the call, but its node may be gone afterwards,
    // hence the test before repainting.
    mValueChange->Invoke(0);
    if (mNode != nullptr)
        RepaintByState();
}

VOID CCheckBox::InitFromAttributes(const PROPERTY_ENTRY* list) {
    TakePictureAttributes(this, list, mPictureNode, mMarkNode);
}

VOID CCheckBox::SetState(INT32 state) {
    CWidget::SetState(state);
    if (mNode == nullptr)
        return;
    if (state == WIDGET_STATE_HIDDEN)
        mNode->SetVisible(0);
    else
        RepaintByState();
}

VOID CCheckBox::RepaintByState() {
    if (mNode == nullptr || mPictureNode == nullptr || mMarkNode == nullptr)
        return;
    mPictureNode->SetVisible(1);
    // Every look uses slot 0's source with another slot's id; an id of 0 names no picture.
    const EFI_GUID* source = mImageSlots[0].Guid;
    auto show = [&](CDrawNode* node, UINT32 slot) {
        if (mImageSlots[slot].Id != 0)
            ShowPicture(node, source, mImageSlots[slot].Id);
    };
    UINT8 mark = 0;
    // The looks rank as follows: greyed or latched gives the plain look, then hover, then focus. A
    // box both hovered and focused therefore takes the hover look.
    if (mState != WIDGET_STATE_GREYED && !mLatched && mHover) {
        // Leaves both nodes as they are, the mark included, so hovering changes nothing on a box
        // without a hover picture.
        if (!mHasHoverImage)
            return;
        // Unticked, hover and focus share slot 1. Ticked, hover has its own slot 4, while focus
        // keeps the plain ticked picture of slot 3 and lays slot 1 over it on the mark node.
        show(mPictureNode, mTicked ? 4 : 1);
    } else if (mState != WIDGET_STATE_GREYED && !mLatched && mFocused) {
        show(mPictureNode, mTicked ? 3 : 1);
        if (mTicked) {
            show(mMarkNode, 1);
            mark = 1;
        }
    } else {
        show(mPictureNode, mTicked ? 3 : 0);
    }
    // Each look that reaches this line sets the mark afresh, so it disappears when the focus or
    // the tick goes. The alpha is raised as well because the constructor, and the attribute intake
    // without a hover picture, leave it at 0.
    mMarkNode->SetVisible(mark);
    if (mark)
        mMarkNode->SetAlpha(255);
}
