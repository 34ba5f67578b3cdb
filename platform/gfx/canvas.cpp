// The canvas: its bitmap device, the save stack, the matrix and the clip (a rectangle or a
// coverage mask). The draws are in canvas_draw.cpp.
#include "platform/gfx/canvas.h"

#include "platform/gfx/canvas_parts.h"
#include "platform/gfx/coverage_cache.h"
#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/gfx_math.h"
#include "platform/lib/memory.h"

namespace {

// Sanity limit on the save stack; far beyond any real nesting.
constexpr int kMaxSaveDepth = 4096;

}  // namespace

// Keeps the state that every draw goes through: the target bitmap, the matrix, the clip and the
// save stack. A clip is a rectangle, plus a reference-counted coverage mask when a shape leaves
// pixels partly covered. The clip calls map shapes through the matrix to device pixels, then end
// in ClipDeviceRect or ClipDevicePath, which replace the clip state. Saved records share masks
// with the current clip, so each holder owns one reference. setBitmapDevice must succeed before
// clip calls have any effect, and mSaveCount stays 1 + mStackCount + mUnsavedSaves.
SkCanvas::SkCanvas() = default;

SkCanvas::SkCanvas(const SkBitmap& bitmap) { setBitmapDevice(bitmap); }

SkCanvas::~SkCanvas() {
    ResetState();
    GfxFree(mStack);
    GfxFree(mSpan);
    GfxFree(mCoverRow);
}

// Leaves mClip.bounds alone, so a caller that goes on using the canvas must set it. The stack's
// memory is kept for reuse.
void SkCanvas::ResetState() {
    while (mStackCount > 0) {
        mStackCount--;
        ReleaseClip(&mStack[mStackCount].clip);
    }
    ReleaseClip(&mClip);
    mSaveCount = 1;
    mUnsavedSaves = 0;
    mMatrix.reset();
}

void SkCanvas::setBitmapDevice(const SkBitmap& bitmap) {
    ResetState();
    mBitmap = bitmap;
    GfxFree(mSpan);
    GfxFree(mCoverRow);
    mSpan = nullptr;
    mCoverRow = nullptr;
    mDrawable = false;
    // Both row buffers are as wide as the bitmap, and clip bounds stay inside it, so a clipped row
    // fits. If either allocation fails the canvas is not drawable, and its empty clip turns draws
    // away.
    if (mBitmap.config() == SkBitmap::kARGB_8888_Config && mBitmap.readyToDraw()) {
        UINTN width = static_cast<UINTN>(mBitmap.width());
        mSpan = static_cast<UINT32*>(GfxAllocate(width * 4));
        mCoverRow = static_cast<UINT8*>(GfxAllocate(width));
        mDrawable = mSpan && mCoverRow;
    }
    mClip.bounds = mDrawable ? mBitmap.bounds() : SkIRect::MakeEmpty();
    mClip.mask = nullptr;
}

// ---- save stack ----

int SkCanvas::save(SaveFlags flags) {
    int previous = mSaveCount;
    mSaveCount++;
    // Once one save goes unrecorded, the later ones do too until it is restored. Otherwise
    // restore() would pop records in the wrong order.
    if (mUnsavedSaves > 0 || mStackCount >= kMaxSaveDepth) {
        mUnsavedSaves++;
        return previous;
    }
    if (mStackCount == mStackCapacity) {
        int capacity = mStackCapacity ? mStackCapacity * 2 : 16;
        SaveRecord* grown = static_cast<SaveRecord*>(GfxAllocate(sizeof(SaveRecord) * static_cast<UINTN>(capacity)));
        if (!grown) {
            mUnsavedSaves++;
            return previous;
        }
        // Records move as raw bytes, so their mask references move with them and no count changes.
        if (mStackCount)
            MoveBytes(grown, mStack, sizeof(SaveRecord) * static_cast<UINTN>(mStackCount));
        GfxFree(mStack);
        mStack = grown;
        mStackCapacity = capacity;
    }
    SaveRecord& record = mStack[mStackCount++];
    // Matrix and clip are both recorded whatever the flags; the flags matter only in restore().
    record.matrix = mMatrix;
    record.clip = mClip;
    record.flags = flags;
    if (mClip.mask)
        mClip.mask->references++;
    return previous;
}

