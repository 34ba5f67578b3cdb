// The date and time editors: the summary line, the pop-up with its fields, arrows, "Set"
// and "Cancel", the step rules, the keys and the attribute intake.
#include "toolkit/widgets/date_time_editor.h"

#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/typed_value.h"

namespace {

// Same value as WIDGET_EVENT_ACTIVATED in button.h, the code the arrows, "Set" and "Cancel"
// report; the editor sends it on to its own handler as well.
constexpr UINT32 kEventActivated = 9;
constexpr UINT32 kEventEscape = 13;
constexpr UINT32 kDateSummaryColour = 0xFFFFFFFF;
constexpr UINT32 kFieldColour = 0xFF404040;
// Only a starting width: InitFromAttributes replaces it with the width of the editor's node.
constexpr INT32 kSummaryWidth = 300;
constexpr UINTN kFieldTextCharacters = 8;  // " 65535 " and the terminator
constexpr INT32 kSetLabelX = 30;
constexpr INT32 kCancelLabelX = 15;
// The pop-up fit listener is registered for this event alone, so only a new layout of the pop-up
// makes it re-measure.
constexpr UINT64 kPopupFitMask = kNodeEventRelayout;
constexpr UINT32 kFirstYear = 1990;
constexpr UINT32 kLastYear = 2100;
// EFI_TIME offsets.
constexpr UINTN kYearAt = 0, kMonthAt = 2, kDayAt = 3, kHourAt = 4, kMinuteAt = 5, kSecondAt = 6;
// The smallest value that still contains the byte of the second: 6 + 1 = 7. OnKey refuses to open
// the pop-up on a value known to be shorter.
constexpr UINTN kTimeBytes = kSecondAt + 1;

// The codes of the picture slots' source GUIDs and ids, in slot order.
constexpr UINT32 kSlotGuidCodes[kDateTimePictureSlots] = {565, 567, 568, 569, 571, 573, 574, 576, 577, 578, 580, 581};
// Runs parallel to kSlotGuidCodes: the same index means the same picture. Codes 571 and 588 both
// stand at index 4, which ApplySlotPicture reads as group 4 / 3 = 1 and look 4 % 3 = 1, the hover
// picture of the down arrows. An entry moved in one table must move in the other.
constexpr UINT32 kSlotIdCodes[kDateTimePictureSlots] = {582, 584, 585, 586, 588, 589, 590, 592, 593, 594, 596, 597};

// Taking the table by reference with its length fixes the number of entries at compile time. A
// code that is not in the table gives -1, so callers test for >= 0; 0 is a valid slot.
INT32 SlotOfCode(const UINT32 (&codes)[kDateTimePictureSlots], UINT32 code) {
    for (UINT32 i = 0; i < kDateTimePictureSlots; i++)
        if (codes[i] == code)
            return static_cast<INT32>(i);
    return -1;
}

// The century rule matters inside the editor's own range: 2000 is a leap year, while 2100, the
// last year offered, is not.
BOOLEAN IsLeapYear(UINT32 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Folds "no component" and "component without a node" into one null, so callers need a single
// test.
CDrawNode* NodeOf(CComponent* component) { return component != nullptr ? component->GetNode() : nullptr; }

// A handler receives only context, event and value, nothing that tells which arrow called. Field
// and direction are therefore compiled into one instantiation per arrow. Events other than
// activation are dropped here.
template <UINT32 Field, BOOLEAN Up>
VOID ArrowRoutine(VOID* context, UINT32* event, VOID* value) {
    (void)value;
    if (context != nullptr && event != nullptr && *event == kEventActivated)
        static_cast<CDateTimeEditor*>(context)->ArrowActivated(Field, Up);
}

// Passes on each event code unfiltered, because SetRoutine treats escape differently from
// activation and ignores the rest itself.
VOID SetButtonRoutine(VOID* context, UINT32* event, VOID* value) {
    (void)value;
    if (context != nullptr && event != nullptr)
        static_cast<CDateTimeEditor*>(context)->SetRoutine(*event);
}

VOID CancelButtonRoutine(VOID* context, UINT32* event, VOID* value) {
    (void)value;
    if (context != nullptr && event != nullptr)
        static_cast<CDateTimeEditor*>(context)->CancelRoutine(*event);
}

// Indexed by field like mUpButtons: entry i must be the instantiation for field i, or an arrow
// would step its neighbour's value.
const WIDGET_EVENT_HANDLER kUpRoutines[kDateTimeFields] = {ArrowRoutine<0, TRUE>, ArrowRoutine<1, TRUE>,
                                                           ArrowRoutine<2, TRUE>};
const WIDGET_EVENT_HANDLER kDownRoutines[kDateTimeFields] = {ArrowRoutine<0, FALSE>, ArrowRoutine<1, FALSE>,
                                                             ArrowRoutine<2, FALSE>};

// The cast cuts the fraction off towards zero: 15 at a scale of 0.75 is 11.25 and gives 11.
INT32 ScaledBy(INT32 value, float scale) { return static_cast<INT32>(static_cast<float>(value) * scale); }

}  // namespace

// A month outside 1 to 12 falls into the default and gives 31, so a caller that needs a real month
// has to check the range itself, as SetRoutine does.
UINT8 DaysInMonth(UINT32 month, UINT32 year) {
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return IsLeapYear(year) ? 29 : 28;
    default: return 31;
    }
}

// Called as the pop-up node's listener. The destructor clears mEditor before it drops its
// reference, so a listener that someone else still holds does nothing.
VOID CDateTimePopupFit::Update() {
    if (mEditor != nullptr)
        mEditor->OnHeightChanged();
}

