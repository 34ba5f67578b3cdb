// The option list: rows built from a 202 option record, a keyboard cursor, the selected
// option, and the report of a chosen row.
#include "toolkit/widgets/option_list.h"

#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/option_tags.h"

// Shows an option record as a scrolling column of rows and reports the chosen one, as a
// value-change event or, while gDialogOpen is 1, through gListPopupChoice and the modal exit flag.
// SetOptionData creates or reuses the rows and gives each new one a callback leading back to
// OnItemChosen, which Enter and clicks reach through the row's Activate. The cursor
// (mCurrentIndex) and the selection (mSelectedIndex) are separate: arrow and paging keys move only
// the cursor. Colours and fonts must be set before the rows are created, because only new rows
// take them over.
UINT8 gDialogOpen = 0;
LIST_POPUP_CHOICE gListPopupChoice = {};

namespace {

constexpr UINT32 kOptionIndexValueType = 106;
constexpr INT32 kContentInset = 4;
constexpr INT32 kListExtraHeight = 8;

// The option-list callback: the list's OnItemChosen.
class COptionListCallback final : public CItemCallback {
public:
    explicit COptionListCallback(COptionList* list) : CItemCallback(list) {}
    // The cast holds because the constructor accepts nothing but a COptionList. The index is the
    // row number given to SetItemCallback, passed through Activate as unsigned and turned back
    // here.
    VOID Invoke(UINT32 index) override { static_cast<COptionList*>(mTarget)->OnItemChosen(static_cast<INT32>(index)); }
};

// Attributes 1010-1015: the list's own colours, as the kept words of these codes.
constexpr UINT32 kListColourCodes[6] = {305, 306, 314, 336, 316, 337};

// A row's kept words, each with the row override that wins over the list's colour.
struct ROW_COLOUR_SOURCE {
    UINT32 KeptCode;
    INT32 Override;  // OPTION_ROW_COLOUR, −1 for none
};
// Code 315 has no override slot, so a row takes it from the list's kept word alone.
constexpr ROW_COLOUR_SOURCE kRowColourSources[] = {
    {305, kRowNormalText},       {314, kRowFocusedText},       {316, kRowHoverText},
    {317, kRowHoverFocusedText}, {306, kRowNormalBackground},  {336, kRowFocusedBackground},
    {337, kRowHoverBackground},  {338, kRowHoverFocusedBackground}, {315, -1},
};

// A code missing from kKeptWordCodes is ignored. Nothing is repainted here, so the caller has to
// call RepaintByState, or cause it, for the colour to show.
VOID SetKeptWord(CWidget* widget, UINT32 code, UINT32 value) {
    for (UINT32 i = 0; i < 10; i++)
        if (kKeptWordCodes[i] == code)
            widget->mKeptWords[i] = value;
}

}  // namespace

COptionList::COptionList(CDrawNode* parent) : CWidget(parent) {
    mFillColor = 0xFF000000;
    mBorderColor = 0xFFFFFFFF;
    if (mNode != nullptr) {
        mNode->SetDrawOutline(1);
        mNode->SetDrawFill(1);
        mNode->SetDrawShadow(1);
    }
    mViewport = new CScrollViewport(mInnerNode, kViewportVertical);
    // Without a viewport mContent stays null, and SetOptionData then builds no rows.
    if (mViewport == nullptr || mViewport->GetNode() == nullptr)
        return;
    mContent = new CDrawNode(mViewport->GetNode());
    if (mContent == nullptr)
        return;
    mViewport->SetContent(mContent);
    // Automatic size is the default in both directions; attribute 390 can switch it off, after
    // which the content follows the list's width and height.
    mContent->SetAutoSize(1);
    mContent->SetAutoSizeHeight(1);
    mLayout = new CLinearLayout(1);
    if (mLayout != nullptr)
        mContent->SetLayout(mLayout);
}

