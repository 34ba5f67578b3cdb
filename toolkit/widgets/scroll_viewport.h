// Scrolling lists: CScrollViewport clips one content node, drags and flings it inside bounds
// and draws a scroll thumb; CLinearLayout stacks a node's visible children along one axis and
// keeps them in a model order; CVerticalListContainer (kind 2002) puts the two together and
// moves the keyboard focus through its items, scrolling the focused one into view.
#pragma once

#include "toolkit/widgets/widget.h"

constexpr INT32 kViewportVertical = 1;  // thumb drawn
constexpr INT32 kViewportBothAxes = 2;
constexpr INT32 kThumbRightEdge = 7;    // the thumb lies from width − 10 to width − 7
constexpr INT32 kThumbLeftEdge = 10;
constexpr INT32 kShortestThumb = 10;
constexpr UINT32 NOTIFY_LIST_REORDERED = 3;
// The list's own action: End without moving the focus; the last item shows itself again.
constexpr UINT32 KEY_ACTION_SHOW_LAST = 25;

class CScrollViewport;

// Runs on the change kinds it was registered for: a redraw of the viewport (y) or new bounds
// (the content's width and height). It lets go of the viewport when the viewport goes.
class CViewportUpdate final : public CDeferredUpdate {
public:
    CViewportUpdate(CScrollViewport* viewport, UINT8 bounds) : mViewport(viewport), mBounds(bounds) {}
    VOID Update() override;
    CScrollViewport* mViewport;
    UINT8 mBounds;
};

class CScrollViewport : public CComponent {
public:
    CScrollViewport(CDrawNode* parent, INT32 mode);
    ~CScrollViewport() override;

    VOID Paint(SkCanvas* canvas) override;                                     // 2
    VOID OnLeftDown(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 4
    VOID OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;    // 5
    VOID OnWidthChanged() override;                                            // 26
    VOID OnHeightChanged() override;                                           // 27
    VOID OnNotify(UINT32 code) override;                                       // 33

    VOID SetContent(CDrawNode* content);
    // x from (viewport width − content width) to 0 and y likewise; a content smaller than the
    // viewport cannot move.
    VOID UpdateBounds();
    // The thumb's top and length; FALSE when the content fits (no thumb).
    BOOLEAN ThumbGeometry(INT32* top, INT32* length);

    INT32 mMode;
    CFlingTracker mDragController;  // CPropertyAnimation
    CDrawNode* mContent = nullptr;  // borrowed: a child of the viewport's node
    CViewportUpdate* mRedraw = nullptr;
    CViewportUpdate* mBoundsUpdate = nullptr;
};

class CLinearLayout : public CNodeLayout {
public:
    TOOLKIT_HEAP_OBJECT
    explicit CLinearLayout(INT32 orientation) : mOrientation(orientation) {}

    VOID Arrange(CDrawNode* node) override;                       // 0
    VOID ChildAdded(CDrawNode* node, CDrawNode* child) override;  // 1
    // The child leaves the model too, so that no later reorder links a freed node.
    VOID ChildRemoved(CDrawNode* node, CDrawNode* child) override;  // 2
    VOID ApplyItemOrder(CDrawNode* node) override { ApplyOrder(node); }  // 9
    VOID Retain() override { mReferenceCount++; }                 // 10
    VOID Release() override;                                      // 11

    VOID SetOrientation(INT32 orientation) { mOrientation = orientation; }
    VOID SetStartOffset(INT32 offset) { mStartOffset = offset; }
    VOID SetSpacing(INT32 spacing) { mSpacing = spacing; }
    EFI_STATUS AddItem(CDrawNode* item);
    // Links the node's children in model order and arranges them. Only when the model holds
    // exactly the node's children; otherwise the child order stays.
    VOID ApplyOrder(CDrawNode* node);

    INT32 mOrientation;
    INT32 mStartOffset = 0;
    INT32 mSpacing = 0;
    CDrawNode** mItems = nullptr;  // pool array of mRoom entries; mItems[mCount] is null
    UINT32 mCount = 0;
    UINT32 mRoom = 0;
    INT32 mReferenceCount = 1;
    UINT8 mArranging = 0;  // an arrangement is under way

protected:
    virtual ~CLinearLayout();
};

class CVerticalListContainer : public CWidget {
public:
    explicit CVerticalListContainer(CDrawNode* parent);
    ~CVerticalListContainer() override;

    UINT8 OnKey(UINT32 action) override;                           // 21
    VOID OnWidthChanged() override;                                // 26
    VOID OnHeightChanged() override;                               // 27
    VOID OnNotify(UINT32 code) override;                           // 33
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;  // 41
    CDrawNode* GetContentNode() override { return mContent; }      // 53

    CScrollViewport* mViewport = nullptr;  // one reference
    CDrawNode* mContent = nullptr;
    CLinearLayout* mLayout = nullptr;      // one reference

private:
    CDrawNode* ItemHolding(CDrawNode* node);
    CDrawNode* ViewportNode() { return mViewport != nullptr ? mViewport->GetNode() : nullptr; }
    VOID FocusItem(CDrawNode* item, BOOLEAN forward);
    UINT8 MoveBy(BOOLEAN forward);
    // Home or End; with refresh the end item is bound and given its state again instead of
    // the focus.
    UINT8 GoToEnd(BOOLEAN last, BOOLEAN refresh = FALSE);
    UINT8 Page(BOOLEAN down);
    VOID ShowFocused();
    INT32 Margin(BOOLEAN horizontalScale) const;
};
