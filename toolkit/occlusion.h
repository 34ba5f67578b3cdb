// The occlusion map of one compose into the back buffer: the layers that will be copied
// opaque over parts of the screen, in drawing order, so that whatever is drawn before them
// there can be left out. An opaque pixel copied over another gives the same bytes whatever
// lay beneath, so leaving the hidden pixels out changes nothing on the screen.
//
// Drawing order is the order of CDrawNode::Compose: a node's own layer, then its children's
// subtrees, first to last. Only layers drawn one to one into the back buffer count (no
// rotation or flattened ancestor on the way, no colour matrix, effective alpha 255), and
// nothing is left out in a frame where a blur reads the back buffer between two layers or
// where a dirty rectangle has fractional edges (its layers are then drawn by sampling).
#pragma once

#include "platform/gfx/blend.h"
#include "platform/gfx/canvas.h"
#include "toolkit/toolkit_heap.h"

class CDrawNode;

constexpr UINT32 kMostOccluders = 256;  // later opaque layers of a frame hide nothing
constexpr UINT32 kOcclusionBands = 32;
// A layer's area in one band meets at most this many later occluders; more hide nothing.
constexpr UINT32 kMostCandidates = 32;
// Shorter opaque runs are not worth cutting the rows beneath them for (a glyph's stem).
constexpr INT32 kShortestHiddenRun = 16;
// An opaque rectangle of fewer rows is left to the row-by-row cut.
constexpr INT32 kFewestCoreRows = 4;
// A layer's area is cut into at most this many parts around the opaque rectangles over it.
constexpr UINT32 kMostUncoveredParts = 24;

// One layer drawn one to one into the back buffer, for composing the frame band by band.
struct LAYER_DRAW {
    const SkBitmap* Bitmap;
    const gfx::SpanCoverage* Rows;  // null when not known
    SkIRect Area;                   // device pixels the layer may touch
    INT32 OriginX;
    INT32 OriginY;
    UINT32 Order;
    UINT8 Alpha;
};

constexpr UINT32 kMostBandedDraws = 512;  // a frame of more layers is composed node by node

struct OCCLUDER {
    SkIRect Area;                   // device pixels where the layer's opaque runs lie
    INT32 OriginX;                  // where the layer's pixel (0, 0) lands
    INT32 OriginY;
    const gfx::SpanCoverage* Rows;  // the layer's row spans; null when the whole area is opaque
    UINT32 Order;                   // the node's place in drawing order
    SkIRect Core;                   // device pixels of Area that are all opaque (empty: too few)
};

class COcclusionMap {
public:
    // Numbers the nodes in drawing order (CDrawNode::mComposeOrder, from 1; 0 for a node that
    // is not drawn one to one and is never left out) and collects the opaque layers of the
    // tree, for a compose of the dirty rectangles into the canvas with the clip rectangle
    // (the screen). A subtree inside a clipping node that reaches no rectangle is left out
    // of the walk (its nodes keep their earlier places). The map stays inactive when
    // nothing may be left out.
    VOID Build(CDrawNode* root, const SkCanvas& canvas, const SkRect& screen, UINT32 count, const SkRect* rects);
    // Forgets the layers (after the compose: they may change before the next one).
    VOID Clear() {
        mActive = 0;
        mCount = 0;
        mDrawCount = 0;
        mBandsPossible = 0;
    }
    BOOLEAN IsActive() const { return mActive != 0; }
    // Every layer the compose would draw is drawn one to one (none rotated, colour-matrixed
    // or flattened): the frame can be composed band by band from the draw list, which gives
    // every pixel the same layers in the same order as the tree's compose.
    BOOLEAN CanComposeInBands() const { return mActive != 0 && mBandsPossible != 0; }
    UINT32 GetCount() const { return mCount; }
    const OCCLUDER& GetOccluder(UINT32 index) const { return mOccluders[index]; }

private:
    friend class COcclusionCursor;
    friend VOID ComposeInBands(const COcclusionMap& map, const SkBitmap& device, UINT32 count, const SkRect* rects);
    // `fullAlpha`: every ancestor's alpha is 255.
    VOID Visit(CDrawNode* node, SkIRect clip, bool drawn, bool straight, bool fullAlpha);
    // Sets the entry's bit in each band of rows the area reaches (words per band given).
    VOID MarkBands(const SkIRect& area, UINT64* bands, UINT32 words, UINT32 index);

