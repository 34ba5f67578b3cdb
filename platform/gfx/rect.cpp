// Point and rectangle arithmetic.
#include "platform/gfx/rect.h"

#include "platform/gfx/gfx_math.h"

namespace {

// Callers add in 64 bits, where two INT32 values cannot overflow, then clamp here: 2147483647 + 1
// stays 2147483647 instead of wrapping to a negative edge.
INT32 Saturate(INT64 value) {
    if (value > 2147483647)
        return 2147483647;
    if (value < -2147483647 - 1)
        return -2147483647 - 1;
    return static_cast<INT32>(value);
}

}  // namespace

SkScalar SkPoint::length() const { return GfxSqrt(fX * fX + fY * fY); }

SkIRect SkIRect::MakeXYWH(INT32 x, INT32 y, INT32 w, INT32 h) {
    // Near the limit the rectangle loses size: x = 2147483600 with w = 100 gives a right edge of
    // 2147483647, so the width is 47.
    return {x, y, Saturate(static_cast<INT64>(x) + w), Saturate(static_cast<INT64>(y) + h)};
}

// Each edge saturates by itself, so a rectangle pushed against the limit shrinks or becomes empty,
// and the opposite offset does not restore it.
void SkIRect::offset(INT32 dx, INT32 dy) {
    fLeft = Saturate(static_cast<INT64>(fLeft) + dx);
    fRight = Saturate(static_cast<INT64>(fRight) + dx);
    fTop = Saturate(static_cast<INT64>(fTop) + dy);
    fBottom = Saturate(static_cast<INT64>(fBottom) + dy);
}

// An empty r is contained in nothing, even when its edges lie inside this one.
bool SkIRect::contains(const SkIRect& r) const {
    return !r.isEmpty() && !isEmpty() && fLeft <= r.fLeft && fTop <= r.fTop && fRight >= r.fRight &&
           fBottom >= r.fBottom;
}

void SkIRect::join(const SkIRect& r) {
    if (r.isEmpty())
        return;
    // Without this, the edges of an empty rectangle would count: {0, 0, 0, 0} joined with {10, 10,
    // 20, 20} would give {0, 0, 20, 20}.
    if (isEmpty()) {
        *this = r;
        return;
    }
    if (r.fLeft < fLeft) fLeft = r.fLeft;
    if (r.fTop < fTop) fTop = r.fTop;
    if (r.fRight > fRight) fRight = r.fRight;
    if (r.fBottom > fBottom) fBottom = r.fBottom;
}

void SkIRect::sort() {
    if (fLeft > fRight) { INT32 t = fLeft; fLeft = fRight; fRight = t; }
    if (fTop > fBottom) { INT32 t = fTop; fTop = fBottom; fBottom = t; }
}

SkRect SkRect::Make(const SkIRect& r) {
    return {static_cast<SkScalar>(r.fLeft), static_cast<SkScalar>(r.fTop), static_cast<SkScalar>(r.fRight),
            static_cast<SkScalar>(r.fBottom)};
}

bool SkRect::isFinite() const {
    return GfxIsFinite(fLeft) && GfxIsFinite(fTop) && GfxIsFinite(fRight) && GfxIsFinite(fBottom);
}

// A single point, or points on one horizontal or vertical line, give bounds that isEmpty() reports
// as empty, so join() would ignore them.
void SkRect::setBounds(const SkPoint points[], int count) {
    if (!points || count <= 0) {
        setEmpty();
        return;
    }
    SkScalar l = points[0].fX, r = l, t = points[0].fY, b = t;
    bool finite = true;
    // Starts at 0 although point 0 already seeds the edges, because its finiteness must be checked
    // too.
    for (int i = 0; i < count; i++) {
        finite = finite && GfxIsFinite(points[i].fX) && GfxIsFinite(points[i].fY);
        l = GfxMin(l, points[i].fX);
        r = GfxMax(r, points[i].fX);
        t = GfxMin(t, points[i].fY);
        b = GfxMax(b, points[i].fY);
    }
    // A NaN would be lost by the comparisons; one bad point makes the bounds bad.
    if (!finite) {
        SkScalar nan = __builtin_nanf("");
        set(nan, nan, nan, nan);
        return;
    }
    set(l, t, r, b);
}

bool SkRect::contains(const SkRect& r) const {
    return !r.isEmpty() && !isEmpty() && fLeft <= r.fLeft && fTop <= r.fTop && fRight >= r.fRight &&
           fBottom >= r.fBottom;
}

void SkRect::join(const SkRect& r) {
    if (r.isEmpty())
        return;
    // NaN edges also count as empty, so such a rectangle is replaced by r.
    if (isEmpty()) {
        *this = r;
        return;
    }
    fLeft = GfxMin(fLeft, r.fLeft);
    fTop = GfxMin(fTop, r.fTop);
    fRight = GfxMax(fRight, r.fRight);
    fBottom = GfxMax(fBottom, r.fBottom);
}

void SkRect::sort() {
    if (fLeft > fRight) { SkScalar t = fLeft; fLeft = fRight; fRight = t; }
    if (fTop > fBottom) { SkScalar t = fTop; fTop = fBottom; fBottom = t; }
}

// A narrow rectangle can become empty: edges 0.6 and 1.2 both round to 1, while roundOut() gives 0
// and 2.
void SkRect::round(SkIRect* out) const {
    out->set(GfxRoundToInt(fLeft), GfxRoundToInt(fTop), GfxRoundToInt(fRight), GfxRoundToInt(fBottom));
}

void SkRect::roundOut(SkIRect* out) const {
    out->set(GfxFloorToInt(fLeft), GfxFloorToInt(fTop), GfxCeilToInt(fRight), GfxCeilToInt(fBottom));
}
