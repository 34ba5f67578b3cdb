// The canvas's draws: each turned into coverage (FreeType or exact rectangle coverage) that
// is then coloured by the paint and composited through the clip.
#include "platform/gfx/canvas.h"

#include "platform/gfx/canvas_parts.h"
#include "platform/gfx/coverage_cache.h"
#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/gfx_math.h"
#include "platform/lib/memory.h"

// Turns shapes, bitmaps and masks into rows of 0 to 255 coverage and composites them into the
// bitmap. Most shapes become a path that DrawPathInternal fills or strokes; DrawDevicePath
// rasterizes it or finds it in the cache, DrawCoverage applies the mask filter and trims to the
// clip, and BlitRow multiplies in the clip mask before the blitter colours the row. Upright filled
// rectangles skip the path and go through DrawDeviceRect, while clear writes pixels directly.
// mCoverage, mCoverRow and mSpan are scratch shared by the draws, so a result in them lasts only
// until the next step that uses them.
gfx::CBitmapSampler* SkCanvas::CBlitter::gCurrentSampler = nullptr;

namespace {

// Compares the squared lengths of the mapped x and y axes and their dot product. Scale 2 with any
// rotation gives 4, 4 and 0 and passes; scale (2, 3) gives 4 and 9 and fails. The tolerance grows
// with the lengths, so the overall scale does not affect the answer. A matrix that collapses
// everything to a point fails on lengthX.
bool IsSimilarity(const SkMatrix& m) {
    // Uniform scale with rotation (or a mirror): strokes can be made in device space.
    float a = m.getScaleX(), b = m.getSkewX(), c = m.getSkewY(), d = m.getScaleY();
    float lengthX = a * a + c * c, lengthY = b * b + d * d;
    float dot = a * b + c * d;
    float tolerance = 1e-4f * (lengthX + lengthY);
    return GfxAbs(lengthX - lengthY) <= tolerance && GfxAbs(dot) <= tolerance && lengthX > 0;
}

// Coverage of pixels [i, i + 1) by the span [from, to), as 0..255 (exact area, rounded).
inline unsigned SpanCoverage(float from, float to, int i) {
    float low = from > static_cast<float>(i) ? from : static_cast<float>(i);
    float high = to < static_cast<float>(i + 1) ? to : static_cast<float>(i + 1);
    // For the span 2.25 to 5.5, pixel 2 is covered by 0.75 and gives 191, pixel 5 by 0.5 and gives
    // 128, and pixel 6 gets a negative overlap and gives 0.
    float c = high - low;
    return c <= 0 ? 0u : (c >= 1 ? 255u : static_cast<unsigned>(c * 255.0f + 0.5f));
}

}  // namespace

// ---- the drawing core ----

int SkCanvas::MaskFilterMargin(const SkPaint& paint) const {
    SkMaskFilter* filter = paint.getMaskFilter();
    return filter ? filter->getMargin(mMatrix) : 0;
}

// Coverage just outside the clip can spread into it when filtered, so it has to be built there
// too. With a margin of 6, a clip from 100 to 200 gives a limit from 94 to 206. DrawCoverage trims
// the filtered result back to the clip.
SkIRect SkCanvas::CoverageLimit(const SkPaint& paint) const {
    SkIRect limit = mClip.bounds;
    int margin = MaskFilterMargin(paint);
    if (margin > 0) {
        limit.fLeft -= margin;
        limit.fTop -= margin;
        limit.fRight += margin;
        limit.fBottom += margin;
    }
    return limit;
}

// Null coverage means the whole row is covered. Under a mask clip the row then takes the clip's
// own values; otherwise it takes the product of the two. The coverage passed in may already be
// mCoverRow, as it is from DrawDeviceRect, so the product has to work in place.
void SkCanvas::BlitRow(CBlitter& blitter, int x, int y, int count, const UINT8* coverage) {
    // x, y and count are already inside the clip bounds.
    if (mClip.mask) {
        const UINT8* clip = mClip.mask->Row(x, y);
        if (coverage)
            gfx::MultiplyCoverage(mCoverRow, coverage, clip, count);
        else
            MoveBytes(mCoverRow, clip, static_cast<UINTN>(count));
        coverage = mCoverRow;
    }
    blitter.Row(x, y, count, coverage, mCoverRow);
}

