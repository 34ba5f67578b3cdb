// FreeType does the coverage: paths become FT_Outlines in 26.6 fixed point, rendered by the
// smooth rasterizer straight into our buffer through its span callback, and strokes come from
// FT_Stroker. Everything else about a draw is ours.
#include "platform/gfx/raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/gfx_math.h"
#include "platform/lib/memory.h"

namespace gfx {
namespace {

// FT_Outline counts points and contours in shorts.
constexpr int kMaxOutlinePoints = 32767;
// FreeType refuses outlines beyond +-2^24 in 26.6 (262,144 pixels), and FT_Pos is 32 bits on
// the driver image. Paths reaching past this are flattened and clipped to the clip first.
constexpr float kMaxRasterCoordinate = 100000.0f;
// Sanity limit on a coverage buffer: four full 4K screens.
constexpr UINT64 kMaxCoverageBytes = 64ull << 20;
// Local coordinates for the stroker, which works in 26.6 too.
constexpr float kMaxStrokeCoordinate = 1000000.0f;
// Flattening: at most this many segments per curve when clipping huge paths.
constexpr int kMaxCurveSegments = 256;

// One library instance, made on first use and shared by filling and stroking.
FT_Library gRasterLibrary = nullptr;

FT_Library RasterLibrary() {
    // A failed start leaves the pointer null, so the next call tries again; callers have to handle
    // a null result.
    if (!gRasterLibrary && FT_Init_FreeType(&gRasterLibrary) != 0)
        gRasterLibrary = nullptr;
    return gRasterLibrary;
}

// Converts pixels to 26.6 fixed point, rounded to the nearest 1/64: 1.5 becomes 96. Callers bound
// the coordinates first so that the result fits.
FT_Pos ToPos(float v) { return static_cast<FT_Pos>(GfxRoundToInt(v * 64.0f)); }


bool PathIsFinite(const SkPath& path) {
    const SkRect& b = path.getBounds();
    return b.isFinite();
}

// An FT_Outline over our own arrays.
struct OutlineStorage {
    FT_Outline outline = {};
    FT_Vector* points = nullptr;
    char* tags = nullptr;
    short* contours = nullptr;

    ~OutlineStorage() {
        GfxFree(points);
        GfxFree(tags);
        GfxFree(contours);
    }

    // Counts first, so that each array is allocated once at its largest possible size, then fills
    // them. Returns false when nothing is left to fill, when there are too many points for
    // FreeType's shorts, or when memory runs out. Meant to be called once per object, since it
    // does not free earlier arrays.
    bool Build(const SkPath& path, bool evenOdd) {
        int pointCount = 0, contourCount = 0;
        const UINT8* verbs = path.verbs();
        for (int i = 0; i < path.countVerbs(); i++) {
            pointCount += SkPath::PointsOfVerb(verbs[i]);
            if (verbs[i] == SkPath::kMove_Verb)
                contourCount++;
        }
        if (pointCount == 0 || contourCount == 0 || pointCount > kMaxOutlinePoints)
            return false;
        points = static_cast<FT_Vector*>(GfxAllocate(sizeof(FT_Vector) * static_cast<UINTN>(pointCount)));
        tags = static_cast<char*>(GfxAllocate(static_cast<UINTN>(pointCount)));
        contours = static_cast<short*>(GfxAllocate(sizeof(short) * static_cast<UINTN>(contourCount)));
        if (!points || !tags || !contours)
            return false;
        const SkPoint* p = path.points();
        int n = 0, c = 0, contourStart = 0;
        // FreeType wants the index of each contour's last point. A move and two lines give n = 3
        // and an entry of 2. Dropping a lone move sets n back, so the next contour overwrites its
        // point.
        auto endContour = [&]() {
            // A contour needs an edge; lone moves are dropped.
            if (n - contourStart >= 2)
                contours[c++] = static_cast<short>(n - 1);
            else
                n = contourStart;
        };
        for (int i = 0; i < path.countVerbs(); i++) {
            UINT8 verb = verbs[i];
            int count = SkPath::PointsOfVerb(verb);
            if (verb == SkPath::kMove_Verb) {
                if (i > 0)
                    endContour();
                contourStart = n;
            }
            for (int k = 0; k < count; k++) {
                // Close verbs add nothing here, because FreeType joins every contour's last point
                // to its first when filling.
                points[n].x = ToPos(p[k].fX);
                points[n].y = ToPos(p[k].fY);
                char tag = FT_CURVE_TAG_ON;
                if (verb == SkPath::kQuad_Verb && k == 0)
                    tag = FT_CURVE_TAG_CONIC;
                else if (verb == SkPath::kCubic_Verb && k < 2)
                    tag = FT_CURVE_TAG_CUBIC;
                tags[n++] = tag;
            }
            p += count;
        }
        // The last contour has no following move to end it.
        endContour();
        if (c == 0)
            return false;
        outline.n_points = static_cast<short>(n);
        outline.n_contours = static_cast<short>(c);
        outline.points = points;
        outline.tags = tags;
        outline.contours = contours;
        outline.flags = evenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
        return true;
    }
};

// Flattens one contour and clips it to a rectangle (Sutherland-Hodgman). Clipping a contour
// against a convex region keeps its winding number at every point inside the region, so the
// fill inside the clip is unchanged for both fill rules.
class CContourClipper {
public:
    // Keeps a pointer to out, which must outlive the clipper. One clipper serves many contours:
    // gather points with the Add methods, then call Finish for each.
    CContourClipper(const SkRect& rect, SkPath* out) : mRect(rect), mOut(out) {}
    ~CContourClipper() {
        GfxFree(mA);
        GfxFree(mB);
    }

