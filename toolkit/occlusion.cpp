// The occlusion map and the row cursor over it.
#include "toolkit/occlusion.h"

#include "platform/gfx/gfx_math.h"
#include "platform/gfx/matrix.h"
#include "toolkit/draw_node.h"
#include "toolkit/layer_surface.h"

namespace {

bool IsWhole(SkScalar value) { return value == static_cast<SkScalar>(static_cast<INT32>(value)); }

INT32 Clamp64(INT64 value, INT32 low, INT32 high) {
    return value < low ? low : (value > high ? high : static_cast<INT32>(value));
}

// The part of a node's area (or of its layer placed at its position) inside the clip.
SkIRect Inside(const SkIRect& clip, INT64 left, INT64 top, INT64 width, INT64 height) {
    SkIRect area = SkIRect::MakeLTRB(Clamp64(left, clip.fLeft, clip.fRight), Clamp64(top, clip.fTop, clip.fBottom),
                                     Clamp64(left + width, clip.fLeft, clip.fRight),
                                     Clamp64(top + height, clip.fTop, clip.fBottom));
    return area;
}

}  // namespace

VOID COcclusionMap::MarkBands(const SkIRect& area, UINT64* bands, UINT32 words, UINT32 index) {
    const INT32 last = kOcclusionBands - 1;
    const INT32 first = area.fTop / mBandHeight < last ? area.fTop / mBandHeight : last;
    const INT32 end = (area.fBottom - 1) / mBandHeight < last ? (area.fBottom - 1) / mBandHeight : last;
    for (INT32 band = first; band <= end; band++)
        bands[band * words + index / 64] |= 1ull << (index % 64);
}

VOID COcclusionMap::Build(CDrawNode* root, const SkCanvas& canvas, const SkRect& screen, UINT32 count,
                          const SkRect* rects) {
    Clear();
    mNextOrder = 0;
    mBlurSeen = 0;
    const SkBitmap& device = canvas.getDevice();
    SkIRect clip;
    if (root == nullptr || device.isNull() || device.config() != SkBitmap::kARGB_8888_Config ||
        !canvas.getTotalMatrix().isIdentity() || !canvas.getClipDeviceBounds(&clip) || !clip.intersect(device.bounds()))
        return;
    // Only layers that reach a rectangle are drawn: the others need no place in the lists.
    mReach.setEmpty();
    for (UINT32 i = 0; i < count; i++) {
        const SkRect& r = rects[i];
        if (!(r.width() > 0))
            continue;
        if (!(IsWhole(r.fLeft) && IsWhole(r.fTop) && IsWhole(r.fRight) && IsWhole(r.fBottom)))
            return;
        const SkIRect whole = SkIRect::MakeLTRB(static_cast<INT32>(r.fLeft), static_cast<INT32>(r.fTop),
                                                static_cast<INT32>(r.fRight), static_cast<INT32>(r.fBottom));
        if (mReach.isEmpty())
            mReach = whole;
        else if (!whole.isEmpty())
            mReach = SkIRect::MakeLTRB(whole.fLeft < mReach.fLeft ? whole.fLeft : mReach.fLeft,
                                       whole.fTop < mReach.fTop ? whole.fTop : mReach.fTop,
                                       whole.fRight > mReach.fRight ? whole.fRight : mReach.fRight,
                                       whole.fBottom > mReach.fBottom ? whole.fBottom : mReach.fBottom);
    }
    mScreen = screen;
    mBandsPossible = 1;
    Visit(root, clip, true, true, true);
    if (mBlurSeen) {
        mCount = 0;
        mDrawCount = 0;
        mBandsPossible = 0;
        return;
    }
    mBandHeight = (device.height() + static_cast<INT32>(kOcclusionBands) - 1) / static_cast<INT32>(kOcclusionBands);
    if (mBandHeight < 1)
        mBandHeight = 1;
    for (UINT32 band = 0; band < kOcclusionBands; band++) {
        for (UINT32 word = 0; word < kMostOccluders / 64; word++)
            mBands[band][word] = 0;
        for (UINT32 word = 0; word < kMostBandedDraws / 64; word++)
            mDrawBands[band][word] = 0;
    }
    for (UINT32 i = 0; i < mCount; i++)
        MarkBands(mOccluders[i].Area, &mBands[0][0], kMostOccluders / 64, i);
    if (mBandsPossible)
        for (UINT32 i = 0; i < mDrawCount; i++)
            MarkBands(mDraws[i].Area, &mDrawBands[0][0], kMostBandedDraws / 64, i);
    mActive = 1;
}