void SkCanvas::DrawCoverage(const SkMask& source, const SkPaint& paint) {
    SkMask mask = source;
    const UINT8* filtered = nullptr;
    if (SkMaskFilter* filter = paint.getMaskFilter()) {
        SkMask out;
        // A filter that fails draws nothing, rather than the unfiltered shape.
        if (!filter->filterMask(&out, source, mMatrix))
            return;
        mask = out;
        filtered = out.fImage;
    }
    // Clipping comes after filtering because the filter may return bounds larger than the
    // source's.
    SkIRect area = mask.fBounds;
    CBlitter blitter(mBitmap, paint, mMatrix, mSpan);
    if (area.intersect(mClip.bounds) && blitter.IsValid() && !blitter.IsNoOp()) {
        int count = area.width();
        // A row may not use mCoverRow for both the mask and the clip product.
        for (int y = area.fTop; y < area.fBottom; y++) {
            // Steps into the mask by the part the clip cut off: if the mask starts at x 10 and the
            // area at x 14, each row starts 4 bytes in.
            const UINT8* row = mask.fImage + static_cast<INTN>(y - mask.fBounds.fTop) * mask.fRowBytes +
                               (area.fLeft - mask.fBounds.fLeft);
            BlitRow(blitter, area.fLeft, y, count, row);
        }
    }
    // The filter's image is owned here and is freed even when nothing met the clip.
    if (filtered)
        SkMaskFilter::FreeImage(filtered);
}

void SkCanvas::DrawDeviceRect(const SkRect& r, bool antiAlias, const SkPaint& paint) {
    if (!r.isFinite() || r.isEmpty())
        return;
    CBlitter blitter(mBitmap, paint, mMatrix, mSpan);
    if (!blitter.IsValid() || blitter.IsNoOp())
        return;
    SkIRect area;
    // Anti-aliasing needs every pixel the rectangle touches; without it only pixels whose centres
    // are inside count.
    if (antiAlias)
        r.roundOut(&area);
    else
        r.round(&area);
    if (!area.intersect(mClip.bounds))
        return;
    int count = area.width();
    // With whole-pixel edges no pixel is partly covered, so the rows go out as solid.
    if (!antiAlias || (r.fLeft == GfxFloor(r.fLeft) && r.fRight == GfxFloor(r.fRight) && r.fTop == GfxFloor(r.fTop) &&
                       r.fBottom == GfxFloor(r.fBottom))) {
        for (int y = area.fTop; y < area.fBottom; y++)
            BlitRow(blitter, area.fLeft, y, count, nullptr);
        return;
    }
    // Exact area coverage: the product of the horizontal and vertical overlaps.
    UINT8 horizontal[2];
    // Only the outermost columns can be partly covered. If the clip cut a side off, the column
    // there lies inside the rectangle and comes out as 255: 2.25 to 5.5 clipped at 4 ends with
    // pixel 3, fully covered.
    horizontal[0] = static_cast<UINT8>(SpanCoverage(r.fLeft, r.fRight, area.fLeft));
    horizontal[1] = static_cast<UINT8>(SpanCoverage(r.fLeft, r.fRight, area.fRight - 1));
    bool partialX = horizontal[0] != 255 || horizontal[1] != 255;
    // The row buffer doubles as the clip product; both work in place.
    UINT8* row = mCoverRow;
    for (int y = area.fTop; y < area.fBottom; y++) {
        unsigned vertical = SpanCoverage(r.fTop, r.fBottom, y);
        if (vertical == 255 && !partialX) {
            BlitRow(blitter, area.fLeft, y, count, nullptr);
            continue;
        }
        // The row is rebuilt for each y because BlitRow may have written the clip product over it.
        for (int i = 0; i < count; i++)
            row[i] = static_cast<UINT8>(vertical);
        // A corner covered 128 vertically and 191 horizontally gets 128 * 191 / 255, rounded to
        // 96.
        row[0] = static_cast<UINT8>(SkMulDiv255Round(vertical, horizontal[0]));
        row[count - 1] = static_cast<UINT8>(SkMulDiv255Round(vertical, horizontal[1]));
        if (count == 1)
            row[0] = static_cast<UINT8>(SkMulDiv255Round(vertical, SpanCoverage(r.fLeft, r.fRight, area.fLeft)));
        BlitRow(blitter, area.fLeft, y, count, row);
    }
}

