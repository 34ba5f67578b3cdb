// The drop-down: its label, arrow button and option list, opening and closing the list, and
// the display of the selected option, tagged options included.
#include "toolkit/widgets/drop_down.h"

#include "platform/lib/memory.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/option_tags.h"
#include "toolkit/widgets/page_container.h"

namespace {

// Shows the selected option as text on a label and lets the user pick another from a list that is
// normally hidden. Clicks, keys and the arrow button lead to Open and Close, and the list reports
// a choice through ListHandler, which closes it before passing the event to the owner. A bound
// value or new option data goes to the list first and then through ShowBoundValue, which builds
// the label text and reads colour tags into the kept words. RepaintByState then turns those words
// and the hover, focus and greyed state into colours. mOpen and gGuiSettled change together: 1 and
// 0 while the list is open, reversed by Close.
constexpr UINT32 kOptionIndexValueType = 106;
constexpr INT32 kLabelWidth = 300;
constexpr UINT32 kLabelColour = 0xFF404040;
constexpr UINT32 kBorderColour = 0xFFFFFFFF;
// Slot i of mSavedColours belongs to code i here. InitFromAttributes saves and ShowBoundValue
// restores by this index, so the order and length of both arrays must stay matched.
constexpr UINT32 kSavedColourCodes[4] = {305, 314, 315, 316};

// The search starts at the node itself, so callers pass a parent when they want a true ancestor.
// The result is null when no node up to the root carries a component.
CDrawNode* ComponentAncestor(CDrawNode* node) {
    while (node != nullptr && node->GetComponent() == nullptr)
        node = node->GetParent();
    return node;
}

// A code that is not in kKeptWordCodes changes nothing.
VOID SetKeptWord(CWidget* widget, UINT32 code, UINT32 value) {
    for (UINT32 i = 0; i < 10; i++)
        if (kKeptWordCodes[i] == code)
            widget->mKeptWords[i] = value;
}

// Tag texts come as a pointer and a length, so the copy adds one zeroed character as terminator: 5
// characters take 12 bytes. A length of 0 gives an empty string, not null; null means the
// allocation failed. The caller owns the buffer.
CHAR16* CopyCharacters(const CHAR16* text, UINTN length) {
    auto* copy = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 1) * sizeof(CHAR16)));
    if (copy != nullptr && length != 0)
        MoveBytes(copy, text, length * sizeof(CHAR16));
    return copy;
}

}  // namespace

CDropDown::CDropDown(CDrawNode* parent) : CWidget(parent) {
    if (mInnerNode != nullptr)
        mInnerNode->SetClipChildren(0);
    mBorderColor = kBorderColour;
    mLabel = new CLabel(mInnerNode);
    if (mLabel != nullptr) {
        mLabel->Release();  // the label's node holds it
        mLabel->mFontSize = static_cast<INT32>(20.0f * gScreenScaleY);
        mLabel->mVerticalAlignment = 0;
        mLabel->mHorizontalAlignment = 0;
        if (CDrawNode* labelNode = LabelNode()) {
            labelNode->SetAutoSizeHeight(1);
            labelNode->SetWidth(kLabelWidth);
            labelNode->SetForegroundColor(kLabelColour);
        }
    }
    mButton = new CButton(mInnerNode);
    if (mButton != nullptr) {
        mButton->Release();
        // The handlers are static, so the drop-down travels as the event context and is cast back
        // there.
        mButton->SetEventContext(this);
        mButton->SetEventHandler(ButtonHandler);
    }
    // The list hangs on the outer node, not the inner one, so its position is relative to the
    // whole box: y equal to the box height is its lower edge.
    mList = new COptionList(mNode);
    if (mList != nullptr) {
        mList->Release();
        mList->SetEventContext(this);
        mList->SetEventHandler(ListHandler);
        if (CDrawNode* listNode = ListNode()) {
            listNode->SendToBack();
            listNode->SetVisible(0);
            listNode->SetSelectable(0);
            listNode->SetAcceptsPointer(0);
            // The height stays 0 until InitFromAttributes knows the rows.
            listNode->SetHeight(0);
        }
    }
    if (mNode != nullptr) {
        mNode->SetDrawOutline(1);
        mNode->SetDrawFill(1);
        mNode->SetDrawShadow(1);
    }
}