// Mirrors CDrawNode::Compose: an invisible node draws nothing and neither does its subtree;
// a blur behind a node reads the back buffer (even inside a flattened subtree, whose
// snapshot is composed while the frame is drawn); a node outside the screen composes no
// children; a flattened node's children draw into its snapshot, not into the back buffer.
VOID COcclusionMap::Visit(CDrawNode* node, SkIRect clip, bool drawn, bool straight, bool fullAlpha) {
    if (!node->mVisible)
        return;
    if (node->mBlurBehind)
        mBlurSeen = 1;
    // SkRect::Intersects(node->GetBounds(), mScreen), without the calls: this runs for every
    // node of the screen on every compose.
    bool composed = drawn;
    if (composed) {
        const SkScalar left = static_cast<SkScalar>(node->mAbsoluteX);
        const SkScalar top = static_cast<SkScalar>(node->mAbsoluteY);
        const SkScalar right = static_cast<SkScalar>(static_cast<INT64>(node->mAbsoluteX) + node->mWidth);
        const SkScalar bottom = static_cast<SkScalar>(static_cast<INT64>(node->mAbsoluteY) + node->mHeight);
        composed = GfxMax(left, mScreen.fLeft) < GfxMin(right, mScreen.fRight) &&
                   GfxMax(top, mScreen.fTop) < GfxMin(bottom, mScreen.fBottom);
    }
    // A node off the screen composes neither itself nor its subtree (its Compose returns
    // before the children): nothing below it can draw, occlude or blur, so the walk ends
    // here. Long lists keep most of their rows there. A flattened subtree (drawn is false)
    // is still walked for the blur its snapshot may hold.
    if (drawn && !composed) {
        node->mComposeOrder = 0;
        // A blur anywhere on the scene still keeps the frame whole, as the screen manager's
        // own test for one does.
        if (CDrawNode::sBlurBehindNodes != 0 && node->HasVisibleBlurBehind())
            mBlurSeen = 1;
        return;
    }
    straight = straight && composed && node->mRotation == 0;
    node->mComposeOrder = straight ? ++mNextOrder : 0;
    if (composed && node->mClipChildren) {
        SkIRect bounds = Inside(clip, node->mAbsoluteX, node->mAbsoluteY, node->mWidth, node->mHeight);
        if (!clip.intersect(bounds))
            clip.setEmpty();
        // Nothing of the subtree can reach a rectangle (the clip holds it, rotated
        // descendants included, unless the node itself turns): its layers neither draw nor
        // hide anything in this frame, so they need no place in the lists. Their places
        // stay those of an earlier frame; the tree's compose, which reads them, draws
        // nothing of them either (the same clip cuts them off before any row is drawn).
        if (straight && !node->mFlattenSubtree && !SkIRect::Intersects(clip, mReach)) {
            if (CDrawNode::sBlurBehindNodes != 0 && node->HasVisibleBlurBehind())
                mBlurSeen = 1;
            return;
        }
    }
    if (node->mFlattenSubtree) {
        if (composed)
            mBandsPossible = 0;  // its snapshot is drawn (and maybe rendered) by the tree's compose
        for (CDrawNode* child = node->mFirstChild; child != nullptr; child = child->mNextSibling)
            Visit(child, clip, false, false, false);
        return;
    }
    CLayerSurface* layer = node->mLayer;
    if (composed && layer != nullptr && layer->mPixels != nullptr) {
        const bool plain = straight && !node->mUseColorMatrix;
        const INT64 left = node->mAbsoluteX;
        const INT64 top = node->mAbsoluteY;
        const bool reaches = left < mReach.fRight && left + node->mWidth > mReach.fLeft && top < mReach.fBottom &&
                             top + node->mHeight > mReach.fTop;
        SkIRect area = {};
        if (reaches)
            area = Inside(clip, left, top, node->mWidth, node->mHeight);
        if (!reaches || !area.intersect(Inside(clip, left, top, layer->mBitmap.width(), layer->mBitmap.height())) ||
            !SkIRect::Intersects(area, mReach)) {
            if (!plain)
                mBandsPossible = 0;
            for (CDrawNode* child = node->mFirstChild; child != nullptr; child = child->mNextSibling)
                Visit(child, clip, composed, straight, fullAlpha && node->mAlpha == 255);
            return;
        }
        // Under ancestors at full alpha the node's own is its effective alpha.
        const UINT8 alpha = fullAlpha ? node->mAlpha : node->GetEffectiveAlpha();
        const bool opaque = layer->mBitmap.isOpaque();
        const gfx::SpanCoverage* rows = plain ? layer->GetRowSpans() : nullptr;
        // Only the layer's ink is drawn: its area is cut to the ink's bounds (a blank layer
        // then needs no place in the bands) and to the rectangles' bounds, so it is visited
        // only in the bands they reach.
        SkIRect reached = area;
        if (rows != nullptr) {
            const SkIRect& ink = layer->GetInkBounds();
            if (!reached.intersect(SkIRect::MakeLTRB(Clamp64(left + ink.fLeft, area.fLeft, area.fRight),
                                                     Clamp64(top + ink.fTop, area.fTop, area.fBottom),
                                                     Clamp64(left + ink.fRight, area.fLeft, area.fRight),
                                                     Clamp64(top + ink.fBottom, area.fTop, area.fBottom))))
                reached.setEmpty();
        }
        if (!plain || mDrawCount == kMostBandedDraws)
            mBandsPossible = 0;
        else if (alpha != 0 && !reached.isEmpty() && reached.intersect(mReach))
            mDraws[mDrawCount++] = {&layer->mBitmap, rows, reached, node->mAbsoluteX, node->mAbsoluteY,
                                    node->mComposeOrder, alpha};
        if (plain && alpha == 255 && !area.isEmpty() && mCount < kMostOccluders &&
            (opaque || (rows != nullptr && layer->GetWidestOpaqueRun() >= kShortestHiddenRun))) {
            // Layer rectangles placed on the screen, inside the area.
            auto placed = [&](const SkIRect& inLayer) {
                return SkIRect::MakeLTRB(Clamp64(left + inLayer.fLeft, area.fLeft, area.fRight),
                                         Clamp64(top + inLayer.fTop, area.fTop, area.fBottom),
                                         Clamp64(left + inLayer.fRight, area.fLeft, area.fRight),
                                         Clamp64(top + inLayer.fBottom, area.fTop, area.fBottom));
            };
            // Nothing outside the opaque runs is hidden: the area shrinks to hold them only.
            SkIRect hides = opaque ? area : placed(layer->GetOpaqueBounds());
            SkIRect core = opaque ? area : placed(layer->GetOpaqueCore());
            if (core.width() < kShortestHiddenRun || core.height() < kFewestCoreRows)
                core.setEmpty();
            if (!hides.isEmpty())
                mOccluders[mCount++] = {hides, node->mAbsoluteX, node->mAbsoluteY, opaque ? nullptr : rows,
                                        node->mComposeOrder, core};
        }
    }
    for (CDrawNode* child = node->mFirstChild; child != nullptr; child = child->mNextSibling)
        Visit(child, clip, composed, straight, fullAlpha && node->mAlpha == 255);
}

