// The push button: a main picture with its label, an optional icon, per-case pictures and
// colours, activation and the focus and pointer reports.
#include "toolkit/widgets/button.h"

#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/widgets/typed_value.h"

namespace {

// Keeps a push button's pictures, colours and label in step with its state. Event handlers let the
// base class update the state, then call RepaintByState, which picks one of five visual cases and
// applies its row of the table below. Text arrives through BindData or SetText; ShowText hands it
// to the label and LayOutText sizes the nodes by style. Clicks, Enter and, if so configured, focus
// lead through Activate to the callback and on to Fire. Handlers run inside these calls may
// destroy the button's node, so mNode is tested again after them.
constexpr UINT32 kTextColour = 0xFF404040;
constexpr INT32 kIconGap = 5;
constexpr INT32 kIconMargin = 2;
constexpr UINT32 kMarkedAlpha = 0x14;

// The button's activation: the owner's Fire.
class CButtonActivation final : public CItemCallback {
public:
    // The constructor accepts only a CButton, which is what makes the downcast of mTarget in
    // Invoke valid.
    explicit CButtonActivation(CButton* button) : CItemCallback(button) {}
    VOID Invoke(UINT32 index) override {
        (void)index;
        static_cast<CButton*>(mTarget)->Fire();
    }
};

// The slots index both mPictureFileGuids and mImageSlots, the codes are passed to KeptWord.
// RepaintByState indexes the rows with its visual case, so their order must stay that of the kCase
// constants.
struct BUTTON_CASE {
    UINT32 PictureSlot;
    UINT32 BackgroundCode;
    UINT32 TextCode;
    UINT32 IconSlot;
};

// Normal, focused (or marked), greyed, hover, hover-and-focused: the case's main picture
// slot, background, text colour and icon slot.
constexpr BUTTON_CASE kButtonCases[kVisualCases] = {
    {0, 306, 305, 5}, {1, 336, 314, 6}, {2, 339, 315, 9}, {3, 337, 316, 7}, {4, 338, 317, 8},
};

}  // namespace

CButton::CButton(CDrawNode* parent) : CWidget(parent) {
    if (mInnerNode != nullptr) {
        // The label is a child of the picture node and the icon is that node's sibling. Label
        // positions are therefore relative to the picture, while picture and icon positions share
        // the inner node.
        mPictureNode = new CDrawNode(mInnerNode);
        mIconNode = new CDrawNode(mInnerNode);
    }
    // The picture and icon nodes get content (a layer of their own) only once they show a
    // picture: a text-only button composes its box and its label alone.
    if (mPictureNode != nullptr) {
        mSavedPictureAlpha = mPictureNode->GetAlpha();
        mLabel = new CLabel(mPictureNode);
    }
    if (mIconNode != nullptr)
        mIconNode->SetShowImage(1);
    if (mLabel != nullptr) {
        mLabel->Release();  // the label's node holds it
        mLabel->mVerticalAlignment = 1;
        // A text wider than a button lower than two lines takes one line that fits (smaller,
        // then cut with an ellipsis) rather than lines the button cuts off.
        mLabel->mFitOneLine = 1;
        // This is the default size, 20 scaled by the screen's vertical factor: a factor of 1.5
        // gives 30. InitFromAttributes replaces it only when a font size is given.
        mLabel->mFontSize = static_cast<INT32>(gScreenScaleY * 20.0f);
        if (CDrawNode* labelNode = mLabel->GetNode()) {
            labelNode->SetForegroundColor(kTextColour);
            labelNode->SetAutoSizeHeight(1);
            labelNode->SetAutoSize(1);
        }
    }
    if (mNode != nullptr)
        mNode->SetSelectable(1);
    mActivationCallback = new CButtonActivation(this);
}

CButton::~CButton() {
    // The label must drop the display text before its buffer is freed below. Without mNode the
    // child nodes are gone and the label with them, so mLabel may not be touched then.
    if (mNode != nullptr && mLabel != nullptr)
        mLabel->SetText(nullptr);
    FreePoolAndClear(&mDisplayText);
    if (mActivationCallback != nullptr)
        mActivationCallback->Release();
    mActivationCallback = nullptr;
}