CDropDown::~CDropDown() {
    // The label still points at mDisplayText, so it lets go before the buffer is freed. mNode is
    // tested too because the node tree holds the label.
    if (mNode != nullptr && mLabel != nullptr)
        mLabel->SetText(nullptr);
    FreePoolAndClear(&mDisplayText);
    // The list owns the value and the option data.
    mValue = nullptr;
    mOptionData = nullptr;
    // A drop-down destroyed while open never reaches Close, and gGuiSettled would otherwise stay
    // 0.
    if (mOpen)
        gGuiSettled = 1;
}

CDrawNode* CDropDown::GetContentNode() { return LabelNode(); }

// Takes ownership of the text. It must be a separate buffer from mDisplayText, which is freed here
// after the label has switched.
VOID CDropDown::ShowText(CHAR16* text) {
    if (mLabel != nullptr && mNode != nullptr)
        mLabel->SetText(text);
    FreePoolAndClear(&mDisplayText);
    mDisplayText = text;
}

// ---- Opening and closing ----

VOID CDropDown::Open() {
    CDrawNode* listNode = ListNode();
    if (mNode == nullptr || listNode == nullptr)
        return;
    const INT32 height = mNode->GetHeight();
    listNode->SetX(0);
    // At scale 1 a box 40 high puts the list at y 42, leaving a gap of 2.
    listNode->SetY(static_cast<INT32>(height + 2.0f * gScreenScaleY));
    // The list is drawn over the drop-down's neighbours. Brought forward while it is still
    // hidden: only where the row itself meets its neighbours is composed again, not
    // wherever the list does (showing it composes its area anyway).
    listNode->BringToFront();
    if (CDrawNode* holder = ComponentAncestor(mNode->GetParent()))
        holder->BringToFront();
    if (CDrawNode* parent = listNode->GetParent())
        parent->BringToFront();
    listNode->SetVisible(1);
    mList->ReturnCursorToSelection();
    listNode->SetSelectable(1);
    listNode->SetAcceptsPointer(1);
    // The first component ancestor is the holder brought forward above; the next one up is the
    // container whose lower edge limits the list. Without it the list stays below the box.
    CDrawNode* container = ComponentAncestor(mNode->GetParent());
    container = container != nullptr ? ComponentAncestor(container->GetParent()) : nullptr;
    if (mOpenUpwards && container != nullptr) {
        const float gap = 2.0f * gScreenScaleY;
        // Example at scale 1: a box at y 500, 40 high, with a list of 200 ends at 500 + 40 + 2 +
        // 200 = 742. In a container ending at 700 that is too low, so the list moves to y -206 and
        // ends 6 above the box.
        const INT64 bottom = INT64(mNode->GetAbsoluteY()) + height + INT64(gap) + listNode->GetHeight();
        // The list is the drop-down node's child: above it is a negative y of its own.
        if (bottom > INT64(container->GetAbsoluteY()) + container->GetHeight())
            listNode->SetY(static_cast<INT32>(-listNode->GetHeight() - gap * 3.0f));
    }
    mOpen = 1;
    gGuiSettled = 0;
}

VOID CDropDown::Close() {
    // Cleared before the layout and the notifications below, so a focus loss during them would not
    // close the list a second time.
    mOpen = 0;
    if (CDrawNode* listNode = ListNode()) {
        listNode->SetVisible(0);
        listNode->SendToBack();
        listNode->SetSelectable(0);
        listNode->SetAcceptsPointer(0);
    }
    gGuiSettled = 1;
    if (mNode == nullptr)
        return;
    // Open brought the drop-down to the front of its parent's children. The parent is arranged
    // again, and the nearest component above hears of both the order and the content.
    CDrawNode* parent = mNode->GetParent();
    if (parent != nullptr && parent->GetLayout() != nullptr)
        parent->GetLayout()->Arrange(parent);
    if (CDrawNode* holder = ComponentAncestor(parent)) {
        holder->OnNotify(NOTIFY_LIST_REORDERED);
        holder->OnNotify(NOTIFY_CONTENT_CHANGED);
    }
}