// ---- Construction ----

CButton* CDateTimeEditor::NewButton(WIDGET_EVENT_HANDLER handler) {
    auto* button = new CButton(mPopupNode);
    if (button == nullptr)
        return nullptr;
    button->Release();  // its node holds it
    // The routines cast the context straight back to CDateTimeEditor, so it has to be this exact
    // pointer and not one to a base class.
    button->SetEventContext(this);
    button->SetEventHandler(handler);
    return button;
}

// Builds the whole pop-up once, hidden; Open and Close later only show, fill and hide it. Each
// allocation may fail and leave a null member, which is why the other methods test the buttons,
// labels and nodes before using them.
CDateTimeEditor::CDateTimeEditor(CDrawNode* parent, BOOLEAN time) : CWidget(parent), mIsTime(time) {
    // Each slot owns its own copy of the default GUID, so an attribute can overwrite one slot
    // without touching the others, and an id alone is enough to name a picture.
    for (EFI_GUID*& guid : mPictureGuids)
        guid = static_cast<EFI_GUID*>(AllocateCopyBuffer(sizeof(EFI_GUID), &kGuiResourceGuid));
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    mSummaryLabel = new CLabel(mInnerNode);
    if (mSummaryLabel != nullptr) {
        mSummaryLabel->Release();
        // Holds until the attributes give a font size; InitFromAttributes leaves it alone when
        // mFontSize is 0.
        mSummaryLabel->mFontSize = ScaledBy(20, gScreenScaleY);
        mSummaryLabel->mVerticalAlignment = 1;
        mSummaryLabel->mMultiLine = 0;
        mSummaryLabel->mWordWrap = 0;
        if (CDrawNode* node = mSummaryLabel->GetNode()) {
            // With automatic height the summary's text decides the height of the editor: BindData
            // and Close both add the insets to it.
            node->SetAutoSizeHeight(1);
            node->SetWidth(kSummaryWidth);
            node->SetForegroundColor(time ? kFieldColour : kDateSummaryColour);
            node->SetVisible(1);
        }
    }
    mPopupNode = new CDrawNode(mInnerNode);
    if (mPopupNode == nullptr)
        return;
    mRowLayout = new CRowLayout();
    if (mRowLayout != nullptr) {
        mPopupNode->SetLayout(mRowLayout);
        mRowLayout->Release();  // the node keeps its own reference
    }
    mPopupNode->SetVisible(0);
    // Created in this order, so that the row layout flows them as a grid: the up arrows,
    // the fields, the down arrows, then the two buttons.
    for (UINT32 i = 0; i < kDateTimeFields; i++)
        mUpButtons[i] = NewButton(kUpRoutines[i]);
    for (UINT32 i = 0; i < kDateTimeFields; i++) {
        // The field gets a pointer back to the editor so that its focus changes can be reported as
        // the editor's own. The destructor has to clear that pointer.
        auto* label = new CDateTimeField(mPopupNode, this);
        mFieldLabels[i] = label;
        if (label == nullptr)
            continue;
        label->Release();
        label->mFontSize = ScaledBy(20, gScreenScaleY);
        label->mVerticalAlignment = 1;
        label->mMultiLine = 0;
        label->mWordWrap = 0;
        CDrawNode* node = label->GetNode();
        // A borrowed pointer, entered even when null so that the index stays equal to the field
        // number.
        mFocusNodes[i] = node;
        if (node == nullptr)
            continue;
        // The fields have no size until attributes 527 and 528 give one; SizeButtonsFromFields
        // does nothing before that.
        node->SetWidth(0);
        node->SetHeight(0);
        node->SetForegroundColor(kFieldColour);
        // The fields take the focus while the pop-up is open.
        node->SetSelectable(1);
        node->SetEnabled(1);
    }
    for (UINT32 i = 0; i < kDateTimeFields; i++)
        mDownButtons[i] = NewButton(kDownRoutines[i]);
    mSetButton = NewButton(SetButtonRoutine);
    mCancelButton = NewButton(CancelButtonRoutine);
    CButton* const textButtons[2] = {mSetButton, mCancelButton};
    for (CButton* button : textButtons)
        if (CDrawNode* node = NodeOf(button))
            node->SetAcceptsPointer(1);
}

// Works in two stages: first everything that could still reach the editor or its texts is
// detached, then the memory is freed. When mNode is already null the labels and the pop-up node
// are not touched, and only what the editor itself owns is let go.
CDateTimeEditor::~CDateTimeEditor() {
    if (mNode != nullptr) {
        // With the node still there the fields are too; they must not reach this editor.
        for (CDateTimeField* field : mFieldLabels)
            if (field != nullptr)
                field->mEditor = nullptr;
        // The labels let go of the texts before they are freed.
        if (mSummaryLabel != nullptr)
            mSummaryLabel->SetText(nullptr);
        for (CLabel* label : mFieldLabels)
            if (label != nullptr)
                label->SetText(nullptr);
        if (mPopupFit != nullptr && mPopupNode != nullptr)
            mPopupNode->RemoveListener(mPopupFit);
    }
    if (mPopupFit != nullptr) {
        // Cleared before the release, since the object lives on if another reference to it
        // remains.
        mPopupFit->mEditor = nullptr;
        mPopupFit->Release();
        mPopupFit = nullptr;
    }
    FreePoolAndClear(&mSummaryText);
    for (CHAR16*& text : mFieldTexts)
        FreePoolAndClear(&text);
    FreePoolAndClear(&mSetText);
    FreePoolAndClear(&mCancelText);
    for (EFI_GUID*& guid : mPictureGuids)
        FreePoolAndClear(&guid);
    // Not the editor's to release.
    mOptionData = nullptr;
}