COcclusionCursor::COcclusionCursor(const COcclusionMap* map, UINT32 order, const SkIRect& area) : mArea(area) {
    if (map == nullptr || !map->IsActive() || order == 0 || area.isEmpty())
        return;
    // Occluders are in drawing order: those after the layer are a tail of the list.
    UINT32 low = 0, high = map->mCount;
    while (low < high) {
        UINT32 middle = (low + high) / 2;
        if (map->mOccluders[middle].Order <= order)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == map->mCount)
        return;
    for (UINT32 word = 0; word < kMostOccluders / 64; word++) {
        UINT32 first = word * 64;
        if (first + 64 <= low)
            mLater[word] = 0;
        else if (first >= low)
            mLater[word] = ~0ull;
        else
            mLater[word] = ~0ull << (low - first);
    }
    // Nothing to do row by row unless a later occluder meets the area.
    const INT32 height = map->mBandHeight;
    const INT32 last = kOcclusionBands - 1;
    const INT32 firstBand = area.fTop / height < last ? area.fTop / height : last;
    const INT32 lastBand = (area.fBottom - 1) / height < last ? (area.fBottom - 1) / height : last;
    for (INT32 band = firstBand; band <= lastBand; band++)
        for (UINT32 word = 0; word < kMostOccluders / 64; word++)
            mMeeting[word] |= map->mBands[band][word] & mLater[word];
    bool meets = false;
    for (UINT32 word = 0; word < kMostOccluders / 64 && !meets; word++) {
        for (UINT64 bits = mMeeting[word]; bits != 0 && !meets; bits &= bits - 1) {
            const SkIRect& other = map->mOccluders[word * 64 + static_cast<UINT32>(__builtin_ctzll(bits))].Area;
            meets = other.fLeft < area.fRight && other.fRight > area.fLeft && other.fTop < area.fBottom &&
                    other.fBottom > area.fTop;
        }
    }
    if (!meets)
        return;
    mMap = map;
    mSource = map;
    mBandBottom = area.fTop;  // the first row gathers its band
}