COptionList::~COptionList() {
    // Only the array of pointers is freed here. The rows themselves are held by the node tree.
    FreePoolAndClear(&mItems);
    mItemCount = 0;
    if (mLayout != nullptr)
        mLayout->Release();
    mLayout = nullptr;
    if (mViewport != nullptr)
        mViewport->Release();
    mViewport = nullptr;
}

// Gives the record only when both the list's data type and the record's own Type name an option
// list and there are entries. Count may still be 0, so callers that need an option test it
// themselves.
const OPTION_LIST_RECORD* COptionList::Options() const {
    auto* record = static_cast<const OPTION_LIST_RECORD*>(mOptionData);
    if (record == nullptr || mOptionDataType != OPTION_DATA_OPTION_LIST || record->Type != OPTION_DATA_OPTION_LIST ||
        record->Entries == nullptr)
        return nullptr;
    return record;
}

// Only a list of exactly three options whose third text is tagged hides an option. Its rows are
// then 0 and 1, and LastShownRow gives 3 - 1 - 1 = 1.
INT32 COptionList::HiddenOptions() const {
    const OPTION_LIST_RECORD* record = Options();
    if (record == nullptr || record->Count != 3)
        return 0;
    return IsTaggedOptionText(static_cast<const OPTION_ENTRY_RECORD*>(record->Entries)[2].Text) ? 1 : 0;
}

// The range test here lets callers pass a cursor of -1 or an index left from a longer list: they
// get null and skip the row. An entry can also be null inside the range when building the rows
// stopped early.
CListItem* COptionList::Row(INT32 row) const {
    return mItems != nullptr && row >= 0 && row < mItemCount ? mItems[row] : nullptr;
}

CDrawNode* COptionList::LabelNode(INT32 row) const {
    CListItem* item = Row(row);
    return item != nullptr && item->mLabel != nullptr ? item->mLabel->GetNode() : nullptr;
}

INT32 COptionList::LastShownRow() const {
    const OPTION_LIST_RECORD* record = Options();
    return record != nullptr ? record->Count - 1 - HiddenOptions() : -1;
}

// Takes the highlight off the old row before the index changes, because a row that gains the focus
// does not tell the previous one. An index outside the rows is still stored, but then no row is
// highlighted.
VOID COptionList::MoveCursor(INT32 row) {
    if (CListItem* current = Row(mCurrentIndex))
        current->OnFocusLost(0);
    mCurrentIndex = static_cast<INT16>(row);
    if (CListItem* next = Row(mCurrentIndex))
        next->OnFocusGained(0);
}

// Direction 1 checks only the label's top edge, and other values only its bottom edge. With an
// inner node at 100 and 200 high, a label at 290 that is 20 high ends at 310, past 300: direction
// 2 scrolls to it, direction 1 does not.
VOID COptionList::BringIntoView(INT32 row, INT32 direction) {
    CDrawNode* label = LabelNode(row);
    if (label == nullptr || mInnerNode == nullptr || mContent == nullptr)
        return;
    const INT32 top = label->GetAbsoluteY();
    const INT32 innerTop = mInnerNode->GetAbsoluteY();
    const BOOLEAN outside = direction == 1 ? top < innerTop
                                           : top + label->GetHeight() > innerTop + mInnerNode->GetHeight();
    if (outside)
        ScrollToNode(mContent, mInnerNode, label, static_cast<INT32>(mShadowMargin * gScreenScaleY), 0, direction);
}

// ---- Pointer ----

VOID COptionList::OnReleasedElsewhere(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    // Leaving the list this way is opt-in: the flag comes from attribute 408.
    if (mCloseOnOutsideRelease && mEventHandler != nullptr && mNode != nullptr && mNode->GetSelectable())
        SendEvent(WIDGET_EVENT_ESCAPE, nullptr);
}

VOID COptionList::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    // A click on the list's own background stops here.
    (void)x, (void)y, (void)flags, (void)hit;
}

