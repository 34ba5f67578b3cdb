// CRowContainer (kind 2004): one row of a setup page, a question's prompt and value widget
// (or any group of widgets) side by side, placed by a row layout on its content node. Behind
// the content a highlight bar lights up while the pointer is over the row or one of its
// widgets has the focus; the row reports focus gained and lost to its handler (event 3) and,
// in row modes other than 0, moves the focus between its widgets with Left, Right or Tab.
#pragma once

#include "toolkit/widgets/row_layout.h"
#include "toolkit/widgets/widget.h"

constexpr UINT32 WIDGET_EVENT_ROW = 3;
constexpr UINT32 kRowFocusLostValue = 3;  // the row event's value when the row lost the focus
constexpr UINT32 NOTIFY_ROW_REORDER = 3;  // the row's parent applies its layout's item order
constexpr UINT32 NOTIFY_ROW_CONSUMED = 0x9001;
constexpr INT32 kHighlightBarInset = 3;    // the bar lies 3 pixels inside the inner node, top and bottom

class CRowContainer;

// Runs the row's height-changed operation when its content node was arranged, moved or
// repainted.
class CRowFit final : public CDeferredUpdate {
public:
    explicit CRowFit(CRowContainer* row) : mRow(row) {}
    VOID Update() override;
    CRowContainer* mRow;
};

class CRowContainer : public CWidget {
public:
    explicit CRowContainer(CDrawNode* parent);
    ~CRowContainer() override;

    UINT8 OnKey(UINT32 action) override { (void)action; return 0; }  // 21
    VOID OnYChanged() override;                                     // 25
    VOID OnWidthChanged() override;                                 // 26
    VOID OnHeightChanged() override;                                // 27
    VOID OnNotify(UINT32 code) override;                            // 33
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;   // 41
    VOID SetState(INT32 state) override;                            // 48
    CDrawNode* GetContentNode() override { return mContent; }       // 53

    CDrawNode* mContent = nullptr;       // the row's widgets are its children
    CDrawNode* mHighlightBar = nullptr;  // drawn behind the content
    CRowLayout* mLayout = nullptr;       // the content node holds the only reference
    INT32 mCachedContentHeight = -1;
    INT32 mRowMode = 0;                  // attribute 407; also the layout's mode
    UINT8 mHovered = 0;
    UINT8 mRowFocused = 0;
    CRowFit* mFit = nullptr;             // registered on the content node while it fits its content

private:
    BOOLEAN HasFocusPicture() const;
    VOID HighlightOn();
    VOID HideFocusPicture();
    // Moves the focus to the next (previous) child of the content node, wrapping, that holds
    // a focusable widget; FALSE after one pass without one.
    BOOLEAN FocusNeighbour(BOOLEAN forward);
};