// Works out the limit first because coverage exists only inside it, so the cache needs it as well
// as the path and the anti-alias flag. A hit skips rasterizing. On a miss the coverage is added to
// the cache before drawing, while mCoverage still holds it. If rasterizing yields nothing, nothing
// is cached or drawn.
void SkCanvas::DrawDevicePath(const SkPath& devicePath, bool antiAlias, const SkPaint& paint) {
    SkIRect limit = CoverageLimit(paint);
    const bool cached = mCoverageCache != nullptr && gfx::CCoverageCache::IsWorthKeeping(devicePath);
    if (cached) {
        SkMask kept;
        if (mCoverageCache->Find(devicePath, antiAlias, limit, &kept)) {
            DrawCoverage(kept, paint);
            return;
        }
    }
    if (!gfx::RasterizePath(devicePath, antiAlias, limit, &mCoverage))
        return;
    if (cached)
        mCoverageCache->Add(devicePath, antiAlias, limit, mCoverage);
    DrawCoverage(mCoverage.AsMask(), paint);
}

// Fill only goes straight to DrawDevicePath. Any other style first makes a stroke outline in
// device space, and stroke-and-fill then merges two coverages. forceStroke overrides the paint's
// style, for lines and polylines; pathIsDevice says the points are already mapped, so the matrix
// is not applied a second time.
void SkCanvas::DrawPathInternal(const SkPath& path, const SkPaint& paint, bool forceStroke, bool pathIsDevice) {
    if (!IsDrawable() || path.allocationFailed())
        return;
    bool antiAlias = paint.isAntiAlias();
    SkPaint::Style style = forceStroke ? SkPaint::kStroke_Style : paint.getStyle();
    const SkMatrix identity;
    const SkMatrix& toDevice = pathIsDevice ? identity : mMatrix;

    SkPath fill;
    if (style == SkPaint::kFill_Style || style == SkPaint::kStrokeAndFill_Style) {
        path.transform(toDevice, &fill);
        if (style == SkPaint::kFill_Style) {
            DrawDevicePath(fill, antiAlias, paint);
            return;
        }
    }

    SkPath stroke;
    SkScalar width = paint.getStrokeWidth();
    bool ok;
    if (width == 0) {
        // Hairline: one device pixel wide whatever the matrix.
        SkPath device;
        path.transform(toDevice, &device);
        ok = gfx::StrokeToPath(device, 1.0f, paint.getStrokeCap(), paint.getStrokeJoin(), paint.getStrokeMiter(),
                               &stroke);
    } else if (IsSimilarity(toDevice)) {
        SkPath device;
        path.transform(toDevice, &device);
        // The length of the mapped x axis is the scale. Scale 2 turned by 30 degrees has scaleX
        // 1.732 and skewY 1, so the root of 3 + 1 gives 2, and a width of 3 becomes 6 pixels.
        SkScalar scale = GfxSqrt(toDevice.getScaleX() * toDevice.getScaleX() + toDevice.getSkewY() * toDevice.getSkewY());
        ok = gfx::StrokeToPath(device, width * scale, paint.getStrokeCap(), paint.getStrokeJoin(),
                               paint.getStrokeMiter(), &stroke);
    } else {
        // Under uneven scale or skew the pen must be distorted with the shape, so the outline is
        // made in local space and then mapped. With scale (2, 1) and width 3, vertical lines come
        // out 6 pixels wide and horizontal ones 3.
        ok = gfx::StrokeToPath(path, width, paint.getStrokeCap(), paint.getStrokeJoin(), paint.getStrokeMiter(),
                               &stroke);
        if (ok)
            stroke.transform(toDevice);
    }
    if (style == SkPaint::kStroke_Style) {
        if (ok)
            DrawDevicePath(stroke, antiAlias, paint);
        return;
    }
    // Stroke and fill: the union of both coverages, so the fill's direction cannot cancel the
    // stroke's under the non-zero rule.
    SkIRect limit = CoverageLimit(paint);
    // A fill without coverage, such as that of a straight line, still leaves the stroke to draw.
    if (!gfx::RasterizePath(fill, antiAlias, limit, &mCoverage)) {
        if (ok)
            DrawDevicePath(stroke, antiAlias, paint);
        return;
    }
    // A separate buffer, because mCoverage holds the fill until the merge.
    gfx::CCoverageBuffer strokeCoverage;
    if (ok && gfx::RasterizePath(stroke, antiAlias, limit, &strokeCoverage)) {
        SkIRect a = mCoverage.Bounds(), b = strokeCoverage.Bounds();
        SkIRect both = a;
        both.join(b);
        gfx::CCoverageBuffer merged;
        if (!merged.Prepare(both))
            return;
        // The larger value wins, so pixels covered by both parts are not counted twice: 200 from
        // the fill and 120 from the stroke give 200. This depends on the merged rows starting at
        // zero.
        const gfx::CCoverageBuffer* parts[2] = {&mCoverage, &strokeCoverage};
        for (const gfx::CCoverageBuffer* part : parts) {
            const SkIRect& r = part->Bounds();
            for (int y = r.fTop; y < r.fBottom; y++) {
                const UINT8* src = part->Row(y);
                UINT8* dst = merged.Row(y) + (r.fLeft - both.fLeft);
                for (int x = 0; x < r.width(); x++)
                    dst[x] = src[x] > dst[x] ? src[x] : dst[x];
            }
        }
        // One composite for both parts. Drawn separately, a half-transparent paint would be laid
        // down twice where they overlap and reach about 75 percent there.
        DrawCoverage(merged.AsMask(), paint);
        return;
    }
    // The stroke gave no coverage, so the fill is drawn alone.
    DrawCoverage(mCoverage.AsMask(), paint);
}

