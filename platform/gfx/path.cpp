// Path building: verbs and points in two growable arrays from the kit's pool.
#include "platform/gfx/path.h"

#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/gfx_math.h"
#include "platform/lib/memory.h"

namespace {

// Cubic control distance for a quarter circle of radius 1: 4/3 * tan(pi/8).
constexpr SkScalar kQuarterArc = 0.552284749831f;
// A sanity limit, far above any shape a screen needs; it keeps sizes inside int math.
constexpr int kMaxPathPoints = 1 << 24;


// Makes room for needed elements by doubling from at least 8, then copies into a new block and
// frees the old one. With a capacity of 8 and needed at 100, the steps are 16, 32, 64 and 128. On
// failure the array and its capacity are unchanged, so the caller's data stays valid; on success
// earlier pointers into the array may be dead.
template <typename T>
bool Grow(T** array, int* capacity, int needed) {
    if (needed <= *capacity)
        return true;
    if (needed > kMaxPathPoints)
        return false;
    int newCapacity = *capacity < 8 ? 8 : *capacity;
    while (newCapacity < needed)
        newCapacity *= 2;
    T* grown = static_cast<T*>(GfxAllocate(sizeof(T) * static_cast<UINTN>(newCapacity)));
    if (!grown)
        return false;
    if (*array) {
        // The count in use is not known here, so the whole old capacity is copied. Elements move
        // as raw bytes, so T must be plain data.
        MoveBytes(grown, *array, sizeof(T) * static_cast<UINTN>(*capacity));
        GfxFree(*array);
    }
    *array = grown;
    *capacity = newCapacity;
    return true;
}

}  // namespace

// The member initializers in the header have already made this an empty path, which the assignment
// needs because it rewinds and reuses existing storage.
SkPath::SkPath(const SkPath& other) { *this = other; }

SkPath& SkPath::operator=(const SkPath& other) {
    // Without this check the rewind below would empty the source as well.
    if (this == &other)
        return *this;
    rewind();
    mFillType = other.mFillType;
    mFailed = other.mFailed;
    // The counts are still zero after rewind, so these are totals. On failure the path is left
    // empty and flagged, never half copied.
    if (!Reserve(other.mVerbCount, other.mPointCount)) {
        mFailed = true;
        return *this;
    }
    if (other.mVerbCount)
        MoveBytes(mVerbs, other.mVerbs, static_cast<UINTN>(other.mVerbCount));
    if (other.mPointCount)
        MoveBytes(mPoints, other.mPoints, sizeof(SkPoint) * static_cast<UINTN>(other.mPointCount));
    mVerbCount = other.mVerbCount;
    mPointCount = other.mPointCount;
    mLastMoveIndex = other.mLastMoveIndex;
    mNeedMove = other.mNeedMove;
    mBounds = other.mBounds;
    return *this;
}

SkPath::~SkPath() { reset(); }

void SkPath::reset() {
    GfxFree(mVerbs);
    GfxFree(mPoints);
    mVerbs = nullptr;
    mPoints = nullptr;
    mVerbCapacity = mPointCapacity = 0;
    rewind();
}

void SkPath::rewind() {
    mVerbCount = mPointCount = 0;
    mLastMoveIndex = -1;
    mNeedMove = true;
    mFailed = false;
    mBounds.setEmpty();
}

// Gives the last stored point. After a close that is the final point drawn, not the contour's
// start. An empty path leaves out untouched.
bool SkPath::getLastPt(SkPoint* out) const {
    if (mPointCount == 0)
        return false;
    *out = mPoints[mPointCount - 1];
    return true;
}

// Both arguments are extra room on top of the current counts. The limit is compared by
// subtraction, so a huge argument cannot overflow the sum. If the verbs grow and the points then
// fail, the path is still consistent, because each array has its own capacity.
bool SkPath::Reserve(int verbs, int points) {
    if (verbs < 0 || points < 0 || verbs > kMaxPathPoints - mVerbCount || points > kMaxPathPoints - mPointCount)
        return false;
    return Grow(&mVerbs, &mVerbCapacity, mVerbCount + verbs) && Grow(&mPoints, &mPointCapacity, mPointCount + points);
}

// Must run before the points are stored: a zero mPointCount is how it recognizes the path's first
// point, which replaces the empty bounds instead of being merged with them.
void SkPath::UpdateBounds(const SkPoint* points, int count) {
    for (int i = 0; i < count; i++) {
        const SkPoint& p = points[i];
        if (mPointCount == 0 && i == 0) {
            mBounds.setBounds(&p, 1);
            continue;
        }
        if (!mBounds.isFinite())
            return;  // stays not finite: such a path is never drawn
        if (!GfxIsFinite(p.fX) || !GfxIsFinite(p.fY)) {
            mBounds.setBounds(&p, 1);
            return;
        }
        mBounds.fLeft = GfxMin(mBounds.fLeft, p.fX);
        mBounds.fTop = GfxMin(mBounds.fTop, p.fY);
        mBounds.fRight = GfxMax(mBounds.fRight, p.fX);
        mBounds.fBottom = GfxMax(mBounds.fBottom, p.fY);
    }
}

