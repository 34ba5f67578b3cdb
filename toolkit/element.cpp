// The element and widget bases: box painting, drag modes, inner node, focus and hover.
#include "toolkit/element.h"

#include "platform/gfx/canvas.h"
#include "platform/gfx/mask_filter.h"
#include "platform/gfx/path.h"
#include "toolkit/screen_manager.h"

// A box-shaped component sits on a pair of drawing nodes: an outer one, painted as shadow, outline
// and fill, and a clipping inner one set in by margins. A left press can start a drag, which puts
// a tracker in the GUI state's pointer handler table; moves then reposition the node until the
// release frees the slot. The widget layer on top sends events to a registered handler and reports
// hover, focus and item changes to ancestor nodes. Widgets share one global focus node, and drags
// share the handler table.
const EFI_GUID gGuiResourceGuid = {0xCC5840D2, 0xD8EA, 0x459E, {0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE}};
CDrawNode* gFocusNode = nullptr;

namespace {

VOID DrawBox(SkCanvas* canvas, const SkRect& box, INT32 radius, const SkPaint& paint) {
    if (radius > 0)
        canvas->drawRoundRect(box, SkIntToScalar(radius), SkIntToScalar(radius), paint);
    else
        canvas->drawRect(box, paint);
}

VOID ShowCursorPicture(UINT16 picture) {
    CScreenManager* manager = PeekScreenManager();
    if (manager != nullptr && manager->mCursorNode != nullptr)
        manager->mCursorNode->SetImageById(&gGuiResourceGuid, picture);
}

}  // namespace

// ---- Drag tracker ----

VOID CDragTracker::Press(CDrawNode* target) {
    GUI_STATE* state = GetGuiState();
    if (state == nullptr || target == nullptr)
        return;
    mTarget = target;
    mStartPointerX = state->PointerX;
    mStartPointerY = state->PointerY;
    // The offset keeps the grabbed point under the pointer: a node at x 100 pressed at 130 stores
    // -30, so a move to 150 puts it at 120.
    mOffsetX = target->GetX() - state->PointerX;
    mOffsetY = target->GetY() - state->PointerY;
    mPressTime = GetGuiMilliseconds();
    mSlot = -1;
    // The search starts at slot 1, which is why End tests for a slot above 0. When every slot is
    // taken mSlot stays -1 and End has none to release.
    for (UINT32 i = 1; i < kPointerHandlerSlots; i++) {
        if (state->PointerHandlers[i] == nullptr) {
            state->PointerHandlers[i] = this;
            mSlot = static_cast<INT32>(i);
            break;
        }
    }
    mDragging = 1;
    // While quiet, the node's position and size setters pass 0 instead of 1 to the parent's
    // OnChildGeometryChanged.
    target->SetQuietGeometry(1);
}

VOID CDragTracker::End() {
    GUI_STATE* state = GetGuiState();
    // The slot is cleared only if it still holds this tracker, so another handler's registration
    // survives.
    if (state != nullptr && mSlot > 0 && state->PointerHandlers[mSlot] == this)
        state->PointerHandlers[mSlot] = nullptr;
    mSlot = -1;
    // End also runs on trackers that never started, as in the destructor; the flag keeps those
    // from touching the target.
    if (mDragging && mTarget != nullptr)
        mTarget->SetQuietGeometry(0);
    mDragging = 0;
}

VOID CDragTracker::OnMove(INT32 x, INT32 y, UINT32 flags) {
    (void)flags;
    if (!mDragging || mTarget == nullptr)
        return;
    mTarget->SetX(x + mOffsetX);
    mTarget->SetY(y + mOffsetY);
}

// ---- Element ----

CElement::CElement(CDrawNode* parent) {
    auto* node = new CDrawNode(parent);
    if (node == nullptr)
        return;
    node->SetComponent(this);
    if (parent != nullptr)
        parent->NotifyLayout(node);
    node->SetHasContent(1);
    mInnerNode = new CDrawNode(node);
    if (mInnerNode != nullptr) {
        mInnerNode->SetX(mInnerMarginX);
        mInnerNode->SetY(mInnerMarginY);
        mInnerNode->SetClipChildren(1);
    }
}

CElement::~CElement() {
    // The handler table holds the trackers' addresses and they are members of this object, so they
    // must leave it before the memory goes.
    for (CDragTracker& tracker : mDragTrackers)
        tracker.End();
}

