// The two drawing phases of a node: repainting its layer, and composing the tree into the
// back buffer inside the dirty rectangles.
#include "platform/gfx/blend.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/color_filter.h"
#include "toolkit/component.h"
#include "toolkit/draw_node.h"
#include "toolkit/layer_surface.h"
#include "platform/lib/memory.h"
#include "toolkit/screen_manager.h"

VOID CDrawNode::UpdateLayer() {
    if (IsOffScreen())
        return;
    if (mDirty && mHasContent) {
        if (mLayer == nullptr) {
            mLayer = new CLayerSurface(mWidth, mHeight);
            if (mLayer != nullptr && mOpaqueLayer)
                mLayer->mBitmap.setIsOpaque(true);
        }
        // Without a layer (pool exhausted) the node stays dirty and draws nothing until
        // the next attempt.
        if (mLayer != nullptr && mLayer->mPixels != nullptr) {
            SkCanvas* canvas = &mLayer->mCanvas;
            if (!mKeepLayerContents)
                mLayer->mBitmap.eraseColor(0);
            canvas->save();
            if (mLayerScale != 1.0f)
                canvas->scale(mLayerScale, mLayerScale);
            if (mBackgroundColor != 0) {
                SkPaint paint;
                paint.setColor(mBackgroundColor);
                canvas->drawPaint(paint);
            }
            if (mShowImage && mPicture != nullptr && mPicture->readyToDraw()) {
                SkIRect source = SkIRect::MakeWH(mPictureWidth, mPictureHeight);
                SkPaint paint;
                paint.setFilterBitmap(true);
                canvas->drawBitmapRect(*mPicture, &source, SkRect::MakeWH(SkIntToScalar(mWidth), SkIntToScalar(mHeight)),
                                       &paint);
            }
            if (mComponent != nullptr)
                mComponent->Paint(canvas);
            canvas->restore();
            AddOwnDirtyRect();
            mDirty = 0;
            InvalidateFlattenedFrom(this);
        } else if (mLayer != nullptr && (mWidth <= 0 || mHeight <= 0)) {
            // An empty node has nothing to show; it is clean until its size changes.
            mDirty = 0;
        }
    }
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->UpdateLayer();
}

namespace {

// Layers are mostly drawn one to one: with a matrix that only moves by whole pixels (no
// rotation above this node, so every clip in effect is a rectangle) and no colour filter,
// their rows are blended straight into the device, without the kit's sampling. False when
// that does not apply and the canvas must draw.
bool BlendOneToOne(SkCanvas* canvas, const SkBitmap& bitmap, const SkIRect& source, const SkRect& destination,
                   UINT8 alpha) {
    const SkMatrix& matrix = canvas->getTotalMatrix();
    if ((matrix.getType() & ~SkMatrix::kTranslate_Mask) != 0)
        return false;
    const SkScalar tx = matrix.getTranslateX();
    const SkScalar ty = matrix.getTranslateY();
    if (tx != static_cast<SkScalar>(static_cast<INT32>(tx)) || ty != static_cast<SkScalar>(static_cast<INT32>(ty)) ||
        destination.fLeft != static_cast<SkScalar>(static_cast<INT32>(destination.fLeft)) ||
        destination.fTop != static_cast<SkScalar>(static_cast<INT32>(destination.fTop)) ||
        destination.width() != static_cast<SkScalar>(source.width()) ||
        destination.height() != static_cast<SkScalar>(source.height()))
        return false;
    const SkBitmap& device = canvas->getDevice();
    if (device.config() != SkBitmap::kARGB_8888_Config || device.isNull() ||
        bitmap.config() != SkBitmap::kARGB_8888_Config || bitmap.isNull())
        return true;  // nothing can be drawn either way
    SkIRect clip;
    if (!canvas->getClipDeviceBounds(&clip))
        return true;
    // The part of the source inside the bitmap, then of its device rectangle inside the clip.
    SkIRect from = source;
    if (!from.intersect(bitmap.bounds()))
        return true;
    const INT32 dx = static_cast<INT32>(destination.fLeft) + static_cast<INT32>(tx) - source.fLeft;
    const INT32 dy = static_cast<INT32>(destination.fTop) + static_cast<INT32>(ty) - source.fTop;
    SkIRect to = SkIRect::MakeLTRB(from.fLeft + dx, from.fTop + dy, from.fRight + dx, from.fBottom + dy);
    if (!to.intersect(clip) || !to.intersect(device.bounds()))
        return true;
    const INT32 count = to.width();
    for (INT32 y = to.fTop; y < to.fBottom; y++) {
        UINT32* row = device.getAddr32(to.fLeft, y);
        const UINT32* src = bitmap.getAddr32(to.fLeft - dx, y - dy);
        if (alpha == 255 && bitmap.isOpaque())
            __builtin_memcpy(row, src, static_cast<UINTN>(count) * 4);  // layer and device never overlap
        else
            gfx::BlendSpan(row, src, count, alpha);
    }
    return true;
}

}  // namespace