// All stored verbs pass through here. Room is made for the verb and its points together before
// anything is written, so a failure never leaves a verb without its points. Once mFailed is set,
// later calls do nothing.
void SkPath::Append(Verb verb, const SkPoint* points, int count) {
    if (mFailed)
        return;
    if (!Reserve(1, count)) {
        mFailed = true;
        return;
    }
    UpdateBounds(points, count);
    mVerbs[mVerbCount++] = static_cast<UINT8>(verb);
    for (int i = 0; i < count; i++)
        mPoints[mPointCount++] = points[i];
}

// Keeps the rule that every stored contour begins with a move, which the outline and stroke code
// in raster.cpp relies on. After a closed contour that began at (10, 20), a lineTo(50, 50) first
// stores a move to (10, 20).
void SkPath::InjectMoveIfNeeded() {
    if (!mNeedMove)
        return;
    SkPoint start = {0, 0};
    if (mLastMoveIndex >= 0 && mLastMoveIndex < mPointCount)
        start = mPoints[mLastMoveIndex];
    moveTo(start.fX, start.fY);
}

void SkPath::moveTo(SkScalar x, SkScalar y) {
    SkPoint p = {x, y};
    // Consecutive moves: the last one wins.
    if (mVerbCount > 0 && mVerbs[mVerbCount - 1] == kMove_Verb && !mFailed) {
        mPoints[mPointCount - 1] = p;
        // With a single point the old bounds described only the replaced move, so they are set
        // afresh; otherwise the new point is merged in.
        if (mPointCount == 1)
            mBounds.setBounds(&p, 1);
        else
            UpdateBounds(&p, 1);
        mLastMoveIndex = mPointCount - 1;
        mNeedMove = false;
        return;
    }
    Append(kMove_Verb, &p, 1);
    mLastMoveIndex = mPointCount - 1;
    mNeedMove = false;
}

void SkPath::lineTo(SkScalar x, SkScalar y) {
    InjectMoveIfNeeded();
    SkPoint p = {x, y};
    Append(kLine_Verb, &p, 1);
}

void SkPath::quadTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2) {
    InjectMoveIfNeeded();
    SkPoint p[2] = {{x1, y1}, {x2, y2}};
    Append(kQuad_Verb, p, 2);
}