VOID CDropDown::ButtonHandler(VOID* context, UINT32* event, VOID* value) {
    (void)value;
    auto* dropDown = static_cast<CDropDown*>(context);
    if (dropDown == nullptr || event == nullptr || event[0] != WIDGET_EVENT_VALUE_CHANGED)
        return;
    if (dropDown->mOpen) {
        dropDown->Close();
        return;
    }
    // Focus moves before the list opens. Another drop-down that loses the focus while open closes
    // itself and sets gGuiSettled to 1; Open then has the last word with 0.
    SetFocusNode(GetGuiState(), dropDown->mNode);
    dropDown->Open();
}

VOID CDropDown::ListHandler(VOID* context, UINT32* event, VOID* value) {
    auto* dropDown = static_cast<CDropDown*>(context);
    if (dropDown == nullptr || event == nullptr)
        return;
    if (event[0] == WIDGET_EVENT_VALUE_CHANGED) {
        // Closed before the owner hears of the choice; the owner may rebind or destroy it.
        dropDown->Close();
        // Nothing may touch dropDown after this call, since the owner may have destroyed it. The
        // event and value pass through unchanged.
        if (dropDown->HasEventTarget())
            dropDown->mEventHandler(dropDown->mEventContext, event, value);
    } else if (event[0] == WIDGET_EVENT_ESCAPE && dropDown->mOpen) {
        // Escape ends here: the owner is not told, because no value changed.
        dropDown->Close();
    }
}

// ---- Pointer, keys and focus ----

VOID CDropDown::OnReleasedElsewhere(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags;
    // The arrow button is left out because its own handler toggles the list. Closing here first
    // would make that handler see a closed list and open it again.
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN || hit == nullptr || hit == ButtonNode())
        return;
    // A hit whose parent is the list's content node is a press on a row, which the list handles
    // itself. An open drop-down has a list, since Open gives up without one.
    if (mOpen && hit->GetParent() != mList->GetContentNode())
        Close();
}

VOID CDropDown::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
        return;
    RepaintByState();
    if (mOpen)
        Close();
    else
        Open();
}

VOID CDropDown::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    // Hover events that repeat while the flag is set stop here, so the colours are worked out once
    // per entry.
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN || mHover == 1)
        return;
    CWidget::OnHover(x, y, flags, hit);
    mHover = 1;
    RepaintByState();
}

VOID CDropDown::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
        return;
    CWidget::OnHoverLeave(x, y, flags, hit);
    mHover = 0;
    RepaintByState();
}

// A return of 1 means the key was used. Closed, Enter opens the list, actions 10 and 11 go to the
// list without opening it, and the rest take the base behaviour. Open, all but left and right
// belong to the list, whose choice or escape comes back through ListHandler.
UINT8 CDropDown::OnKey(UINT32 action) {
    if (mList == nullptr)
        return CWidget::OnKey(action);
    if (!mOpen) {
        if (action == KEY_ACTION_ENTER) {
            Open();
            return 1;
        }
        if (action == 10 || action == 11)
            return mList->OnKey(action);
        return CWidget::OnKey(action);
    }
    // Used up by closing, so the same key press does not also reach the base class.
    if (action == KEY_ACTION_LEFT || action == KEY_ACTION_RIGHT) {
        Close();
        return 1;
    }
    return mList->OnKey(action);
}

VOID CDropDown::OnFocusGained(UINTN argument) {
    CWidget::OnFocusGained(argument);
    RepaintByState();
}

VOID CDropDown::OnFocusLost(UINTN argument) {
    CWidget::OnFocusLost(argument);
    if (mOpen)
        Close();
    RepaintByState();
}

VOID CDropDown::OnWidthChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    // The inset counts on both sides: width 300 with an inset of 10 leaves 280. A label that sizes
    // itself keeps its own width.
    mInnerNode->SetWidth(mNode->GetWidth() - 2 * mInsetX);
    CDrawNode* labelNode = LabelNode();
    if (labelNode != nullptr && !labelNode->GetAutoSizeWidth())
        labelNode->SetWidth(mInnerNode->GetWidth());
}