// ---- Events ----

VOID CButton::SendIfReporting(UINT32 code, UINT32 value) {
    // Pointer reports need both attribute 401 and a selectable node. The event carries the address
    // of a parameter, so the value is good only during the call.
    if (mReportPointer && mNode != nullptr && mNode->GetSelectable())
        SendEvent(code, &value);
}

// The pointer-left report goes out before the activation, and its handler may already have closed
// the button, hence the test of mNode after it. Attribute 399 lifts the selectable condition for
// the activation only, not for the pointer report.
VOID CButton::Fire() {
    SendIfReporting(WIDGET_EVENT_POINTER_LEFT, 1);
    if (mNode != nullptr && (mNode->GetSelectable() || mReportWhenNotFocusable))
        SendEvent(WIDGET_EVENT_ACTIVATED, nullptr);
}

VOID CButton::Activate() {
    // The owner's handler runs inside Invoke and may tear the button down; the hold keeps this
    // object valid for the repaint that follows.
    CComponentHold hold(this);
    if (mActivationCallback != nullptr)
        mActivationCallback->Invoke(0);
    RepaintByState();  // nothing when the handler destroyed the node
}

VOID CButton::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    // A button that activates on focus ignores clicks here; OnFocusGained and the Enter key are
    // its triggers.
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN || mActivateOnFocus)
        return;
    Activate();
}

VOID CButton::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    // With mHover already 1 the call ends here, so a pointer moving within the button causes no
    // further repaint or entered report.
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN || mHover == 1)
        return;
    CWidget::OnHover(x, y, flags, hit);
    RepaintByState();
    CComponent::OnHover(x, y, flags, hit);
    SendIfReporting(WIDGET_EVENT_POINTER_ENTERED, 0);
}

VOID CButton::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
        return;
    CWidget::OnHoverLeave(x, y, flags, hit);
    RepaintByState();
    CComponent::OnHoverLeave(x, y, flags, hit);
    SendIfReporting(WIDGET_EVENT_POINTER_LEFT, 1);
}

UINT8 CButton::OnKey(UINT32 action) {
    if (action == KEY_ACTION_ENTER) {
        // A greyed button that kept the focus does not act, as it ignores clicks.
        if (mState != WIDGET_STATE_GREYED && mState != WIDGET_STATE_HIDDEN)
            Activate();
        // Enter is answered with 1 even when the button is greyed or hidden, so it does not reach
        // the base class.
        return 1;
    }
    return CWidget::OnKey(action);
}

VOID CButton::OnFocusGained(UINTN argument) {
    CComponentHold hold(this);
    CWidget::OnFocusGained(argument);
    // Activation takes the place of the focus-gained event: with mActivateOnFocus set the event is
    // not sent, and a greyed or hidden button does neither.
    if (mActivateOnFocus) {
        if (mState != WIDGET_STATE_GREYED && mState != WIDGET_STATE_HIDDEN)
            Activate();
    } else if (mNode != nullptr && mNode->GetSelectable()) {
        UINT32 value = 1;
        SendEvent(WIDGET_EVENT_FOCUS_GAINED, &value);
    }
    RepaintByState();
}

VOID CButton::OnFocusLost(UINTN argument) {
    CComponentHold hold(this);
    CWidget::OnFocusLost(argument);
    // Losing the focus also ends the hover look. This has to come before the repaint at the end,
    // which would otherwise choose the hover case.
    mHover = 0;
    SendIfReporting(WIDGET_EVENT_POINTER_LEFT, 1);
    if (mNode != nullptr && mNode->GetSelectable()) {
        UINT32 value = 0;
        SendEvent(WIDGET_EVENT_FOCUS_LOST, &value);
    }
    RepaintByState();
}

VOID CButton::OnWidthChanged() {
    CWidget::OnWidthChanged();
    // The label's parent follows the inner node here; LayOutText may give it a narrower width
    // afterwards, for instance to make room for an icon.
    if (mPictureNode != nullptr && mInnerNode != nullptr)
        mPictureNode->SetWidth(mInnerNode->GetWidth());
}