// Only reports the choice: mSelectedIndex stays as it is until BindData or StepSelection changes
// it. A list without an event handler or with an unselectable node reports nothing, even in a
// dialog.
VOID COptionList::OnItemChosen(INT32 index) {
    if (mEventHandler == nullptr || mNode == nullptr || !mNode->GetSelectable())
        return;
    // In a dialog the choice is left in the global record and the modal loop is asked to end; no
    // event is sent.
    if (gDialogOpen == 1) {
        gListPopupChoice.Index = static_cast<UINT16>(index);
        gListPopupChoice.Chosen = 1;
        if (GUI_STATE* state = GetGuiState())
            state->ModalExit = 1;
        return;
    }
    // The event carries the address of this parameter, so a handler that needs the index later
    // must copy it before returning.
    SendEvent(WIDGET_EVENT_VALUE_CHANGED, &index);
}

// ---- Keys ----

// + and -: the next or previous option (wrapping) becomes the selection and is chosen. The
// row's choice needs a focusable node; the list's own focusable flag is put back after.
UINT8 COptionList::StepSelection(BOOLEAN forward) {
    const OPTION_LIST_RECORD* record = Options();
    if (record == nullptr || record->Count == 0)
        return 1;
    // The wrap uses the last shown row, so a hidden option is never stepped onto. With rows 0 to
    // 2, forward from 2 gives 0 and backward from 0 gives 2.
    const INT32 last = LastShownRow();
    INT32 next;
    if (forward)
        next = mCurrentIndex < last ? mCurrentIndex + 1 : 0;
    else
        next = mCurrentIndex > 0 ? mCurrentIndex - 1 : last;
    MoveCursor(next);
    // The selection is updated before the row is activated, so a handler that looks at the list
    // already finds the new one.
    mSelectedIndex = mCurrentIndex;
    CListItem* row = Row(mCurrentIndex);
    if (row == nullptr || mNode == nullptr)
        return 1;
    // Activate can run the owner's handler, which may change or drop the list. The hold spans the
    // call, and mNode is tested again before the flag is put back.
    CComponentHold hold(this);
    const UINT8 wasSelectable = mNode->GetSelectable();
    mNode->SetSelectable(1);
    row->Activate();
    if (mNode != nullptr)
        mNode->SetSelectable(wasSelectable);
    return 1;
}

// Walks up from the cursor to the first row that starts above the view and makes it the last row
// of the new page. With 8 visible rows and rows 10 to 17 in view, a cursor on 12 finds row 9 and
// moves to 9 - 8 + 1 = 2. If no such row exists, the cursor stays.
UINT8 COptionList::PageUp() {
    if (HiddenOptions() != 0 || mCurrentIndex <= 0 || mInnerNode == nullptr)
        return 1;
    const INT32 innerTop = mInnerNode->GetAbsoluteY();
    for (INT32 j = mCurrentIndex; j >= 0; j--) {
        CDrawNode* label = LabelNode(j);
        if (label == nullptr || label->GetAbsoluteY() >= innerTop)
            continue;
        // Near the start the result is held at 0: row 3 with 8 visible rows would give -4.
        const INT32 row = j - mVisibleRows + 1 >= 0 ? j - mVisibleRows + 1 : 0;
        MoveCursor(row);
        BringIntoView(row, 1);
        return 1;
    }
    return 1;
}