VOID CDropDown::OnHeightChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    mInnerNode->SetHeight(mNode->GetHeight() - 2 * mInsetY);
    CDrawNode* labelNode = LabelNode();
    if (labelNode != nullptr && !labelNode->GetAutoSizeHeight())
        labelNode->SetHeight(mInnerNode->GetHeight());
}

// ---- Attributes, value, options and state ----

VOID CDropDown::InitFromAttributes(const PROPERTY_ENTRY* list) {
    // The base reads the list first, because the font, font size and kept words used further down
    // are its fields.
    CWidget::InitFromAttributes(list);
    CDrawNode* labelNode = LabelNode();
    CDrawNode* buttonNode = ButtonNode();
    CDrawNode* listNode = ListNode();
    if (mNode == nullptr || labelNode == nullptr || buttonNode == nullptr || listNode == nullptr)
        return;
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        const UINT32 code = entry->Code;
        const UINT32 value = PropertyU32(entry);
        switch (code) {
        case 309: mList->SetFontGuid(entry->Size, entry->Value); break;
        case 310: mList->mFontSize = static_cast<INT32>(value); break;
        case 312:
            mLabel->mVerticalAlignment = PropertyByte(entry);
            labelNode->Invalidate();
            break;
        case 313: mButton->SetNormalImage(entry->Size, entry->Value, 0); break;
        // The greyed text colour is also handed to the list, besides the drop-down's own copy.
        case 315: SetKeptWord(mList, 315, value); break;
        case 324: mButton->SetFocusImage(entry->Size, entry->Value, 0); break;
        case 326: mButton->SetHoverImage(entry->Size, entry->Value, 0); break;
        case 333: labelNode->SetX(static_cast<INT32>(value)); break;
        case 334: mLabel->mRightInset = static_cast<INT32>(value); break;
        case 335:
            if (PropertyByte(entry) != 0) {
                buttonNode->SetSelectable(1);
                listNode->SetSelectable(1);
            }
            break;
        case 391: mOpenUpwards = PropertyByte(entry); break;
        case 512: buttonNode->SetHeight(static_cast<INT32>(value)); break;
        case 513: buttonNode->SetWidth(static_cast<INT32>(value)); break;
        default: (void)mList->ApplyColourAttribute(code, value); break;  // FALSE: not a list code
        }
    }
    // The layout of the label, the button and the closed list.
    if (mFontGuid != nullptr)
        mLabel->mFontGuid = mFontGuid;
    if (mFontSize != 0) {
        mLabel->mFontSize = ClampFontSize(mFontSize);
        labelNode->Invalidate();
    }
    if (KeptWord(306) != 0)
        labelNode->SetBackgroundColor(KeptWord(306));
    const INT32 width = mNode->GetWidth(), height = mNode->GetHeight();
    const INT32 offsetX = mNode->GetHorizontalMargin(), offsetY = mNode->GetVerticalMargin();
    // With width 400, a margin of 5 and a button of 30, the label gets 400 - 30 - 30 = 340 and the
    // button starts at 400 - 15 - 30 = 355. The button size must therefore be read from the
    // attributes before this.
    labelNode->SetWidth(width - 6 * offsetX - buttonNode->GetWidth());
    buttonNode->SetX(width - 3 * offsetX - buttonNode->GetWidth());
    // Halved as a signed number: a button taller than the box is centred on it, not sent
    // off below it.
    buttonNode->SetY((height - buttonNode->GetHeight()) / 2 - offsetY);
    listNode->SetX(0);
    listNode->SetY(static_cast<INT32>(height + 2.0f * gScreenScaleY));
    listNode->SetWidth(width);
    const OPTION_LIST_RECORD* options = mList->Options();
    // The list is at most ten rows high: 25 options with a label height of 24 give 240. Without
    // options it is 0.
    const INT32 rows = options == nullptr ? 0 : (options->Count < 10 ? options->Count : 10);
    listNode->SetHeight(rows * labelNode->GetHeight());
    // ShowBoundValue writes these back when the third option carries no tag, so they have to be
    // saved before a tag overwrites the kept words.
    for (UINT32 i = 0; i < 4; i++)
        mSavedColours[i] = KeptWord(kSavedColourCodes[i]);
}