VOID CButton::OnHeightChanged() {
    CWidget::OnHeightChanged();
    if (mPictureNode != nullptr && mInnerNode != nullptr)
        mPictureNode->SetHeight(mInnerNode->GetHeight());
}

VOID CButton::OnHighlightChanged() {
    CWidget::OnHighlightChanged();
    RepaintByState();
}

VOID CButton::SetState(INT32 state) {
    // The base class goes first because RepaintByState below chooses its case from mState.
    CWidget::SetState(state);
    if (mNode == nullptr)
        return;
    if (state == WIDGET_STATE_HIDDEN) {
        // A hidden button is under no pointer: shown again, it must not come back in the
        // hover look of a pointer long gone (its hover leave is ignored while hidden).
        mHover = 0;
        mNode->SetVisible(0);
    } else {
        RepaintByState();
    }
}

// ---- Attributes ----

VOID CButton::InitFromAttributes(const PROPERTY_ENTRY* list) {
    // The base class takes in the list first; the fonts, images and kept colours read after the
    // loop depend on it. The loop applies entries in list order, so a later one wins: 332 after
    // 330 sets the label's auto-size again.
    CWidget::InitFromAttributes(list);
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (labelNode == nullptr || mPictureNode == nullptr || mIconNode == nullptr || mNode == nullptr)
        return;
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        const UINT8 byte = PropertyByte(entry);
        switch (entry->Code) {
        case 312: labelNode->SetHorizontalAlign(byte); break;
        case 328: labelNode->SetVerticalAlign(byte); break;
        case 330:
            labelNode->SetAutoSize(0);
            mPictureNode->SetAutoSizeHeight(1);
            break;
        case 332: labelNode->SetAutoSize(byte); break;
        case 333: labelNode->SetX(PropertyI32(entry)); break;
        case 349: mPictureNode->SetAutoSize(byte); break;
        case 350:
            mIconNode->SetWidth(PropertyI32(entry));
            mIconNode->SetHeight(PropertyI32(entry));
            break;
        case 351:
            mNode->SetWidth(PropertyI32(entry));
            // Kept apart from the node's width because LayOutText changes the latter; this stays
            // the width the label is given before each fit.
            mLabelWidth = PropertyI32(entry);
            break;
        case 352: mStyle = byte; break;
        case 392: mActivateOnFocus = byte; break;
        case 396: mLabelBackground = PropertyU32(entry); break;
        case 397: mLabelFocusedBackground = PropertyU32(entry); break;
        case 399: mReportWhenNotFocusable = byte; break;
        case 401: mReportPointer = byte; break;
        case 406:
            labelNode->SetAutoSize(0);
            labelNode->SetAutoSizeHeight(1);
            break;
        default: break;
        }
    }
    // A slot counts as filled by a file GUID or by a nonzero image id. The four flags are cached
    // for RepaintByState, so whatever changes those slots later must refresh them, as
    // SetHoverImage and SetFocusImage do. Slot 0 has no flag and is tested at each repaint.
    auto hasPicture = [&](UINT32 slot) -> UINT8 {
        return mPictureFileGuids[slot] != nullptr || mImageSlots[slot].Id != 0;
    };
    mHasFocusImage = hasPicture(1);
    mHasGreyedImage = hasPicture(2);
    mHasHoverImage = hasPicture(3);
    mHasHoverFocusImage = hasPicture(4);
    // The label borrows the widget's font GUID, which a new intake replaced.
    mLabel->mFontGuid = mFontGuid;
    if (mFontSize != 0)
        mLabel->mFontSize = ClampFontSize(mFontSize);
    if (mKeptWords[5] == 0)
        mKeptWords[5] = mNode->GetBackgroundColor();
    // Zero means no colour was given. The label's present background is kept so that the normal
    // and hover cases can put it back after a focused one; RepaintByState skips a zero and would
    // leave the focused colour standing.
    if (mLabelBackground == 0)
        mLabelBackground = labelNode->GetBackgroundColor();
    mSavedPictureAlpha = mPictureNode->GetAlpha();
    // A text-only button never shows its icon: the node stays out of the drawing walks.
    mIconNode->SetVisible(mStyle != BUTTON_STYLE_TEXT);
    labelNode->SetHeight(mNode->GetHeight());
    // The label ends at the button's right edge: a button 200 wide with the label at 10 leaves it
    // 190.
    labelNode->SetWidth(mNode->GetWidth() - labelNode->GetX());
}

