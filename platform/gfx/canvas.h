// SkCanvas draws into a bitmap through a matrix and a clip, both saved and restored as a
// stack. Every draw is clipped to the bitmap and the clip; nothing is written outside them.
// Compositing is premultiplied source-over.
#pragma once

#include "platform/gfx/bitmap.h"
#include "platform/gfx/matrix.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/path.h"
#include "platform/gfx/raster.h"

namespace gfx {
class CCoverageCache;
}

class SkRegion {
public:
    enum Op {
        kIntersect_Op,  // the new clip is the old one inside the shape
        kReplace_Op,    // the new clip is the shape (inside the bitmap)
    };
};

class SkCanvas {
public:
    enum SaveFlags {
        kMatrix_SaveFlag = 0x01,
        kClip_SaveFlag = 0x02,
        kMatrixClip_SaveFlag = 0x03,
    };
    enum PointMode {
        kPoints_PointMode,   // each point is a dot (a square, or round with round caps)
        kLines_PointMode,    // each pair of points is a line
        kPolygon_PointMode,  // the points are one open polyline
    };

    // Without a bitmap every draw does nothing.
    SkCanvas();
    explicit SkCanvas(const SkBitmap& bitmap);
    ~SkCanvas();
    SkCanvas(const SkCanvas&) = delete;
    SkCanvas& operator=(const SkCanvas&) = delete;

    // Draws into bitmap from now on (a copy: the pixels are shared, not copied). Resets the
    // matrix, the clip (to the whole bitmap) and the save stack. A bitmap that is not 32-bit
    // or has no pixels makes every draw do nothing.
    void setBitmapDevice(const SkBitmap& bitmap);
    const SkBitmap& getDevice() const { return mBitmap; }
    // Filled outlines with curves are looked up in, and kept in, this cache (borrowed; null
    // for none) until it is set to null again.
    void setCoverageCache(gfx::CCoverageCache* cache) { mCoverageCache = cache; }

    // Returns the save count before the call. When the stack cannot grow (pool exhausted) the
    // state is not pushed, but the count still rises so restore() pairs; such a restore keeps
    // the current state.
    int save(SaveFlags flags = kMatrixClip_SaveFlag);
    // Does nothing at save count 1.
    void restore();
    int getSaveCount() const { return mSaveCount; }
    void restoreToCount(int count);

    // Each returns true (kept for the call shape).
    bool translate(SkScalar dx, SkScalar dy);
    bool scale(SkScalar sx, SkScalar sy);
    bool rotate(SkScalar degrees);
    bool rotate(SkScalar degrees, SkScalar px, SkScalar py);
    void resetMatrix();
    const SkMatrix& getTotalMatrix() const { return mMatrix; }

    // Intersect or replace the clip with the shape under the current matrix. A rectangle that
    // stays a rectangle on whole pixels (or any rectangle without anti-aliasing) keeps the clip
    // rectangular; rotated shapes and anti-aliased paths make a coverage clip. Returns whether
    // the clip is non-empty.
    bool clipRect(const SkRect& rect, SkRegion::Op op = SkRegion::kIntersect_Op, bool doAntiAlias = false);
    bool clipPath(const SkPath& path, SkRegion::Op op = SkRegion::kIntersect_Op, bool doAntiAlias = false);
    // Clip bounds in local coordinates (outset by one pixel for anti-aliasing) and in device
    // pixels. False when the clip is empty.
    bool getClipBounds(SkRect* out) const;
    bool getClipDeviceBounds(SkIRect* out) const;
    // True when the rectangle, under the matrix, surely lies outside the clip.
    bool quickReject(const SkRect& rect) const;

    // Fills the clip with a colour (src-over), or replaces the clip's pixels with it (clear).
    void drawColor(SkColor color);
    void clear(SkColor color);
    void drawPaint(const SkPaint& paint);
    // kPolygon_PointMode draws count - 1 joined segments; width 0 is a one-pixel hairline.
    void drawPoints(PointMode mode, size_t count, const SkPoint points[], const SkPaint& paint);
    // Always stroked, whatever the paint's style.
    void drawLine(SkScalar x0, SkScalar y0, SkScalar x1, SkScalar y1, const SkPaint& paint);
    void drawRect(const SkRect& rect, const SkPaint& paint);
    void drawOval(const SkRect& oval, const SkPaint& paint);
    void drawCircle(SkScalar cx, SkScalar cy, SkScalar radius, const SkPaint& paint);
    void drawRoundRect(const SkRect& rect, SkScalar rx, SkScalar ry, const SkPaint& paint);
    void drawPath(const SkPath& path, const SkPaint& paint);