    bool Add(SkPoint p) {
        if (!Reserve(mCount + 1))
            return false;
        mA[mCount++] = p;
        return true;
    }
    // Adds points for i = 1 to n only. The curve's start p0 is already in the list as the end of
    // the previous segment, and the last step has t = 1, which lands on p2.
    bool AddQuad(SkPoint p0, SkPoint p1, SkPoint p2) {
        // The control point is passed twice, so the middle leg of the length sum is zero.
        int n = Segments(p0, p1, p1, p2);
        for (int i = 1; i <= n; i++) {
            float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
            if (!Add({u * u * p0.fX + 2 * u * t * p1.fX + t * t * p2.fX, u * u * p0.fY + 2 * u * t * p1.fY + t * t * p2.fY}))
                return false;
        }
        return true;
    }
    bool AddCubic(SkPoint p0, SkPoint p1, SkPoint p2, SkPoint p3) {
        int n = Segments(p0, p1, p2, p3);
        for (int i = 1; i <= n; i++) {
            float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
            float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            if (!Add({a * p0.fX + b * p1.fX + c * p2.fX + d * p3.fX, a * p0.fY + b * p1.fY + c * p2.fY + d * p3.fY}))
                return false;
        }
        return true;
    }
    // Clips the gathered points and appends the result to the output path.
    bool Finish() {
        // The four edges are clipped in turn, each working on the result of the one before. The
        // loop stops early once nothing is left.
        for (int edge = 0; edge < 4 && mCount > 0; edge++)
            if (!ClipEdge(edge))
                return false;
        // Fewer than three points enclose no area and are dropped. The count is reset either way,
        // so the next contour starts clean.
        if (mCount >= 3) {
            mOut->moveTo(mA[0]);
            for (int i = 1; i < mCount; i++)
                mOut->lineTo(mA[i]);
            mOut->close();
        }
        mCount = 0;
        return !mOut->allocationFailed();
    }

private:
    // Picks the segment count as the square root of the control polygon's length, measured as |dx|
    // + |dy|. A length of 100 gives 10 segments; 100,000 would give 316 and is cut to 256.
    static int Segments(SkPoint p0, SkPoint p1, SkPoint p2, SkPoint p3) {
        float length = GfxAbs(p1.fX - p0.fX) + GfxAbs(p1.fY - p0.fY) + GfxAbs(p2.fX - p1.fX) + GfxAbs(p2.fY - p1.fY) +
                       GfxAbs(p3.fX - p2.fX) + GfxAbs(p3.fY - p2.fY);
        float n = GfxSqrt(length);
        return n < 1 ? 1 : (n > kMaxCurveSegments ? kMaxCurveSegments : static_cast<int>(n));
    }
    // Grows both buffers together, because ClipEdge swaps them and each must hold the full
    // capacity. Only mA holds live points between steps, so only it is copied. On failure the old
    // buffers stay in place.
    bool Reserve(int count) {
        if (count <= mCapacity)
            return true;
        if (count > kMaxOutlinePoints * 4)
            return false;
        int capacity = mCapacity ? mCapacity * 2 : 64;
        while (capacity < count)
            capacity *= 2;
        SkPoint* a = static_cast<SkPoint*>(GfxAllocate(sizeof(SkPoint) * static_cast<UINTN>(capacity)));
        SkPoint* b = static_cast<SkPoint*>(GfxAllocate(sizeof(SkPoint) * static_cast<UINTN>(capacity)));
        if (!a || !b) {
            GfxFree(a);
            GfxFree(b);
            return false;
        }
        if (mCount)
            MoveBytes(a, mA, sizeof(SkPoint) * static_cast<UINTN>(mCount));
        GfxFree(mA);
        GfxFree(mB);
        mA = a;
        mB = b;
        mCapacity = capacity;
        return true;
    }
    bool Inside(SkPoint p, int edge) const {
        switch (edge) {
        case 0: return p.fX >= mRect.fLeft;
        case 1: return p.fX <= mRect.fRight;
        case 2: return p.fY >= mRect.fTop;
        default: return p.fY <= mRect.fBottom;
        }
    }
    // Called only when a and b lie on different sides of the edge, so their coordinates differ and
    // the divisor is not zero. The clipped coordinate is returned as the edge value itself, not
    // computed, so the point counts as inside that edge. Doubles limit the rounding loss with very
    // large coordinates.
    SkPoint Cross(SkPoint a, SkPoint b, int edge) const {
        double t;
        if (edge < 2) {
            double x = edge == 0 ? mRect.fLeft : mRect.fRight;
            t = (x - a.fX) / (static_cast<double>(b.fX) - a.fX);
            return {static_cast<float>(x), static_cast<float>(a.fY + t * (static_cast<double>(b.fY) - a.fY))};
        }
        double y = edge == 2 ? mRect.fTop : mRect.fBottom;
        t = (y - a.fY) / (static_cast<double>(b.fY) - a.fY);
        return {static_cast<float>(a.fX + t * (static_cast<double>(b.fX) - a.fX)), static_cast<float>(y)};
    }
    bool ClipEdge(int edge) {
        // Each edge can at most double the vertex count... in practice it adds one per crossing.
        if (!Reserve(mCount * 2))
            return false;
        int n = 0;
        for (int i = 0; i < mCount; i++) {
            // For i = 0 the previous point is the last one, so the contour is treated as closed.
            // Going from outside to inside yields the crossing and then the point; going out
            // yields just the crossing.
            SkPoint current = mA[i], previous = mA[(i + mCount - 1) % mCount];
            bool in = Inside(current, edge), wasIn = Inside(previous, edge);
            if (in != wasIn)
                mB[n++] = Cross(previous, current, edge);
            if (in)
                mB[n++] = current;
        }
        SkPoint* swap = mA;
        mA = mB;
        mB = swap;
        mCount = n;
        return true;
    }

