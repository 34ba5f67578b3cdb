// Points and rectangles. Rectangles are half-open: [left, right) x [top, bottom); a rectangle
// whose right is not above its left (or bottom above top) is empty.
#pragma once

#include "platform/gfx/gfx_types.h"

struct SkIPoint {
    INT32 fX, fY;
    static constexpr SkIPoint Make(INT32 x, INT32 y) { return {x, y}; }
    void set(INT32 x, INT32 y) { fX = x; fY = y; }
};

struct SkPoint {
    SkScalar fX, fY;
    static constexpr SkPoint Make(SkScalar x, SkScalar y) { return {x, y}; }
    void set(SkScalar x, SkScalar y) { fX = x; fY = y; }
    void offset(SkScalar dx, SkScalar dy) { fX += dx; fY += dy; }
    SkScalar x() const { return fX; }
    SkScalar y() const { return fY; }
    SkScalar length() const;
    bool operator==(const SkPoint& other) const { return fX == other.fX && fY == other.fY; }
    bool operator!=(const SkPoint& other) const { return !(*this == other); }
};

struct SkIRect {
    INT32 fLeft, fTop, fRight, fBottom;

    static constexpr SkIRect MakeEmpty() { return {0, 0, 0, 0}; }
    static constexpr SkIRect MakeWH(INT32 w, INT32 h) { return {0, 0, w, h}; }
    static constexpr SkIRect MakeLTRB(INT32 l, INT32 t, INT32 r, INT32 b) { return {l, t, r, b}; }
    // Saturates instead of overflowing for huge sizes.
    static SkIRect MakeXYWH(INT32 x, INT32 y, INT32 w, INT32 h);

    INT32 left() const { return fLeft; }
    INT32 top() const { return fTop; }
    INT32 right() const { return fRight; }
    INT32 bottom() const { return fBottom; }
    // 64-bit: the difference of two 32-bit edges may not fit in 32 bits.
    INT64 width64() const { return static_cast<INT64>(fRight) - fLeft; }
    INT64 height64() const { return static_cast<INT64>(fBottom) - fTop; }
    INT32 width() const { return static_cast<INT32>(width64()); }
    INT32 height() const { return static_cast<INT32>(height64()); }
    bool isEmpty() const { return fLeft >= fRight || fTop >= fBottom; }

    void set(INT32 l, INT32 t, INT32 r, INT32 b) { fLeft = l; fTop = t; fRight = r; fBottom = b; }
    void setEmpty() { set(0, 0, 0, 0); }
    void offset(INT32 dx, INT32 dy);
    bool contains(INT32 x, INT32 y) const { return x >= fLeft && x < fRight && y >= fTop && y < fBottom; }
    bool contains(const SkIRect& r) const;
    // Intersects in place; returns false (and leaves this unchanged) when the overlap is empty.
    // Inline: the compositor asks these for every layer, part and band it draws.
    bool intersect(const SkIRect& r) {
        INT32 l = fLeft > r.fLeft ? fLeft : r.fLeft;
        INT32 t = fTop > r.fTop ? fTop : r.fTop;
        INT32 rr = fRight < r.fRight ? fRight : r.fRight;
        INT32 b = fBottom < r.fBottom ? fBottom : r.fBottom;
        if (l >= rr || t >= b)
            return false;
        set(l, t, rr, b);
        return true;
    }
    bool intersect(INT32 l, INT32 t, INT32 r, INT32 b) { return intersect(MakeLTRB(l, t, r, b)); }
    static bool Intersects(const SkIRect& a, const SkIRect& b) {
        return (a.fLeft > b.fLeft ? a.fLeft : b.fLeft) < (a.fRight < b.fRight ? a.fRight : b.fRight) &&
               (a.fTop > b.fTop ? a.fTop : b.fTop) < (a.fBottom < b.fBottom ? a.fBottom : b.fBottom);
    }
    // Grows to cover r; an empty r changes nothing, an empty this becomes r.
    void join(const SkIRect& r);
    void sort();
    bool operator==(const SkIRect& o) const {
        return fLeft == o.fLeft && fTop == o.fTop && fRight == o.fRight && fBottom == o.fBottom;
    }
    bool operator!=(const SkIRect& o) const { return !(*this == o); }
};