// ---- Pointer, focus, geometry ----

BOOLEAN CDateTimeEditor::IsOwnNode(CDrawNode* node) {
    // The editor's node and everything in it (the pop-up, its arrows, buttons and fields).
    for (CDrawNode* at = node; at != nullptr; at = at->GetParent())
        if (at == mNode)
            return TRUE;
    // Also the answer for a null node, for which the loop does not run at all.
    return FALSE;
}

// Closes an open pop-up when the pointer is released outside the editor. A release that hit no
// node leaves it open, and so does one on the arrows, buttons or fields, which lie below mNode.
VOID CDateTimeEditor::OnReleasedElsewhere(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags;
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN || hit == nullptr || IsOwnNode(hit))
        return;
    if (mPopupOpen)
        Close();
}

// The label handles the change first; the editor is told afterwards, and only while it still
// exists.
VOID CDateTimeField::OnFocusGained(UINTN argument) {
    CLabel::OnFocusGained(argument);
    if (mEditor != nullptr)
        mEditor->FieldFocusChanged(TRUE);
}

VOID CDateTimeField::OnFocusLost(UINTN argument) {
    CLabel::OnFocusLost(argument);
    if (mEditor != nullptr)
        mEditor->FieldFocusChanged(FALSE);
}

// Makes a field's focus look like the editor's: on a gain the global focus node is set to the
// editor's node before the ancestors hear of it. The hold keeps the object alive if an ancestor
// reacts by dropping the editor.
VOID CDateTimeEditor::FieldFocusChanged(BOOLEAN gained) {
    if (mNode == nullptr)
        return;
    CComponentHold hold(this);
    if (gained)
        gFocusNode = mNode;
    mNode->NotifyAncestor(gained ? NOTIFY_FOCUS_GAINED : NOTIFY_FOCUS_LOST);
}

// The repaint picks up the focus colour (314). It has no effect while the pop-up is open, because
// RepaintByState then returns at once.
VOID CDateTimeEditor::OnFocusGained(UINTN argument) {
    CWidget::OnFocusGained(argument);
    RepaintByState();
}

VOID CDateTimeEditor::OnFocusLost(UINTN argument) {
    CWidget::OnFocusLost(argument);
    RepaintByState();
}

// A summary that sizes itself keeps its own width, and in that case the pop-up's width is left
// alone too.
VOID CDateTimeEditor::OnWidthChanged() {
    CWidget::OnWidthChanged();
    CDrawNode* summary = NodeOf(mSummaryLabel);
    if (summary == nullptr || mInnerNode == nullptr || summary->GetAutoSizeWidth())
        return;
    summary->SetWidth(mInnerNode->GetWidth());
    if (mPopupNode != nullptr)
        mPopupNode->SetWidth(mInnerNode->GetWidth());
}

// Works in two ways. A pop-up with automatic height follows the height its row layout measured,
// and the base class is not called. In all other cases the base class runs first and the summary
// or pop-up then takes the inner node's height. It is called by the pop-up fit listener, by Open
// and by the attribute intake.
VOID CDateTimeEditor::OnHeightChanged() {
    if (mNode == nullptr || mInnerNode == nullptr || mPopupNode == nullptr)
        return;
    CDrawNode* summary = NodeOf(mSummaryLabel);
    if (mPopupOpen && mPopupNode->GetAutoSizeHeight()) {
        const INT32 height = mRowLayout != nullptr ? mRowLayout->mContentHeight : -1;
        // Ends the loop that could arise when setting the heights below causes another layout,
        // which calls back here. The first call with a content height of 180 sets both nodes to
        // 180; the next one with 180 changes nothing.
        if (height == mLastContentHeight)
            return;
        mLastContentHeight = height;
        mInnerNode->SetHeight(height < 0 ? 0 : height);
        mPopupNode->SetHeight(height < 0 ? 0 : height);
        return;
    }
    CWidget::OnHeightChanged();
    if (mPopupOpen) {
        if (summary != nullptr)
            summary->SetHeight(mInnerNode->GetHeight());
        mPopupNode->SetHeight(mInnerNode->GetHeight());
    } else if (summary != nullptr && !summary->GetAutoSizeHeight()) {
        summary->SetHeight(mInnerNode->GetHeight());
    }
}

// A non-null result also means that mNode and mSummaryLabel exist. InitFromAttributes and BindData
// rely on this and use both without a further test.
CDrawNode* CDateTimeEditor::GetContentNode() { return mNode != nullptr ? NodeOf(mSummaryLabel) : nullptr; }

// ---- Attributes ----

CButton* CDateTimeEditor::ButtonOf(UINT32 group, UINT32 index) const {
    switch (group) {
    case 0: return index < kDateTimeFields ? mUpButtons[index] : nullptr;
    case 1: return index < kDateTimeFields ? mDownButtons[index] : nullptr;
    // "Set" and "Cancel" answer to index 0 only, so a caller can loop over three indexes for any
    // group without applying a picture to them three times.
    case 2: return index == 0 ? mSetButton : nullptr;
    case 3: return index == 0 ? mCancelButton : nullptr;
    default: return nullptr;
    }
}