VOID CDropDown::SetValueType(UINT32 code) {
    CWidget::SetValueType(code);
    if (mList != nullptr)
        mList->SetValueType(code);
}

VOID CDropDown::SetOptionDataType(UINT32 code) {
    CWidget::SetOptionDataType(code);
    if (mList != nullptr)
        mList->SetOptionDataType(code);
}

VOID CDropDown::SetOptionData(VOID* data) {
    // Stored directly, without the base method, because the list is the owner.
    mOptionData = data;
    if (mList == nullptr)
        return;
    mList->SetOptionData(data);
    // Options that come after the value (the item trees refresh a row's value first) show
    // the value already bound.
    if (mValue != nullptr)
        ShowBoundValue();
}

VOID CDropDown::BindData(VOID* value, UINTN size) {
    // The list owns the value: the drop-down forgets the old one and shares the new.
    mValue = nullptr;
    // With mValue already null, the base finds no old value to free; the list still holds that one
    // and replaces it below.
    CWidget::BindData(value, size);
    if (mList == nullptr)
        return;
    mList->BindData(value, size);
    ShowBoundValue();
}

VOID CDropDown::ShowBoundValue() {
    if (mList == nullptr)
        return;
    UINT16 index = 0;
    // The index stays 0 for a missing value, another value type or a known size too small to hold
    // it. A size of 0 means unknown and is read all the same.
    if (mValue != nullptr && mValueType == kOptionIndexValueType && (mValueSize == 0 || mValueSize >= sizeof(index)))
        MoveBytes(&index, mValue, sizeof(index));
    const OPTION_LIST_RECORD* options = mList->Options();
    // Valid indexes run from 0 to Count - 1. Anything else leaves the label as it was.
    if (options == nullptr || index >= options->Count)
        return;
    auto* entries = static_cast<const OPTION_ENTRY_RECORD*>(options->Entries);
    if (entries[index].Text == nullptr)
        return;
    // A fixed text replaces only what is displayed; the tags below are still read from the option
    // entries.
    const CHAR16* source = options->FixedDisplayText != nullptr ? options->FixedDisplayText : entries[index].Text;
    CHAR16* converted = ValueToText(source, mValueType, NUMBER_DISPLAY_SIGNED).Release();  // the display text, kept below
    if (converted == nullptr)
        return;
    // Noted now because converted may be freed below. An empty converted text also keeps a tag's
    // text off the label.
    const BOOLEAN shown = converted[0] != 0;
    CHAR16* display = converted;
    OPTION_COLOUR_TAG colourTag;
    // With exactly three options, the third is checked for a hidden tag whichever option is
    // selected.
    if (mValueType == kOptionIndexValueType && options->Count == 3) {
        OPTION_HIDDEN_TAG tag;
        ParseHiddenTag(entries[2].Text, &tag);
        mTaggedDisplay = tag.Tagged ? 1 : 0;
        if (tag.Tagged) {
            // If the copy fails, display still points at the converted text, which is then shown
            // instead.
            if (CHAR16* tagText = CopyCharacters(tag.Text, tag.Length)) {
                FreeBuffer(converted);
                display = tagText;
            }
            SetKeptWord(this, 305, tag.Colour);
            SetKeptWord(this, 314, tag.Colour);
            SetKeptWord(this, 316, tag.Colour);
        } else {
            // Undoes the colours of an earlier tag once the third option no longer has one.
            for (UINT32 i = 0; i < 4; i++)
                SetKeptWord(this, kSavedColourCodes[i], mSavedColours[i]);
        }
        if (mNode != nullptr) {
            // A tagged display is plain text: shadow, fill and arrow button all go, and come back
            // when the tag does.
            mNode->SetDrawShadow(tag.Tagged ? 0 : 1);
            mNode->SetDrawFill(tag.Tagged ? 0 : 1);
            mNode->Invalidate();
        }
        if (ButtonNode() != nullptr)
            ButtonNode()->SetVisible(tag.Tagged ? 0 : 1);
    } else if (ParseColourTag(entries[index].Text, &colourTag)) {
        FreeBuffer(converted);
        display = CopyCharacters(colourTag.Text, colourTag.Length);
        if (colourTag.Length != 0) {
            // 315 is missing on purpose of the greyed case: a greyed drop-down keeps its own text
            // colour. The fills below likewise leave the greyed and the unfocused hover case
            // alone.
            static const UINT32 kTaggedTextCodes[] = {305, 314, 316, 317};
            for (UINT32 code : kTaggedTextCodes)
                SetKeptWord(this, code, colourTag.TextColour);
            mStateFillColors[kCaseNormal] = colourTag.BackgroundColour;
            mStateFillColors[kCaseFocused] = colourTag.BackgroundColour;
            mStateFillColors[kCaseHoverFocused] = colourTag.BackgroundColour;
        }
    }
    if (display == nullptr)
        return;
    // The buffer has one owner from here: ShowText keeps it, or it is freed at once. An empty text
    // leaves the previous one on the label.
    if (shown && display[0] != 0)
        ShowText(display);
    else
        FreeBuffer(display);
    // The label takes the colours of the case from here.
    RepaintByState();
}