// The mirror of PageUp: the first row that ends below the view becomes the first row of the new
// page. With 8 visible rows, rows 0 to 7 in view and the cursor on 3, row 8 is found and the
// cursor moves to 15, or to the last row if the list is shorter.
UINT8 COptionList::PageDown() {
    const OPTION_LIST_RECORD* record = Options();
    // Paging is off while an option is hidden, so below this test Count is also the number of
    // rows.
    if (HiddenOptions() != 0 || record == nullptr || record->Count == 0 || mInnerNode == nullptr)
        return 1;
    const INT32 count = record->Count;
    const INT32 innerBottom = mInnerNode->GetAbsoluteY() + mInnerNode->GetHeight();
    for (INT32 j = mCurrentIndex < 0 ? 0 : mCurrentIndex; j <= count - 1; j++) {
        CDrawNode* label = LabelNode(j);
        // A label that ends exactly on the lower edge still counts as visible.
        if (label == nullptr || label->GetAbsoluteY() + label->GetHeight() <= innerBottom)
            continue;
        const INT32 row = j + mVisibleRows - 1 < count ? j + mVisibleRows - 1 : count - 1;
        MoveCursor(row);
        BringIntoView(row, 2);
        return 1;
    }
    return 1;
}

// Answers 1 for the keys the list consumes, even when they change nothing, and 0 for unknown ones.
// Only Tab is passed on to CWidget.
UINT8 COptionList::OnKey(UINT32 action) {
    const OPTION_LIST_RECORD* record = Options();
    const INT32 count = record != nullptr ? record->Count : 0;
    const INT32 hidden = HiddenOptions();
    const BOOLEAN rows = mItems != nullptr && mItemCount > 0;
    switch (action) {
    case KEY_ACTION_UP:
        if (!rows || record == nullptr)
            return 1;
        // The arrows do not wrap, unlike StepSelection. At the first row the highlight is given
        // again, and the view is still scrolled to the cursor in case it had moved away.
        if (mCurrentIndex > 0)
            MoveCursor(mCurrentIndex - 1);
        else if (CListItem* row = Row(mCurrentIndex))
            row->OnFocusGained(0);
        BringIntoView(mCurrentIndex, 1);
        return 1;
    case KEY_ACTION_DOWN:
        if (record == nullptr || count == 0 || mCurrentIndex >= count)
            return 1;
        // Leaving out the hidden count stops the cursor on the last shown row: with three options
        // and one hidden, it stops at 1.
        if (mCurrentIndex < count - 1 - hidden)
            MoveCursor(mCurrentIndex + 1);
        else if (CListItem* row = Row(mCurrentIndex))
            row->OnFocusGained(0);
        BringIntoView(mCurrentIndex, 2);
        return 1;
    case KEY_ACTION_PAGE_UP:
        return PageUp();
    case KEY_ACTION_PAGE_DOWN:
        return PageDown();
    case KEY_ACTION_HOME:
        if (!rows || record == nullptr)
            return 1;
        MoveCursor(0);
        BringIntoView(0, 1);
        return 1;
    case KEY_ACTION_END:
        if (!rows || record == nullptr)
            return 1;
        MoveCursor(count - 1 - hidden);
        BringIntoView(mCurrentIndex, 2);
        return 1;
    case 10:
        return StepSelection(TRUE);
    case 11:
        return StepSelection(FALSE);
    case KEY_ACTION_ENTER:
        if (CListItem* row = rows ? Row(mCurrentIndex) : nullptr)
            row->Activate();
        return 1;
    case KEY_ACTION_ESCAPE: {
        if (mEventHandler == nullptr || mNode == nullptr || !mNode->GetSelectable())
            return 1;
        // The owner's handler may close the list during the event, so the list is held and mNode
        // is checked again before the rows are touched.
        CComponentHold hold(this);
        SendEvent(WIDGET_EVENT_ESCAPE, nullptr);
        if (mNode == nullptr || !rows)
            return 1;
        // The highlight goes back to the selected option; the cursor stays where it was.
        CListItem* current = Row(mCurrentIndex);
        CListItem* selected = Row(mSelectedIndex);
        // On the chosen row already: taking its focus away and giving it back would only
        // repaint it for nothing.
        if (current != nullptr && (current != selected || !current->mFocused))
            current->OnFocusLost(0);
        if (selected != nullptr)
            selected->OnFocusGained(0);
        return 1;
    }
    case KEY_ACTION_TAB:
        return CWidget::OnKey(action);
    default:
        return 0;
    }
}

