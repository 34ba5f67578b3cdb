// COptionList (kind 1004): the options of a one-of question, or the entries of a list popup,
// as a column of text rows of which at most ten show at a time. It keeps a keyboard cursor
// (the highlighted row) and a selected option, scrolls the cursor into view and reports the
// chosen option to its owner (event 9 with the index) or, while a dialog runs, to the list
// popup (gListPopupChoice) by ending the modal loop.
#pragma once

#include "toolkit/widgets/list_item.h"
#include "toolkit/widgets/scroll_viewport.h"
#include "toolkit/widgets/typed_value.h"

constexpr INT16 kOptionListMostVisibleRows = 10;
constexpr INT32 kOptionRowTextX = 10;

// 1 while a modal dialog's loop runs (the graphical dialogs set and clear it): a chosen
// option then goes to the list popup instead of the event handler.
extern UINT8 gDialogOpen;
// The list popup's answer: the chosen index and the flag that one was chosen.
struct LIST_POPUP_CHOICE {
    UINT16 Index;
    UINT8 Chosen;
};
extern LIST_POPUP_CHOICE gListPopupChoice;

// The row overrides, in the order of attributes 1016-1023.
enum OPTION_ROW_COLOUR : UINT32 {
    kRowNormalText,
    kRowNormalBackground,
    kRowFocusedText,
    kRowFocusedBackground,
    kRowHoverText,
    kRowHoverBackground,
    kRowHoverFocusedText,
    kRowHoverFocusedBackground,
    kRowColours,
};

class COptionList : public CWidget {
public:
    explicit COptionList(CDrawNode* parent);
    ~COptionList() override;

    VOID OnReleasedElsewhere(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 6
    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;              // 7
    UINT8 OnKey(UINT32 action) override;                                                 // 21
    VOID OnFocusGained(UINTN argument) override;                                         // 22
    VOID OnFocusLost(UINTN argument) override;                                           // 23
    VOID OnXChanged() override;                                                          // 24
    VOID OnYChanged() override;                                                          // 25
    VOID OnWidthChanged() override;                                                      // 26
    VOID OnHeightChanged() override;                                                     // 27
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                        // 41
    VOID BindData(VOID* value, UINTN size) override;                                     // 47
    VOID SetOptionData(VOID* data) override;                                             // 50
    CDrawNode* GetContentNode() override { return mContent; }                            // 53

    // The option-list callback of row `index`.
    VOID OnItemChosen(INT32 index);
    // The option data when it is a usable 202 record, else null.
    const OPTION_LIST_RECORD* Options() const;
    // 1 when the third of exactly three options is a hidden tag (it gets no row).
    INT32 HiddenOptions() const;
    // Moves the highlight from the current row to `row` (both within the rows).
    VOID MoveCursor(INT32 row);
    // Scrolls row `row` into view when its label lies above (direction 1) or below (2) the
    // inner node.
    VOID BringIntoView(INT32 row, INT32 direction);
    CListItem* Row(INT32 row) const;
    // The highlight and the cursor go back to the selected option (a drop-down that opens).
    VOID ReturnCursorToSelection();
    // Attributes 1010-1023 (the list's colours and the row overrides); FALSE for other codes.
    BOOLEAN ApplyColourAttribute(UINT32 code, UINT32 value);

    INT16 mSelectedIndex = 0;
    INT16 mCurrentIndex = 0;
    INT16 mVisibleRows = kOptionListMostVisibleRows;
    INT32 mItemCount = 0;
    CDrawNode* mContent = nullptr;
    CScrollViewport* mViewport = nullptr;  // one reference
    CLinearLayout* mLayout = nullptr;      // one reference
    CListItem** mItems = nullptr;          // owned array of mItemCount rows (the tree owns the rows)
    UINT32 mRowColours[kRowColours] = {};
    UINT8 mCloseOnOutsideRelease = 0;

private:
    VOID SetUpNewRow(CListItem* row, INT32 index);
    VOID BindRowText(CListItem* row, const OPTION_ENTRY_RECORD& entry);
    UINT8 StepSelection(BOOLEAN forward);
    UINT8 PageUp();
    UINT8 PageDown();
    INT32 LastShownRow() const;
    CDrawNode* LabelNode(INT32 row) const;
};