    SkRect mRect;
    SkPath* mOut;
    // mA holds the current contour and mB receives the clipped one; the two trade places after
    // each edge.
    SkPoint* mA = nullptr;
    SkPoint* mB = nullptr;
    int mCount = 0;
    int mCapacity = 0;
};

// Rebuilds the path as clipped polygons in out. Returns false if memory or the point limit runs
// out; a path lying wholly outside rect succeeds with an empty out.
bool ClipHugePath(const SkPath& path, const SkRect& rect, SkPath* out) {
    out->setFillType(path.getFillType());
    CContourClipper clipper(rect, out);
    const UINT8* verbs = path.verbs();
    const SkPoint* p = path.points();
    // The end point of the previous verb, which curves need as their start. It need not be reset
    // on close, since SkPath stores a move before the next drawing verb.
    SkPoint last = {0, 0};
    bool open = false;
    for (int i = 0; i < path.countVerbs(); i++) {
        bool ok = true;
        switch (verbs[i]) {
        case SkPath::kMove_Verb:
            // A contour is finished when the next one starts, or after the loop for the last.
            // Close verbs are ignored because clipping closes every contour anyway.
            if (open)
                ok = clipper.Finish();
            ok = ok && clipper.Add(p[0]);
            open = true;
            break;
        case SkPath::kLine_Verb: ok = clipper.Add(p[0]); break;
        case SkPath::kQuad_Verb: ok = clipper.AddQuad(last, p[0], p[1]); break;
        case SkPath::kCubic_Verb: ok = clipper.AddCubic(last, p[0], p[1], p[2]); break;
        default: break;
        }
        if (!ok)
            return false;
        int count = SkPath::PointsOfVerb(verbs[i]);
        if (count)
            last = p[count - 1];
        p += count;
    }
    return !open || clipper.Finish();
}

struct SpanTarget {
    CCoverageBuffer* buffer;
};

// FreeType calls this with runs of equal coverage for one scan line. Coordinates are device
// pixels, so the buffer's left edge is subtracted to index the row. Pixels without a span keep the
// zero written by Prepare.
void RenderSpans(int y, int count, const FT_Span* spans, void* user) {
    CCoverageBuffer* buffer = static_cast<SpanTarget*>(user)->buffer;
    const SkIRect& bounds = buffer->Bounds();
    if (y < bounds.fTop || y >= bounds.fBottom)
        return;
    UINT8* row = buffer->Row(y);
    for (int i = 0; i < count; i++) {
        // The rasterizer keeps spans inside the clip box; check anyway, it guards memory.
        int x = spans[i].x, end = spans[i].x + spans[i].len;
        if (x < bounds.fLeft)
            x = bounds.fLeft;
        if (end > bounds.fRight)
            end = bounds.fRight;
        if (x < end)
            SetBytes(row + (x - bounds.fLeft), static_cast<UINTN>(end - x), spans[i].coverage);
    }
}

// The Decompose functions are FT_Outline_Decompose callbacks that turn a stroked outline back into
// an SkPath, dividing by 64 to return to pixels. They always return 0 to continue; a failed
// allocation stays recorded in the path, and StrokeToPath checks it afterward.
int DecomposeMove(const FT_Vector* to, void* user) {
    static_cast<SkPath*>(user)->moveTo(static_cast<float>(to->x) / 64.0f, static_cast<float>(to->y) / 64.0f);
    return 0;
}
int DecomposeLine(const FT_Vector* to, void* user) {
    static_cast<SkPath*>(user)->lineTo(static_cast<float>(to->x) / 64.0f, static_cast<float>(to->y) / 64.0f);
    return 0;
}
int DecomposeConic(const FT_Vector* control, const FT_Vector* to, void* user) {
    static_cast<SkPath*>(user)->quadTo(static_cast<float>(control->x) / 64.0f, static_cast<float>(control->y) / 64.0f,
                                       static_cast<float>(to->x) / 64.0f, static_cast<float>(to->y) / 64.0f);
    return 0;
}
int DecomposeCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<SkPath*>(user)->cubicTo(static_cast<float>(c1->x) / 64.0f, static_cast<float>(c1->y) / 64.0f,
                                        static_cast<float>(c2->x) / 64.0f, static_cast<float>(c2->y) / 64.0f,
                                        static_cast<float>(to->x) / 64.0f, static_cast<float>(to->y) / 64.0f);
    return 0;
}

}  // namespace