// ---- Focus and geometry ----

VOID COptionList::OnFocusGained(UINTN argument) {
    CWidget::OnFocusGained(argument);
    if (CListItem* row = Row(mCurrentIndex))
        row->OnFocusGained(0);
}

// mCurrentIndex is kept, so the same row lights up when the list gets the focus back.
VOID COptionList::OnFocusLost(UINTN argument) {
    CWidget::OnFocusLost(argument);
    if (CListItem* row = Row(mCurrentIndex))
        row->OnFocusLost(0);
}

VOID COptionList::OnXChanged() {
    if (mInnerNode == nullptr || mViewport == nullptr || mViewport->GetNode() == nullptr || mContent == nullptr)
        return;
    mViewport->GetNode()->SetX(mInnerNode->GetX() + 1);
    mContent->SetX(mInnerNode->GetX() + 1);
}

VOID COptionList::OnYChanged() {
    if (mInnerNode == nullptr || mViewport == nullptr || mViewport->GetNode() == nullptr || mContent == nullptr)
        return;
    mContent->SetY(mInnerNode->GetY());
    // The viewport starts one shadow margin below the inner node; OnHeightChanged takes two
    // margins off its height, which leaves the same gap at the bottom.
    mViewport->GetNode()->SetY(mInnerNode->GetY() + mShadowMargin);
}

VOID COptionList::OnWidthChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    // The inner node must be resized first, since the widths of the content and the viewport are
    // read from it. With a node 200 wide and an inset of 3, the inner node gets 194 and the other
    // two 190.
    mInnerNode->SetWidth(mNode->GetWidth() - 2 * mInsetX);
    const INT32 width = mInnerNode->GetWidth() - kContentInset;
    if (mContent != nullptr && !mContent->GetAutoSizeWidth())
        mContent->SetWidth(width);
    if (mViewport != nullptr && mViewport->GetNode() != nullptr)
        mViewport->GetNode()->SetWidth(width);
}

VOID COptionList::OnHeightChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    mInnerNode->SetHeight(mNode->GetHeight() - 2 * mInsetY);
    // Content with automatic height keeps the height of its rows, which may exceed the viewport's;
    // that is what there is to scroll.
    if (mContent != nullptr && !mContent->GetAutoSizeHeight())
        mContent->SetHeight(mInnerNode->GetHeight());
    if (mViewport != nullptr && mViewport->GetNode() != nullptr)
        mViewport->GetNode()->SetHeight(mInnerNode->GetHeight() - 2 * mShadowMargin);
}

// ---- Attributes, value and options ----

VOID COptionList::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        const UINT32 code = entry->Code;
        if (code == 390) {
            if (mContent != nullptr) {
                // One attribute switches both directions. With 0 the content follows the list's
                // size, and SetOptionData stops deriving the list's height from its rows.
                mContent->SetAutoSizeHeight(PropertyByte(entry) != 0);
                mContent->SetAutoSize(PropertyByte(entry) != 0);
            }
        } else if (code == 408) {
            mCloseOnOutsideRelease = PropertyByte(entry);
        } else {
            (void)ApplyColourAttribute(code, PropertyU32(entry));  // FALSE: not a list code
        }
    }
}

// Maps consecutive codes onto two tables: 1012 has offset 2 and sets the list's word for 314,
// while 1018 sets mRowColours[2]. Rows that already exist are not recoloured.
BOOLEAN COptionList::ApplyColourAttribute(UINT32 code, UINT32 value) {
    if (code >= 1010 && code <= 1015)
        SetKeptWord(this, kListColourCodes[code - 1010], value);
    else if (code >= 1016 && code <= 1023)
        mRowColours[code - 1016] = value;
    else
        return FALSE;
    return TRUE;
}

