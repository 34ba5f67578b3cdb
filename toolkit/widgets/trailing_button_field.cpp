// The trailing-button field: text, state icon, the button at the right end and its actions.
#include "toolkit/widgets/trailing_button_field.h"

#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/widgets/typed_value.h"

namespace {

// Shows a bound value as text with an optional state icon, and at its right end a small button
// drawn while the field has focus. Clicks, the middle button, F4, Delete and Activate lead to
// SendTrailingAction, which tells the event handler whether to open the entry or act for the
// button. BindData turns the value into text and, for an auto-sized label, fits the nodes around
// it; PlaceButton must follow a change of size. RepaintByState derives pictures, colours and text
// alpha from state, focus, hover and highlight.
constexpr UINT32 kLabelColour = 0xFF404040;
constexpr INT32 kButtonSize = 10;
constexpr INT32 kButtonRightMargin = 5;
// The state icons are image slots 5-9, one per visual case.
constexpr UINT32 kIconSlot = 5;

}  // namespace

// The target is null once the field has been destroyed, and a late call then does nothing.
VOID CTrailingOpenAction::Invoke(UINT32 index) {
    (void)index;
    if (mTarget != nullptr)
        static_cast<CTrailingButtonField*>(mTarget)->SendTrailingAction(TRAILING_ACTION_OPEN);
}

CTrailingButtonField::CTrailingButtonField(CDrawNode* parent) : CWidget(parent) {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    mNode->SetEnabled(1);
    mTextNode = new CDrawNode(mInnerNode);
    mIconNode = new CDrawNode(mInnerNode);
    mButtonNode = new CDrawNode(mInnerNode);
    mOpenAction = new CTrailingOpenAction(this);
    if (mTextNode == nullptr)
        return;
    mSavedTextAlpha = mTextNode->GetAlpha();
    mLabel = new CLabel(mTextNode);
    if (mLabel == nullptr)
        return;
    mLabel->Release();
    mLabel->mFontSize = static_cast<INT32>(gScreenScaleY * 20.0f);
    mLabel->mVerticalAlignment = 1;
    if (CDrawNode* labelNode = mLabel->GetNode()) {
        labelNode->SetForegroundColor(kLabelColour);
        labelNode->SetAutoSize(1);
        labelNode->SetAutoSizeHeight(1);
    }
}

CTrailingButtonField::~CTrailingButtonField() {
    if (mNode != nullptr && mLabel != nullptr)
        mLabel->SetText(nullptr);
    FreePoolAndClear(&mText);
    if (mOpenAction != nullptr) {
        // Someone else may still hold a reference to the action, so its way back to this field is
        // cut before the release.
        mOpenAction->mTarget = nullptr;
        mOpenAction->Release();
        mOpenAction = nullptr;
    }
}

VOID CTrailingButtonField::SendTrailingAction(UINT32 subCode) {
    if (!HasEventTarget() || mNode == nullptr || !mNode->GetEnabled())
        return;
    // Both values sit on the stack and go out by address, so the pointers are good only during the
    // call.
    UINT32 event = WIDGET_EVENT_TRAILING_ACTION;
    UINT32 record = subCode;
    mEventHandler(mEventContext, &event, &record);
}

BOOLEAN CTrailingButtonField::InButtonZone(INT32 x, INT32 y) const {
    if (mInnerNode == nullptr)
        return FALSE;
    const INT32 w = mInnerNode->GetWidth();
    const INT32 h = mInnerNode->GetHeight();
    return x > w - kTrailingButtonZone && x <= w && y > 0 && y <= h;
}

BOOLEAN CTrailingButtonField::InButtonHoverZone(INT32 x, INT32 y) const {
    if (mInnerNode == nullptr)
        return FALSE;
    const INT32 w = mInnerNode->GetWidth();
    const INT32 h = mInnerNode->GetHeight();
    // With w 200 and h 30 this covers x 186-195 and y 11-25, while PlaceButton sets a 10 by 10
    // button at x 185, y 10. The offsets are plain numbers here, so a change to kButtonSize or
    // kButtonRightMargin must be carried over by hand.
    return x > w - 15 && x <= w - 5 && y > h / 2 - 5 && y <= h / 2 + 10;
}