// ---- Text ----

BOOLEAN CButton::HasIcons() const {
    // Slots from 5 up are the icon slots of the case table; the lower ones hold main pictures.
    for (UINT32 slot = 5; slot < kImageSlots; slot++)
        if (mImageSlots[slot].Id != 0)
            return TRUE;
    return FALSE;
}

// Takes ownership of the text, which must be a pool block as it is freed here or in the
// destructor. Passing the current display text again is allowed: it is then not freed.
VOID CButton::ShowText(CHAR16* text) {
    // The label takes the new text before the old one goes.
    if (mLabel != nullptr)
        mLabel->SetText(text);
    if (text != mDisplayText)
        FreePoolAndClear(&mDisplayText);
    mDisplayText = text;
}

// Sizes the label, picture, icon and button for the style. BindData asks for the full layout;
// SetText passes TRUE, which skips some of it so that a changed text disturbs a finished layout
// less. Label sizes are read after its SetText, since auto-sizing may change them.
VOID CButton::LayOutText(BOOLEAN fromSetText) {
    CDrawNode* L = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    CDrawNode* P = mPictureNode;
    CDrawNode* I = mIconNode;
    CDrawNode* node = mNode;
    if (L == nullptr || P == nullptr || I == nullptr || node == nullptr)
        return;
    const INT32 W = mLabelWidth;
    const BOOLEAN pictureTakesLabelWidth = P->GetAutoSize() != 0;
    const BOOLEAN icons = HasIcons();
    if (mStyle == BUTTON_STYLE_ICON_BEFORE || mStyle == BUTTON_STYLE_ICON_AFTER) {
        if (fromSetText && !pictureTakesLabelWidth)
            return;
        if (pictureTakesLabelWidth) {
            L->SetWidth(W);
        } else {
            // The icon and the gap come off the button's width: 200 with an icon of 24 leaves 171
            // for the text.
            P->SetWidth(node->GetWidth() - I->GetWidth() - kIconGap);
            L->SetWidth(node->GetWidth() - I->GetWidth() - kIconGap);
        }
        // ShowText gave the label this text under its old width; it is set again so that it is
        // fitted to the new one.
        mLabel->SetText(mDisplayText);
        if (!icons) {
            node->SetWidth(L->GetWidth());
            return;
        }
        // An icon of 24 and a label of 100 make the button 133 wide. With the icon first it sits
        // at 2 and the picture at 29, ending at 129; with the icon last the picture sits at 2 and
        // the icon at 105, also ending at 129.
        if (pictureTakesLabelWidth)
            node->SetWidth(I->GetWidth() + L->GetWidth() + 9);
        P->SetWidth(L->GetWidth());
        if (mStyle == BUTTON_STYLE_ICON_BEFORE) {
            I->SetX(kIconMargin);
            P->SetX(I->GetWidth() + kIconGap);
        } else {
            P->SetX(kIconMargin);
            I->SetX(P->GetWidth() + kIconGap);
        }
        L->SetY(node->GetHeight() / 2 - L->GetHeight() / 2);
        // An icon as tall as the button or taller keeps its position, as centring it would give
        // zero or a negative offset.
        if (I->GetHeight() < node->GetHeight())
            I->SetY(node->GetHeight() / 2 - I->GetHeight() / 2);
        return;
    }
    if (mStyle == BUTTON_STYLE_ICON_ABOVE && !fromSetText) {
        L->SetWidth(W);
        mLabel->SetText(mDisplayText);
        if (!icons)
            return;
        // With W = 100, an icon of 32 by 32 and a label of 60 by 20, the button becomes 100 by 52,
        // the icon sits at x 34, the picture at y 32, and the label at x 20 inside the picture.
        node->SetWidth(W);
        node->SetHeight(I->GetHeight() + L->GetHeight());
        I->SetX(W / 2 - I->GetWidth() / 2);
        I->SetY(0);
        P->SetX(0);
        P->SetY(I->GetHeight());
        P->SetWidth(W);
        P->SetHeight(L->GetHeight());
        L->SetX(W / 2 - L->GetWidth() / 2);
        L->SetY(0);
        return;
    }
    // Style 0 (and style 3 through SetText).
    if (pictureTakesLabelWidth) {
        L->SetWidth(W);
        mLabel->SetText(mDisplayText);
        // The label had W as its width for the fit; picture and button then take the width it has
        // afterwards.
        P->SetWidth(L->GetWidth());
        node->SetWidth(L->GetWidth());
        return;
    }
    mLabel->SetText(mDisplayText);
    // The button only grows here, and only for a bound value: a label 44 high in a button of 40
    // makes both picture and button 48. A shorter text later does not shrink it back.
    if (!fromSetText && node->GetAutoSizeHeight() && L->GetHeight() > node->GetHeight()) {
        P->SetHeight(L->GetHeight() + 4);
        node->SetHeight(L->GetHeight() + 4);
    }
}