UINT32 COcclusionCursor::UncoveredParts(SkIRect* parts) {
    parts[0] = mArea;
    UINT32 count = 1;
    if (mSource == nullptr)
        return count;
    SkIRect cut[kMostUncoveredParts];
    for (UINT32 word = 0; word < kMostOccluders / 64; word++) {
        for (UINT64 bits = mMeeting[word]; bits != 0; bits &= bits - 1) {
            const SkIRect& core = mSource->mOccluders[word * 64 + static_cast<UINT32>(__builtin_ctzll(bits))].Core;
            if (core.isEmpty() || !SkIRect::Intersects(core, mArea))
                continue;
            // Each part it meets gives way to the bands above and below the rectangle and
            // the pieces left and right of it.
            UINT32 cutCount = 0;
            for (UINT32 i = 0; i < count; i++) {
                const SkIRect& part = parts[i];
                SkIRect pieces[4];
                UINT32 pieceCount = 0;
                if (!SkIRect::Intersects(part, core)) {
                    pieces[pieceCount++] = part;
                } else {
                    const INT32 top = core.fTop > part.fTop ? core.fTop : part.fTop;
                    const INT32 bottom = core.fBottom < part.fBottom ? core.fBottom : part.fBottom;
                    if (part.fTop < top)
                        pieces[pieceCount++] = SkIRect::MakeLTRB(part.fLeft, part.fTop, part.fRight, top);
                    if (part.fLeft < core.fLeft)
                        pieces[pieceCount++] = SkIRect::MakeLTRB(part.fLeft, top, core.fLeft, bottom);
                    if (core.fRight < part.fRight)
                        pieces[pieceCount++] = SkIRect::MakeLTRB(core.fRight, top, part.fRight, bottom);
                    if (bottom < part.fBottom)
                        pieces[pieceCount++] = SkIRect::MakeLTRB(part.fLeft, bottom, part.fRight, part.fBottom);
                }
                if (cutCount + pieceCount > kMostUncoveredParts)
                    return count;  // the parts so far are whole
                for (UINT32 k = 0; k < pieceCount; k++)
                    cut[cutCount++] = pieces[k];
            }
            for (UINT32 i = 0; i < cutCount; i++)
                parts[i] = cut[i];
            count = cutCount;
            if (count == 0)
                return 0;
        }
    }
    return count;
}