// ---- public draws ----

void SkCanvas::drawPaint(const SkPaint& paint) {
    if (!IsDrawable())
        return;
    CBlitter blitter(mBitmap, paint, mMatrix, mSpan);
    if (!blitter.IsValid() || blitter.IsNoOp())
        return;
    const SkIRect& r = mClip.bounds;
    // No coverage is passed, so only a clip mask can shape the result.
    for (int y = r.fTop; y < r.fBottom; y++)
        BlitRow(blitter, r.fLeft, y, r.width(), nullptr);
}

void SkCanvas::drawColor(SkColor color) {
    SkPaint paint;
    paint.setColor(color);
    drawPaint(paint);
}

void SkCanvas::clear(SkColor color) {
    if (!IsDrawable())
        return;
    // The premultiplied colour is stored as it is, alpha included, so clearing with a transparent
    // colour erases what was there.
    SkPMColor pixel = SkPreMultiplyColor(color);
    const SkIRect& r = mClip.bounds;
    for (int y = r.fTop; y < r.fBottom; y++) {
        UINT32* row = mBitmap.getAddr32(r.fLeft, y);
        for (int x = 0; x < r.width(); x++) {
            unsigned c = mClip.mask ? mClip.mask->At(r.fLeft + x, y) : 255;
            if (c == 255) {
                row[x] = pixel;
                continue;
            }
            // Partly covered clip pixels move toward the colour in proportion.
            UINT32 result = 0;
            // All four channels blend alike, alpha too, since both pixels are premultiplied. A
            // source of 200 over 100 at clip coverage 64 gives 50 + 75 = 125. The two weights add
            // up to 255, so a channel cannot carry into the next one.
            for (int shift = 0; shift < 32; shift += 8) {
                unsigned s = (pixel >> shift) & 0xFF, d = (row[x] >> shift) & 0xFF;
                result |= (SkMulDiv255Round(s, c) + SkMulDiv255Round(d, 255 - c)) << shift;
            }
            row[x] = result;
        }
    }
}