VOID CButton::BindData(VOID* value, UINTN size) {
    CWidget::BindData(value, size);
    if (value == nullptr)
        return;
    // The base class has to run first, because the conversion reads the widget's value members
    // rather than the arguments. If it yields no text, the previous one stays on display.
    CHAR16* text = ValueToText(mValue, mValueType, NUMBER_DISPLAY_SIGNED, mValueSize).Release();  // kept as the display text
    if (text == nullptr)
        return;
    ShowText(text);
    LayOutText(FALSE);
}

VOID CButton::SetText(const CHAR16* text) {
    if (text == nullptr)
        return;
    // The caller keeps its own string. A null text or a failed copy leaves the present text as it
    // is.
    CHAR16* copy = DuplicateWideString(text);
    if (copy == nullptr)
        return;
    // Styles 1 and 2 only lay out a text when the picture takes the label's width; the text
    // stays the button's either way.
    ShowText(copy);
    LayOutText(TRUE);
}

// ---- Pictures and colours ----

VOID CButton::SetHoverImage(UINTN size, const VOID* data, UINT16 id) {
    SetHoverImageData(size, data, id);
    // RepaintByState goes by this flag, not by the slot, so a newly set hover picture would stay
    // unused without the refresh.
    mHasHoverImage = mPictureFileGuids[kCaseHover] != nullptr || mImageSlots[kCaseHover].Id != 0;
}

VOID CButton::SetFocusImage(UINTN size, const VOID* data, UINT16 id) {
    SetFocusImageData(size, data, id);
    mHasFocusImage = mPictureFileGuids[kCaseFocused] != nullptr || mImageSlots[kCaseFocused].Id != 0;
}

// The record in shown mirrors what the node displays, with pictures told apart by GUID value and
// id. An image set on the node by another way would leave the record stale and could make a later
// call skip its work. The GUID is dereferenced, so callers test it for null first.
VOID CButton::ShowPicture(CDrawNode* node, const EFI_GUID* guid, UINT16 id, BUTTON_SHOWN_PICTURE* shown) {
    // The same picture again would only repaint the node.
    if (shown->Valid && shown->Id == id && shown->Guid == *guid)
        return;
    node->SetHasContent(1);
    node->SetImage(guid, id);
    shown->Valid = 1;
    shown->Id = id;
    shown->Guid = *guid;
}