// GUID and id arrive as separate attributes in either order, so the intake calls this after each
// of them. While the id is 0 nothing is applied. Slot 7, for example, is group 7 / 3 = 2 and look
// 7 % 3 = 1, the hover picture of "Set".
VOID CDateTimeEditor::ApplySlotPicture(UINT32 slot) {
    if (slot >= kDateTimePictureSlots || mPictureGuids[slot] == nullptr || mPictureIds[slot] == 0)
        return;
    const UINT32 group = slot / 3;  // up arrows, down arrows, Set, Cancel
    const UINT32 look = slot % 3;   // normal, hover, focus
    for (UINT32 i = 0; i < kDateTimeFields; i++) {
        CButton* button = ButtonOf(group, i);
        if (button == nullptr)
            continue;
        if (look == 0)
            button->SetNormalImage(sizeof(EFI_GUID), mPictureGuids[slot], mPictureIds[slot]);
        else if (look == 1)
            button->SetHoverImage(sizeof(EFI_GUID), mPictureGuids[slot], mPictureIds[slot]);
        else
            button->SetFocusImage(sizeof(EFI_GUID), mPictureGuids[slot], mPictureIds[slot]);
    }
}

VOID CDateTimeEditor::SizeButtonsFromFields() {
    // Nothing gives the arrows and the two buttons a size of their own, and a node of no
    // size shows nothing: each that has none takes it from the fields (527, 528). An arrow
    // is as wide as its field and three fifths as high; "Set" and "Cancel" share the width
    // of the three fields in one row and are as high as a field. Pictures are stretched to
    // these sizes.
    CDrawNode* field = mFocusNodes[0];
    if (field == nullptr || mRowLayout == nullptr)
        return;
    // With fields of 80 by 40 and a spacing of 10, an arrow becomes 80 by 24 and each text button
    // (240 + 10) / 2 = 125 wide. Two buttons and their gap then take 260, as much as three fields
    // and their two gaps.
    const INT32 width = field->GetWidth();
    const INT32 height = field->GetHeight();
    if (width <= 0 || height <= 0)
        return;
    const INT32 spacing = mRowLayout->mHorizontalSpacing;
    // A node with either dimension already set is left as it is, so running the intake again does
    // not overwrite sizes.
    auto size = [](CButton* button, INT32 w, INT32 h) {
        CDrawNode* node = NodeOf(button);
        if (node == nullptr || node->GetWidth() != 0 || node->GetHeight() != 0)
            return;
        node->SetWidth(w);
        node->SetHeight(h);
    };
    for (UINT32 i = 0; i < kDateTimeFields; i++) {
        size(mUpButtons[i], width, height * 3 / 5);
        size(mDownButtons[i], width, height * 3 / 5);
    }
    const INT32 buttonWidth = (3 * width + spacing) / 2;
    size(mSetButton, buttonWidth, height);
    size(mCancelButton, buttonWidth, height);
}

