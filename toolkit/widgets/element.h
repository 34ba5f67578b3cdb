// CElement: the element base over CComponent. It paints a box (a blurred shadow, a 1-pixel
// border and a fill with round corners, in that order), holds an inner content node inset
// from the box, and drags, resizes or flings its node with the left button.
#pragma once

#include "toolkit/component.h"
#include "toolkit/widgets/drag_tracker.h"

class CElement : public CComponent {
public:
    // Builds its node under the parent (borrowed; may be null) and the inner node under it.
    explicit CElement(CDrawNode* parent);
    ~CElement() override;

    VOID Paint(SkCanvas* canvas) override;                                     // 2
    VOID OnLeftDown(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 4
    VOID OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;    // 5
    VOID OnWidthChanged() override;                                            // 26
    VOID OnHeightChanged() override;                                           // 27
    // Copies the move tracker into the caller's record (the copy holds no pointer slot).
    virtual CDragMoveTracker* GetDragTracker(CDragMoveTracker* out);           // 39
    CDragMoveTracker* CopyDragTracker(CDragMoveTracker* out) { return GetDragTracker(out); }

    INT32 mInsetX = 30;  // the inner node's inset inside the box
    INT32 mInsetY = 30;
    UINT32 mFillColor = 0x80FFFFFF;
    UINT32 mBorderColor = 0xFF404040;
    UINT32 mShadowColor = 0xFF000000;
    INT32 mCornerRadius = 5;
    INT32 mShadowMargin = 10;  // the box's distance from the node's edges; blur radius − 2
    UINT8 mMoveDragMode = 0;
    UINT8 mResizeDragMode = 0;
    UINT8 mFlingDragMode = 0;
    CDragMoveTracker mMoveTracker;
    CDragResizeTracker mResizeTracker;
    CFlingTracker mFlingTracker;
    CDrawNode* mInnerNode = nullptr;  // owned through the node tree

protected:
    UINT8 mFollowingWidth = 0;  // the inner node is being sized to the node
    UINT8 mFollowingHeight = 0;
};