VOID CButton::RepaintByState() {
    // Without its node the widget's children went with it (a handler closed the button).
    if (mNode == nullptr)
        return;
    CWidget::RepaintByState();
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (mPictureNode == nullptr || labelNode == nullptr || mIconNode == nullptr)
        return;
    UINT32 visualCase;
    // True when the mark is the sole reason for a highlight. Such a button shares the focused case
    // below but gets a fainter background and its own text colour.
    const BOOLEAN markedOnly = !mFocused && mMarked && !mHover && mState != WIDGET_STATE_GREYED && !mLatched;
    // The order decides between overlapping states: greyed or latched beats everything, and hover
    // beats a mark, so a marked button under the pointer without focus shows the hover case.
    if (mState == WIDGET_STATE_GREYED || mLatched)
        visualCase = kCaseGreyed;
    else if (mHover && !mFocused)
        visualCase = kCaseHover;
    else if (mHover && mFocused)
        visualCase = kCaseHoverFocused;
    else if (mFocused || mMarked)
        visualCase = kCaseFocused;
    else
        visualCase = kCaseNormal;
    const BUTTON_CASE& look = kButtonCases[visualCase];
    // Indexed by visual case, so the order here must match the rows of kButtonCases.
    const UINT8 hasImage[kVisualCases] = {
        static_cast<UINT8>(mPictureFileGuids[0] != nullptr || mImageSlots[0].Id != 0), mHasFocusImage,
        mHasGreyedImage, mHasHoverImage, mHasHoverFocusImage};

    // 1. The main picture, or the case's background.
    if (hasImage[visualCase]) {
        mPictureNode->SetShowImage(1);
        // A file GUID takes precedence over the image slot and is shown with id 0.
        if (mPictureFileGuids[look.PictureSlot] != nullptr)
            ShowPicture(mPictureNode, mPictureFileGuids[look.PictureSlot], 0, &mShownPicture);
        else if (mImageSlots[look.PictureSlot].Guid != nullptr)
            ShowPicture(mPictureNode, mImageSlots[look.PictureSlot].Guid, mImageSlots[look.PictureSlot].Id,
                        &mShownPicture);
    } else if (visualCase == kCaseNormal) {
        mPictureNode->SetShowImage(0);
        // Unlike in the other cases a zero is written too; otherwise a button with no normal
        // background would keep its hover or focus colour.
        if (KeptWord(306) != mNode->GetBackgroundColor())
            mNode->SetBackgroundColor(KeptWord(306));
    } else if (visualCase == kCaseFocused) {
        // 2. Focused, or only marked, without a focus picture.
        UINT32 focused = KeptWord(336);
        if (markedOnly) {
            // The focus colour keeps its lower 24 bits and gets a low alpha: 0xFF2060A0 becomes
            // 0x142060A0.
            UINT32 marked = (focused & 0x00FFFFFF) | (kMarkedAlpha << 24);
            if (focused != 0 && marked != mNode->GetBackgroundColor())
                mNode->SetBackgroundColor(marked);
        } else if (focused != 0 && focused != mNode->GetBackgroundColor()) {
            mNode->SetBackgroundColor(focused);
        }
    } else {
        UINT32 background = KeptWord(look.BackgroundCode);
        // A zero means the case has no colour of its own, and the present background stays.
        if (background != 0 && background != mNode->GetBackgroundColor())
            mNode->SetBackgroundColor(background);
    }
    // 3. The picture's alpha comes back, but for the marked-only look.
    if (!markedOnly && mPictureNode->GetAlpha() != mSavedPictureAlpha)
        mPictureNode->SetAlpha(static_cast<UINT8>(mSavedPictureAlpha));
    // 4. Text colour and label background.
    UINT32 text = (visualCase == kCaseFocused && markedOnly) ? mExtraWord : KeptWord(look.TextCode);
    if (text != 0 && text != labelNode->GetForegroundColor())
        labelNode->SetForegroundColor(text);
    // The greyed case leaves the label's background from the previous case. Normal and hover share
    // one colour, the two focused cases the other.
    if (visualCase != kCaseGreyed) {
        UINT32 labelBackground =
            (visualCase == kCaseNormal || visualCase == kCaseHover) ? mLabelBackground : mLabelFocusedBackground;
        if (labelBackground != 0 && labelBackground != labelNode->GetBackgroundColor())
            labelNode->SetBackgroundColor(labelBackground);
    }
    // 5. The case's icon.
    if (mStyle != BUTTON_STYLE_TEXT) {
        const WIDGET_IMAGE_SLOT& icon = mImageSlots[look.IconSlot];
        // A case without an icon of its own keeps the icon shown last, so setting only the normal
        // one serves all five.
        if (icon.Guid != nullptr && icon.Id != 0)
            ShowPicture(mIconNode, icon.Guid, icon.Id, &mShownIcon);
    }
}