struct SkRect {
    SkScalar fLeft, fTop, fRight, fBottom;

    static constexpr SkRect MakeEmpty() { return {0, 0, 0, 0}; }
    static constexpr SkRect MakeWH(SkScalar w, SkScalar h) { return {0, 0, w, h}; }
    static constexpr SkRect MakeLTRB(SkScalar l, SkScalar t, SkScalar r, SkScalar b) { return {l, t, r, b}; }
    static constexpr SkRect MakeXYWH(SkScalar x, SkScalar y, SkScalar w, SkScalar h) { return {x, y, x + w, y + h}; }
    static SkRect Make(const SkIRect& r);

    SkScalar left() const { return fLeft; }
    SkScalar top() const { return fTop; }
    SkScalar right() const { return fRight; }
    SkScalar bottom() const { return fBottom; }
    SkScalar x() const { return fLeft; }
    SkScalar y() const { return fTop; }
    SkScalar width() const { return fRight - fLeft; }
    SkScalar height() const { return fBottom - fTop; }
    SkScalar centerX() const { return (fLeft + fRight) * 0.5f; }
    SkScalar centerY() const { return (fTop + fBottom) * 0.5f; }
    // Also true for NaN edges, so such a rectangle draws nothing.
    bool isEmpty() const { return !(fLeft < fRight && fTop < fBottom); }
    // All four edges are finite numbers.
    bool isFinite() const;

    void set(SkScalar l, SkScalar t, SkScalar r, SkScalar b) { fLeft = l; fTop = t; fRight = r; fBottom = b; }
    void setWH(SkScalar w, SkScalar h) { set(0, 0, w, h); }
    void set(const SkIRect& r) { *this = Make(r); }
    void setEmpty() { set(0, 0, 0, 0); }
    // Bounds of count points; empty for none; all NaN when a point is not finite.
    void setBounds(const SkPoint points[], int count);
    void offset(SkScalar dx, SkScalar dy) { fLeft += dx; fTop += dy; fRight += dx; fBottom += dy; }
    void inset(SkScalar dx, SkScalar dy) { fLeft += dx; fTop += dy; fRight -= dx; fBottom -= dy; }
    void outset(SkScalar dx, SkScalar dy) { inset(-dx, -dy); }
    bool contains(SkScalar x, SkScalar y) const { return x >= fLeft && x < fRight && y >= fTop && y < fBottom; }
    bool contains(const SkRect& r) const;
    // Intersects in place; returns false (and leaves this unchanged) when the overlap is empty.
    // Inline, as SkIRect's. A NaN edge makes no overlap.
    bool intersect(const SkRect& r) {
        SkScalar l = fLeft > r.fLeft ? fLeft : r.fLeft;
        SkScalar t = fTop > r.fTop ? fTop : r.fTop;
        SkScalar rr = fRight < r.fRight ? fRight : r.fRight;
        SkScalar b = fBottom < r.fBottom ? fBottom : r.fBottom;
        if (!(l < rr && t < b))
            return false;
        set(l, t, rr, b);
        return true;
    }
    bool intersect(SkScalar l, SkScalar t, SkScalar r, SkScalar b) { return intersect(MakeLTRB(l, t, r, b)); }
    bool intersects(const SkRect& r) const { return Intersects(*this, r); }
    static bool Intersects(const SkRect& a, const SkRect& b) {
        SkRect copy = a;
        return copy.intersect(b);
    }
    // Grows to cover r; an empty r changes nothing, an empty this becomes r.
    void join(const SkRect& r);
    void join(SkScalar l, SkScalar t, SkScalar r, SkScalar b) { join(MakeLTRB(l, t, r, b)); }
    void sort();
    // Integer rectangles: nearest edges, and the smallest one that covers this. Edges are
    // clamped to the INT32 range (NaN gives 0).
    void round(SkIRect* out) const;
    void roundOut(SkIRect* out) const;
    bool operator==(const SkRect& o) const {
        return fLeft == o.fLeft && fTop == o.fTop && fRight == o.fRight && fBottom == o.fBottom;
    }
    bool operator!=(const SkRect& o) const { return !(*this == o); }
};