void SkCanvas::drawRect(const SkRect& rect, const SkPaint& paint) {
    if (!IsDrawable())
        return;
    SkRect sorted = rect;
    sorted.sort();
    // The direct route makes no coverage image, which a mask filter would need, and can only fill.
    // A rotated rectangle needs the path route too.
    if (paint.getStyle() == SkPaint::kFill_Style && !paint.getMaskFilter() && mMatrix.rectStaysRect()) {
        SkRect device;
        mMatrix.mapRect(&device, sorted);
        DrawDeviceRect(device, paint.isAntiAlias(), paint);
        return;
    }
    SkPath path;
    path.addRect(sorted);
    if (sorted.isEmpty() && paint.getStyle() != SkPaint::kFill_Style) {
        // A line-thin rectangle still strokes as a line.
        path.moveTo(sorted.fLeft, sorted.fTop);
        // With no width or no height the diagonal is the rectangle itself: x 10 to 10 and y 0 to
        // 50 strokes the line from (10, 0) to (10, 50).
        path.lineTo(sorted.fRight, sorted.fBottom);
    }
    DrawPathInternal(path, paint, /*forceStroke=*/false, /*pathIsDevice=*/false);
}

void SkCanvas::drawOval(const SkRect& oval, const SkPaint& paint) {
    SkPath path;
    path.addOval(oval);
    DrawPathInternal(path, paint, /*forceStroke=*/false, /*pathIsDevice=*/false);
}

void SkCanvas::drawCircle(SkScalar cx, SkScalar cy, SkScalar radius, const SkPaint& paint) {
    SkPath path;
    path.addCircle(cx, cy, radius);
    DrawPathInternal(path, paint, /*forceStroke=*/false, /*pathIsDevice=*/false);
}

void SkCanvas::drawRoundRect(const SkRect& rect, SkScalar rx, SkScalar ry, const SkPaint& paint) {
    // Written as a negated test so that a NaN radius also falls back to the plain rectangle.
    if (!(rx > 0) || !(ry > 0)) {
        drawRect(rect, paint);
        return;
    }
    SkPath path;
    path.addRoundRect(rect, rx, ry);
    DrawPathInternal(path, paint, /*forceStroke=*/false, /*pathIsDevice=*/false);
}

void SkCanvas::drawPath(const SkPath& path, const SkPaint& paint) {
    DrawPathInternal(path, paint, /*forceStroke=*/false, /*pathIsDevice=*/false);
}

void SkCanvas::drawLine(SkScalar x0, SkScalar y0, SkScalar x1, SkScalar y1, const SkPaint& paint) {
    SkPoint points[2] = {{x0, y0}, {x1, y1}};
    drawPoints(kLines_PointMode, 2, points, paint);
}