// The base class goes first, because the code after the loop reads the font, kept words and list
// words it took in. The loop applies the entries one by one; whatever depends on several entries
// waits until after it, as their order in the list is not fixed.
VOID CDateTimeEditor::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    CDrawNode* summary = GetContentNode();
    if (summary == nullptr)
        return;
    CButton* const textButtons[2] = {mSetButton, mCancelButton};
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        const UINT32 code = entry->Code;
        const INT32 value = PropertyI32(entry);
        EFI_GUID guid;
        const BOOLEAN hasGuid = PropertyGuid(entry, &guid);
        // Picture files of the arrows and the two buttons: group and look of the code.
        static const UINT32 kFileCodes[4][3] = {{519, 521, 522}, {523, 525, 526}, {529, 531, 532}, {533, 535, 536}};
        BOOLEAN done = FALSE;
        // Finds the code's place in the table: 526 is group 1, look 2, the focus picture of the
        // down arrows. These pictures are passed with id 0, whereas the slot pictures carry an id.
        for (UINT32 group = 0; group < 4 && !done; group++) {
            for (UINT32 look = 0; look < 3 && !done; look++) {
                if (kFileCodes[group][look] != code)
                    continue;
                // Set even when the entry holds no usable GUID: the code is recognised, so the
                // later branches must not look at it.
                done = TRUE;
                for (UINT32 i = 0; hasGuid && i < kDateTimeFields; i++) {
                    CButton* button = ButtonOf(group, i);
                    if (button == nullptr)
                        continue;
                    if (look == 0)
                        button->SetNormalImage(sizeof(guid), &guid, 0);
                    else if (look == 1)
                        button->SetHoverImage(sizeof(guid), &guid, 0);
                    else
                        button->SetFocusImage(sizeof(guid), &guid, 0);
                }
            }
        }
        if (done)
            continue;
        if (INT32 slot = SlotOfCode(kSlotGuidCodes, code); slot >= 0) {
            if (hasGuid && mPictureGuids[slot] != nullptr)
                *mPictureGuids[slot] = guid;  // a short value is refused, a long one cut
            // After a refused GUID this applies the one the slot already had.
            ApplySlotPicture(static_cast<UINT32>(slot));
            continue;
        }
        if (INT32 slot = SlotOfCode(kSlotIdCodes, code); slot >= 0) {
            // An id of 0 is stored but not applied, so the buttons keep the picture they have.
            mPictureIds[slot] = PropertyU16(entry);
            ApplySlotPicture(static_cast<UINT32>(slot));
            continue;
        }
        switch (code) {
        case 305:
        case 314:
        case 315:
        case 316:
        case 306:
            // The two text buttons get the editor's text colours in their own kept words, each at
            // the position kKeptWordCodes gives its code. Only the normal colour, 305, is also put
            // on the label at once.
            for (CButton* button : textButtons) {
                if (button == nullptr)
                    continue;
                for (UINT32 i = 0; i < 10; i++)
                    if (kKeptWordCodes[i] == code)
                        button->mKeptWords[i] = static_cast<UINT32>(value);
                if (code == 305 && NodeOf(button->mLabel) != nullptr)
                    NodeOf(button->mLabel)->SetForegroundColor(static_cast<UINT32>(value));
            }
            break;
        case 309:
            for (CButton* button : textButtons) {
                if (button == nullptr)
                    continue;
                // The label only borrows the button's font GUID, so its pointer has to be renewed
                // after the button takes a new one.
                button->SetFontGuid(entry->Size, entry->Value);
                if (button->mLabel != nullptr)
                    button->mLabel->mFontGuid = button->mFontGuid;
            }
            break;
        case 310:
            for (CButton* button : textButtons) {
                if (button == nullptr)
                    continue;
                // A size of 0 is recorded on the button, but its label keeps the size it had.
                button->mFontSize = value;
                if (value != 0 && button->mLabel != nullptr)
                    button->mLabel->mFontSize = ClampFontSize(value);
            }
            break;
        case 312: mSummaryLabel->mVerticalAlignment = PropertyByte(entry); break;
        case 333: summary->SetX(value); break;
        case 334: mSummaryLabel->mRightInset = value; break;
        // Changes the fields alone. The buttons are sized from them after the loop, when width and
        // height have both been read.
        case 527:
            for (CDrawNode* node : mFocusNodes)
                if (node != nullptr)
                    node->SetWidth(value);
            break;
        case 528:
            for (CDrawNode* node : mFocusNodes)
                if (node != nullptr)
                    node->SetHeight(value);
            break;
        default: break;
        }
    }
    // The label borrows the widget's font GUID (a new intake freed the old one).
    mSummaryLabel->mFontGuid = mFontGuid;
    if (mFontSize != 0)
        mSummaryLabel->mFontSize = ClampFontSize(mFontSize);
    // Background 0 counts as not given and leaves the nodes as they are.
    if (const UINT32 background = KeptWord(306); background != 0) {
        summary->SetBackgroundColor(background);
        for (CDrawNode* node : mFocusNodes)
            if (node != nullptr)
                node->SetBackgroundColor(background);
    }
    summary->SetWidth(mNode->GetWidth());
    if (mRowLayout != nullptr && mPopupNode != nullptr) {
        mRowLayout->SetLeftMargin(ScaledBy(GetListWord(342), gScreenScaleX));
        mRowLayout->SetTopMargin(ScaledBy(GetListWord(343), gScreenScaleY));
        (void)mRowLayout->SetHorizontalSpacing(ScaledBy(GetListWord(344), gScreenScaleX));  // a negative one is refused
        (void)mRowLayout->SetVerticalSpacing(ScaledBy(GetListWord(345), gScreenScaleY));
        // Has to come after the horizontal spacing is set, which goes into the button width, and
        // before Arrange, which places the nodes by their sizes.
        SizeButtonsFromFields();
        mRowLayout->Arrange(mPopupNode);
    }
    if (mPopupNode == nullptr)
        return;
    // With automatic height the pop-up follows its content through the listener; otherwise it
    // takes the editor's fixed height and needs none.
    if (mNode->GetAutoSizeHeight()) {
        mPopupNode->SetAutoSizeHeight(1);
        // The intake can run more than once, and the listener must be added only once. If adding
        // it fails the pointer goes back to null, so a later intake tries again and the destructor
        // does not remove a listener that was never added.
        if (mPopupFit == nullptr) {
            mPopupFit = new CDateTimePopupFit(this);
            if (mPopupFit != nullptr && mPopupNode->AddListener(mPopupFit, kPopupFitMask) != EFI_SUCCESS) {
                mPopupFit->Release();
                mPopupFit = nullptr;
            }
        }
        OnHeightChanged();
    } else {
        mInnerNode->SetHeight(mNode->GetHeight());
        mPopupNode->SetHeight(mNode->GetHeight());
    }
}

// ---- Value and state ----

VOID CDateTimeEditor::BindData(VOID* value, UINTN size) {
    CWidget::BindData(value, size);
    CDrawNode* summary = GetContentNode();
    if (summary == nullptr)
        return;
    // With no value bound the last summary text stays in place and still decides the size below.
    if (mValue != nullptr) {
        // Release hands the text over to the editor. If it is null, the label shows an empty
        // literal, which is never freed, and the summary counts as empty.
        CHAR16* text = ValueToText(mValue, mValueType, 0, mValueSize).Release();  // kept as the summary
        // The label takes the new text before the old one is freed.
        mSummaryLabel->SetText(text != nullptr ? text : u"");
        FreePoolAndClear(&mSummaryText);
        mSummaryText = text;
    }
    // An empty summary collapses the editor to 0 instead of leaving the insets visible. A text 24
    // high with a vertical inset of 4 gives 24 + 2 * 4 = 32. Each dimension is set only if the
    // summary sizes itself in it.
    const BOOLEAN empty = mSummaryText == nullptr || mSummaryText[0] == 0;
    if (summary->GetAutoSizeHeight())
        mNode->SetHeight(empty ? 0 : summary->GetHeight() + 2 * mInsetY);
    if (summary->GetAutoSizeWidth())
        mNode->SetWidth(empty ? 0 : summary->GetWidth() + 2 * mInsetX);
}

VOID CDateTimeEditor::SetState(INT32 state) {
    CWidget::SetState(state);
    if (mNode == nullptr)
        return;
    // A hidden editor returns before the repaint; every other state makes the node visible again.
    if (state == WIDGET_STATE_HIDDEN) {
        mNode->SetVisible(0);
        return;
    }
    mNode->SetVisible(1);
    RepaintByState();
}

