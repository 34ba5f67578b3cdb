// CDropDown (kind 1008): the closed form of a one-of question: a label with the selected
// option's text, an arrow button at its right end and an option list that opens below it
// (or above it, where the screen has no room). A chosen option closes the list and goes to
// the owner as a value change. A hidden third option may turn it into a plain coloured text.
#pragma once

#include "toolkit/label.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/option_list.h"

class CDropDown : public CWidget {
public:
    explicit CDropDown(CDrawNode* parent);
    ~CDropDown() override;

    VOID OnReleasedElsewhere(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 6
    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;              // 7
    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;              // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;         // 16
    UINT8 OnKey(UINT32 action) override;                                                 // 21
    VOID OnFocusGained(UINTN argument) override;                                         // 22
    VOID OnFocusLost(UINTN argument) override;                                           // 23
    VOID OnWidthChanged() override;                                                      // 26
    VOID OnHeightChanged() override;                                                     // 27
    VOID OnNotify(UINT32 code) override { (void)code; }                                  // 33
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                        // 41
    VOID SetValueType(UINT32 code) override;                                             // 44
    VOID SetOptionDataType(UINT32 code) override;                                        // 45
    VOID BindData(VOID* value, UINTN size) override;                                     // 47
    VOID SetState(INT32 state) override;                                                 // 48
    // The list owns the option data; the drop-down only points at it.
    VOID SetOptionData(VOID* data) override;                                             // 50
    CDrawNode* GetContentNode() override;                                                // 53
    VOID RepaintByState() override;                                                      // 61

    VOID Open();
    VOID Close();
    static VOID ButtonHandler(VOID* context, UINT32* event, VOID* value);
    static VOID ListHandler(VOID* context, UINT32* event, VOID* value);

    CLabel* mLabel = nullptr;        // the node tree holds these three
    CButton* mButton = nullptr;
    COptionList* mList = nullptr;
    CHAR16* mDisplayText = nullptr;  // owned; the label shows it
    UINT8 mOpen = 0;
    UINT8 mTaggedDisplay = 0;
    // The text colours of 305, 314, 315 and 316 as the attributes gave them.
    UINT32 mSavedColours[4] = {};
    UINT8 mOpenUpwards = 1;

private:
    // The display text of the bound value and the options (tags included), on the label.
    VOID ShowBoundValue();
    // Gives the label its next text and then frees the one it showed.
    VOID ShowText(CHAR16* text);
    CDrawNode* ListNode() const { return mList != nullptr ? mList->GetNode() : nullptr; }
    CDrawNode* ButtonNode() const { return mButton != nullptr ? mButton->GetNode() : nullptr; }
    CDrawNode* LabelNode() const { return mLabel != nullptr ? mLabel->GetNode() : nullptr; }
};
