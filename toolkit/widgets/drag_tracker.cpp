// Drag, resize and fling trackers.
#include "toolkit/widgets/drag_tracker.h"

#include "platform/lib/cycle_counter.h"
#include "toolkit/draw_node.h"

namespace {

// The first free pointer-handler slot (the dispatcher holds slot 0 for good), or -1.
INT32 TakePointerSlot(CPointerHandler* handler) {
    GUI_STATE* state = GetGuiState();
    if (state == nullptr)
        return -1;
    for (UINT32 i = 0; i < kPointerHandlerSlots; i++) {
        if (state->PointerHandlers[i] == nullptr) {
            state->PointerHandlers[i] = handler;
            return static_cast<INT32>(i);
        }
    }
    // With every slot taken the caller stores -1, which GivePointerSlotBack takes as nothing to
    // give back.
    return -1;
}

// Clears the slot only while it still holds this handler: a cancelled capture may have
// cleared it and another tracker taken it since.
VOID GivePointerSlotBack(CPointerHandler* handler, INT32* slot) {
    GUI_STATE* state = GetGuiState();
    if (state != nullptr && *slot >= 0 && static_cast<UINT32>(*slot) < kPointerHandlerSlots &&
        state->PointerHandlers[*slot] == handler)
        state->PointerHandlers[*slot] = nullptr;
    *slot = -1;
}

// The high bound is applied last, so it wins if the two cross. Because kNoDragBound is -1, a real
// limit of -1 can't be expressed: it reads as no limit.
INT32 Clamp(INT32 value, INT32 low, INT32 high) {
    if (low != kNoDragBound && value < low)
        value = low;
    if (high != kNoDragBound && value > high)
        value = high;
    return value;
}

// Index of the highest set bit, so 8 gives 3; zero gives -1.
INT32 HighestBit(UINT64 value) {
    INT32 bit = -1;
    while (value != 0) {
        bit++;
        value >>= 1;
    }
    return bit;
}

// Cycles to nanoseconds, split as the GUI clock does so that no product overflows.
UINT64 CyclesToNanoseconds(UINT64 cycles) {
    UINT64 frequency = GetCycleCounterFrequency();
    UINT64 quotient = cycles / frequency;
    UINT64 remainder = cycles % frequency;
    // The shift leaves the remainder below 2^34, and 1000000000 is below 2^30, so their product
    // fits in 64 bits. The frequency is shifted alike to keep the ratio, and as the remainder is
    // smaller than the frequency, the divisor can't become zero.
    INT32 shift = HighestBit(remainder) - 33;
    if (shift < 0)
        shift = 0;
    return quotient * 1000000000ull + ((remainder >> shift) * 1000000000ull) / (frequency >> shift);
}

INT32 Distance(INT32 a, INT32 b) { return a > b ? a - b : b - a; }

}  // namespace

// ---- Move ----

CDragMoveTracker::CDragMoveTracker(INT32 axisMode) : mAxisMode(axisMode) {}

VOID CDragMoveTracker::Begin() {
    GUI_STATE* state = GetGuiState();
    if (mNode != nullptr && state != nullptr) {
        mStartX = state->PointerX;
        mStartY = state->PointerY;
        mOffsetX = mNode->GetAbsoluteX() - mStartX;
        mOffsetY = mNode->GetAbsoluteY() - mStartY;
        // Gives up a slot still held from an earlier Begin, so that the tracker never sits in two.
        ReleaseSlot();
        mHandlerSlot = TakePointerSlot(this);
        mActive = 1;
        // The first speed is measured from the press, not from the last drag's sample.
        mLastSample = {ReadCycleCounter(), mStartX, mStartY};
    }
    // Old speeds may stay in the ring: End reads it only after five new samples have overwritten
    // them all.
    mRingIndex = 0;
    mSampleCount = 0;
}

