// The drag behaviours of an element: move a node with the pointer (CDragMoveTracker), resize
// it (CDragResizeTracker), or move it and let it glide on after the release (CFlingTracker,
// also the scroll viewport's drag controller). While a drag lasts, the tracker sits in one of
// the GUI state's pointer-handler slots and follows every pointer movement.
#pragma once

#include "toolkit/gui_state.h"
#include "toolkit/widgets/animation.h"

// Axis modes.
constexpr INT32 kDragHorizontal = 0;  // x only (width only)
constexpr INT32 kDragVertical = 1;    // y only (height only)
constexpr INT32 kDragBothAxes = 2;
constexpr INT32 kNoDragBound = -1;

// The tracker interface: the press and the release, called by the element.
class CDragTracker {
public:
    virtual VOID Begin() = 0;  // 0
    virtual VOID End() = 0;    // 1

protected:
    ~CDragTracker() = default;
};

constexpr UINT32 kDragSpeedSamples = 5;

struct DRAG_SAMPLE {
    UINT64 Cycles;
    INT32 X;
    INT32 Y;
};

class CDragMoveTracker : public CDragTracker, public CPointerHandler {
public:
    explicit CDragMoveTracker(INT32 axisMode = kDragBothAxes);
    CDragMoveTracker(const CDragMoveTracker&) = default;
    CDragMoveTracker& operator=(const CDragMoveTracker&) = default;

    VOID Bind(CDrawNode* node) { mNode = node; }
    // Records the pointer and the node's offset from it and takes a pointer-handler slot.
    VOID Begin() override;
    // Gives the slot back and works out the release velocity (0 for a short or slow drag).
    VOID End() override;

    // Pointer handler: Move, then eight that do nothing but for the release, which a
    // cancelled capture sends: the drag ends there without a velocity.
    VOID OnMove(INT32 x, INT32 y, UINT32 flags) override;
    VOID OnLeftDown(INT32, INT32, UINT32) override {}
    VOID OnLeftUp(INT32, INT32, UINT32) override;
    VOID OnRightDown(INT32, INT32, UINT32) override {}
    VOID OnRightUp(INT32, INT32, UINT32) override {}
    VOID OnMiddle(INT32, INT32, UINT32) override {}

    UINT8 mActive = 0;
    CDrawNode* mNode = nullptr;  // borrowed: the element's node
    INT32 mAxisMode;
    INT32 mMinX = kNoDragBound;
    INT32 mMinY = kNoDragBound;
    INT32 mMaxX = kNoDragBound;
    INT32 mMaxY = kNoDragBound;
    INT32 mStartX = 0;  // pointer at Begin
    INT32 mStartY = 0;
    INT32 mOffsetX = 0;  // node's absolute position − pointer at Begin
    INT32 mOffsetY = 0;
    INT32 mHandlerSlot = -1;
    DRAG_SAMPLE mPreviousSample = {};
    DRAG_SAMPLE mLastSample = {};
    double mSpeedX[kDragSpeedSamples] = {};  // pixels per second
    double mSpeedY[kDragSpeedSamples] = {};
    UINT32 mRingIndex = 0;
    UINT32 mSampleCount = 0;
    double mVelocityX = 0;
    double mVelocityY = 0;

private:
    VOID ReleaseSlot();
};

class CDragResizeTracker : public CDragTracker, public CPointerHandler {
public:
    explicit CDragResizeTracker(INT32 axisMode = kDragBothAxes);

    VOID Bind(CDrawNode* node) { mNode = node; }
    VOID Begin() override;
    VOID End() override;

    VOID OnMove(INT32 x, INT32 y, UINT32 flags) override;
    VOID OnLeftDown(INT32, INT32, UINT32) override {}
    VOID OnLeftUp(INT32, INT32, UINT32) override;
    VOID OnRightDown(INT32, INT32, UINT32) override {}
    VOID OnRightUp(INT32, INT32, UINT32) override {}
    VOID OnMiddle(INT32, INT32, UINT32) override {}

    CDrawNode* mNode = nullptr;  // borrowed
    INT32 mAxisMode;
    INT32 mMinWidth = kNoDragBound;
    INT32 mMinHeight = kNoDragBound;
    INT32 mMaxWidth = kNoDragBound;
    INT32 mMaxHeight = kNoDragBound;
    UINT8 mActive = 0;
    INT32 mStartX = 0;
    INT32 mStartY = 0;
    INT32 mStartWidth = 0;
    INT32 mStartHeight = 0;
    INT32 mHandlerSlot = -1;

private:
    VOID ReleaseSlot();
};

constexpr float kFlingDeceleration = 1400.0f;  // pixels per second²
constexpr double kShortestFlingSeconds = 0.5;

class CFlingTracker : public CDragTracker, public CAnimationHook {
public:
    // The one axis mode goes to the fling and to its move tracker.
    explicit CFlingTracker(INT32 axisMode = kDragBothAxes);

    VOID Bind(CDrawNode* node);
    // The fling's and the move tracker's bounds together (kNoDragBound = none).
    VOID SetBounds(INT32 minX, INT32 maxX, INT32 minY, INT32 maxY);
    // Stops a fling in flight and starts the drag.
    VOID Begin() override;
    // Ends the drag and flings with its release velocity, when there is one.
    VOID End() override;
    VOID OnAnimationStep(UINT32 argument, double value) override;

    // The scroll viewport's names.
    VOID Press() { Begin(); }
    VOID Release() { End(); }

    CDragMoveTracker mMoveTracker;
    CAnimation mAnimation;
    CDrawNode* mNode = nullptr;  // borrowed
    INT32 mAxisMode;
    float mDeceleration = kFlingDeceleration;
    INT32 mMinX = kNoDragBound;
    INT32 mMaxX = kNoDragBound;
    INT32 mMinY = kNoDragBound;
    INT32 mMaxY = kNoDragBound;
    INT32 mStartX = 0;
    INT32 mStartY = 0;
    INT32 mRestX = 0;
    INT32 mRestY = 0;
    UINT8 mSnap = 1;
    INT32 mSnapStepX = 0;
    INT32 mSnapStepY = 0;
    ANIMATION_EASING mFlingEasing = EaseOutQuad;
    UINT8 mThumbDrag = 0;  // the scroll viewport's thumb-drag flag
};
typedef CFlingTracker CPropertyAnimation;
