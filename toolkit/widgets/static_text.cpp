// Static text: a label in the inner node, coloured by state, hover and focus.
#include "toolkit/widgets/static_text.h"

#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/widgets/typed_value.h"

namespace {

constexpr INT32 kLabelWidth = 300;
constexpr UINT32 kTextColour = 0xFF404040;

}  // namespace

CStaticText::CStaticText(CDrawNode* parent) : CWidget(parent) {
    mLabel = new CLabel(mInnerNode);
    if (mLabel == nullptr)
        return;
    // The label's node holds it from here on.
    mLabel->Release();
    mLabel->mFontSize = static_cast<INT32>(gScreenScaleY * 20.0f);
    mLabel->mVerticalAlignment = 0;
    // A text wider than a one-line box is drawn smaller rather than broken into a second
    // line the box cuts off.
    mLabel->mFitOneLine = 1;
    CDrawNode* labelNode = mLabel->GetNode();
    if (labelNode != nullptr) {
        labelNode->SetAutoSizeHeight(1);
        labelNode->SetWidth(kLabelWidth);
        labelNode->SetForegroundColor(kTextColour);
    }
}

CStaticText::~CStaticText() {
    // While the node lives the label may still show the text: it lets go of it first. When
    // the node went, the label went before this widget.
    if (mNode != nullptr && mLabel != nullptr)
        mLabel->SetText(nullptr);
    FreePoolAndClear(&mDisplayText);
}

VOID CStaticText::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
        return;
    RepaintByState();
    SendEvent(32, nullptr);
}

VOID CStaticText::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN || mHover == 1)
        return;
    CWidget::OnHover(x, y, flags, hit);
    mHover = 1;
    RepaintByState();
}

VOID CStaticText::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
        return;
    CWidget::OnHoverLeave(x, y, flags, hit);
    mHover = 0;
    RepaintByState();
}

VOID CStaticText::OnFocusGained(UINTN argument) {
    CWidget::OnFocusGained(argument);
    RepaintByState();
}

VOID CStaticText::OnFocusLost(UINTN argument) {
    CWidget::OnFocusLost(argument);
    RepaintByState();
}

VOID CStaticText::OnWidthChanged() {
    CWidget::OnWidthChanged();
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (labelNode != nullptr && mInnerNode != nullptr && !labelNode->GetAutoSizeWidth())
        labelNode->SetWidth(mInnerNode->GetWidth());
}

VOID CStaticText::OnHeightChanged() {
    CWidget::OnHeightChanged();
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (labelNode != nullptr && mInnerNode != nullptr && !labelNode->GetAutoSizeHeight())
        labelNode->SetHeight(mInnerNode->GetHeight());
}

VOID CStaticText::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (labelNode == nullptr || mNode == nullptr)
        return;
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        switch (entry->Code) {
        case 312:
            mLabel->mHorizontalAlignment = PropertyByte(entry);
            labelNode->Invalidate();
            break;
        case 328:
            mLabel->mVerticalAlignment = PropertyByte(entry);
            labelNode->Invalidate();
            break;
        case 402:
            mMinimumHeight = PropertyU16(entry);
            break;
        default:
            break;
        }
    }
    if (mFontSize != 0) {
        mLabel->mFontSize = ClampFontSize(mFontSize);
        labelNode->Invalidate();
    }
    // The label borrows the widget's font GUID; a new intake freed the old one, so the label
    // follows it (back to the default font when the new list has none).
    mLabel->mFontGuid = mFontGuid;
    // The label lies on the widget's node, which paints its background already (the base
    // intake put 306 there): the label paints only a colour of its own, since a see-through
    // colour painted on both nodes would blend twice.
    const UINT32 background = KeptWord(306) != 0 ? KeptWord(306) : mNode->GetBackgroundColor();
    labelNode->SetBackgroundColor(background != mNode->GetBackgroundColor() ? background : 0);
    labelNode->SetAutoSizeHeight(mNode->GetAutoSizeHeight());
    labelNode->SetAutoSizeWidth(mNode->GetAutoSizeWidth());
    if (!labelNode->GetAutoSizeHeight())
        mMinimumHeight = static_cast<UINT16>(mNode->GetHeight());
}

VOID CStaticText::BindData(VOID* value, UINTN size) {
    CWidget::BindData(value, size);
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (value == nullptr || labelNode == nullptr || mNode == nullptr)
        return;
    CHAR16* text = ValueToText(mValue, mValueType, NUMBER_DISPLAY_SIGNED, mValueSize).Release();  // kept in mDisplayText
    mTextLength = text != nullptr ? static_cast<UINT16>(StringLength(text)) : 0;
    if (mTextLength != 0 && mMinimumHeight != 0) {
        if (!labelNode->GetAutoSizeHeight())
            labelNode->SetHeight(mMinimumHeight);
        mNode->SetHeight(mMinimumHeight);
    }
    // The label gets the new text before the old one is freed, an empty one too: it must
    // never be left showing a freed text.
    mLabel->SetText(text);
    FreePoolAndClear(&mDisplayText);
    mDisplayText = text;
    if (labelNode->GetAutoSizeHeight()) {
        INT32 height = 0;
        if (mTextLength != 0) {
            height = labelNode->GetHeight() + 2 * mInsetY;
            if (height <= mMinimumHeight)
                height = mMinimumHeight;
        }
        mNode->SetHeight(height);
    }
    if (labelNode->GetAutoSizeWidth())
        mNode->SetWidth(mTextLength != 0 ? labelNode->GetWidth() + 2 * mInsetX : 0);
}

VOID CStaticText::SetState(INT32 state) {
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

CDrawNode* CStaticText::GetContentNode() { return mLabel != nullptr ? mLabel->GetNode() : nullptr; }

VOID CStaticText::RepaintByState() {
    if (mNode == nullptr)
        return;
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (labelNode == nullptr)
        return;
    UINT32 text;
    UINT32 background;
    BOOLEAN normal = FALSE;
    if (mState == WIDGET_STATE_GREYED) {
        text = KeptWord(315);
        background = KeptWord(339);
    } else if (mHover && mFocused) {
        text = KeptWord(317);
        background = KeptWord(338);
    } else if (mHover) {
        text = KeptWord(316);
        background = KeptWord(337);
    } else if (mFocused) {
        text = KeptWord(314);
        background = KeptWord(336);
    } else {
        text = KeptWord(305);
        background = KeptWord(306);
        normal = TRUE;
    }
    if (text != 0 && text != labelNode->GetForegroundColor())
        labelNode->SetForegroundColor(text);
    // The normal background is applied even when it is 0: it takes back a hover colour.
    if ((background != 0 || normal) && background != mNode->GetBackgroundColor())
        mNode->SetBackgroundColor(background);
}