VOID CDragMoveTracker::OnMove(INT32 x, INT32 y, UINT32 flags) {
    (void)flags;
    if (mActive && mNode != nullptr) {
        CDrawNode* parent = mNode->GetParent();
        INT32 parentX = parent != nullptr ? parent->GetAbsoluteX() : 0;
        INT32 parentY = parent != nullptr ? parent->GetAbsoluteY() : 0;
        // The offset is in absolute coordinates but SetX takes a position within the parent. With
        // the node at 100 and the press at 130 the offset is -30; a pointer at 150 under a parent
        // at 20 gives 150 - 30 - 20 = 100.
        INT32 newX = Clamp(x + mOffsetX - parentX, mMinX, mMaxX);
        INT32 newY = Clamp(y + mOffsetY - parentY, mMinY, mMaxY);
        if (mAxisMode == kDragHorizontal || mAxisMode == kDragBothAxes)
            mNode->SetX(newX);
        if (mAxisMode == kDragVertical || mAxisMode == kDragBothAxes)
            mNode->SetY(newY);
    }
    mPreviousSample = mLastSample;
    mLastSample = {ReadCycleCounter(), x, y};
    // Whole milliseconds, so two moves within the same one give 0 and are counted as 1 ms apart to
    // avoid dividing by zero. 12 pixels in 8 ms make 1500 pixels per second.
    double dt = static_cast<double>(CyclesToNanoseconds(mLastSample.Cycles - mPreviousSample.Cycles) / 1000000ull);
    if (dt == 0)
        dt = 1.0;
    mSpeedX[mRingIndex] = (x - mPreviousSample.X) * 1000.0 / dt;
    mSpeedY[mRingIndex] = (y - mPreviousSample.Y) * 1000.0 / dt;
    mSampleCount++;
    mRingIndex = (mRingIndex + 1) % kDragSpeedSamples;
}

VOID CDragMoveTracker::ReleaseSlot() { GivePointerSlotBack(this, &mHandlerSlot); }

VOID CDragMoveTracker::End() {
    ReleaseSlot();
    mActive = 0;
    // Cleared before the early returns, so a drag that doesn't qualify leaves no velocity from the
    // one before.
    mVelocityX = 0;
    mVelocityY = 0;
    GUI_STATE* state = GetGuiState();
    if (state == nullptr || mSampleCount < kDragSpeedSamples)
        return;
    // A drag that ends within 10 pixels of the press on both axes gives no velocity, however far
    // it went in between.
    if (Distance(state->PointerX, mStartX) <= 10 && Distance(state->PointerY, mStartY) <= 10)
        return;
    double sumX = 0, sumY = 0;
    for (UINT32 i = 0; i < kDragSpeedSamples; i++) {
        sumX += mSpeedX[i];
        sumY += mSpeedY[i];
    }
    mVelocityX = sumX / 5.0;
    mVelocityY = sumY / 5.0;
}

// A capture cancelled while the drag lasted: the slot is already gone, and no fling follows.
VOID CDragMoveTracker::OnLeftUp(INT32, INT32, UINT32) {
    ReleaseSlot();
    mActive = 0;
}

// ---- Resize ----

CDragResizeTracker::CDragResizeTracker(INT32 axisMode) : mAxisMode(axisMode) {}

VOID CDragResizeTracker::Begin() {
    GUI_STATE* state = GetGuiState();
    if (mNode == nullptr || state == nullptr)
        return;
    mStartX = state->PointerX;
    mStartY = state->PointerY;
    mStartWidth = mNode->GetWidth();
    mStartHeight = mNode->GetHeight();
    ReleaseSlot();
    mHandlerSlot = TakePointerSlot(this);
    mActive = 1;
}

VOID CDragResizeTracker::OnMove(INT32 x, INT32 y, UINT32 flags) {
    (void)flags;
    if (!mActive || mNode == nullptr)
        return;
    // Worked out from the size at the press, not the current one, so clamping on the way adds up
    // no error. A width of 200 pressed at 50 becomes 230 with the pointer at 80.
    INT32 width = Clamp(mStartWidth + x - mStartX, mMinWidth, mMaxWidth);
    INT32 height = Clamp(mStartHeight + y - mStartY, mMinHeight, mMaxHeight);
    if (mAxisMode == kDragHorizontal || mAxisMode == kDragBothAxes)
        mNode->SetWidth(width);
    if (mAxisMode == kDragVertical || mAxisMode == kDragBothAxes)
        mNode->SetHeight(height);
}

VOID CDragResizeTracker::ReleaseSlot() { GivePointerSlotBack(this, &mHandlerSlot); }

VOID CDragResizeTracker::End() {
    ReleaseSlot();
    mActive = 0;
}