VOID CDropDown::SetState(INT32 state) {
    CWidget::SetState(state);
    CDrawNode* nodes[] = {mNode, LabelNode(), ButtonNode()};
    CDrawNode* listNode = ListNode();
    // Returns early, so nothing below makes the nodes visible or selectable again.
    if (state == WIDGET_STATE_HIDDEN) {
        for (CDrawNode* node : nodes)
            if (node != nullptr)
                node->SetVisible(0);
        if (listNode != nullptr) {
            listNode->SetVisible(0);
            listNode->SendToBack();
            listNode->SetSelectable(0);
        }
        return;
    }
    for (CDrawNode* node : nodes)
        if (node != nullptr)
            node->SetVisible(1);
    if (listNode != nullptr) {
        listNode->BringToFront();
        listNode->SetSelectable(1);
    }
    RepaintByState();
    // The loop above made the button visible again, so this must follow it: with a tagged display
    // the button gets the hidden state instead of the drop-down's.
    if (mButton != nullptr)
        mButton->SetState(mTaggedDisplay ? WIDGET_STATE_HIDDEN : state);
    if (mNode != nullptr) {
        mNode->SetDrawShadow(mTaggedDisplay ? 0 : 1);
        mNode->SetDrawFill(mTaggedDisplay ? 0 : 1);
        mNode->Invalidate();
    }
}

// Greyed wins over hover, and hover over focus, but a case counts only if its text colour is set.
// A focused, hovered box without 316 therefore falls back to the focused case, and a greyed one
// without 315 is painted as if it were enabled.
VOID CDropDown::RepaintByState() {
    CDrawNode* labelNode = LabelNode();
    if (mNode == nullptr || labelNode == nullptr)
        return;
    UINT32 text = KeptWord(305);
    UINT32 visualCase = kCaseNormal;
    if (mState == WIDGET_STATE_GREYED && KeptWord(315) != 0) {
        text = KeptWord(315);
        visualCase = kCaseGreyed;
    } else if (mHover && KeptWord(316) != 0) {
        // If 317 is 0, the text takes the hover colour 316, while border and fill still use the
        // hover-and-focused case.
        text = mFocused && KeptWord(317) != 0 ? KeptWord(317) : KeptWord(316);
        visualCase = mFocused ? kCaseHoverFocused : kCaseHover;
    } else if (mFocused && KeptWord(314) != 0) {
        text = KeptWord(314);
        visualCase = kCaseFocused;
    }
    if (text != 0 && text != labelNode->GetForegroundColor())
        labelNode->SetForegroundColor(text);
    BOOLEAN changed = FALSE;
    const UINT32 border = mStateBorderColors[visualCase];
    // 0 means no colour is given for the case and keeps the current one. The node is invalidated
    // only after a real change, so repeated calls cost no redraw.
    if (border != 0 && border != mBorderColor) {
        mBorderColor = border;
        changed = TRUE;
    }
    const UINT32 fill = mStateFillColors[visualCase];
    if (fill != 0 && fill != mFillColor) {
        mFillColor = fill;
        changed = TRUE;
    }
    if (changed)
        mNode->Invalidate();
}