// Greyed goes before hover, hover before focus, and focus before the normal colour. A colour of 0
// counts as not given and passes to the next test, so a greyed editor without a greyed colour can
// still take the hover one. While the pop-up is open HighlightField decides the field colours, and
// this must not overwrite them.
VOID CDateTimeEditor::RepaintByState() {
    if (mNode == nullptr || mPopupOpen)
        return;
    UINT32 colour = KeptWord(305);
    if (mState == WIDGET_STATE_GREYED && KeptWord(315) != 0)
        colour = KeptWord(315);
    else if (mHover && KeptWord(316) != 0)
        colour = KeptWord(316);
    else if (mFocused && KeptWord(314) != 0)
        colour = KeptWord(314);
    if (colour == 0)
        return;
    CDrawNode* nodes[4] = {NodeOf(mSummaryLabel), mFocusNodes[0], mFocusNodes[1], mFocusNodes[2]};
    for (CDrawNode* node : nodes)
        if (node != nullptr && node->GetForegroundColor() != colour)
            node->SetForegroundColor(colour);
}

// ---- The pop-up ----

VOID CDateTimeEditor::SendRefresh(UINT32 word) { SendEvent(DATE_TIME_EVENT_REFRESH, &word); }

// Writes the working value into a new buffer each time. The label gets the new text before the old
// buffer is freed, so it never points at freed memory; mFieldTexts owns the buffer. An hour of 7
// becomes " 07 ", the year 2024 becomes "2024".
VOID CDateTimeEditor::ShowFieldText(UINT32 field) {
    if (field >= kDateTimeFields || mFieldLabels[field] == nullptr || mNode == nullptr)
        return;
    CHAR16* text = static_cast<CHAR16*>(AllocateZeroedBuffer(kFieldTextCharacters * sizeof(CHAR16)));
    if (text == nullptr)
        return;  // the label keeps its text
    // The last field (year, second) stands without the spaces of the other two.
    const BOOLEAN last = field == kDateTimeFields - 1;
    const CHAR16* format = last ? (mIsTime ? u"%02d" : u"%04d") : u" %02d ";
    FormatString(text, kFieldTextCharacters, format, mWorking[field]);
    mFieldLabels[field]->SetText(text);
    FreePoolAndClear(&mFieldTexts[field]);
    mFieldTexts[field] = text;
}

// Changes one field only. Whoever moves the highlight must also switch the previous field off, as
// OnKey and ArrowActivated do.
VOID CDateTimeEditor::HighlightField(UINT32 field, BOOLEAN on) {
    CDrawNode* node = field < kDateTimeFields ? mFocusNodes[field] : nullptr;
    if (node == nullptr)
        return;
    node->SetDrawShadow(on ? 1 : 0);
    // A screen that gives no focused or normal colour keeps the field's own: colour 0 would
    // draw its text fully transparent.
    const UINT32 colour = on ? KeptWord(314) : KeptWord(305);
    if (colour != 0)
        node->SetForegroundColor(colour);
}

// The sign of the result tells OnKey whether the focus is on a field or on something else, such as
// a button.
INT32 CDateTimeEditor::FieldOfNode(const CDrawNode* node) const {
    for (UINT32 i = 0; i < kDateTimeFields; i++)
        if (node != nullptr && mFocusNodes[i] == node)
            return static_cast<INT32>(i);
    return -1;
}

// Relies on OnKey having checked that a value is bound and, where its size is known, that it is
// long enough. Steps change only the copy in mWorking; SetRoutine alone writes it back, so leaving
// in any other way needs no undo.
VOID CDateTimeEditor::Open() {
    CComponentHold hold(this);
    // Must run before mPopupOpen is set, after which RepaintByState does nothing.
    RepaintByState();
    // Set before OnHeightChanged is called below, which chooses its pop-up branch by this flag.
    mPopupOpen = 1;
    SendRefresh(kDateTimeRefreshPause);
    // The refresh event runs the owner's code, which may have taken the node away; the hold keeps
    // only the object itself alive.
    if (mNode == nullptr)
        return;
    if (CDrawNode* summary = NodeOf(mSummaryLabel))
        summary->SetVisible(0);
    OnHeightChanged();
    // The editor's own node grows to the height of the pop-up while it is open. Close sets it
    // back.
    if (mPopupNode != nullptr)
        mNode->SetHeight(mPopupNode->GetHeight());
    CButton* const buttons[8] = {mUpButtons[0],   mUpButtons[1],   mUpButtons[2], mDownButtons[0],
                                 mDownButtons[1], mDownButtons[2], mSetButton,    mCancelButton};
    for (CButton* button : buttons)
        if (button != nullptr)
            button->SetState(WIDGET_STATE_NORMAL);
    for (CDrawNode* node : mFocusNodes)
        if (node != nullptr)
            node->SetVisible(1);
    if (mPopupNode != nullptr)
        mPopupNode->SetVisible(1);

    const UINT8* bytes = static_cast<const UINT8*>(mValue);
    if (mIsTime) {
        mWorking[0] = bytes[kHourAt], mWorking[1] = bytes[kMinuteAt], mWorking[2] = bytes[kSecondAt];
    } else {
        mWorking[0] = bytes[kDayAt], mWorking[1] = bytes[kMonthAt];
        // The year is stored low byte first: 0xE8 and 0x07 give 0x07E8, which is 2024. Reading
        // single bytes also works when the value is not aligned.
        mWorking[2] = bytes[kYearAt] | (bytes[kYearAt + 1] << 8);
    }
    for (UINT32 i = 0; i < kDateTimeFields; i++)
        ShowFieldText(i);

    CHAR16* setText = DuplicateWideString(u"Set");
    CHAR16* cancelText = DuplicateWideString(u"Cancel");
    if (setText != nullptr && mSetButton != nullptr) {
        // The button copies the text, so the editor's own string can be replaced at the next
        // opening without affecting it. A string that found no button is freed at once.
        mSetButton->SetText(setText);  // the button keeps a copy
        FreePoolAndClear(&mSetText);
        mSetText = setText;
    } else {
        FreePoolAndClear(&setText);
    }
    if (cancelText != nullptr && mCancelButton != nullptr) {
        mCancelButton->SetText(cancelText);
        FreePoolAndClear(&mCancelText);
        mCancelText = cancelText;
    } else {
        FreePoolAndClear(&cancelText);
    }
    const INT32 labelXs[2] = {kSetLabelX, kCancelLabelX};
    CButton* const textButtons[2] = {mSetButton, mCancelButton};
    for (UINT32 i = 0; i < 2; i++) {
        CDrawNode* label = textButtons[i] != nullptr ? NodeOf(textButtons[i]->mLabel) : nullptr;
        if (label == nullptr)
            continue;
        label->SetX(labelXs[i]);
        label->SetVerticalAlign(1);
        label->SetAutoSize(1);
    }

    // The fields belong to the focus chain only while the pop-up is open; Close takes them out
    // again.
    InsertFocusNodes(mNode, mFocusNodes, kDateTimeFields);
    HighlightField(0, TRUE);
    HighlightField(1, FALSE);
    HighlightField(2, FALSE);
    if (mFocusNodes[0] != nullptr)
        SetFocusNode(GetGuiState(), mFocusNodes[0]);
}