VOID COcclusionCursor::Narrow(const SkIRect& part) {
    mArea = part;
    mBandBottom = part.fTop;  // its first row gathers its band
    if (mSource == nullptr)
        return;
    // A part between the later layers' opaque runs is drawn whole, row by row.
    mMap = nullptr;
    for (UINT32 word = 0; word < kMostOccluders / 64 && mMap == nullptr; word++) {
        for (UINT64 bits = mMeeting[word]; bits != 0; bits &= bits - 1) {
            if (SkIRect::Intersects(mSource->mOccluders[word * 64 + static_cast<UINT32>(__builtin_ctzll(bits))].Area,
                                    part)) {
                mMap = mSource;
                break;
            }
        }
    }
}

VOID COcclusionCursor::GatherBand(INT32 y) {
    const INT32 height = mMap->mBandHeight;
    INT32 band = y / height;
    if (band >= static_cast<INT32>(kOcclusionBands))
        band = kOcclusionBands - 1;
    const INT32 top = band * height > mArea.fTop ? band * height : mArea.fTop;
    mBandBottom = band == static_cast<INT32>(kOcclusionBands) - 1 ? mArea.fBottom : (band + 1) * height;
    const INT32 bottom = mBandBottom < mArea.fBottom ? mBandBottom : mArea.fBottom;
    mCandidateCount = 0;
    for (UINT32 word = 0; word < kMostOccluders / 64; word++) {
        UINT64 bits = mMap->mBands[band][word] & mLater[word];
        while (bits != 0) {
            UINT32 index = word * 64 + static_cast<UINT32>(__builtin_ctzll(bits));
            bits &= bits - 1;
            const SkIRect& area = mMap->mOccluders[index].Area;
            if (area.fLeft < mArea.fRight && area.fRight > mArea.fLeft && area.fTop < bottom && area.fBottom > top &&
                mCandidateCount < kMostCandidates)
                mCandidates[mCandidateCount++] = static_cast<UINT16>(index);
        }
    }
}

UINT32 COcclusionCursor::VisiblePieces(INT32 y, INT32 left, INT32 right) {
    if (left >= right)
        return 0;
    if (y >= mBandBottom)
        GatherBand(y);
    const UINT32 hidden = mCandidateCount == 0 ? 0 : HiddenPieces(y, left, right);
    UINT32 count = 0;
    INT32 x = left;
    for (UINT32 i = 0; i < hidden; i++) {
        if (mMap->mHiddenLeft[i] > x) {
            mMap->mPieceLeft[count] = x;
            mMap->mPieceRight[count++] = mMap->mHiddenLeft[i];
        }
        if (mMap->mHiddenRight[i] > x)
            x = mMap->mHiddenRight[i];
    }
    if (x < right) {
        mMap->mPieceLeft[count] = x;
        mMap->mPieceRight[count++] = right;
    }
    return count;
}

UINT32 COcclusionCursor::HiddenPieces(INT32 y, INT32 left, INT32 right) {
    UINT32 count = 0;
    for (UINT32 i = 0; i < mCandidateCount; i++) {
        const OCCLUDER& occluder = mMap->mOccluders[mCandidates[i]];
        if (y < occluder.Area.fTop || y >= occluder.Area.fBottom)
            continue;
        INT32 from = occluder.Area.fLeft > left ? occluder.Area.fLeft : left;
        INT32 to = occluder.Area.fRight < right ? occluder.Area.fRight : right;
        if (occluder.Rows != nullptr) {
            const gfx::SpanCoverage& row = occluder.Rows[y - occluder.OriginY];
            if (row.opaqueLeft + occluder.OriginX > from)
                from = row.opaqueLeft + occluder.OriginX;
            if (row.opaqueRight + occluder.OriginX < to)
                to = row.opaqueRight + occluder.OriginX;
        }
        if (to - from < kShortestHiddenRun && !(from <= left && to >= right))
            continue;
        // Insertion by left edge: a row meets only a few occluders.
        UINT32 at = count++;
        while (at > 0 && mMap->mHiddenLeft[at - 1] > from) {
            mMap->mHiddenLeft[at] = mMap->mHiddenLeft[at - 1];
            mMap->mHiddenRight[at] = mMap->mHiddenRight[at - 1];
            at--;
        }
        mMap->mHiddenLeft[at] = from;
        mMap->mHiddenRight[at] = to;
    }
    return count;
}