void SkCanvas::restore() {
    if (mSaveCount <= 1)
        return;
    mSaveCount--;
    if (mUnsavedSaves > 0) {
        mUnsavedSaves--;
        return;
    }
    // The stack cannot be empty here: the count was above 1 and no unrecorded save is pending.
    SaveRecord& record = mStack[--mStackCount];
    if (record.flags & kMatrix_SaveFlag)
        mMatrix = record.matrix;
    // The record's reference passes to mClip without a new count. A mask held once has 2
    // references after save() and 1 again after restore(). Without the clip flag the current clip
    // stays and the record's reference is dropped.
    if (record.flags & kClip_SaveFlag) {
        ReleaseClip(&mClip);
        mClip = record.clip;
    } else {
        ReleaseClip(&record.clip);
    }
}

void SkCanvas::restoreToCount(int count) {
    if (count < 1)
        count = 1;
    while (mSaveCount > count)
        restore();
}

// ---- matrix ----

bool SkCanvas::translate(SkScalar dx, SkScalar dy) {
    // The new step applies before the existing matrix, in local units: after scale(2, 2), a
    // translate of 10 moves by 20 device pixels.
    mMatrix.preTranslate(dx, dy);
    return true;
}

bool SkCanvas::scale(SkScalar sx, SkScalar sy) {
    mMatrix.preScale(sx, sy);
    return true;
}

bool SkCanvas::rotate(SkScalar degrees) {
    mMatrix.preRotate(degrees);
    return true;
}

bool SkCanvas::rotate(SkScalar degrees, SkScalar px, SkScalar py) {
    mMatrix.preRotate(degrees, px, py);
    return true;
}

void SkCanvas::resetMatrix() { mMatrix.reset(); }

// ---- clip ----

void SkCanvas::ReleaseClip(ClipState* clip) {
    // Header and image are one allocation, so one free covers both. Clearing the pointer lets the
    // same state be released again without a second decrement.
    if (clip->mask && --clip->mask->references == 0)
        GfxFree(clip->mask);
    clip->mask = nullptr;
}

// Takes over the caller's reference. The old mask is released first, so a clip that reuses it must
// already hold a reference of its own.
void SkCanvas::SetClip(const ClipState& clip) {
    ReleaseClip(&mClip);
    mClip = clip;
}

bool SkCanvas::ClipDeviceRect(const SkIRect& rect, SkRegion::Op op) {
    if (!mDrawable)
        return false;
    SkIRect bounds = rect;
    // Replacing is limited by the bitmap, not by the old clip, so it can make the clip larger.
    if (op == SkRegion::kReplace_Op) {
        ReleaseClip(&mClip);
        if (!bounds.intersect(mBitmap.bounds()))
            bounds.setEmpty();
        mClip.bounds = bounds;
        return !bounds.isEmpty();
    }
    if (!bounds.intersect(mClip.bounds)) {
        ReleaseClip(&mClip);
        mClip.bounds.setEmpty();
        return false;
    }
    mClip.bounds = bounds;  // a coverage mask, if any, still holds the smaller rectangle
    return true;
}