VOID CDateTimeEditor::Close() {
    // Closed once: a second close would take the fields out of the chain again and tell
    // the owner to resume twice.
    if (!mPopupOpen || mNode == nullptr)
        return;
    CComponentHold hold(this);
    // Cleared before any other step, so that a nested call returns at the test above and a repaint
    // caused by the focus change below is not suppressed.
    mPopupOpen = 0;
    CButton* const buttons[8] = {mUpButtons[0],   mUpButtons[1],   mUpButtons[2], mDownButtons[0],
                                 mDownButtons[1], mDownButtons[2], mSetButton,    mCancelButton};
    for (CButton* button : buttons)
        if (button != nullptr)
            button->SetState(WIDGET_STATE_HIDDEN);
    for (CDrawNode* node : mFocusNodes)
        if (node != nullptr)
            node->SetVisible(0);
    if (mPopupNode != nullptr)
        mPopupNode->SetVisible(0);
    // The focus goes back to the editor before the fields leave the chain, so it does not rest on
    // a node that is being removed.
    SetFocusNode(GetGuiState(), mNode);
    RemoveFocusNodes(mNode, mFocusNodes, kDateTimeFields);
    if (CDrawNode* summary = NodeOf(mSummaryLabel)) {
        summary->SetVisible(1);
        // The summary's height comes back at once, as BindData gives it: a Cancel, Escape or
        // click elsewhere binds nothing new, and the row would keep the pop-up's height.
        if (summary->GetAutoSizeHeight()) {
            const BOOLEAN empty = mSummaryText == nullptr || mSummaryText[0] == 0;
            mNode->SetHeight(empty ? 0 : summary->GetHeight() + 2 * mInsetY);
        }
    }
    // Comes last, so the owner resumes with the pop-up hidden and the height already restored.
    SendRefresh(kDateTimeRefreshResume);
}

// Steps one field and wraps at its ends without carrying into another: the minute goes from 59 to
// 0 and the hour stays. Only mWorking and the shown text change, not the bound value.
VOID CDateTimeEditor::StepField(UINT32 field, BOOLEAN up) {
    if (field >= kDateTimeFields)
        return;
    INT32& value = mWorking[field];
    if (mIsTime) {
        const INT32 top = field == 0 ? 23 : 59;
        value = up ? (value == top ? 0 : value + 1) : (value == 0 ? top : value - 1);
    } else if (field == 0) {
        // The limit follows the month and year now shown: down from 1 in February 2024 gives 29.
        // The day may lie above the limit after a month step, hence >= and <=: with 31 left over
        // in April, up gives 1 and down gives 30.
        const INT32 last = DaysInMonth(static_cast<UINT32>(mWorking[1]), static_cast<UINT32>(mWorking[2]));
        value = up ? (value >= last ? 1 : value + 1) : (value <= 1 ? last : value - 1);
    } else if (field == 1) {
        // The day is not adjusted here, even if the new month is shorter; SetRoutine does that
        // when the date is set.
        value = up ? (value == 12 ? 1 : value + 1) : (value == 1 ? 12 : value - 1);
    } else {
        // The year wraps between the two ends of its range: up from 2100 gives 1990, down from
        // 1990 gives 2100.
        value = up ? (value == static_cast<INT32>(kLastYear) ? static_cast<INT32>(kFirstYear) : value + 1)
                   : (value == static_cast<INT32>(kFirstYear) ? static_cast<INT32>(kLastYear) : value - 1);
    }
    ShowFieldText(field);
}

VOID CDateTimeEditor::ArrowActivated(UINT32 field, BOOLEAN up) {
    StepField(field, up);
    // A click gave the arrow the keyboard focus, where Enter would step again instead of
    // setting and the cursor keys would leave the open pop-up: the keys go on with the
    // arrow's field, highlighted.
    if (!mPopupOpen || field >= kDateTimeFields || mFocusNodes[field] == nullptr)
        return;
    // Exactly one field ends up highlighted, whichever had the highlight before the click.
    for (UINT32 i = 0; i < kDateTimeFields; i++)
        HighlightField(i, i == field);
    SetFocusNode(GetGuiState(), mFocusNodes[field]);
}

