// The two drawing phases of a node: repainting its layer, and composing the tree into the
// back buffer inside the dirty rectangles.
#include "platform/gfx/blend.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/color_filter.h"
#include "toolkit/component.h"
#include "toolkit/draw_node.h"
#include "toolkit/layer_surface.h"
#include "platform/lib/memory.h"
#include "toolkit/occlusion.h"
#include "toolkit/screen_manager.h"

VOID CDrawNode::UpdateLayer() {
    if (sSkipCleanSubtrees && !mSubtreeDirty)
        return;
    mSubtreeDirty = 0;
    if (IsOffScreen())
        return;
    if (mDirty && mHasContent && mPaintedBlank)
        mDirty = 0;  // its layer went with the screen, and it would paint nothing into it
    if (mDirty && mHasContent) {
        // A new layer is transparent already.
        const bool fresh = mLayer == nullptr;
        if (fresh) {
            mLayer = new CLayerSurface(mWidth, mHeight);
            if (mLayer != nullptr && mOpaqueLayer)
                mLayer->mBitmap.setIsOpaque(true);
        }
        // Without a layer (pool exhausted) the node stays dirty and draws nothing until
        // the next attempt.
        if (mLayer != nullptr && mLayer->mPixels != nullptr) {
            SkCanvas* canvas = &mLayer->mCanvas;
            mLayer->ForgetRowSpans();
            // An opaque background covers every pixel, so the layer need not be cleared
            // first (a highlight bar that changes colour repaints nothing else).
            if (!fresh && !mKeepLayerContents && (mBackgroundColor >> 24) != 0xFF)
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
                // The picture's own size: a cached picture may be refilled at another size.
                SkIRect source = SkIRect::MakeWH(mPicture->width(), mPicture->height());
                SkPaint paint;
                paint.setFilterBitmap(true);
                canvas->drawBitmapRect(*mPicture, &source, SkRect::MakeWH(SkIntToScalar(mWidth), SkIntToScalar(mHeight)),
                                       &paint);
            }
            if (mComponent != nullptr) {
                // Only while the component paints: the cache may go with the toolkit.
                canvas->setCoverageCache(GetLayerCoverageCache());
                mComponent->Paint(canvas);
                canvas->setCoverageCache(nullptr);
            }
            canvas->restore();
            // Only the background colour: every row alike (a highlight bar, a backdrop).
            const bool pictureShown = mShowImage && mPicture != nullptr && mPicture->readyToDraw();
            if (mComponent == nullptr && !pictureShown && !mKeepLayerContents)
                mLayer->SetUniformRows();
            AddOwnDirtyRect();
            mDirty = 0;
            InvalidateFlattenedFrom(this);
            // Nothing painted: no layer to keep or compose (the table that says so is the one
            // composing would work out anyway).
            if (!mKeepLayerContents && mLayer->GetRowSpans() != nullptr && mLayer->IsBlank()) {
                delete mLayer;
                mLayer = nullptr;
                mPaintedBlank = 1;
            }
        } else if (mLayer != nullptr && (mWidth <= 0 || mHeight <= 0)) {
            // An empty node has nothing to show; it is clean until its size changes.
            mDirty = 0;
        } else {
            MarkSubtreeDirty();  // no layer to paint into: the next walk tries again
        }
    }
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->UpdateLayer();
}