void SkCanvas::drawPoints(PointMode mode, size_t count, const SkPoint points[], const SkPaint& paint) {
    if (!IsDrawable() || !points || count == 0)
        return;
    // Sanity limit: SkPath holds at most 2^24 points.
    if (count > (1u << 23))
        count = 1u << 23;
    SkPath path;
    // The limit above makes this conversion to int fit.
    int n = static_cast<int>(count);
    switch (mode) {
    case kPolygon_PointMode:
        if (n < 2)
            return;
        path.addPoly(points, n, /*close=*/false);
        DrawPathInternal(path, paint, /*forceStroke=*/true, /*pathIsDevice=*/false);
        return;
    case kLines_PointMode:
        // A last point without a partner is ignored: 5 points give 2 lines.
        for (int i = 0; i + 1 < n; i += 2) {
            path.moveTo(points[i]);
            path.lineTo(points[i + 1]);
        }
        DrawPathInternal(path, paint, /*forceStroke=*/true, /*pathIsDevice=*/false);
        return;
    case kPoints_PointMode: {
        SkScalar width = paint.getStrokeWidth();
        // Each dot is a filled shape as wide as the stroke, so the copy is set to fill; the
        // caller's style would otherwise outline the dots. All dots go into one path and are
        // composited once, so overlapping translucent dots do not darken each other.
        SkPaint fill(paint);
        fill.setStyle(SkPaint::kFill_Style);
        bool round = paint.getStrokeCap() == SkPaint::kRound_Cap;
        if (width == 0) {
            // A hairline dot is one device pixel.
            for (int i = 0; i < n; i++) {
                // The point is mapped first and the square built around it in device space, so the
                // matrix cannot change the dot's size. A point landing on (10.5, 4.5) covers
                // exactly pixel (10, 4).
                SkPoint p;
                mMatrix.mapXY(points[i].fX, points[i].fY, &p);
                path.addRect(p.fX - 0.5f, p.fY - 0.5f, p.fX + 0.5f, p.fY + 0.5f);
            }
            DrawPathInternal(path, fill, /*forceStroke=*/false, /*pathIsDevice=*/true);
            return;
        }
        // Here the size is in local units, so the dots scale with the matrix.
        SkScalar half = width * 0.5f;
        for (int i = 0; i < n; i++) {
            if (round)
                path.addCircle(points[i].fX, points[i].fY, half);
            else
                path.addRect(points[i].fX - half, points[i].fY - half, points[i].fX + half, points[i].fY + half);
        }
        DrawPathInternal(path, fill, /*forceStroke=*/false, /*pathIsDevice=*/false);
        return;
    }
    }
}

// ---- bitmaps and masks ----

void SkCanvas::DrawMaskThrough(const SkMask& mask, const SkMatrix& maskToDevice, const SkPaint& paint) {
    // Device coverage sampled bilinearly from the mask at each device pixel centre.
    SkMatrix deviceToMask;
    // Sampling runs backwards from device pixels to the mask, so a matrix without an inverse draws
    // nothing.
    if (mask.fBounds.isEmpty() || !mask.fImage || !maskToDevice.invert(&deviceToMask))
        return;
    SkRect local = SkRect::Make(mask.fBounds), device;
    maskToDevice.mapRect(&device, local);
    if (!device.isFinite())
        return;
    SkIRect area;
    device.roundOut(&area);
    SkIRect limit = CoverageLimit(paint);
    if (!area.intersect(limit) || !mCoverage.Prepare(area))
        return;
    int width = mask.fBounds.width(), height = mask.fBounds.height();
    // Neighbours outside the mask count as zero, which fades the edges out instead of repeating
    // the border pixels.
    auto sample = [&](int x, int y) -> unsigned {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return mask.fImage[static_cast<INTN>(y) * mask.fRowBytes + x];
    };
    for (int y = area.fTop; y < area.fBottom; y++) {
        UINT8* row = mCoverage.Row(y);
        for (int x = area.fLeft; x < area.fRight; x++) {
            SkPoint p;
            deviceToMask.mapXY(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, &p);
            // Mask values sit at pixel centres, so half a pixel comes off again after mapping.
            // Without scaling, device pixel 7 has its centre at 7.5; with the mask starting at 5
            // that gives u = 2, exactly the third column.
            float u = p.fX - static_cast<float>(mask.fBounds.fLeft) - 0.5f;
            float v = p.fY - static_cast<float>(mask.fBounds.fTop) - 0.5f;
            // Beyond this range all four neighbours lie outside the mask. The negated form also
            // skips NaN, which could not be converted to an index.
            if (!(u > -1 && v > -1 && u < static_cast<float>(width) && v < static_cast<float>(height)))
                continue;
            int u0 = GfxFloorToInt(u), v0 = GfxFloorToInt(v);
            unsigned fx = static_cast<unsigned>((u - static_cast<float>(u0)) * 256.0f);
            unsigned fy = static_cast<unsigned>((v - static_cast<float>(v0)) * 256.0f);
            // The weights of each pair add up to 256, and both directions together to 65536.
            // Values 200 and 100 with fx 64 and fy 0 give (200 * 192 + 100 * 64) * 256, and the
            // shift brings that back to 175. Adding 32768 rounds to nearest, and the result cannot
            // pass 255.
            unsigned top = sample(u0, v0) * (256 - fx) + sample(u0 + 1, v0) * fx;
            unsigned bottom = sample(u0, v0 + 1) * (256 - fx) + sample(u0 + 1, v0 + 1) * fx;
            row[x - area.fLeft] = static_cast<UINT8>((top * (256 - fy) + bottom * fy + 32768) >> 16);
        }
    }
    DrawCoverage(mCoverage.AsMask(), paint);
}

