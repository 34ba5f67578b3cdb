// The bridge to FreeType's outline rasterizer and stroker: path coverage as 8-bit masks, and
// stroke outlines as fill paths.
#pragma once

#include "platform/gfx/bitmap.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/path.h"

namespace gfx {

// A zeroed A8 image over a device rectangle, reused between draws.
class CCoverageBuffer {
public:
    CCoverageBuffer() = default;
    ~CCoverageBuffer();
    CCoverageBuffer(const CCoverageBuffer&) = delete;
    CCoverageBuffer& operator=(const CCoverageBuffer&) = delete;

    // Sizes the buffer for bounds (non-empty) and clears it. False when the pool is exhausted
    // or the area is beyond the sanity limit.
    bool Prepare(const SkIRect& bounds);
    UINT8* Row(int y) const { return mImage + static_cast<INTN>(y - mBounds.fTop) * mRowBytes; }
    const SkIRect& Bounds() const { return mBounds; }
    int RowBytes() const { return mRowBytes; }
    SkMask AsMask() const { return {mImage, mBounds, static_cast<UINT32>(mRowBytes), SkMask::kA8_Format}; }
    // Hands the image to the caller (to free with GfxFree); the buffer becomes empty.
    UINT8* Release();

private:
    UINT8* mImage = nullptr;
    UINTN mCapacity = 0;
    SkIRect mBounds = {0, 0, 0, 0};
    int mRowBytes = 0;
};

// Coverage of a path in device coordinates, limited to clip (which must lie in the bitmap).
// Without anti-aliasing a pixel is covered when at least half of it is. Inverse fill types
// cover the clip outside the shape. False when nothing is covered, the path has non-finite
// points or too many points for the rasterizer, or the pool is exhausted.
bool RasterizePath(const SkPath& devicePath, bool antiAlias, const SkIRect& clip, CCoverageBuffer* out);

// The outline of path stroked with the given width, caps, joins and miter limit, as a path to
// fill with the non-zero rule. Closed contours get joins all round; open ones get caps. False
// for a width that is not positive, non-finite or oversized coordinates, or exhausted pool.
bool StrokeToPath(const SkPath& path, SkScalar width, SkPaint::Cap cap, SkPaint::Join join, SkScalar miterLimit,
                  SkPath* out);

}  // namespace gfx