VOID COptionList::ReturnCursorToSelection() {
    if (mItems == nullptr || mItemCount == 0)
        return;
    CListItem* current = Row(mCurrentIndex);
    // On the chosen row already: taking its focus away and giving it back would only
    // repaint it for nothing.
    if (current != nullptr && (mCurrentIndex != mSelectedIndex || !current->mFocused))
        current->OnFocusLost(0);
    // A selection that is not a row leaves mCurrentIndex unchanged.
    if (CListItem* selected = Row(mSelectedIndex)) {
        selected->OnFocusGained(0);
        mCurrentIndex = mSelectedIndex;
    }
}

VOID COptionList::BindData(VOID* value, UINTN size) {
    CWidget::BindData(value, size);
    // Other value types are left to CWidget. A size of 0 is accepted as unstated, but a stated
    // size must cover the 16-bit index.
    if (mValueType != kOptionIndexValueType || mValue == nullptr || (mValueSize != 0 && mValueSize < sizeof(UINT16)))
        return;
    UINT16 index;
    // Copying the bytes avoids reading a 16-bit number through a pointer that may not be aligned
    // for it.
    MoveBytes(&index, mValue, sizeof(index));
    // The selection takes the index even when the range test below leaves the cursor where it is.
    mSelectedIndex = static_cast<INT16>(index);
    // Compared unsigned: an index of 0x8000 or more is no row, not a negative one.
    if (index >= static_cast<UINT16>(mVisibleRows))
        return;
    if (mCurrentIndex >= 0 && mCurrentIndex < mVisibleRows)
        if (CListItem* row = Row(mCurrentIndex))
            row->OnFocusLost(0);
    // The cursor moves without lighting the new row; that happens when the list next gains the
    // focus or ReturnCursorToSelection runs.
    mCurrentIndex = mSelectedIndex;
}

VOID COptionList::SetUpNewRow(CListItem* row, INT32 index) {
    for (const ROW_COLOUR_SOURCE& source : kRowColourSources) {
        // The row override wins, then the list's kept word. 0 means not set in both, so when both
        // are 0 the row keeps the colour it was built with.
        UINT32 colour = source.Override >= 0 ? mRowColours[source.Override] : 0;
        if (colour == 0)
            colour = KeptWord(source.KeptCode);
        if (colour != 0)
            SetKeptWord(row, source.KeptCode, colour);
    }
    if (row->mLabel != nullptr) {
        if (mFontSize != 0)
            row->mLabel->mFontSize = ClampFontSize(mFontSize);
        if (mFontGuid != nullptr) {
            // The row's label borrows the row's own copy: the list's may be replaced.
            row->SetFontGuid(sizeof(EFI_GUID), mFontGuid);
            row->mLabel->mFontGuid = row->mFontGuid;
        }
    }
    // Each row gets its own callback object, but the row number is stored in the row, so the
    // callbacks differ in nothing else.
    auto* callback = new COptionListCallback(this);
    if (callback == nullptr)
        return;
    row->SetItemCallback(callback, index);
    callback->Release();
}

// Must run after SetUpNewRow for a new row, so that the colours of a tagged text replace the ones
// taken from the list.
VOID COptionList::BindRowText(CListItem* row, const OPTION_ENTRY_RECORD& entry) {
    OPTION_COLOUR_TAG tag;
    if (ParseColourTag(entry.Text, &tag)) {
        // A tag with no text after it ends here, before its colours are applied.
        if (tag.Length == 0) {
            row->BindEmptyText();
            return;
        }
        row->BindTextCopy(tag.Text, tag.Length);
        SetKeptWord(row, 305, tag.TextColour);
        SetKeptWord(row, 306, tag.BackgroundColour);
        // The gain repaints the row with the new words, and the loss right after it keeps the row
        // from staying highlighted beside the cursor's row.
        row->OnFocusGained(0);
        row->OnFocusLost(0);
        return;
    }
    // The option data keeps its texts; the row shows a copy. A row without a text shows none.
    const UINTN length = StringLength(entry.Text);
    if (length == 0)
        row->BindEmptyText();
    else
        row->BindTextCopy(entry.Text, length);
}