void SkCanvas::drawMask(const SkMask& mask, const SkPaint& paint) {
    if (!IsDrawable() || !mask.fImage || mask.fBounds.isEmpty())
        return;
    float tx = mMatrix.getTranslateX(), ty = mMatrix.getTranslateY();
    unsigned type = mMatrix.getType();
    // An offset of 3 can move the mask without resampling, while 3.5 needs the sampled route. The
    // limit of 1e9 keeps the conversions to INT32 in range.
    if ((type & ~SkMatrix::kTranslate_Mask) == 0 && tx == GfxFloor(tx) && ty == GfxFloor(ty) && GfxAbs(tx) < 1e9f &&
        GfxAbs(ty) < 1e9f) {
        // Only the bounds move; the copy points at the same image.
        SkMask device = mask;
        device.fBounds.offset(static_cast<INT32>(tx), static_cast<INT32>(ty));
        if (device.fBounds.width64() != mask.fBounds.width64() || device.fBounds.height64() != mask.fBounds.height64())
            return;  // saturated at the INT32 edge: far off the canvas anyway
        DrawCoverage(device, paint);
        return;
    }
    DrawMaskThrough(mask, mMatrix, paint);
}

void SkCanvas::DrawBitmapMapped(const SkBitmap& bitmap, const SkIRect& subset, const SkMatrix& bitmapToLocal,
                                const SkRect& bitmapRect, const SkPaint* paint) {
    if (!IsDrawable() || !bitmap.readyToDraw() || subset.isEmpty())
        return;
    SkPaint drawPaint;
    if (paint)
        drawPaint = *paint;
    // A caller's stroke style would otherwise outline the bitmap's rectangle instead of filling
    // it.
    drawPaint.setStyle(SkPaint::kFill_Style);
    if (bitmap.config() == SkBitmap::kA8_Config) {
        // Alpha bitmaps are coverage in the paint's colour or shader.
        SkMask mask = {bitmap.getAddr8(subset.fLeft, subset.fTop), subset, static_cast<UINT32>(bitmap.rowBytes()),
                       SkMask::kA8_Format};
        SkMatrix maskToDevice;
        // Maps bitmap pixels to local and then to device coordinates. The mask's bounds are the
        // subset in bitmap pixels, so no further offset is needed.
        maskToDevice.setConcat(mMatrix, bitmapToLocal);
        DrawMaskThrough(mask, maskToDevice, drawPaint);
        return;
    }
    if (bitmap.config() != SkBitmap::kARGB_8888_Config)
        return;
    // The sampler lives on the stack; the paint's reference to it ends with drawPaint, which
    // is destroyed first (declared later).
    gfx::CBitmapSampler sampler(bitmap, subset, paint && paint->isFilterBitmap());
    sampler.setLocalMatrix(bitmapToLocal);
    SkPaint shaded(drawPaint);
    shaded.setShader(&sampler);
    // Colour comes from the sampler; of the paint's own colour only the alpha is carried over, to
    // fade the bitmap.
    shaded.setColor(SkColorSetA(SK_ColorBLACK, drawPaint.getAlpha()));
    CBlitter::SetSampler(&sampler);
    SkMatrix bitmapToDevice;
    bitmapToDevice.setConcat(mMatrix, bitmapToLocal);
    if (bitmapToDevice.rectStaysRect() && !shaded.getMaskFilter()) {
        SkRect device;
        bitmapToDevice.mapRect(&device, bitmapRect);
        DrawDeviceRect(device, shaded.isAntiAlias(), shaded);
    } else {
        // A rotated or filtered bitmap is drawn as a path filled with the sampler. The rectangle
        // is mapped only to local space here, because DrawPathInternal applies the canvas matrix.
        SkPath path;
        path.addRect(bitmapRect);
        path.transform(bitmapToLocal);
        DrawPathInternal(path, shaded, /*forceStroke=*/false, /*pathIsDevice=*/false);
    }
    // The sampler is local to this call, so both pointers to it are dropped before it goes away.
    CBlitter::SetSampler(nullptr);
    shaded.setShader(nullptr);
}

