// Layer surfaces and the box blur of the back buffer.
#include "toolkit/layer_surface.h"

#include "platform/gfx/coverage_cache.h"
#include "platform/lib/checked_math.h"
#include "platform/lib/memory.h"

namespace {

// Backs a canvas with heap pixels and measures those pixels row by row for the composer. The
// constructor ties pixels, bitmap and canvas together. Whoever then changes the pixels has to call
// ForgetRowSpans, or GetRowSpans keeps answering from the old table. The table and the rectangles
// derived from it are filled in one pass and go stale together. The blur stands apart: it works on
// the bitmap it is given, through temporary planes, and uses no surface state. The coverage cache
// is one file-wide object, shared by its callers until it is released.
constexpr INT32 kWindow = 2 * kBoxBlurRadius + 1;

INT32 Clamp(INT32 value, INT32 low, INT32 high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

CLayerSurface::CLayerSurface(INT32 width, INT32 height) {
    mWidth = width;
    mHeight = height;
    UINTN bytes = 0;
    // The sign tests come first because a negative size cast to UINTN would become huge; the
    // checked product then rejects a byte count that overflows.
    if (width <= 0 || height <= 0 || !CheckedMultiply(static_cast<UINTN>(width) * 4, static_cast<UINTN>(height), &bytes))
        return;
    if (!mBitmap.setConfig(SkBitmap::kARGB_8888_Config, width, height, 0))
        return;
    mPixels = HeapAllocate(bytes);
    // The configuration set above is dropped again, so the bitmap claims no size without pixels;
    // mWidth and mHeight still hold the requested size.
    if (mPixels == nullptr) {
        mBitmap.reset();
        return;
    }
    mBitmap.setPixels(mPixels);
    mBitmap.eraseColor(0);
    mCanvas.setBitmapDevice(mBitmap);
}

CLayerSurface::~CLayerSurface() {
    // The canvas and bitmap borrow the pixels: they let go first.
    mCanvas.setBitmapDevice(SkBitmap());
    mBitmap.reset();
    HeapFree(mPixels);
    HeapFree(mRowSpans);
}

// Returns the surface's own table, which is freed with the surface. On a null return the
// rectangles and the widest run are not refreshed, so callers must test the result before reading
// them.
const gfx::SpanCoverage* CLayerSurface::GetRowSpans() {
    if (mPixelsShared || mPixels == nullptr || mBitmap.config() != SkBitmap::kARGB_8888_Config)
        return nullptr;
    if (mRowSpansValid)
        return mRowSpans;
    // The table is allocated once and reused after each ForgetRowSpans, so its length rests on the
    // bitmap's height staying the same.
    if (mRowSpans == nullptr) {
        UINTN bytes = 0;
        if (!CheckedMultiply(static_cast<UINTN>(mBitmap.height()), sizeof(gfx::SpanCoverage), &bytes))
            return nullptr;
        mRowSpans = static_cast<gfx::SpanCoverage*>(HeapAllocate(bytes));
        if (mRowSpans == nullptr)
            return nullptr;
    }
    mWidestOpaqueRun = 0;
    mBlank = 1;
    mOpaqueBounds.setEmpty();
    INT32 widestRow = 0;
    for (INT32 y = 0; y < mBitmap.height(); y++) {
        mRowSpans[y] = mUniformRows && y > 0 ? mRowSpans[0] : gfx::MeasureSpan(mBitmap.getAddr32(0, y), mBitmap.width());
        INT32 run = mRowSpans[y].opaqueRight - mRowSpans[y].opaqueLeft;
        // The strict comparison keeps the topmost of equally wide rows as the seed for the opaque
        // core.
        if (run > mWidestOpaqueRun) {
            mWidestOpaqueRun = run;
            widestRow = y;
        }
        const gfx::SpanCoverage& span = mRowSpans[y];
        if (span.inkLeft < span.inkRight) {
            // The first row with ink fixes the top edge; rows come in rising order, so later ones
            // only widen the sides and move the bottom to y + 1.
            if (mBlank)
                mInkBounds = SkIRect::MakeLTRB(span.inkLeft, y, span.inkRight, y + 1);
            mInkBounds = SkIRect::MakeLTRB(span.inkLeft < mInkBounds.fLeft ? span.inkLeft : mInkBounds.fLeft,
                                           mInkBounds.fTop,
                                           span.inkRight > mInkBounds.fRight ? span.inkRight : mInkBounds.fRight, y + 1);
            mBlank = 0;
        }
        if (span.opaqueLeft < span.opaqueRight) {
            if (mOpaqueBounds.isEmpty())
                mOpaqueBounds = SkIRect::MakeLTRB(span.opaqueLeft, y, span.opaqueRight, y + 1);
            mOpaqueBounds = SkIRect::MakeLTRB(
                span.opaqueLeft < mOpaqueBounds.fLeft ? span.opaqueLeft : mOpaqueBounds.fLeft, mOpaqueBounds.fTop,
                span.opaqueRight > mOpaqueBounds.fRight ? span.opaqueRight : mOpaqueBounds.fRight, y + 1);
        }
    }
    if (mBlank)
        mInkBounds.setEmpty();
    // Grown up and down from the widest run while the rows' runs hold it: a round box's
    // rows between its corners, a plain fill's every row.
    mOpaqueCore.setEmpty();
    // With opaque runs 4-16, 2-18, 2-18 and 5-15 in rows 0 to 3, row 1 is the seed. Row 0 does not
    // hold 2-18, row 2 does and row 3 does not, so the core is left 2, top 1, right 18, bottom 3.
    if (mWidestOpaqueRun > 0) {
        const INT32 left = mRowSpans[widestRow].opaqueLeft;
        const INT32 right = mRowSpans[widestRow].opaqueRight;
        auto holds = [&](INT32 y) { return mRowSpans[y].opaqueLeft <= left && mRowSpans[y].opaqueRight >= right; };
        INT32 top = widestRow;
        while (top > 0 && holds(top - 1))
            top--;
        INT32 bottom = widestRow + 1;
        while (bottom < mBitmap.height() && holds(bottom))
            bottom++;
        mOpaqueCore = SkIRect::MakeLTRB(left, top, right, bottom);
    }
    mRowSpansValid = 1;
    return mRowSpans;
}

// Keeps a running sum per channel, so the cost per pixel does not grow with the radius.
VOID BoxBlurBitmap(const SkBitmap* bitmap, INT32 width, INT32 height) {
    if (bitmap == nullptr || bitmap->getPixels() == nullptr || width <= 0 || height <= 0 ||
        width > bitmap->width() || height > bitmap->height())
        return;
    const UINTN planeSize = static_cast<UINTN>(width) * static_cast<UINTN>(height);
    const INT32 longest = width > height ? width : height;
    UINT8* table = static_cast<UINT8*>(HeapAllocate(256 * kWindow));
    UINT32* red = static_cast<UINT32*>(HeapAllocate(planeSize * 4));
    UINT32* green = static_cast<UINT32*>(HeapAllocate(planeSize * 4));
    UINT32* blue = static_cast<UINT32*>(HeapAllocate(planeSize * 4));
    INT32* addIndex = static_cast<INT32*>(HeapAllocate(static_cast<UINTN>(longest) * 4));
    INT32* subtractIndex = static_cast<INT32*>(HeapAllocate(static_cast<UINTN>(longest) * 4));
    if (table && red && green && blue && addIndex && subtractIndex) {
        // Division by lookup: the largest sum is 255 * 21 = 5355, inside the 5376 entries, and
        // gives 255 again.
        for (INT32 i = 0; i < 256 * kWindow; i++)
            table[i] = static_cast<UINT8>(i / kWindow);
        for (INT32 x = 0; x < width; x++) {
            // Moving from x to x + 1 takes in x + 11 and lets go of x - 10, both held to the row.
            // At width 100, x = 95 adds pixel 99 and x = 5 subtracts pixel 0.
            addIndex[x] = x + kBoxBlurRadius + 1 < width - 1 ? x + kBoxBlurRadius + 1 : width - 1;
            subtractIndex[x] = x - kBoxBlurRadius > 0 ? x - kBoxBlurRadius : 0;
        }
        // The first pass writes only to the planes, so the bitmap stays unblurred until every row
        // has been read.
        for (INT32 y = 0; y < height; y++) {
            const UINT32* row = bitmap->getAddr32(0, y);
            UINT32 r = 0, g = 0, b = 0;
            // At x = 0 the edge pixel is counted 11 times, for offsets -10 to 0.
            for (INT32 i = -kBoxBlurRadius; i <= kBoxBlurRadius; i++) {
                UINT32 pixel = row[Clamp(i, 0, width - 1)];
                r += (pixel >> 16) & 0xFF;
                g += (pixel >> 8) & 0xFF;
                b += pixel & 0xFF;
            }
            UINTN base = static_cast<UINTN>(y) * width;
            for (INT32 x = 0; x < width; x++) {
                red[base + x] = table[r];
                green[base + x] = table[g];
                blue[base + x] = table[b];
                UINT32 add = row[addIndex[x]];
                UINT32 subtract = row[subtractIndex[x]];
                // A difference may wrap below zero in UINT32, but the sum comes out right modulo
                // 2^32.
                r += ((add >> 16) & 0xFF) - ((subtract >> 16) & 0xFF);
                g += ((add >> 8) & 0xFF) - ((subtract >> 8) & 0xFF);
                b += (add & 0xFF) - (subtract & 0xFF);
            }
        }
        // The index arrays are refilled for the columns, which is why they were sized by the
        // longer side.
        for (INT32 y = 0; y < height; y++) {
            addIndex[y] = y + kBoxBlurRadius + 1 < height - 1 ? y + kBoxBlurRadius + 1 : height - 1;
            subtractIndex[y] = y - kBoxBlurRadius > 0 ? y - kBoxBlurRadius : 0;
        }
        for (INT32 x = 0; x < width; x++) {
            UINT32 r = 0, g = 0, b = 0;
            for (INT32 i = -kBoxBlurRadius; i <= kBoxBlurRadius; i++) {
                UINTN at = static_cast<UINTN>(Clamp(i, 0, height - 1)) * width + x;
                r += red[at];
                g += green[at];
                b += blue[at];
            }
            for (INT32 y = 0; y < height; y++) {
                *bitmap->getAddr32(x, y) = 0xFF000000u | static_cast<UINT32>(table[r]) << 16 |
                                           static_cast<UINT32>(table[g]) << 8 | table[b];
                UINTN add = static_cast<UINTN>(addIndex[y]) * width + x;
                UINTN subtract = static_cast<UINTN>(subtractIndex[y]) * width + x;
                r += red[add] - red[subtract];
                g += green[add] - green[subtract];
                b += blue[add] - blue[subtract];
            }
        }
    }
    HeapFree(table);
    HeapFree(red);
    HeapFree(green);
    HeapFree(blue);
    HeapFree(addIndex);
    HeapFree(subtractIndex);
}

namespace {
gfx::CCoverageCache* gLayerCoverageCache = nullptr;
}

gfx::CCoverageCache* GetLayerCoverageCache() {
    if (gLayerCoverageCache == nullptr)
        gLayerCoverageCache = new gfx::CCoverageCache();
    return gLayerCoverageCache;
}

// Pointers obtained earlier from GetLayerCoverageCache dangle after this call.
VOID ReleaseLayerCoverageCache() {
    delete gLayerCoverageCache;
    // Cleared so that a later request builds a new cache instead of returning the deleted one.
    gLayerCoverageCache = nullptr;
}