CCoverageBuffer::~CCoverageBuffer() { GfxFree(mImage); }

// Sets the buffer up for bounds with all coverage zero. A block that is large enough is reused, so
// one buffer can serve many draws without allocating. On failure the previous image and bounds
// remain.
bool CCoverageBuffer::Prepare(const SkIRect& bounds) {
    UINT64 width = static_cast<UINT64>(bounds.width64()), height = static_cast<UINT64>(bounds.height64());
    // The size is worked out in 64 bits, so large bounds cannot wrap to a small value and pass the
    // limit.
    if (bounds.isEmpty() || width * height > kMaxCoverageBytes)
        return false;
    UINTN size = static_cast<UINTN>(width * height);
    if (size > mCapacity) {
        UINT8* image = static_cast<UINT8*>(GfxAllocate(size));
        if (!image)
            return false;
        GfxFree(mImage);
        mImage = image;
        mCapacity = size;
    }
    ZeroBytes(mImage, size);
    mBounds = bounds;
    mRowBytes = static_cast<int>(width);
    return true;
}

// Hands the pixel block to the caller, who must free it through the same heap. The capacity is
// cleared with the pointer, so the next Prepare allocates instead of writing to a block it no
// longer owns.
UINT8* CCoverageBuffer::Release() {
    UINT8* image = mImage;
    mImage = nullptr;
    mCapacity = 0;
    mBounds.setEmpty();
    return image;
}