// Sending is the last step and no member is used after it, so no hold is taken here, unlike in
// OnMiddleButton.
VOID CTrailingButtonField::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)flags, (void)hit;
    if (IgnoresPointer())
        return;
    // A click beside the button opens the entry, as the middle button does.
    SendTrailingAction(InButtonZone(x, y) ? TRAILING_ACTION_BUTTON : TRAILING_ACTION_OPEN);
}

VOID CTrailingButtonField::OnMiddleButton(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)flags, (void)hit;
    if (IgnoresPointer())
        return;
    // The handler runs inside this call and may let go of the field; the hold keeps the object
    // alive for the mNode test and the repaint that follow.
    CComponentHold hold(this);
    if (!InButtonZone(x, y))
        SendTrailingAction(TRAILING_ACTION_OPEN);
    if (mNode != nullptr)
        RepaintByState();
}

VOID CTrailingButtonField::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    const UINT8 inZone = InButtonHoverZone(x, y) ? 1 : 0;
    const BOOLEAN changed = inZone != mZoneHovered;
    mZoneHovered = inZone;
    // While focused, movement that stays inside or outside the button's zone ends here; crossing
    // its edge goes on to the repaint that swaps the button picture.
    if (mFocused && !changed)
        return;
    CWidget::OnHover(x, y, flags, hit);
    if (mNode == nullptr)
        return;
    RepaintByState();
    CComponent::OnHover(x, y, flags, hit);
}

VOID CTrailingButtonField::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    CWidget::OnHoverLeave(x, y, flags, hit);
    mZoneHovered = 0;
    if (mNode != nullptr)
        RepaintByState();
}

UINT8 CTrailingButtonField::OnKey(UINT32 action) {
    // Enter is consumed with nothing sent; F4 is the key that opens the entry and Delete the one
    // for the button.
    if (action == KEY_ACTION_ENTER)
        return 1;
    const GUI_KEY_DATA* key = GetKeyData(0);
    // Without key data the scan code is 0, which in UEFI stands for no special key, and the action
    // goes on to the base class.
    const UINT16 scan = key != nullptr ? key->ScanCode : 0;
    if (scan == kScanF4 || scan == kScanDelete) {
        // Both count as handled even when nothing could be sent.
        SendTrailingAction(scan == kScanF4 ? TRAILING_ACTION_OPEN : TRAILING_ACTION_BUTTON);
        return 1;
    }
    return CWidget::OnKey(action);
}

VOID CTrailingButtonField::OnFocusGained(UINTN argument) {
    CWidget::OnFocusGained(argument);
    RepaintByState();
}

VOID CTrailingButtonField::OnFocusLost(UINTN argument) {
    CWidget::OnFocusLost(argument);
    // The button is not drawn without focus; clearing the flag makes it come back with its normal
    // picture.
    mZoneHovered = 0;
    RepaintByState();
}

VOID CTrailingButtonField::OnWidthChanged() {
    CWidget::OnWidthChanged();
    if (mTextNode != nullptr && mInnerNode != nullptr && !mTextNode->GetAutoSize())
        mTextNode->SetWidth(mInnerNode->GetWidth());
    PlaceButton();
}

VOID CTrailingButtonField::OnHeightChanged() {
    CWidget::OnHeightChanged();
    if (mTextNode != nullptr && mInnerNode != nullptr)
        mTextNode->SetHeight(mInnerNode->GetHeight());
    PlaceButton();
}

VOID CTrailingButtonField::OnHighlightChanged() {
    CWidget::OnHighlightChanged();
    // The highlight has a look of its own in RepaintByState: the hover colours, faded, unless real
    // hover or focus takes over.
    if (mNode != nullptr)
        mMarked = mNode->GetHighlighted();
    RepaintByState();
}

VOID CTrailingButtonField::Activate() {
    CComponentHold hold(this);
    if (mOpenAction != nullptr)
        mOpenAction->Invoke(0);
    if (mNode != nullptr)
        RepaintByState();
}