namespace {

// The back-buffer bytes of the rows composed together, well inside a core's cache beside
// the layers' rows: a full frame at 1024 pixels across keeps one band at a time.
constexpr UINT64 kBandGroupBytes = 128 * 1024;

// A layer's rows lie a screen row apart in the back buffer, too far for the processor to
// fetch them ahead by itself: each row asks for what the row this many below will read.
constexpr INT32 kPrefetchRows = 3;

// How one layer is drawn, row by row. Columns are the device's; the layer's pixel for
// column x is src[x - dx].
struct LayerRows {
    const SkBitmap* device;
    const SkBitmap* bitmap;
    INT32 dx;
    INT32 dy;
    UINT8 alpha;
    bool copy;                        // an opaque layer at alpha 255: its pixels replace the device's
    const gfx::SpanCoverage* spans;  // null when not known
};

// The gaps between boxes are short: filled in place.
[[gnu::always_inline]] inline void FillFew(UINT32* dst, INT32 count, UINT32 color) {
    if (count > 16) {
        gfx::FillSpan(dst, count, color);
        return;
    }
    for (INT32 i = 0; i < count; i++)
        dst[i] = color;
}

// A few pixels (a round box's edge) in one vector step where the row has room for four.
[[gnu::always_inline]] inline void BlendFew(UINT32* dst, const UINT32* src, INT32 count, INT32 room) {
    if (count > 4) {
        gfx::BlendSpan(dst, src, count, 255);
    } else if (room >= 4) {
        gfx::BlendFour(dst, src, count);
    } else {
        for (INT32 i = 0; i < count; i++)
            dst[i] = gfx::OverPixel(src[i], dst[i]);
    }
}

// [left, right) of one row outside its solid run: copied or blended from the layer, or at
// alpha 255 blended from the row's edge pixels when the table keeps them.
[[gnu::always_inline]] inline void DrawBeside(const LayerRows& layer, const gfx::SpanCoverage* span, UINT32* row,
                                              const UINT32* src, INT32 left, INT32 right) {
    if (left >= right)
        return;
    if (layer.copy) {
        gfx::CopySpan(row + left, src + (left - layer.dx), right - left);
        return;
    }
    const INT32 room = layer.device->width() - left;
    if (span != nullptr && left < span->solidLeft + layer.dx && gfx::HasLeftEdge(*span)) {
        // A whole edge is kept padded with transparent black: one step without gathering.
        if (left == span->inkLeft + layer.dx && right == span->solidLeft + layer.dx && room >= 4)
            gfx::BlendFourPadded(row + left, span->leftEdge);
        else
            BlendFew(row + left, span->leftEdge + (left - span->inkLeft - layer.dx), right - left, room);
        return;
    }
    if (span != nullptr && left >= span->solidRight + layer.dx && gfx::HasRightEdge(*span)) {
        if (left == span->solidRight + layer.dx && right == span->inkRight + layer.dx && room >= 4)
            gfx::BlendFourPadded(row + left, span->rightEdge);
        else
            BlendFew(row + left, span->rightEdge + (left - span->solidRight - layer.dx), right - left, room);
        return;
    }
    BlendFew(row + left, src + (left - layer.dx), right - left, room);
}

// One visible piece [left, right) of a row: its part in the row's solid run is filled in,
// the rest drawn beside it.
inline void DrawPiece(const LayerRows& layer, const gfx::SpanCoverage* span, UINT32* row, const UINT32* src,
                      INT32 left, INT32 right) {
    if (layer.alpha != 255) {
        gfx::BlendSpan(row + left, src + (left - layer.dx), right - left, layer.alpha);
        return;
    }
    if (span != nullptr && gfx::HasSolidRun(*span)) {
        const INT32 fillLeft = span->solidLeft + layer.dx > left ? span->solidLeft + layer.dx : left;
        const INT32 fillRight = span->solidRight + layer.dx < right ? span->solidRight + layer.dx : right;
        if (fillLeft < fillRight) {
            DrawBeside(layer, span, row, src, left, fillLeft);
            FillFew(row + fillLeft, fillRight - fillLeft, span->solidColor);
            DrawBeside(layer, span, row, src, fillRight, right);
            return;
        }
    }
    DrawBeside(layer, span, row, src, left, right);
}

// Cuts [left, right) of a row to its ink, unless the layer is copied (then every pixel
// counts); false when nothing is left.
[[gnu::always_inline]] inline bool CutToInk(const LayerRows& layer, const gfx::SpanCoverage* span, INT32* left,
                                            INT32* right) {
    if (span != nullptr && !layer.copy) {
        if (span->inkLeft + layer.dx > *left)
            *left = span->inkLeft + layer.dx;
        if (span->inkRight + layer.dx < *right)
            *right = span->inkRight + layer.dx;
    }
    return *left < *right;
}

// Asks for what drawing row y will read, ahead of it: the device pixels that are blended
// or copied over and the layer's pixels that are not in the row table. The solid run is
// only written.
inline void PrefetchRow(const LayerRows& layer, INT32 y, INT32 left, INT32 right) {
    const gfx::SpanCoverage* span = layer.spans != nullptr ? &layer.spans[y - layer.dy] : nullptr;
    if (!CutToInk(layer, span, &left, &right))
        return;
    const UINT32* src = layer.bitmap->getAddr32(0, y - layer.dy);
    const UINT32* row = layer.device->getAddr32(0, y);
    if (layer.alpha == 255 && span != nullptr && gfx::HasSolidRun(*span)) {
        const INT32 solidLeft = span->solidLeft + layer.dx;
        const INT32 solidRight = span->solidRight + layer.dx;
        if (left < solidLeft) {
            gfx::PrefetchSpan(row + left, solidLeft - left);
            if (layer.copy || !gfx::HasLeftEdge(*span))
                gfx::PrefetchSpan(src + (left - layer.dx), solidLeft - left);
        }
        if (solidRight < right) {
            gfx::PrefetchSpan(row + solidRight, right - solidRight);
            if (layer.copy || !gfx::HasRightEdge(*span))
                gfx::PrefetchSpan(src + (solidRight - layer.dx), right - solidRight);
        }
        return;
    }
    gfx::PrefetchSpan(src + (left - layer.dx), right - left);
    if (!layer.copy)
        gfx::PrefetchSpan(row + left, right - left);
}

// Row y of the device area [left, right) from the layer, less what the cursor says is hidden.
inline void DrawLayerRow(const LayerRows& layer, INT32 y, INT32 left, INT32 right, COcclusionCursor* cursor) {
    UINT32* row = layer.device->getAddr32(0, y);
    const UINT32* src = layer.bitmap->getAddr32(0, y - layer.dy);
    const gfx::SpanCoverage* span = layer.spans != nullptr ? &layer.spans[y - layer.dy] : nullptr;
    if (!CutToInk(layer, span, &left, &right))
        return;
    // A row of one colour across is filled whole: one sweep of stores costs less than
    // cutting it around what later layers hide (they are drawn over it while it is cached).
    // Measured both ways on the benchmark's screen, whose buttons hide 86 % of the
    // background: cutting the fill was 2 to 7 % slower per frame. Under an open list (a
    // background hidden but for the list's shadow) it made no difference that showed.
    if (layer.alpha == 255 && span != nullptr && gfx::HasSolidRun(*span) && span->solidLeft + layer.dx <= left &&
        span->solidRight + layer.dx >= right) {
        FillFew(row + left, right - left, span->solidColor);
        return;
    }
    if (!cursor->IsActive()) {
        DrawPiece(layer, span, row, src, left, right);
        return;
    }
    const UINT32 pieces = cursor->VisiblePieces(y, left, right);
    for (UINT32 i = 0; i < pieces; i++)
        DrawPiece(layer, span, row, src, cursor->GetPieceLeft(i), cursor->GetPieceRight(i));
}

// Layers are mostly drawn one to one: with a matrix that only moves by whole pixels (no
// rotation above this node, so every clip in effect is a rectangle) and no colour filter,
// their rows go straight into the device, without the kit's sampling. With the layer's row
// table (spans), the transparent ends of a row are skipped, its solid run filled in and
// short edges blended from the table; in the back buffer whatever later opaque layers hide
// is left out (the occlusion map, for the node of that order). Every pixel that is drawn
// gets the bytes the kit's blend would give it. False when that does not apply and the
// canvas must draw.
bool BlendOneToOne(SkCanvas* canvas, const SkBitmap& bitmap, const SkIRect& source, const SkRect& destination,
                   UINT8 alpha, const gfx::SpanCoverage* spans, UINT32 order) {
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
    // An opaque layer is trusted to be what its flag says: its rows are copied whole.
    const LayerRows layer = {&device, &bitmap, dx, dy, alpha, alpha == 255 && bitmap.isOpaque(), spans};
    CScreenManager* manager = PeekScreenManager();
    const COcclusionMap* map = manager != nullptr && canvas == &manager->mCanvas ? &manager->mOcclusion : nullptr;
    COcclusionCursor cursor(map, order, to);
    SkIRect parts[kMostUncoveredParts];
    const UINT32 partCount = cursor.UncoveredParts(parts);
    for (UINT32 i = 0; i < partCount; i++) {
        const SkIRect& part = parts[i];
        cursor.Narrow(part);
        for (INT32 y = part.fTop; y < part.fBottom; y++) {
            if (y + kPrefetchRows < part.fBottom)
                PrefetchRow(layer, y + kPrefetchRows, part.fLeft, part.fRight);
            DrawLayerRow(layer, y, part.fLeft, part.fRight, &cursor);
        }
    }
    return true;
}

}  // namespace

