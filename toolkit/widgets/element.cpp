// The element base: box painting, the inner node and the drag modes.
#include "toolkit/widgets/element.h"

#include "platform/gfx/canvas.h"
#include "platform/gfx/mask_filter.h"
#include "platform/gfx/path.h"

namespace {

VOID DrawBox(SkCanvas* canvas, const SkRect& box, INT32 radius, const SkPaint& paint) {
    if (radius > 0)
        canvas->drawRoundRect(box, SkIntToScalar(radius), SkIntToScalar(radius), paint);
    else
        canvas->drawRect(box, paint);
}

}  // namespace

CElement::CElement(CDrawNode* parent) {
    auto* node = new CDrawNode(parent);
    if (node == nullptr)
        return;
    node->SetComponent(this);
    if (parent != nullptr)
        parent->NotifyLayout(node);
    node->SetHasContent(1);
    mMoveTracker.Bind(node);
    mResizeTracker.Bind(node);
    mFlingTracker.Bind(node);
    mInnerNode = new CDrawNode(node);
    if (mInnerNode != nullptr) {
        mInnerNode->SetClipChildren(1);
        mInnerNode->SetX(mInsetX);
        mInnerNode->SetY(mInsetY);
    }
    node->Invalidate();
}

CElement::~CElement() {
    // A drag in progress must not leave the trackers in the GUI's pointer-handler slots.
    mMoveTracker.OnLeftUp(0, 0, 0);
    mResizeTracker.End();
    mFlingTracker.mMoveTracker.OnLeftUp(0, 0, 0);
}

VOID CElement::Paint(SkCanvas* canvas) {
    if (mNode == nullptr || canvas == nullptr)
        return;
    const SkScalar margin = SkIntToScalar(mShadowMargin);
    SkRect box = SkRect::MakeXYWH(margin, margin, SkIntToScalar(mNode->GetWidth() - 2 * mShadowMargin),
                                  SkIntToScalar(mNode->GetHeight() - 2 * mShadowMargin));
    SkPaint paint;
    paint.setAntiAlias(true);
    paint.setStyle(SkPaint::kFill_Style);
    if (mNode->GetDrawShadow()) {
        SkMaskFilter* blur =
            SkBlurMaskFilter::Create(SkIntToScalar(mShadowMargin - 2), SkBlurMaskFilter::kOuter_BlurStyle);
        paint.setMaskFilter(blur);
        SkSafeUnref(blur);
        paint.setColor(mShadowColor);
        DrawBox(canvas, box, mCornerRadius, paint);
        paint.setMaskFilter(nullptr);
    }
    if (mNode->GetDrawOutline()) {
        // The 1-pixel stroke of the box, filled as the ring between the box grown and shrunk
        // by half a pixel: the same pixels, without stroking a path on every repaint.
        SkPath ring;
        SkRect outer = box;
        outer.outset(0.5f, 0.5f);
        SkRect inner = box;
        inner.inset(0.5f, 0.5f);
        const SkScalar radius = SkIntToScalar(mCornerRadius);
        if (mCornerRadius > 0) {
            ring.addRoundRect(outer, radius + 0.5f, radius + 0.5f);
            ring.addRoundRect(inner, radius - 0.5f, radius - 0.5f, SkPath::kCCW_Direction);
        } else {
            ring.addRect(outer);
            ring.addRect(inner, SkPath::kCCW_Direction);
        }
        ring.setFillType(SkPath::kEvenOdd_FillType);
        paint.setColor(mBorderColor);
        canvas->drawPath(ring, paint);
    }
    if (mNode->GetDrawFill()) {
        paint.setColor(mFillColor);
        DrawBox(canvas, box, mCornerRadius, paint);
    }
}

VOID CElement::OnLeftDown(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mMoveDragMode) {
        if (mNode != nullptr)
            mNode->BringToFront();
        mMoveTracker.Begin();
    } else if (mResizeDragMode) {
        mResizeTracker.Begin();
    } else if (mFlingDragMode) {
        mFlingTracker.Begin();
    } else {
        CComponent::OnLeftDown(x, y, flags, hit);
    }
}

VOID CElement::OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mMoveDragMode) {
        mMoveTracker.End();
        CComponent::OnLeftUp(x, y, flags, hit);
    } else if (mResizeDragMode) {
        mResizeTracker.End();
    } else if (mFlingDragMode) {
        mFlingTracker.End();
    } else {
        CComponent::OnLeftUp(x, y, flags, hit);
    }
}

// A node that fits itself to its children (attributes 330-332) is resized again by the inner
// node it resizes here; the nested call leaves the inner node as it is, so the two settle
// instead of growing one another without end.
VOID CElement::OnWidthChanged() {
    if (mInnerNode == nullptr || mNode == nullptr || mFollowingWidth)
        return;
    mFollowingWidth = 1;
    mInnerNode->SetWidth(mNode->GetWidth() - 2 * mInsetX);
    mFollowingWidth = 0;
}

VOID CElement::OnHeightChanged() {
    if (mInnerNode == nullptr || mNode == nullptr || mFollowingHeight)
        return;
    mFollowingHeight = 1;
    mInnerNode->SetHeight(mNode->GetHeight() - 2 * mInsetY);
    mFollowingHeight = 0;
}

CDragMoveTracker* CElement::GetDragTracker(CDragMoveTracker* out) {
    if (out == nullptr)
        return nullptr;
    *out = mMoveTracker;
    // The copy does not own the original's pointer-handler slot.
    out->mHandlerSlot = -1;
    return out;
}
