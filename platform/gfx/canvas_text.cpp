// SkCanvas::drawText: glyph images from the glyph cache, placed on the device pixel grid
// from pen positions that follow the canvas matrix, and drawn as coverage through the clip
// with the paint's colour or shader and filters.
#include "platform/gfx/canvas.h"
#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/glyph_cache.h"
#include "platform/gfx/text_measure.h"

namespace {

// Pen positions are kept in 16.16 device pixels; text this far off the canvas is dropped.
constexpr SkScalar kMaxPenPosition = 16384;

INT32 RoundFixed(INT64 value) { return static_cast<INT32>((value + SK_Fixed1 / 2) >> 16); }

// floor(value * 65536), for a value already bounded by kMaxPenPosition.
INT64 ToFixed64(SkScalar value) {
    double scaled = static_cast<double>(value) * 65536.0;
    INT64 truncated = static_cast<INT64>(scaled);
    return scaled < static_cast<double>(truncated) ? truncated - 1 : truncated;
}

// Walks the run and calls place(glyph, left, top) for each glyph with an image, in device
// pixels. Positions outside the pen range stop the walk.
template <typename Place>
void WalkGlyphs(SkGlyphCache* cache, const UINT8* text, const UINT8* end, SkPaint::TextEncoding encoding,
                SkPoint origin, Place&& place) {
    INT64 penX = ToFixed64(origin.fX);
    INT64 penY = ToFixed64(origin.fY);
    const INT64 limit = static_cast<INT64>(kMaxPenPosition) << 16;
    INT32 previousRsb = 0;
    while (text < end) {
        const SkGlyph& glyph = SkNextGlyph(cache, &text, end, encoding);
        penX += SkAutoKernAdjust(previousRsb, glyph);
        previousRsb = glyph.fRsbDelta;
        if (penX < -limit || penX > limit || penY < -limit || penY > limit)
            return;
        if (glyph.fImage != nullptr)
            place(glyph, RoundFixed(penX) + glyph.fLeft, RoundFixed(penY) + glyph.fTop);
        penX += glyph.fAdvanceX;
        penY += glyph.fAdvanceY;
    }
}

}  // namespace

void SkCanvas::drawText(const void* text, size_t byteLength, SkScalar x, SkScalar y, const SkPaint& paint) {
    if (text == nullptr || byteLength == 0 || (paint.getTypeface() == nullptr && GetDefaultTypeface() == nullptr) || !IsDrawable())
        return;
    if (x != x || y != y)
        return;  // not a number
    byteLength = SkWholeUnitLength(byteLength, paint.getTextEncoding());
    if (paint.getTextAlign() != SkPaint::kLeft_Align) {
        SkScalar width = paint.measureText(text, byteLength);
        x -= paint.getTextAlign() == SkPaint::kCenter_Align ? width * 0.5f : width;
    }
    SkAutoGlyphCache cache(paint, &mMatrix);
    if (cache.getCache() == nullptr)
        return;
    SkPoint origin;
    mMatrix.mapXY(x, y, &origin);
    // Also refuses infinite and not-a-number positions.
    if (!(origin.fX > -kMaxPenPosition && origin.fX < kMaxPenPosition && origin.fY > -kMaxPenPosition &&
          origin.fY < kMaxPenPosition))
        return;
    const UINT8* start = static_cast<const UINT8*>(text);
    const UINT8* end = start + byteLength;
    const SkPaint::TextEncoding encoding = paint.getTextEncoding();

    if (paint.getMaskFilter() == nullptr) {
        // Each glyph's cached image is drawn as it is: no copy.
        const SkIRect clip = mClip.bounds;
        WalkGlyphs(cache.getCache(), start, end, encoding, origin, [&](const SkGlyph& glyph, INT32 left, INT32 top) {
            SkIRect bounds = SkIRect::MakeLTRB(left, top, left + glyph.fWidth, top + glyph.fHeight);
            if (!SkIRect::Intersects(bounds, clip))
                return;
            SkMask mask = {glyph.fImage, bounds, glyph.fWidth, SkMask::kA8_Format};
            DrawCoverage(mask, paint);
        });
        return;
    }

    // A mask filter (blur) works on the coverage of the whole run, so overlapping glyphs blur
    // as one shape: gather the run into one mask within the reach of the filter.
    SkIRect runBounds = SkIRect::MakeEmpty();
    bool any = false;
    WalkGlyphs(cache.getCache(), start, end, encoding, origin, [&](const SkGlyph& glyph, INT32 left, INT32 top) {
        SkIRect bounds = SkIRect::MakeLTRB(left, top, left + glyph.fWidth, top + glyph.fHeight);
        if (!any)
            runBounds = bounds;
        else
            runBounds.join(bounds);
        any = true;
    });
    SkIRect area = runBounds;
    if (!any || !area.intersect(CoverageLimit(paint)))
        return;
    UINTN size = 0;
    if (!GfxMultiply(static_cast<UINTN>(area.width()), static_cast<UINTN>(area.height()), &size))
        return;
    UINT8* image = static_cast<UINT8*>(GfxAllocateZeroed(size));
    if (image == nullptr)
        return;
    const UINT32 rowBytes = static_cast<UINT32>(area.width());
    WalkGlyphs(cache.getCache(), start, end, encoding, origin, [&](const SkGlyph& glyph, INT32 left, INT32 top) {
        SkIRect bounds = SkIRect::MakeLTRB(left, top, left + glyph.fWidth, top + glyph.fHeight);
        if (!bounds.intersect(area))
            return;
        for (INT32 row = bounds.fTop; row < bounds.fBottom; row++) {
            const UINT8* source = glyph.fImage + static_cast<INTN>(row - top) * glyph.fWidth + (bounds.fLeft - left);
            UINT8* target = image + static_cast<INTN>(row - area.fTop) * rowBytes + (bounds.fLeft - area.fLeft);
            for (INT32 column = 0; column < bounds.width(); column++) {
                unsigned sum = target[column] + source[column];
                target[column] = static_cast<UINT8>(sum > 255 ? 255 : sum);
            }
        }
    });
    SkMask mask = {image, area, rowBytes, SkMask::kA8_Format};
    DrawCoverage(mask, paint);
    GfxFree(image);
}
