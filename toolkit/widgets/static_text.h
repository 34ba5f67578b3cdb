// CStaticText (kind 1001): a line or block of text (a prompt, a help text, a question's
// value) shown through a label in the inner node, coloured by state, hover and focus. A
// click asks the event handler to move the focus to the question's value widget.
#pragma once

#include "toolkit/label.h"
#include "toolkit/widgets/widget.h"

class CStaticText : public CWidget {
public:
    explicit CStaticText(CDrawNode* parent);
    ~CStaticText() override;

    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 7
    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 16
    VOID OnFocusGained(UINTN argument) override;                                  // 22
    VOID OnFocusLost(UINTN argument) override;                                    // 23
    VOID OnWidthChanged() override;                                               // 26
    VOID OnHeightChanged() override;                                              // 27
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                 // 41
    VOID BindData(VOID* value, UINTN size) override;                              // 47
    VOID SetState(INT32 state) override;                                          // 48
    CDrawNode* GetContentNode() override;                                         // 53
    VOID RepaintByState() override;                                               // 61

    CHAR16* mDisplayText = nullptr;  // owned; the label shows it
    UINT16 mTextLength = 0;
    CLabel* mLabel = nullptr;        // on the inner node; the node tree holds it
    UINT16 mMinimumHeight = 0;       // attribute 402
};