VOID CDrawNode::ComposeLayer(SkCanvas* canvas, const SkBitmap& bitmap, UINT32 count, const SkRect* rects,
                             const SkRect& bounds, INT32 offsetX, INT32 offsetY, bool useColorMatrix) {
    const UINT8 alpha = GetEffectiveAlpha();
    SkPaint paint;
    const SkPaint* usePaint = nullptr;
    if (alpha != 255 || useColorMatrix) {
        paint.setColor(static_cast<UINT32>(alpha) << 24);
        if (useColorMatrix) {
            SkColorMatrixFilter* filter = SkColorMatrixFilter::Create(mColorMatrix);
            paint.setColorFilter(filter);
            SkSafeUnref(filter);
        }
        usePaint = &paint;
    }
    for (UINT32 i = 0; i < count; i++) {
        SkRect r = rects[i];
        if (!(r.width() > 0) || !SkRect::Intersects(r, bounds))
            continue;
        r.intersect(bounds);
        SkIRect source = SkIRect::MakeLTRB(static_cast<INT32>(r.fLeft) - mAbsoluteX, static_cast<INT32>(r.fTop) - mAbsoluteY,
                                           static_cast<INT32>(r.fRight) - mAbsoluteX,
                                           static_cast<INT32>(r.fBottom) - mAbsoluteY);
        SkRect destination = r;
        destination.offset(SkIntToScalar(-offsetX), SkIntToScalar(-offsetY));
        if (!useColorMatrix && BlendOneToOne(canvas, bitmap, source, destination, alpha))
            continue;
        canvas->drawBitmapRect(bitmap, &source, destination, usePaint);
    }
}

VOID CDrawNode::RenderSnapshot() {
    if (mSnapshot == nullptr) {
        mSnapshot = new SkBitmap();
        if (mSnapshot == nullptr)
            return;
    }
    if (mSnapshot->width() != mWidth || mSnapshot->height() != mHeight || mSnapshot->isNull()) {
        mSnapshot->reset();
        if (mWidth <= 0 || mHeight <= 0 || !mSnapshot->setConfig(SkBitmap::kARGB_8888_Config, mWidth, mHeight) ||
            !mSnapshot->allocPixels()) {
            mSnapshot->reset();
            return;
        }
    }
    mSnapshot->eraseColor(0);
    SkCanvas canvas(*mSnapshot);
    if (mLayer != nullptr && mLayer->mPixels != nullptr)
        canvas.drawBitmap(mLayer->mBitmap, 0, 0);
    SkRect bounds = GetBounds();
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->Compose(&canvas, 1, &bounds, &bounds, mAbsoluteX, mAbsoluteY);
    mSnapshotValid = 1;
}

VOID CDrawNode::Compose(SkCanvas* canvas, UINT32 count, const SkRect* rects, const SkRect* clip, INT32 offsetX,
                        INT32 offsetY) {
    if (!mVisible)
        return;
    SkRect screen;
    if (mBlurBehind) {
        CScreenManager* manager = PeekScreenManager();
        if (manager != nullptr && manager->mRootNode != nullptr) {
            BoxBlurBitmap(&manager->mBackBuffer, kBoxBlurRadius, manager->mBackBuffer.width(),
                          manager->mBackBuffer.height());
            screen = manager->mRootNode->GetBounds();
            count = 1;
            rects = &screen;
        }
    }
    SkRect bounds = GetBounds();
    if (!SkRect::Intersects(bounds, *clip))
        return;
    bounds.intersect(*clip);
    SkAutoCanvasRestore restore(canvas, true);
    if (mClipChildren) {
        SkRect local = bounds;
        local.offset(SkIntToScalar(-offsetX), SkIntToScalar(-offsetY));
        canvas->clipRect(local);
    }
    if (mRotation != 0)
        canvas->rotate(SkIntToScalar(mRotation), SkIntToScalar(mAbsoluteX + mPivotX - offsetX),
                       SkIntToScalar(mAbsoluteY + mPivotY - offsetY));
    if (mFlattenSubtree) {
        if (!mSnapshotValid)
            RenderSnapshot();
        if (mSnapshotValid && mSnapshot != nullptr)
            ComposeLayer(canvas, *mSnapshot, count, rects, bounds, offsetX, offsetY, false);
        return;
    }
    if (mLayer != nullptr && mLayer->mPixels != nullptr)
        ComposeLayer(canvas, mLayer->mBitmap, count, rects, bounds, offsetX, offsetY, mUseColorMatrix != 0);
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->Compose(canvas, count, rects, clip, offsetX, offsetY);
}

BOOLEAN CDrawNode::CoversWithOpaqueLayer(const SkRect& area) {
    // Depth first in drawing order, down the first visible node of each level.
    for (CDrawNode* node = this; node != nullptr;) {
        if (!node->mVisible || node->mRotation != 0 || node->mFlattenSubtree || node->mBlurBehind ||
            node->mUseColorMatrix)
            return FALSE;
        if (node->mLayer != nullptr && node->mLayer->mPixels != nullptr)
            return node->mLayer->mBitmap.isOpaque() && node->GetEffectiveAlpha() == 255 && node->GetBounds().contains(area);
        CDrawNode* next = node->mFirstChild;
        while (next != nullptr && !next->mVisible)
            next = next->mNextSibling;
        node = next;
    }
    return FALSE;
}