VOID CDragResizeTracker::OnLeftUp(INT32, INT32, UINT32) { End(); }

// ---- Fling ----

CFlingTracker::CFlingTracker(INT32 axisMode)
    : mMoveTracker(axisMode), mAnimation(this, 0, 0, EaseLinear), mAxisMode(axisMode) {}

// Both need the node: the move tracker moves it during the drag, the animation steps after it.
VOID CFlingTracker::Bind(CDrawNode* node) {
    mNode = node;
    mMoveTracker.Bind(node);
}

VOID CFlingTracker::SetBounds(INT32 minX, INT32 maxX, INT32 minY, INT32 maxY) {
    mMinX = mMoveTracker.mMinX = minX;
    mMaxX = mMoveTracker.mMaxX = maxX;
    mMinY = mMoveTracker.mMinY = minY;
    mMaxY = mMoveTracker.mMaxY = maxY;
}

// The glide has to stop first, or its steps would keep moving the node against the pointer.
VOID CFlingTracker::Begin() {
    mAnimation.Stop();
    mMoveTracker.Begin();
}

VOID CFlingTracker::End() {
    mMoveTracker.End();
    // Truncation makes speeds below one pixel per second count as standing still.
    INT32 ivx = static_cast<INT32>(mMoveTracker.mVelocityX);
    INT32 ivy = static_cast<INT32>(mMoveTracker.mVelocityY);
    if ((mAxisMode == kDragHorizontal && ivx == 0) || (mAxisMode == kDragVertical && ivy == 0) ||
        (mAxisMode == kDragBothAxes && ivx == 0 && ivy == 0) || mNode == nullptr)
        return;
    // Time to brake to a stop at constant deceleration. At 1400 pixels per second and the default
    // deceleration it is 1 s, and the rest position lies 1400 - 700 = 700 pixels on.
    float tx = static_cast<float>(ivx < 0 ? -ivx : ivx) / mDeceleration;
    float ty = static_cast<float>(ivy < 0 ? -ivy : ivy) / mDeceleration;
    // One animation drives both axes, so the slower-braking one sets the duration.
    double seconds = tx > ty ? tx : ty;
    if (seconds < kShortestFlingSeconds)
        seconds = kShortestFlingSeconds;
    mStartX = mNode->GetX();
    mStartY = mNode->GetY();
    double ax = ivx < 0 ? -mDeceleration : mDeceleration;
    double ay = ivy < 0 ? -mDeceleration : mDeceleration;
    mRestX = static_cast<INT32>(mStartX + ivx * static_cast<double>(tx) - 0.5 * ax * tx * tx);
    mRestY = static_cast<INT32>(mStartY + ivy * static_cast<double>(ty) - 0.5 * ay * ty * ty);
    if (mSnap) {
        if (mSnapStepX != 0)
            mRestX = (ivx < 0 ? mRestX - mSnapStepX / 2 : mRestX + mSnapStepX / 2) / mSnapStepX * mSnapStepX;
        if (mSnapStepY != 0)
            mRestY = (ivy < 0 ? mRestY - mSnapStepY / 2 : mRestY + mSnapStepY / 2) / mSnapStepY * mSnapStepY;
    }
    mAnimation.Stop();
    mAnimation.mRecord.Duration = static_cast<UINT32>(seconds * 1000);
    mAnimation.mEasing = mFlingEasing;
    mAnimation.Play();
}

VOID CFlingTracker::OnAnimationStep(UINT32 argument, double value) {
    (void)argument;
    if (mNode == nullptr)
        return;
    // The value runs the node from its start (0) to its rest position (1). The rest position
    // itself isn't clamped, so a glide aimed past a bound stays at the bound for its remaining
    // steps.
    INT32 x = Clamp(static_cast<INT32>((mRestX - mStartX) * value + mStartX), mMinX, mMaxX);
    INT32 y = Clamp(static_cast<INT32>((mRestY - mStartY) * value + mStartY), mMinY, mMaxY);
    if (mAxisMode == kDragHorizontal || mAxisMode == kDragBothAxes)
        mNode->SetX(x);
    if (mAxisMode == kDragVertical || mAxisMode == kDragBothAxes)
        mNode->SetY(y);
}