VOID COptionList::SetOptionData(VOID* data) {
    CWidget::SetOptionData(data);
    const OPTION_LIST_RECORD* record = Options();
    if (record == nullptr || mContent == nullptr)
        return;
    auto* entries = static_cast<const OPTION_ENTRY_RECORD*>(record->Entries);
    mVisibleRows = kOptionListMostVisibleRows;
    // Frees only the old pointer array. The rows stay under mContent and are picked up again by
    // the loop below.
    FreePoolAndClear(&mItems);
    mItemCount = record->Count - HiddenOptions();
    if (mItemCount > 0)
        mItems = static_cast<CListItem**>(AllocateZeroedBuffer(UINTN(mItemCount) * sizeof(CListItem*)));
    // When there is nothing to show or the allocation failed, the count drops to 0, so Row answers
    // null for every index and the rows left over are hidden further down.
    if (mItems == nullptr)
        mItemCount = 0;
    // A list shorter than the limit shows all its rows, and paging then steps by that smaller
    // number.
    if (mVisibleRows > mItemCount)
        mVisibleRows = static_cast<INT16>(mItemCount);
    const INT32 labelWidth = mContent->GetWidth() - kOptionRowTextX;
    // Relies on mContent having only list rows as children, in row order: the i-th child is row i.
    // A reused row can therefore keep its callback and index, and the cast below is valid.
    CDrawNode* child = mContent->GetFirstChild();
    for (INT32 i = 0; i < mItemCount; i++) {
        CListItem* row = nullptr;
        if (child != nullptr) {
            row = static_cast<CListItem*>(child->GetComponent());
            child = child->GetNextSibling();
        } else {
            row = new CListItem(mContent, mContent->GetWidth());
            // The entries not reached stay null because the array was allocated zeroed, and Row
            // hands that null to callers that test for it.
            if (row == nullptr)
                break;
            row->Release();  // the node tree holds it
            if (row->mLabel != nullptr && row->mLabel->GetNode() != nullptr) {
                row->mLabel->GetNode()->SetAutoSizeHeight(1);
                row->mLabel->GetNode()->SetWidth(labelWidth);
            }
            SetUpNewRow(row, i);
        }
        mItems[i] = row;
        if (row->GetNode() != nullptr)
            row->GetNode()->SetVisible(1);
        // A reused row may carry the type of an earlier option, so it is set again for each row
        // before the text is bound.
        row->SetValueType(entries[i].ValueType);
        if (row->mLabel != nullptr && row->mLabel->GetNode() != nullptr) {
            row->mLabel->GetNode()->SetAutoSizeHeight(1);
            row->mLabel->GetNode()->SetWidth(labelWidth);
        }
        BindRowText(row, entries[i]);
        // The colours the row was given show from its first frame, not from its first hover.
        row->RepaintByState();
    }
    // Rows of an earlier, longer list are not options of this one.
    for (; child != nullptr; child = child->GetNextSibling())
        child->SetVisible(0);
    INT32 total = 0;
    for (INT32 i = 0; i < mItemCount; i++) {
        CDrawNode* label = LabelNode(i);
        if (label == nullptr)
            continue;
        // Only the first mVisibleRows labels count towards the height; the rest are reached by
        // scrolling. Five visible labels of 20 pixels make 100, and the list becomes 108 high.
        if (i < mVisibleRows)
            total += label->GetHeight();
        label->SetX(kOptionRowTextX);
    }
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    // Content without automatic height gives no row total to follow, so the list is sized from its
    // inner node. With automatic height, a total of 0 leaves the list's height alone.
    if (!mContent->GetAutoSizeHeight())
        mNode->SetHeight(mInnerNode->GetHeight() + kListExtraHeight);
    else if (total > 0)
        mNode->SetHeight(total + kListExtraHeight);
}