VOID CTrailingButtonField::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (mNode == nullptr || labelNode == nullptr || mTextNode == nullptr)
        return;
    // The two flags are local, so both button attributes have to come in the same list; with just
    // one of them the button stays hidden.
    BOOLEAN hasButton = FALSE;
    BOOLEAN hasHoverButton = FALSE;
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        const UINT8 byte = PropertyByte(entry);
        switch (entry->Code) {
        case 312: labelNode->SetHorizontalAlign(byte); break;
        case 328: labelNode->SetVerticalAlign(byte); break;
        case 330: labelNode->SetAutoSizeHeight(byte != 0); break;
        case 332: labelNode->SetAutoSize(byte != 0); break;
        case 333: labelNode->SetX(PropertyI32(entry)); break;
        case 349: mTextNode->SetAutoSize(byte != 0); break;
        case 350:
            if (mIconNode != nullptr) {
                mIconNode->SetWidth(PropertyI32(entry));
                mIconNode->SetHeight(PropertyI32(entry));
            }
            break;
        case 351:
            mTextWidthLimit = PropertyI32(entry);
            mNode->SetWidth(mTextWidthLimit);
            break;
        case 352: mIconMode = PropertyI32(entry); break;
        case 392: mKeptByte = byte; break;
        case 397: mFocusTextBackground = PropertyU32(entry); break;
        case 604:
            mButtonPicture = PropertyU16(entry);
            hasButton = TRUE;
            break;
        case 605:
            mButtonHoverPicture = PropertyU16(entry);
            hasHoverButton = TRUE;
            if (mButtonNode != nullptr) {
                mButtonNode->SetWidth(kButtonSize);
                mButtonNode->SetHeight(kButtonSize);
            }
            break;
        default: break;
        }
    }
    mButtonShown = hasButton && hasHoverButton;
    mHasFocusImage = mImageSlots[1].Id != 0;
    mHasGreyedImage = mImageSlots[2].Id != 0;
    mHasHoverImage = mImageSlots[3].Id != 0;
    mHasHoverFocusImage = mImageSlots[4].Id != 0;
    mLabel->mFontGuid = mFontGuid;
    if (mFontSize != 0)
        mLabel->mFontSize = mFontSize;
    // The normal background is noted before a repaint can cover it with another case's colour;
    // RepaintByState reads it back through code 306.
    if (KeptWord(306) == 0)
        mKeptWords[5] = mNode->GetBackgroundColor();
    // Taken while the field is still 0, because RepaintByState overwrites the label's background
    // in the hover-focused case.
    if (mNormalTextBackground == 0)
        mNormalTextBackground = labelNode->GetBackgroundColor();
    mSavedTextAlpha = mTextNode->GetAlpha();
    labelNode->SetHeight(mNode->GetHeight());
    labelNode->SetWidth(mNode->GetWidth());
    labelNode->Invalidate();
    PlaceButton();
}

// One icon among the visual cases is enough, so BindData reserves room for it whichever case is
// showing.
BOOLEAN CTrailingButtonField::HasStateIcon() const {
    for (UINT32 i = 0; i < kVisualCases; i++)
        if (mImageSlots[kIconSlot + i].Id != 0)
            return TRUE;
    return FALSE;
}

VOID CTrailingButtonField::PlaceButton() {
    if (mButtonNode == nullptr || mInnerNode == nullptr)
        return;
    mButtonNode->SetX(mInnerNode->GetWidth() - mButtonNode->GetWidth() - kButtonRightMargin);
    mButtonNode->SetY((mInnerNode->GetHeight() - mButtonNode->GetHeight()) / 2);
}

VOID CTrailingButtonField::BindData(VOID* value, UINTN size) {
    CWidget::BindData(value, size);
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (mValue == nullptr || labelNode == nullptr || mNode == nullptr || mTextNode == nullptr || mIconNode == nullptr)
        return;
    CHAR16* text = ValueToText(mValue, mValueType, NUMBER_DISPLAY_SIGNED, mValueSize).Release();  // kept in mText
    if (text == nullptr)
        return;
    // The limit goes in before SetText and the label's width is read back after it; the layout
    // below builds on that width, so the order matters.
    const BOOLEAN fits = labelNode->GetAutoSize() != 0;
    if (fits)
        labelNode->SetWidth(mTextWidthLimit);
    // The label gets the new text before the old one is freed.
    mLabel->SetText(text);
    FreePoolAndClear(&mText);
    mText = text;
    if ((mIconMode == 1 || mIconMode == 2) && fits) {
        const INT32 labelWidth = labelNode->GetWidth();
        if (HasStateIcon()) {
            const INT32 iconWidth = mIconNode->GetWidth();
            // The 9 is 2 before the first part, 3 between the parts and 4 at the end. With a label
            // of 80 and an icon of 16 the node becomes 105: in mode 1 the icon sits at 2 and the
            // text at 21, in mode 2 the text at 2 and the icon at 85.
            mNode->SetWidth(labelWidth + iconWidth + 9);
            mTextNode->SetWidth(labelWidth);
            if (mIconMode == 1) {
                mIconNode->SetX(2);
                mTextNode->SetX(iconWidth + 5);
            } else {
                mTextNode->SetX(2);
                mIconNode->SetX(labelWidth + 5);
            }
            const INT32 innerHeight = mInnerNode->GetHeight();
            mTextNode->SetY((innerHeight - mTextNode->GetHeight()) / 2);
            if (mIconNode->GetHeight() < innerHeight)
                mIconNode->SetY((innerHeight - mIconNode->GetHeight()) / 2);
        } else {
            mNode->SetWidth(labelWidth);
        }
    } else if (fits) {
        mTextNode->SetWidth(labelNode->GetWidth());
        mNode->SetWidth(labelNode->GetWidth());
    }
    PlaceButton();
}