VOID ComposeInBands(const COcclusionMap& map, const SkBitmap& device, UINT32 count, const SkRect* rects) {
    if (!map.CanComposeInBands() || device.isNull() || device.config() != SkBitmap::kARGB_8888_Config)
        return;
    // The rows any rectangle reaches; their edges are whole (the map is active).
    INT32 first = device.height();
    INT32 last = 0;
    for (UINT32 i = 0; i < count; i++) {
        if (!(rects[i].width() > 0) || !(rects[i].height() > 0))
            continue;
        first = static_cast<INT32>(rects[i].fTop) < first ? static_cast<INT32>(rects[i].fTop) : first;
        last = static_cast<INT32>(rects[i].fBottom) > last ? static_cast<INT32>(rects[i].fBottom) : last;
    }
    // Bands are walked a few at a time while the rectangles' rows of them fit well in the
    // cache: each layer is then set up once for several bands (a small area, a list's).
    UINT64 rowBytes = 0;
    for (UINT32 i = 0; i < count; i++)
        if (rects[i].width() > 0 && rects[i].height() > 0)
            rowBytes += static_cast<UINT64>(rects[i].width()) * 4;
    const INT32 height = map.mBandHeight;
    INT32 bandsAtOnce = 1;
    if (rowBytes > 0 && rowBytes * static_cast<UINT64>(height) < kBandGroupBytes)
        bandsAtOnce = static_cast<INT32>(kBandGroupBytes / (rowBytes * static_cast<UINT64>(height)));
    for (INT32 firstBand = 0; firstBand < static_cast<INT32>(kOcclusionBands) && firstBand * height < device.height();
         firstBand += bandsAtOnce) {
        INT32 endBand = firstBand + bandsAtOnce;
        if (endBand > static_cast<INT32>(kOcclusionBands))
            endBand = kOcclusionBands;
        const INT32 top = firstBand * height;
        const INT32 bottom = endBand == static_cast<INT32>(kOcclusionBands) || endBand * height > device.height()
                                 ? device.height()
                                 : endBand * height;
        if (bottom <= first || top >= last)
            continue;
        UINT64 drawBits[kMostBandedDraws / 64] = {};
        for (INT32 band = firstBand; band < endBand; band++)
            for (UINT32 word = 0; word < kMostBandedDraws / 64; word++)
                drawBits[word] |= map.mDrawBands[band][word];
        for (UINT32 word = 0; word < kMostBandedDraws / 64; word++) {
            for (UINT64 bits = drawBits[word]; bits != 0; bits &= bits - 1) {
                const LAYER_DRAW& draw = map.mDraws[word * 64 + static_cast<UINT32>(__builtin_ctzll(bits))];
                // An opaque layer is trusted to be what its flag says: its rows are copied.
                const LayerRows layer = {&device, draw.Bitmap, draw.OriginX, draw.OriginY, draw.Alpha,
                                         draw.Alpha == 255 && draw.Bitmap->isOpaque(), draw.Rows};
                for (UINT32 i = 0; i < count; i++) {
                    const SkRect& r = rects[i];
                    if (!(r.width() > 0))
                        continue;
                    SkIRect to = SkIRect::MakeLTRB(static_cast<INT32>(r.fLeft), static_cast<INT32>(r.fTop),
                                                   static_cast<INT32>(r.fRight), static_cast<INT32>(r.fBottom));
                    if (!to.intersect(draw.Area) || !to.intersect(SkIRect::MakeLTRB(to.fLeft, top, to.fRight, bottom)))
                        continue;
                    COcclusionCursor cursor(&map, draw.Order, to);
                    SkIRect parts[kMostUncoveredParts];
                    const UINT32 partCount = cursor.UncoveredParts(parts);
                    for (UINT32 p = 0; p < partCount; p++) {
                        cursor.Narrow(parts[p]);
                        for (INT32 y = parts[p].fTop; y < parts[p].fBottom; y++)
                            DrawLayerRow(layer, y, parts[p].fLeft, parts[p].fRight, &cursor);
                    }
                }
            }
        }
    }
}