void SkCanvas::drawBitmap(const SkBitmap& bitmap, SkScalar left, SkScalar top, const SkPaint* paint) {
    // The destination has the bitmap's own size, so one bitmap pixel takes one local unit before
    // the matrix.
    SkRect dst = SkRect::MakeXYWH(left, top, static_cast<SkScalar>(bitmap.width()), static_cast<SkScalar>(bitmap.height()));
    drawBitmapRect(bitmap, nullptr, dst, paint);
}

void SkCanvas::drawBitmapRect(const SkBitmap& bitmap, const SkIRect* src, const SkRect& dst, const SkPaint* paint) {
    if (!src) {
        drawBitmapRectToRect(bitmap, nullptr, dst, paint);
        return;
    }
    SkRect source = SkRect::Make(*src);
    drawBitmapRectToRect(bitmap, &source, dst, paint);
}

void SkCanvas::drawBitmapRectToRect(const SkBitmap& bitmap, const SkRect* src, const SkRect& dst, const SkPaint* paint) {
    if (!IsDrawable() || !bitmap.readyToDraw() || !dst.isFinite() || dst.isEmpty())
        return;
    SkRect bounds = SkRect::Make(bitmap.bounds());
    SkRect source = src ? *src : bounds;
    // Passing this test also means the source's width and height are not zero when they divide the
    // destination's below.
    if (!source.isFinite() || source.isEmpty())
        return;
    SkRect clipped = source;
    if (!clipped.intersect(bounds))
        return;
    // The destination shrinks with the source, keeping the mapping.
    float sx = dst.width() / source.width(), sy = dst.height() / source.height();
    SkMatrix mapping;
    // The scale comes from the full source, not the clipped one. A source of 0 to 20 drawn to 100
    // to 140 has scale 2; if the bitmap is only 10 wide, the clipped part lands on 100 to 120.
    mapping.setAll(sx, 0, dst.fLeft - source.fLeft * sx, 0, sy, dst.fTop - source.fTop * sy);
    SkIRect subset;
    // The subset is the whole pixels that the crop touches: 1.5 to 3.5 gives 1 to 4. The exact
    // crop is passed on separately and sets the drawn edges.
    clipped.roundOut(&subset);
    if (!subset.intersect(bitmap.bounds()))
        return;
    DrawBitmapMapped(bitmap, subset, mapping, clipped, paint);
}

void SkCanvas::drawBitmapMatrix(const SkBitmap& bitmap, const SkMatrix& matrix, const SkPaint* paint) {
    if (!bitmap.readyToDraw())
        return;
    DrawBitmapMapped(bitmap, bitmap.bounds(), matrix, SkRect::Make(bitmap.bounds()), paint);
}