VOID CElement::Paint(SkCanvas* canvas) {
    if (mNode == nullptr)
        return;
    const SkScalar inset = SkIntToScalar(mInset);
    // With an inset of 10, a node 200 wide gets a box from 10 to 190, leaving a margin inside the
    // layer for the shadow to spread into.
    SkRect box = SkRect::MakeXYWH(inset, inset, SkIntToScalar(mNode->GetWidth() - 2 * mInset),
                                  SkIntToScalar(mNode->GetHeight() - 2 * mInset));
    SkPaint paint;
    paint.setAntiAlias(true);
    paint.setStyle(SkPaint::kFill_Style);
    if (mNode->GetDrawShadow()) {
        SkMaskFilter* blur = SkBlurMaskFilter::Create(SkIntToScalar(mInset - 2), SkBlurMaskFilter::kNormal_BlurStyle);
        paint.setMaskFilter(blur);
        // The paint holds its own reference to the filter, so the one from Create is dropped here.
        SkSafeUnref(blur);
        paint.setColor(mShadowColor);
        DrawBox(canvas, box, mCornerRadius, paint);
        // Without this reset the outline and fill would be blurred too.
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
            // The radii shift with the edges so both curves keep the same centre: 8 gives 8.5
            // outside and 7.5 inside.
            ring.addRoundRect(outer, radius + 0.5f, radius + 0.5f);
            ring.addRoundRect(inner, radius - 0.5f, radius - 0.5f, SkPath::kCCW_Direction);
        } else {
            ring.addRect(outer);
            ring.addRect(inner, SkPath::kCCW_Direction);
        }
        // Even-odd leaves the area inside both contours empty, so only the band between them is
        // filled.
        ring.setFillType(SkPath::kEvenOdd_FillType);
        paint.setStyle(SkPaint::kFill_Style);
        paint.setColor(mOutlineColor);
        canvas->drawPath(ring, paint);
    }
    // Drawn last, the fill covers the shadow under the box and the inner half of the ring.
    if (mNode->GetDrawFill()) {
        paint.setStyle(SkPaint::kFill_Style);
        paint.setColor(mFillColor);
        DrawBox(canvas, box, mCornerRadius, paint);
    }
}

VOID CElement::OnLeftDown(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    // The first mode set wins, and only mode 0 raises the node.
    if (mDragMode[0]) {
        if (mNode != nullptr)
            mNode->BringToFront();
        mDragTrackers[0].Press(mNode);
    } else if (mDragMode[1]) {
        mDragTrackers[1].Press(mNode);
    } else if (mDragMode[2]) {
        mDragTrackers[2].Press(mNode);
    } else {
        CComponent::OnLeftDown(x, y, flags, hit);
    }
}

VOID CElement::OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mDragMode[0]) {
        // The drag ends before the base handler runs, so quiet geometry is already off by then.
        mDragTrackers[0].End();
        CComponent::OnLeftUp(x, y, flags, hit);
    } else if (mDragMode[1]) {
        mDragTrackers[1].End();
    } else if (mDragMode[2]) {
        mDragTrackers[2].End();
    } else {
        CComponent::OnLeftUp(x, y, flags, hit);
    }
}

VOID CElement::OnHeightChanged() {
    // A node 100 high with a margin of 8 gives an inner height of 84.
    if (mInnerNode != nullptr && mNode != nullptr)
        mInnerNode->SetHeight(mNode->GetHeight() - 2 * mInnerMarginY);
}

CDragTracker* CElement::CopyDragTracker(CDragTracker* out) {
    if (out == nullptr)
        return nullptr;
    out->mTarget = mDragTrackers[0].mTarget;
    out->mStartPointerX = mDragTrackers[0].mStartPointerX;
    out->mStartPointerY = mDragTrackers[0].mStartPointerY;
    out->mOffsetX = mDragTrackers[0].mOffsetX;
    out->mOffsetY = mDragTrackers[0].mOffsetY;
    out->mPressTime = mDragTrackers[0].mPressTime;
    // The copy does not own the original's pointer-handler slot.
    out->mSlot = -1;
    // With the flag copied during a drag, End on the copy still turns off quiet geometry on the
    // shared target.
    out->mDragging = mDragTrackers[0].mDragging;
    return out;
}

// ---- Widget ----

CWidget::CWidget(CDrawNode* parent) : CElement(parent) {}

VOID CWidget::SendEvent(INT32 code, INT32* detail) {
    // An all-ones context counts as unset, just like null.
    if (mHandler == nullptr || mHandlerContext == nullptr || mHandlerContext == reinterpret_cast<VOID*>(~UINTN(0)))
        return;
    // The event lives on the stack, so a handler must not keep its pointer.
    INT32 event[4] = {code, 0, 0, 0};
    mHandler(mHandlerContext, event, detail);
}

VOID CWidget::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    // Repeated hover calls announce the entry once, until OnHoverLeave clears the flag.
    if (mHovered)
        return;
    mHovered = 1;
    if (mNode != nullptr)
        mNode->NotifyAncestor(NOTIFY_HOVER_ENTER);
    if (mClickable)
        ShowCursorPicture(kCursorHandPicture);
}

VOID CWidget::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    mHovered = 0;
    if (mNode != nullptr)
        mNode->NotifyAncestor(NOTIFY_HOVER_LEAVE);
    if (mClickable)
        ShowCursorPicture(kCursorArrowPicture);
}

VOID CWidget::OnFocusGained(UINTN argument) {
    (void)argument;
    mFocused = 1;
    gFocusNode = mNode;
    if (mNode != nullptr)
        mNode->Invalidate();
}

VOID CWidget::OnFocusLost(UINTN argument) {
    (void)argument;
    mFocused = 0;
    // If another widget has already taken the focus, its node stays recorded.
    if (gFocusNode == mNode)
        gFocusNode = nullptr;
    if (mNode != nullptr)
        mNode->Invalidate();
}

VOID CWidget::OnNotify(UINT32 code) {
    // Other codes, hover ones included, stop here.
    if (code != NOTIFY_ITEM_CHANGED && code != NOTIFY_FOCUS_GAINED && code != NOTIFY_FOCUS_LOST)
        return;
    if (mNode != nullptr)
        mNode->NotifyAncestor(code);
}

VOID CWidget::OnHighlightChanged() {
    if (mNode != nullptr)
        mHighlighted = mNode->GetHighlighted();
}