namespace {

// The flattened node whose snapshot is being rendered (null outside one): the alpha of the
// nodes under it is counted up to it, since its own alpha and its ancestors' are applied
// when the snapshot is drawn.
CDrawNode* gSnapshotOwner = nullptr;

UINT8 AlphaBelow(CDrawNode* node, const CDrawNode* owner) {
    UINT32 alpha = node->mAlpha;
    for (CDrawNode* parent = node->mParent; parent != nullptr && parent != owner; parent = parent->mParent)
        alpha = alpha * parent->mAlpha / 255;
    return static_cast<UINT8>(alpha);
}

}  // namespace

VOID CDrawNode::ComposeLayer(SkCanvas* canvas, const SkBitmap& bitmap, UINT32 count, const SkRect* rects,
                             const SkRect& bounds, INT32 offsetX, INT32 offsetY, bool useColorMatrix) {
    const UINT8 alpha = gSnapshotOwner != nullptr ? AlphaBelow(this, gSnapshotOwner) : GetEffectiveAlpha();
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
    // The row spans belong to the layer's pixels, not to a snapshot's.
    const gfx::SpanCoverage* spans = mLayer != nullptr && &bitmap == &mLayer->mBitmap ? mLayer->GetRowSpans() : nullptr;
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
        if (!useColorMatrix && BlendOneToOne(canvas, bitmap, source, destination, alpha, spans, mComposeOrder))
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
    CDrawNode* outer = gSnapshotOwner;
    gSnapshotOwner = this;
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->Compose(&canvas, 1, &bounds, &bounds, mAbsoluteX, mAbsoluteY);
    gSnapshotOwner = outer;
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
            BoxBlurBitmap(&manager->mBackBuffer, manager->mBackBuffer.width(),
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