// Activation writes the fields into the bound value, reports it and closes; escape only closes.
// The value is edited in place, and its bytes beyond the edited fields stay as they were.
VOID CDateTimeEditor::SetRoutine(UINT32 event) {
    if (event != kEventActivated && event != kEventEscape)
        return;
    CComponentHold hold(this);
    if (event == kEventActivated && mValue != nullptr) {
        UINT8* bytes = static_cast<UINT8*>(mValue);
        if (mIsTime) {
            // Fields stepped from a bound value out of range are brought into it.
            bytes[kHourAt] = static_cast<UINT8>(mWorking[0] > 23 ? 23 : (mWorking[0] < 0 ? 0 : mWorking[0]));
            bytes[kMinuteAt] = static_cast<UINT8>(mWorking[1] > 59 ? 59 : (mWorking[1] < 0 ? 0 : mWorking[1]));
            bytes[kSecondAt] = static_cast<UINT8>(mWorking[2] > 59 ? 59 : (mWorking[2] < 0 ? 0 : mWorking[2]));
        } else {
            // Changing the month or year leaves the day: 31 February, or 29 February after
            // the year changed, is the month's last day before it is set.
            INT32 day = mWorking[0];
            const INT32 month = mWorking[1];
            const UINT32 year = static_cast<UINT32>(mWorking[2]) & 0xFFFF;
            // 31 with February 2023 becomes 28, and 29 with February 2024 stays.
            if (month >= 1 && month <= 12 && day > DaysInMonth(static_cast<UINT32>(month), year))
                day = DaysInMonth(static_cast<UINT32>(month), year);
            if (day < 1)
                day = 1;
            mWorking[0] = day;
            bytes[kDayAt] = static_cast<UINT8>(day);
            bytes[kMonthAt] = static_cast<UINT8>(month);
            // Split low byte first, the reverse of the reading in Open: 2024 is 0x07E8 and is
            // stored as 0xE8, 0x07.
            bytes[kYearAt] = static_cast<UINT8>(year);
            bytes[kYearAt + 1] = static_cast<UINT8>(year >> 8);
        }
        SendEvent(kEventActivated, mValue);
        if (mNode == nullptr)
            return;  // the owner destroyed the editor
    }
    Close();
}

VOID CDateTimeEditor::CancelRoutine(UINT32 event) {
    if (event != kEventActivated && event != kEventEscape)
        return;
    CComponentHold hold(this);
    if (event == kEventActivated) {
        // Uses the same event code as "Set"; the null value is what tells the owner that nothing
        // was set.
        SendEvent(kEventActivated, nullptr);
        if (mNode == nullptr)
            return;
    }
    Close();
}

// ---- Keys ----

UINT8 CDateTimeEditor::OnKey(UINT32 action) {
    // While closed, Enter opens the pop-up, Escape is left unhandled by returning 0, and other
    // keys go to the base class. A return of 1 means the key was used up.
    if (!mPopupOpen) {
        if (action == KEY_ACTION_ESCAPE)
            return 0;
        if (action != KEY_ACTION_ENTER)
            return CWidget::OnKey(action);
        if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
            return 0;
        // The pop-up edits a whole EFI_TIME's fields: nothing shorter opens it.
        if (mValue == nullptr || (mValueSize != 0 && mValueSize < kTimeBytes))
            return 0;
        Open();
        return 1;
    }
    // While open, the keys act on the node that has the focus: a field, one of the two text
    // buttons, or something else.
    CDrawNode* focused = MoveFocus(FOCUS_MOVE_CURRENT);
    if (focused == nullptr)
        return 0;
    const INT32 field = FieldOfNode(focused);
    CDrawNode* setNode = NodeOf(mSetButton);
    CDrawNode* cancelNode = NodeOf(mCancelButton);
    // The focused node is not null at this point, so a missing button cannot match it.
    const BOOLEAN onButtons = focused == setNode || focused == cancelNode;
    // Meaningful only together with onButtons: for any other focused node it simply names the
    // "Set" node.
    CDrawNode* otherButton = focused == setNode ? cancelNode : setNode;
    switch (action) {
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN:
        if (field >= 0)
            StepField(static_cast<UINT32>(field), action == KEY_ACTION_UP);
        else if (onButtons && otherButton != nullptr)
            SetFocusNode(GetGuiState(), otherButton);
        return 1;
    case KEY_ACTION_LEFT:
    case KEY_ACTION_RIGHT:
        if (field >= 0) {
            // Adding 2 modulo 3 is one step left without going negative: from field 0 left leads
            // to 2, and from field 2 right leads to 0.
            const UINT32 next = (static_cast<UINT32>(field) + (action == KEY_ACTION_RIGHT ? 1 : 2)) % kDateTimeFields;
            HighlightField(static_cast<UINT32>(field), FALSE);
            HighlightField(next, TRUE);
            SetFocusNode(GetGuiState(), mFocusNodes[next]);
        } else if (onButtons && otherButton != nullptr) {
            SetFocusNode(GetGuiState(), otherButton);
        } else {
            // Puts the focus on the same node again; the key still counts as used and does not
            // leave the open pop-up.
            SetFocusNode(GetGuiState(), focused);
        }
        return 1;
    case KEY_ACTION_ENTER:
        // Set closes the pop-up itself: the owner hears the resume once.
        SetRoutine(kEventActivated);
        return 1;
    case KEY_ACTION_ESCAPE:
        // Closes directly, without the activation event that "Cancel" sends, so the owner hears
        // only the resume.
        Close();
        return 1;
    default: return 0;
    }
}