    // Bitmaps: paint may be null (opaque, nearest sampling). The paint's alpha, colour filter
    // and mask filter apply; its colour's RGB does not (except for 8-bit alpha bitmaps, which
    // are drawn as coverage in the paint's colour or shader). Bilinear sampling when the paint
    // has kFilterBitmap_Flag. src null means the whole bitmap; src is clipped to the bitmap
    // and dst shrinks with it.
    void drawBitmap(const SkBitmap& bitmap, SkScalar left, SkScalar top, const SkPaint* paint = nullptr);
    void drawBitmapRect(const SkBitmap& bitmap, const SkIRect* src, const SkRect& dst, const SkPaint* paint = nullptr);
    void drawBitmapRectToRect(const SkBitmap& bitmap, const SkRect* src, const SkRect& dst,
                              const SkPaint* paint = nullptr);
    void drawBitmapMatrix(const SkBitmap& bitmap, const SkMatrix& matrix, const SkPaint* paint = nullptr);

    // Text at a baseline in the paint's encoding (UTF-16 or 8-bit), size and typeface; the
    // paint's text alignment places it about x. Implemented by the font host (canvas_text.cpp).
    void drawText(const void* text, size_t byteLength, SkScalar x, SkScalar y, const SkPaint& paint);

    // Draws an 8-bit coverage mask through the clip, coloured by the paint's colour or shader,
    // colour filter and mask filter (the paint's style and anti-alias flag do not matter).
    // mask.fBounds is in local coordinates: with a matrix that only translates by whole
    // pixels the mask is blitted pixel for pixel; otherwise it is sampled through the matrix.
    // Used by text drawing for glyph images.
    void drawMask(const SkMask& mask, const SkPaint& paint);

private:
    struct ClipMask;
    struct ClipState {
        SkIRect bounds;  // device pixels, inside the bitmap; empty when nothing is drawable
        ClipMask* mask;  // coverage over a rectangle that holds bounds, or null (rectangular clip)
    };
    struct SaveRecord {
        SkMatrix matrix;
        ClipState clip;
        int flags;
    };
    class CBlitter;

    void ResetState();
    bool ClipDeviceRect(const SkIRect& rect, SkRegion::Op op);
    bool ClipDevicePath(const SkPath& devicePath, bool antiAlias, SkRegion::Op op);
    void SetClip(const ClipState& clip);
    static void ReleaseClip(ClipState* clip);
    bool IsDrawable() const { return mDrawable && !mClip.bounds.isEmpty(); }
    int MaskFilterMargin(const SkPaint& paint) const;
    // The rectangle coverage may be built in: the clip grown by the paint's blur reach.
    SkIRect CoverageLimit(const SkPaint& paint) const;
    void BlitRow(CBlitter& blitter, int x, int y, int count, const UINT8* coverage);
    void DrawCoverage(const SkMask& coverage, const SkPaint& paint);
    void DrawDeviceRect(const SkRect& deviceRect, bool antiAlias, const SkPaint& paint);
    void DrawDevicePath(const SkPath& devicePath, bool antiAlias, const SkPaint& paint);
    void DrawPathInternal(const SkPath& path, const SkPaint& paint, bool forceStroke, bool pathIsDevice);
    void DrawMaskThrough(const SkMask& mask, const SkMatrix& maskToDevice, const SkPaint& paint);
    // Draws the part bitmapRect (in bitmap pixels, inside subset) mapped by bitmapToLocal.
    void DrawBitmapMapped(const SkBitmap& bitmap, const SkIRect& subset, const SkMatrix& bitmapToLocal,
                          const SkRect& bitmapRect, const SkPaint* paint);

    SkBitmap mBitmap;
    bool mDrawable = false;
    SkMatrix mMatrix;
    ClipState mClip = {{0, 0, 0, 0}, nullptr};
    SaveRecord* mStack = nullptr;
    int mStackCount = 0;
    int mStackCapacity = 0;
    int mSaveCount = 1;
    int mUnsavedSaves = 0;  // saves that could not be pushed (pool exhausted), restored as no-ops
    gfx::CCoverageBuffer mCoverage;
    gfx::CCoverageCache* mCoverageCache = nullptr;
    UINT32* mSpan = nullptr;     // one row of source colours
    UINT8* mCoverRow = nullptr;  // one row of combined coverage
};

// Saves the canvas on construction and restores it to that count on destruction, so every
// early return restores. The canvas must outlive the guard.
class SkAutoCanvasRestore {
public:
    SkAutoCanvasRestore(SkCanvas* canvas, bool doSave) : mCanvas(canvas) {
        mSaveCount = canvas->getSaveCount();
        if (doSave)
            canvas->save();
    }
    ~SkAutoCanvasRestore() { mCanvas->restoreToCount(mSaveCount); }
    SkAutoCanvasRestore(const SkAutoCanvasRestore&) = delete;
    SkAutoCanvasRestore& operator=(const SkAutoCanvasRestore&) = delete;

private:
    SkCanvas* mCanvas;
    int mSaveCount;
};
