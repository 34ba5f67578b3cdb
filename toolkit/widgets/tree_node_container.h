// CTreeNodeContainer (kind 2008): one row of an expandable tree and the container of its
// sub-rows. The row is a label with an expand arrow at the left and, while focused, an action
// icon at the right; its sub-rows are tree nodes created under its content node, shown while
// it is expanded. Rows live in a vertical list, which scrolls the focused row into view.
#pragma once

#include "toolkit/label.h"
#include "toolkit/widgets/scroll_viewport.h"
#include "toolkit/widgets/widget.h"

constexpr UINT32 WIDGET_EVENT_TREE_ACTION = 9;
constexpr UINT32 TREE_ACTION_CHOOSE = 0;
constexpr UINT32 TREE_ACTION_HELP = 3;
constexpr UINT32 NOTIFY_TREE_COLLAPSE = 0x900E;
constexpr UINT32 NOTIFY_TREE_EXPAND = 0x900F;
constexpr INT32 kTreeRowHeight = 23;
constexpr INT32 kTreeArrowZone = 20;  // the arrow's column, and each level's indent
constexpr UINT16 kScanF1 = 0x0B;

class CTreeNodeContainer;

// The tree's layout: the visible children stacked at indent + 20, and their content height.
class CTreeLayout final : public CLinearLayout {
public:
    CTreeLayout() : CLinearLayout(1) {}

    VOID Arrange(CDrawNode* node) override;                         // 0
    VOID ChildAdded(CDrawNode* node, CDrawNode* child) override;    // 1
    VOID ChildRemoved(CDrawNode* node, CDrawNode* child) override;  // 2

    INT32 mIndent = 0;
    INT32 mRightValue = 0;  // kept
    INT32 mContentHeight = -1;
    INT32 mItemCount = 0;
    INT32 mFocusedItem = -1;
};

// Runs the row's height-changed operation when its content node was arranged.
class CTreeRowFit final : public CDeferredUpdate {
public:
    explicit CTreeRowFit(CTreeNodeContainer* row) : mRow(row) {}
    VOID Update() override;
    CTreeNodeContainer* mRow;
};

class CTreeNodeContainer : public CWidget {
public:
    explicit CTreeNodeContainer(CDrawNode* parent);
    ~CTreeNodeContainer() override;

    VOID Paint(SkCanvas* canvas) override;                                           // 2
    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;           // 7
    VOID OnMiddleButton(INT32, INT32, UINT32, CDrawNode*) override {}                // 10
    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;           // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;      // 16
    UINT8 OnKey(UINT32 action) override;                                              // 21
    VOID OnFocusGained(UINTN argument) override;                                      // 22
    VOID OnFocusLost(UINTN argument) override;                                        // 23
    VOID OnWidthChanged() override;                                                   // 26
    VOID OnHeightChanged() override;                                                  // 27
    VOID OnNotify(UINT32 code) override;                                              // 33
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                     // 41
    VOID BindData(VOID* value, UINTN size) override;                                  // 47
    VOID SetState(INT32 state) override;                                              // 48
    CDrawNode* GetContentNode() override { return mChildren; }                        // 53

    VOID Expand();
    VOID Collapse();
    VOID SendTreeAction(UINT32 subCode);
    // The rows above and below in the tree's visible order, or null.
    CDrawNode* PreviousRow();
    CDrawNode* NextRow();

    CDrawNode* mChildren = nullptr;  // the label's node first, then the sub-rows
    CTreeLayout* mLayout = nullptr;  // one reference
    INT32 mLastContentHeight = -1;
    CHAR16* mText = nullptr;  // owned; the label shows it
    CLabel* mLabel = nullptr;
    UINT8 mExpandable = 0;  // attribute 348
    UINT8 mExpanded = 0;
    UINT16 mCollapsedArrow = 0;      // attribute 600
    UINT16 mExpandedArrow = 0;       // attribute 599
    UINT16 mKeptId = 0;              // attribute 601
    UINT16 mActionIcon = 0;          // attribute 602
    UINT16 mActionIconHovered = 0;   // attribute 603
    UINT8 mHiddenByState = 0;
    UINT8 mActionZoneHovered = 0;
    CTreeRowFit* mFit = nullptr;     // registered on the content node while fitting

private:
    BOOLEAN IgnoresPointer() const { return mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN; }
    BOOLEAN InActionZone(INT32 x, INT32 y) const;
    CVerticalListContainer* EnclosingList();
    UINT8 PageBy(BOOLEAN down);
    VOID ShowChildren(BOOLEAN show);
    VOID ForwardToSubRows(UINT32 code);
};

// The tree row of a node (null when its component is none).
CTreeNodeContainer* TreeRowOf(CDrawNode* node);