// Fills out with one coverage byte per pixel, for the part of clip the path can touch. False means
// there is nothing to draw or a step failed, and out is then not to be used.
bool RasterizePath(const SkPath& devicePath, bool antiAlias, const SkIRect& clip, CCoverageBuffer* out) {
    if (clip.isEmpty() || devicePath.allocationFailed() || !PathIsFinite(devicePath))
        return false;
    bool inverse = devicePath.isInverseFillType();
    SkPath::FillType type = devicePath.getFillType();
    bool evenOdd = type == SkPath::kEvenOdd_FillType || type == SkPath::kInverseEvenOdd_FillType;

    SkIRect bounds = clip;
    // An inverse fill covers everything outside the shape, so its buffer must span the whole clip.
    // A normal fill can shrink to the path's own bounds.
    if (!inverse) {
        SkIRect pathBounds;
        devicePath.getBounds().roundOut(&pathBounds);
        // Points on whole pixels can give an empty rectangle around a non-empty outline
        // (a vertical line exactly on x = 3): keep one pixel of room.
        if (pathBounds.fRight == pathBounds.fLeft && pathBounds.fRight < 0x7FFFFFFF)
            pathBounds.fRight++;
        if (pathBounds.fBottom == pathBounds.fTop && pathBounds.fBottom < 0x7FFFFFFF)
            pathBounds.fBottom++;
        if (!bounds.intersect(pathBounds))
            return false;
    }
    if (!out->Prepare(bounds))
        return false;

    const SkRect& b = devicePath.getBounds();
    const SkPath* source = &devicePath;
    SkPath clipped;
    if (b.fLeft < -kMaxRasterCoordinate || b.fTop < -kMaxRasterCoordinate || b.fRight > kMaxRasterCoordinate ||
        b.fBottom > kMaxRasterCoordinate) {
        SkRect rect = SkRect::Make(bounds);
        // The margin puts the edges made by clipping outside the visible area, so they leave no
        // partly covered pixels along the buffer's border.
        rect.outset(2, 2);
        if (!ClipHugePath(devicePath, rect, &clipped))
            return false;
        source = &clipped;
    }

    FT_Library library = RasterLibrary();
    OutlineStorage storage;
    // For an inverse fill, an empty or unbuildable outline is not an end: the buffer stays zero
    // and the inversion below turns it into full coverage.
    if (library && !source->isEmpty() && storage.Build(*source, evenOdd)) {
        SpanTarget target = {out};
        FT_Raster_Params params = {};
        params.source = &storage.outline;
        // Direct mode sends spans to the callback instead of a bitmap, and the clip box, given in
        // whole pixels, is honored only in that mode.
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = RenderSpans;
        params.user = &target;
        params.clip_box.xMin = bounds.fLeft;
        params.clip_box.yMin = bounds.fTop;
        params.clip_box.xMax = bounds.fRight;
        params.clip_box.yMax = bounds.fBottom;
        if (FT_Outline_Render(library, &storage.outline, &params) != 0 && !inverse)
            return false;
    } else if (!inverse) {
        return false;
    }

    int width = bounds.width();
    for (int y = bounds.fTop; y < bounds.fBottom; y++) {
        UINT8* row = out->Row(y);
        // Inversion comes before the threshold. A coverage of 200 becomes 55 and then, without
        // antialiasing, 0.
        if (inverse)
            for (int x = 0; x < width; x++)
                row[x] = static_cast<UINT8>(255 - row[x]);
        // Shapes are always rasterized with antialiasing; hard edges come from cutting at half
        // coverage, so 127 gives 0 and 128 gives 255.
        if (!antiAlias)
            for (int x = 0; x < width; x++)
                row[x] = row[x] >= 128 ? 255 : 0;
    }
    return true;
}