void SkPath::cubicTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2, SkScalar x3, SkScalar y3) {
    InjectMoveIfNeeded();
    SkPoint p[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
    Append(kCubic_Verb, p, 3);
}

void SkPath::close() {
    if (mVerbCount == 0 || mFailed)
        return;
    UINT8 last = mVerbs[mVerbCount - 1];
    // A second close, or a close right after a move, stores no verb. mNeedMove is set below in
    // either case, so the next drawing verb begins a new contour at the last start.
    if (last != kClose_Verb && last != kMove_Verb)
        Append(kClose_Verb, nullptr, 0);
    mNeedMove = true;
}

// Starts at the top left and draws three sides; close supplies the fourth. Clockwise is as seen
// with y growing downward.
void SkPath::addRect(const SkRect& rect, Direction direction) {
    SkRect r = rect;
    r.sort();
    if (r.isEmpty())
        return;
    moveTo(r.fLeft, r.fTop);
    if (direction == kCW_Direction) {
        lineTo(r.fRight, r.fTop);
        lineTo(r.fRight, r.fBottom);
        lineTo(r.fLeft, r.fBottom);
    } else {
        lineTo(r.fLeft, r.fBottom);
        lineTo(r.fRight, r.fBottom);
        lineTo(r.fRight, r.fTop);
    }
    close();
}

void SkPath::addRoundRect(const SkRect& rect, SkScalar rx, SkScalar ry, Direction direction) {
    SkRect r = rect;
    r.sort();
    if (r.isEmpty())
        return;
    // Written as a negated comparison so that a NaN radius also ends up as a plain rectangle.
    if (!(rx > 0) || !(ry > 0)) {
        addRect(r, direction);
        return;
    }
    // A 100 by 40 rectangle with both radii 30 gets rx 30 and ry 20, so its vertical sides shrink
    // to zero length and the corner curves meet.
    rx = GfxMin(rx, r.width() * 0.5f);
    ry = GfxMin(ry, r.height() * 0.5f);
    SkScalar kx = rx * kQuarterArc, ky = ry * kQuarterArc;
    SkScalar l = r.fLeft, t = r.fTop, rr = r.fRight, b = r.fBottom;
    if (direction == kCW_Direction) {
        moveTo(l + rx, t);
        lineTo(rr - rx, t);
        // Control points sit kx or ky from the curve's ends, toward the corner. For a rectangle
        // from (0, 0) to (100, 100) with radii 10, this runs from (90, 0) through about (95.52, 0)
        // and (100, 4.48) to (100, 10).
        cubicTo(rr - rx + kx, t, rr, t + ry - ky, rr, t + ry);
        lineTo(rr, b - ry);
        cubicTo(rr, b - ry + ky, rr - rx + kx, b, rr - rx, b);
        lineTo(l + rx, b);
        cubicTo(l + rx - kx, b, l, b - ry + ky, l, b - ry);
        lineTo(l, t + ry);
        cubicTo(l, t + ry - ky, l + rx - kx, t, l + rx, t);
    } else {
        moveTo(l + rx, t);
        cubicTo(l + rx - kx, t, l, t + ry - ky, l, t + ry);
        lineTo(l, b - ry);
        cubicTo(l, b - ry + ky, l + rx - kx, b, l + rx, b);
        lineTo(rr - rx, b);
        cubicTo(rr - rx + kx, b, rr, b - ry + ky, rr, b - ry);
        lineTo(rr, t + ry);
        cubicTo(rr, t + ry - ky, rr - rx + kx, t, rr - rx, t);
    }
    close();
}

// Four cubic quarters starting at the middle of the right side. In a box from (0, 0) to (100, 50),
// the first clockwise quarter goes from (100, 25) through about (100, 38.81) and (77.61, 50) to
// (50, 50).
void SkPath::addOval(const SkRect& oval, Direction direction) {
    SkRect r = oval;
    r.sort();
    if (r.isEmpty())
        return;
    SkScalar rx = r.width() * 0.5f, ry = r.height() * 0.5f;
    SkScalar cx = r.centerX(), cy = r.centerY();
    SkScalar kx = rx * kQuarterArc, ky = ry * kQuarterArc;
    moveTo(r.fRight, cy);
    if (direction == kCW_Direction) {
        cubicTo(r.fRight, cy + ky, cx + kx, r.fBottom, cx, r.fBottom);
        cubicTo(cx - kx, r.fBottom, r.fLeft, cy + ky, r.fLeft, cy);
        cubicTo(r.fLeft, cy - ky, cx - kx, r.fTop, cx, r.fTop);
        cubicTo(cx + kx, r.fTop, r.fRight, cy - ky, r.fRight, cy);
    } else {
        cubicTo(r.fRight, cy - ky, cx + kx, r.fTop, cx, r.fTop);
        cubicTo(cx - kx, r.fTop, r.fLeft, cy - ky, r.fLeft, cy);
        cubicTo(r.fLeft, cy + ky, cx - kx, r.fBottom, cx, r.fBottom);
        cubicTo(cx + kx, r.fBottom, r.fRight, cy + ky, r.fRight, cy);
    }
    close();
}

void SkPath::addCircle(SkScalar x, SkScalar y, SkScalar radius, Direction direction) {
    if (radius > 0)
        addOval(SkRect::MakeLTRB(x - radius, y - radius, x + radius, y + radius), direction);
}

void SkPath::addPoly(const SkPoint points[], int count, bool closeIt) {
    if (!points || count <= 0)
        return;
    moveTo(points[0]);
    for (int i = 1; i < count; i++)
        lineTo(points[i]);
    if (closeIt)
        close();
}

void SkPath::addPath(const SkPath& other, const SkMatrix* matrix) {
    if (other.mFailed) {
        mFailed = true;
        return;
    }
    // Appending to itself would lengthen the verb list while it is being walked, and growing could
    // free the points being read, so a copy is the source.
    if (&other == this) {
        SkPath copy(other);
        addPath(copy, matrix);
        return;
    }
    const SkPoint* p = other.mPoints;
    for (int i = 0; i < other.mVerbCount; i++) {
        UINT8 verb = other.mVerbs[i];
        int n = SkPath::PointsOfVerb(verb);
        // Three is the largest point count of a verb. The matrix works on this copy, so other
        // stays unchanged, and replaying through the public methods keeps the bounds and the
        // contour start right.
        SkPoint q[3];
        for (int k = 0; k < n; k++)
            q[k] = p[k];
        if (matrix)
            matrix->mapPoints(q, n);
        p += n;
        switch (verb) {
        case kMove_Verb: moveTo(q[0]); break;
        case kLine_Verb: lineTo(q[0]); break;
        case kQuad_Verb: quadTo(q[0], q[1]); break;
        case kCubic_Verb: cubicTo(q[0], q[1], q[2]); break;
        case kClose_Verb: close(); break;
        default: break;
        }
    }
}

void SkPath::addPath(const SkPath& other, SkScalar dx, SkScalar dy) {
    SkMatrix m = SkMatrix::MakeTranslate(dx, dy);
    addPath(other, &m);
}

void SkPath::offset(SkScalar dx, SkScalar dy) { transform(SkMatrix::MakeTranslate(dx, dy)); }

void SkPath::transform(const SkMatrix& matrix, SkPath* out) const {
    if (out != this) {
        *out = *this;
        out->transform(matrix);
    } else {
        out->transform(matrix);
    }
}

// Only coordinates change; verbs and point order stay, so mLastMoveIndex remains valid. The bounds
// are rebuilt from the mapped points, since a mapped box could be looser than the points need.
void SkPath::transform(const SkMatrix& matrix) {
    matrix.mapPoints(mPoints, mPointCount);
    mBounds.setBounds(mPoints, mPointCount);
}