bool SkCanvas::ClipDevicePath(const SkPath& devicePath, bool antiAlias, SkRegion::Op op) {
    if (!mDrawable)
        return false;
    SkIRect limit = op == SkRegion::kReplace_Op ? mBitmap.bounds() : mClip.bounds;
    gfx::CCoverageBuffer& coverage = mCoverage;
    if (limit.isEmpty() || !gfx::RasterizePath(devicePath, antiAlias, limit, &coverage)) {
        ReleaseClip(&mClip);
        mClip.bounds.setEmpty();
        return false;
    }
    SkIRect bounds = coverage.Bounds();
    bool keepOld = op != SkRegion::kReplace_Op && mClip.mask;
    bool full = true;
    int width = bounds.width();
    // Every row must be visited even after full turns false, because the old mask is multiplied in
    // here, in place.
    for (int y = bounds.fTop; y < bounds.fBottom; y++) {
        UINT8* row = coverage.Row(y);
        if (keepOld)
            gfx::MultiplyCoverage(row, row, mClip.mask->Row(bounds.fLeft, y), width);
        for (int x = 0; x < width && full; x++)
            full = row[x] == 255;
    }
    if (full) {
        // The shape covers whole pixels only: the clip stays a rectangle.
        ClipState clip = {bounds, nullptr};
        SetClip(clip);
        return true;
    }
    UINTN imageSize = static_cast<UINTN>(width) * static_cast<UINTN>(bounds.height());
    ClipMask* mask = static_cast<ClipMask*>(GfxAllocate(sizeof(ClipMask) + imageSize));
    if (!mask) {
        // Out of pool: fall back to the shape's bounding box rather than drawing nowhere.
        ClipState clip = {bounds, nullptr};
        if (keepOld) {
            // SetClip is about to drop mClip's reference, so the kept mask needs a second one to
            // survive.
            mClip.mask->references++;
            clip.mask = mClip.mask;
        }
        SetClip(clip);
        return true;
    }
    mask->references = 1;
    mask->bounds = bounds;
    mask->rowBytes = width;
    mask->image = reinterpret_cast<UINT8*>(mask + 1);
    // Copied because mCoverage is scratch space that the next path clip or draw overwrites.
    for (int y = bounds.fTop; y < bounds.fBottom; y++)
        MoveBytes(mask->image + static_cast<INTN>(y - bounds.fTop) * width, coverage.Row(y), static_cast<UINTN>(width));
    ClipState clip = {bounds, mask};
    SetClip(clip);
    return true;
}

bool SkCanvas::clipRect(const SkRect& rect, SkRegion::Op op, bool doAntiAlias) {
    if (!mDrawable)
        return false;
    SkRect sorted = rect;
    sorted.sort();
    if (mMatrix.rectStaysRect()) {
        SkRect device;
        mMatrix.mapRect(&device, sorted);
        bool integral = device.fLeft == GfxFloor(device.fLeft) && device.fTop == GfxFloor(device.fTop) &&
                        device.fRight == GfxFloor(device.fRight) && device.fBottom == GfxFloor(device.fBottom);
        if (!doAntiAlias || integral) {
            SkIRect pixels;
            // Edges 1.4 to 3.6 round to 1 and 4, which keeps pixels 1, 2 and 3.
            device.round(&pixels);  // pixels whose centres are inside
            if (!device.isFinite() || device.isEmpty())
                pixels.setEmpty();
            return ClipDeviceRect(pixels, op);
        }
    }
    SkPath path;
    path.addRect(sorted);
    path.transform(mMatrix);
    return ClipDevicePath(path, doAntiAlias, op);
}

bool SkCanvas::clipPath(const SkPath& path, SkRegion::Op op, bool doAntiAlias) {
    if (!mDrawable)
        return false;
    SkPath device;
    path.transform(mMatrix, &device);
    if (device.allocationFailed()) {
        // Cannot tell the shape: clip to nothing rather than draw outside it.
        ReleaseClip(&mClip);
        mClip.bounds.setEmpty();
        return false;
    }
    return ClipDevicePath(device, doAntiAlias, op);
}

bool SkCanvas::getClipDeviceBounds(SkIRect* out) const {
    if (!IsDrawable()) {
        out->setEmpty();
        return false;
    }
    *out = mClip.bounds;
    return true;
}

bool SkCanvas::getClipBounds(SkRect* out) const {
    SkMatrix inverse;
    // A matrix that cannot be inverted gives no local bounds, so it is reported like an empty
    // clip.
    if (!IsDrawable() || !mMatrix.invert(&inverse)) {
        out->setEmpty();
        return false;
    }
    SkRect device = SkRect::Make(mClip.bounds);
    device.outset(1, 1);
    inverse.mapRect(out, device);
    return true;
}

bool SkCanvas::quickReject(const SkRect& rect) const {
    if (!IsDrawable())
        return true;
    SkRect device;
    mMatrix.mapRect(&device, rect);
    // An unknown extent must not be rejected; false only costs a draw.
    if (!device.isFinite())
        return false;
    SkIRect pixels;
    device.roundOut(&pixels);
    // The extra pixel keeps a zero-width rectangle from vanishing: x from 5 to 5 becomes 5 to 6
    // and can still meet the clip.
    pixels.fRight++;
    pixels.fBottom++;
    return !SkIRect::Intersects(pixels, mClip.bounds);
}