    OCCLUDER mOccluders[kMostOccluders] = {};
    UINT64 mBands[kOcclusionBands][kMostOccluders / 64] = {};  // which occluders reach each band of rows
    LAYER_DRAW mDraws[kMostBandedDraws] = {};
    UINT64 mDrawBands[kOcclusionBands][kMostBandedDraws / 64] = {};
    UINT32 mDrawCount = 0;
    UINT8 mBandsPossible = 0;
    // Row scratch of the cursors: a row's hidden and visible pieces.
    mutable INT32 mHiddenLeft[kMostCandidates];
    mutable INT32 mHiddenRight[kMostCandidates];
    mutable INT32 mPieceLeft[kMostCandidates + 1];
    mutable INT32 mPieceRight[kMostCandidates + 1];
    INT32 mBandHeight = 1;
    SkRect mScreen = {};
    SkIRect mReach = {};  // the rectangles' bounds
    UINT32 mCount = 0;
    UINT32 mNextOrder = 0;
    UINT8 mActive = 0;
    UINT8 mBlurSeen = 0;
};

// Composes the dirty rectangles into the device from the map's draw list, one band of rows
// at a time: within a band, each layer in drawing order, each rectangle in order, as the
// tree's compose does for the whole frame (so that the back buffer is walked row band by
// row band rather than layer by layer). Only when CanComposeInBands.
VOID ComposeInBands(const COcclusionMap& map, const SkBitmap& device, UINT32 count, const SkRect* rects);

// Walks the rows of one layer's area top to bottom and gives the pieces of each row that no
// layer drawn after it hides. Inactive without a map, for a node that is never left out,
// or when no later occluder is left.
class COcclusionCursor {
public:
    COcclusionCursor() = default;  // inactive
    COcclusionCursor(const COcclusionMap* map, UINT32 order, const SkIRect& area);

    // False when nothing can be hidden from the layer: every row is drawn whole.
    BOOLEAN IsActive() const { return mMap != nullptr; }
    // The parts of the area that no later occluder's opaque rectangle covers, in `parts`
    // (room for kMostUncoveredParts); their count. What lies under those rectangles is
    // left out whole, before any row is walked; a part may still be hidden row by row.
    // Only the first cuts are made when more parts would not fit (more is then drawn).
    UINT32 UncoveredParts(SkIRect* parts);
    // Walks the rows of one part of the area from here on (from its top row).
    VOID Narrow(const SkIRect& part);
    // The pieces of [left, right) in row y that stay visible, left to right, in
    // GetPieceLeft/Right until the next call on any cursor of the map; their count. Rows
    // are asked for in increasing order, inside the area, and only while active.
    UINT32 VisiblePieces(INT32 y, INT32 left, INT32 right);
    INT32 GetPieceLeft(UINT32 index) const { return mMap->mPieceLeft[index]; }
    INT32 GetPieceRight(UINT32 index) const { return mMap->mPieceRight[index]; }

private:
    VOID GatherBand(INT32 y);
    // The hidden pieces of [left, right) in row y, sorted by their left edge, in the map's
    // scratch; their count.
    UINT32 HiddenPieces(INT32 y, INT32 left, INT32 right);

    const COcclusionMap* mMap = nullptr;     // while rows may be hidden
    const COcclusionMap* mSource = nullptr;  // the map, for the parts of the area
    SkIRect mArea = {};
    UINT64 mLater[kMostOccluders / 64] = {};  // occluders drawn after the layer
    UINT64 mMeeting[kMostOccluders / 64] = {};  // of those, the ones that reach the area's bands
    INT32 mBandBottom = 0;
    UINT32 mCandidateCount = 0;
    UINT16 mCandidates[kMostCandidates];
};