// Replaces out with the outline of the stroked path, to be filled like any other shape. path and
// out must be different objects, since out is emptied first. False covers both failure and a
// stroke that draws nothing.
bool StrokeToPath(const SkPath& path, SkScalar width, SkPaint::Cap cap, SkPaint::Join join, SkScalar miterLimit,
                  SkPath* out) {
    out->rewind();
    // Stroke outlines can overlap themselves, and an even-odd fill would turn the overlaps into
    // holes.
    out->setFillType(SkPath::kWinding_FillType);
    if (!(width > 0) || !GfxIsFinite(width) || path.allocationFailed() || path.isEmpty())
        return false;
    const SkRect& b = path.getBounds();
    // Leaves room for the stroke's own thickness. A width above the limit makes reach negative,
    // which no bounds can satisfy, so it is refused by the same test.
    float reach = kMaxStrokeCoordinate - width;
    if (!b.isFinite() || b.fLeft < -reach || b.fTop < -reach || b.fRight > reach || b.fBottom > reach)
        return false;
    FT_Library library = RasterLibrary();
    FT_Stroker stroker = nullptr;
    if (!library || FT_Stroker_New(library, &stroker) != 0)
        return false;
    FT_Stroker_LineCap lineCap = cap == SkPaint::kRound_Cap    ? FT_STROKER_LINECAP_ROUND
                                 : cap == SkPaint::kSquare_Cap ? FT_STROKER_LINECAP_SQUARE
                                                               : FT_STROKER_LINECAP_BUTT;
    FT_Stroker_LineJoin lineJoin = join == SkPaint::kRound_Join   ? FT_STROKER_LINEJOIN_ROUND
                                   : join == SkPaint::kBevel_Join ? FT_STROKER_LINEJOIN_BEVEL
                                                                  : FT_STROKER_LINEJOIN_MITER_VARIABLE;
    // A miter limit below 1 cannot be met by any join; FreeType wants at least 1.
    float limit = miterLimit < 1 ? 1.0f : (miterLimit > 1000 ? 1000.0f : miterLimit);
    // FreeType takes the radius, hence half the width, and the miter limit in 16.16 fixed point: 4
    // becomes 262,144. The cap of 1000 above keeps that value within 32 bits.
    FT_Stroker_Set(stroker, ToPos(width * 0.5f), lineCap, lineJoin, static_cast<FT_Fixed>(limit * 65536.0f));

    const UINT8* verbs = path.verbs();
    const SkPoint* p = path.points();
    bool ok = true;
    // A contour is open unless it ends with close; look ahead to tell FreeType at its start.
    auto contourIsClosed = [&](int from) {
        for (int i = from + 1; i < path.countVerbs(); i++) {
            if (verbs[i] == SkPath::kMove_Verb)
                return false;
            if (verbs[i] == SkPath::kClose_Verb)
                return true;
        }
        return false;
    };
    auto vector = [](const SkPoint& q) {
        FT_Vector v = {ToPos(q.fX), ToPos(q.fY)};
        return v;
    };
    auto same = [](const FT_Vector& a, const FT_Vector& b) { return a.x == b.x && a.y == b.y; };
    // Its curve code also fails on curves a few 1/64 pixel long: those become lines.
    auto tiny = [](const FT_Vector& a, const FT_Vector& b) {
        // Differences are in 26.6 units, so 4 means 1/16 of a pixel on each axis.
        FT_Pos dx = a.x - b.x, dy = a.y - b.y;
        return dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4;
    };
    // FreeType's stroker crashes on a subpath whose segments all have zero length, so
    // segments that do not move (in 26.6) are dropped and a subpath is only begun at its
    // first real segment. An open contour that never moves is a dot: round or square caps
    // draw it, butt caps draw nothing.
    SkPath dots;
    FT_Vector start = {0, 0}, current = {0, 0};
    SkPoint startPoint = {0, 0};
    bool haveContour = false, begun = false, open = true;
    // Called on a close, on the next move and after the loop. It clears both flags, so calling it
    // again for the same contour does nothing. No closing line is added here; the stroker joins
    // the end of a closed subpath to its start.
    auto endContour = [&]() {
        if (begun) {
            ok = ok && FT_Stroker_EndSubPath(stroker) == 0;
        } else if (haveContour && open && cap != SkPaint::kButt_Cap) {
            SkScalar half = width * 0.5f;
            if (cap == SkPaint::kRound_Cap)
                dots.addCircle(startPoint.fX, startPoint.fY, half);
            else
                dots.addRect(startPoint.fX - half, startPoint.fY - half, startPoint.fX + half, startPoint.fY + half);
        }
        begun = false;
        haveContour = false;
    };
    // Starts the subpath just before its first real segment. Dropped segments leave current alone,
    // so the stroker still begins at the contour's own start. Later calls in the same contour do
    // nothing.
    auto begin = [&]() {
        if (!begun)
            ok = ok && FT_Stroker_BeginSubPath(stroker, &start, open ? 1 : 0) == 0;
        begun = true;
    };
    for (int i = 0; i < path.countVerbs() && ok; i++) {
        UINT8 verb = verbs[i];
        switch (verb) {
        case SkPath::kMove_Verb:
            endContour();
            start = current = vector(p[0]);
            startPoint = p[0];
            // The stroker must know at the start whether to put a cap or a join there, so this is
            // settled before any segment is sent.
            open = !contourIsClosed(i);
            haveContour = true;
            break;
        case SkPath::kLine_Verb: {
            FT_Vector to = vector(p[0]);
            if (same(to, current))
                break;
            begin();
            ok = ok && FT_Stroker_LineTo(stroker, &to) == 0;
            current = to;
            break;
        }
        case SkPath::kQuad_Verb: {
            FT_Vector control = vector(p[0]), to = vector(p[1]);
            bool small = tiny(control, current) && tiny(to, current);
            // A curve is dropped only if its controls are near as well. One that returns to its
            // start with a distant control still draws a loop.
            if (small && same(to, current))
                break;
            begin();
            if (small)
                ok = ok && FT_Stroker_LineTo(stroker, &to) == 0;
            else
                ok = ok && FT_Stroker_ConicTo(stroker, &control, &to) == 0;
            current = to;
            break;
        }
        case SkPath::kCubic_Verb: {
            FT_Vector c1 = vector(p[0]), c2 = vector(p[1]), to = vector(p[2]);
            bool small = tiny(c1, current) && tiny(c2, current) && tiny(to, current);
            if (small && same(to, current))
                break;
            begin();
            // Only the end point is sent, which loses at most a bend of about 1/16 pixel.
            if (small)
                ok = ok && FT_Stroker_LineTo(stroker, &to) == 0;
            else
                ok = ok && FT_Stroker_CubicTo(stroker, &c1, &c2, &to) == 0;
            current = to;
            break;
        }
        case SkPath::kClose_Verb:
            endContour();
            break;
        default: break;
        }
        p += SkPath::PointsOfVerb(verb);
    }
    // Ends a last contour that has no close. After a close this does nothing, and after an error
    // it makes no further stroker call.
    endContour();

    FT_UInt pointCount = 0, contourCount = 0;
    if (ok)
        ok = FT_Stroker_GetCounts(stroker, &pointCount, &contourCount) == 0;
    // The limit is checked before the counts are used to allocate, as an outline stores them in
    // shorts.
    ok = ok && pointCount <= kMaxOutlinePoints && contourCount <= kMaxOutlinePoints;
    FT_Outline outline = {};
    if (ok && pointCount > 0)
        ok = FT_Outline_New(library, pointCount, static_cast<FT_Int>(contourCount), &outline) == 0;
    if (ok && pointCount > 0) {
        // FT_Stroker_Export appends after the points already counted in the outline, so the counts
        // set by FT_Outline_New must go back to zero first.
        outline.n_points = 0;
        outline.n_contours = 0;
        FT_Stroker_Export(stroker, &outline);
        FT_Outline_Funcs funcs = {DecomposeMove, DecomposeLine, DecomposeConic, DecomposeCubic, 0, 0};
        ok = FT_Outline_Decompose(&outline, &funcs, out) == 0 && !out->allocationFailed();
        // Released whether or not the decomposition worked. out holds its own copy of the points
        // by then.
        FT_Outline_Done(library, &outline);
    }
    FT_Stroker_Done(stroker);
    // Dots bypass the stroker and are added as ready shapes, so a path made only of dots succeeds
    // even with a pointCount of 0.
    if (ok && !dots.isEmpty())
        out->addPath(dots);
    return ok && !out->isEmpty() && !out->allocationFailed();
}

}  // namespace gfx