VOID CTrailingButtonField::SetState(INT32 state) {
    CWidget::SetState(state);
    if (mNode == nullptr)
        return;
    if (state == WIDGET_STATE_HIDDEN) {
        mNode->SetVisible(0);
        return;
    }
    mNode->SetVisible(1);
    RepaintByState();
}

VOID CTrailingButtonField::RepaintByState() {
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (mNode == nullptr || labelNode == nullptr || mTextNode == nullptr)
        return;
    UINT32 visual;
    UINT32 background;
    UINT32 text;
    UINT16 alpha = mSavedTextAlpha;
    UINT32 textBackground = labelNode->GetBackgroundColor();
    // The tests run by priority: greyed beats focus and hover, and focus beats a mere highlight.
    if (mState == WIDGET_STATE_GREYED) {
        visual = kCaseGreyed;
        background = KeptWord(339);
        text = KeptWord(315);
    } else if (mFocused && mHover) {
        visual = kCaseHoverFocused;
        background = KeptWord(338);
        text = KeptWord(317);
        textBackground = mFocusTextBackground;
    } else if (mFocused) {
        visual = kCaseFocused;
        background = KeptWord(336);
        text = KeptWord(314);
        textBackground = mNormalTextBackground;
    } else if (mHover || mMarked) {
        visual = kCaseHover;
        // For a highlight without hover the top byte is replaced by 0x14 and the colour bytes
        // stay: 0xFF3366CC becomes 0x143366CC.
        background = KeptWord(337);
        // Only selected: the hover colour, faint.
        if (!mHover)
            background = (background & 0x00FFFFFF) | 0x14000000;
        text = KeptWord(316);
        if (!mHover)
            alpha = 100;
    } else {
        visual = kCaseNormal;
        background = KeptWord(306);
        text = KeptWord(305);
    }
    const WIDGET_IMAGE_SLOT& picture = mImageSlots[visual];
    // A background picture needs both GUID and id; otherwise the picture is switched off, or the
    // one from the case before would remain in place of the flat colour.
    if (picture.Guid != nullptr && picture.Id != 0) {
        mNode->SetImage(picture.Guid, picture.Id);
        mNode->SetShowImage(1);
    } else {
        mNode->SetShowImage(0);
        mNode->SetBackgroundColor(background);
    }
    if (text != 0)
        labelNode->SetForegroundColor(text);
    labelNode->SetBackgroundColor(textBackground);
    mTextNode->SetAlpha(static_cast<UINT8>(alpha));
    if (mIconNode != nullptr && (mIconMode == 1 || mIconMode == 2)) {
        const WIDGET_IMAGE_SLOT& icon = mImageSlots[kIconSlot + visual];
        // A case without an icon of its own keeps the icon last shown.
        if (icon.Guid != nullptr && icon.Id != 0) {
            mIconNode->SetImage(icon.Guid, icon.Id);
            mIconNode->SetShowImage(1);
        }
    }
    if (mButtonNode != nullptr) {
        // Attributes 604 and 605 supply ids alone; the GUID for both button pictures is borrowed
        // from the focused case's icon slot, and without it the button is not drawn.
        const WIDGET_IMAGE_SLOT& source = mImageSlots[kIconSlot + kCaseFocused];
        if (mButtonShown && mFocused && source.Guid != nullptr) {
            mButtonNode->SetImage(source.Guid, mZoneHovered ? mButtonHoverPicture : mButtonPicture);
            mButtonNode->SetShowImage(1);
        } else {
            mButtonNode->SetShowImage(0);
        }
    }
}
