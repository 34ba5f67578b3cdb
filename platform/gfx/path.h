// Paths: contours of lines, quadratic and cubic curves. A path is a value: copies share
// nothing. Allocation failure while building sets a sticky flag (allocationFailed()); such a
// path draws and clips as empty rather than as a partial shape.
#pragma once

#include "platform/gfx/matrix.h"

class SkPath {
public:
    enum FillType {
        kWinding_FillType,
        kEvenOdd_FillType,
        kInverseWinding_FillType,
        kInverseEvenOdd_FillType,
    };
    enum Direction {
        kCW_Direction,
        kCCW_Direction,
    };
    enum Verb {
        kMove_Verb,   // 1 point
        kLine_Verb,   // 1 point
        kQuad_Verb,   // 2 points
        kCubic_Verb,  // 3 points
        kClose_Verb,  // 0 points
        kDone_Verb,
    };
    // The points a verb adds to the path's point list.
    static constexpr int PointsOfVerb(UINT8 verb) {
        switch (verb) {
        case kMove_Verb:
        case kLine_Verb: return 1;
        case kQuad_Verb: return 2;
        case kCubic_Verb: return 3;
        default: return 0;
        }
    }

    SkPath() = default;
    SkPath(const SkPath& other);
    SkPath& operator=(const SkPath& other);
    ~SkPath();

    FillType getFillType() const { return mFillType; }
    void setFillType(FillType type) { mFillType = type; }
    bool isInverseFillType() const { return mFillType >= kInverseWinding_FillType; }

    // reset frees the storage, rewind keeps it for reuse.
    void reset();
    void rewind();
    bool isEmpty() const { return mVerbCount == 0; }
    bool allocationFailed() const { return mFailed; }
    int countPoints() const { return mPointCount; }
    int countVerbs() const { return mVerbCount; }
    const SkPoint* points() const { return mPoints; }
    const UINT8* verbs() const { return mVerbs; }
    bool getLastPt(SkPoint* out) const;
    // Bounds of all points (control points included); empty for an empty path.
    const SkRect& getBounds() const { return mBounds; }

    void moveTo(SkScalar x, SkScalar y);
    void moveTo(const SkPoint& p) { moveTo(p.fX, p.fY); }
    // Drawing verbs without a preceding moveTo start at (0, 0), or at the last contour's start
    // after a close.
    void lineTo(SkScalar x, SkScalar y);
    void lineTo(const SkPoint& p) { lineTo(p.fX, p.fY); }
    void quadTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2);
    void quadTo(const SkPoint& p1, const SkPoint& p2) { quadTo(p1.fX, p1.fY, p2.fX, p2.fY); }
    void cubicTo(SkScalar x1, SkScalar y1, SkScalar x2, SkScalar y2, SkScalar x3, SkScalar y3);
    void cubicTo(const SkPoint& p1, const SkPoint& p2, const SkPoint& p3) {
        cubicTo(p1.fX, p1.fY, p2.fX, p2.fY, p3.fX, p3.fY);
    }
    void close();

    // Closed contours. Sorted rectangles; an empty rectangle adds nothing. Radii are clamped
    // to half the width and height; zero radii give a plain rectangle.
    void addRect(const SkRect& rect, Direction direction = kCW_Direction);
    void addRect(SkScalar l, SkScalar t, SkScalar r, SkScalar b, Direction direction = kCW_Direction) {
        addRect(SkRect::MakeLTRB(l, t, r, b), direction);
    }
    void addRoundRect(const SkRect& rect, SkScalar rx, SkScalar ry, Direction direction = kCW_Direction);
    void addOval(const SkRect& oval, Direction direction = kCW_Direction);
    void addCircle(SkScalar x, SkScalar y, SkScalar radius, Direction direction = kCW_Direction);
    void addPoly(const SkPoint points[], int count, bool close);
    // Appends other's contours, mapped by matrix when given.
    void addPath(const SkPath& other, const SkMatrix* matrix = nullptr);
    void addPath(const SkPath& other, SkScalar dx, SkScalar dy);

    void offset(SkScalar dx, SkScalar dy);
    // Maps every point into out (which may be this).
    void transform(const SkMatrix& matrix, SkPath* out) const;
    void transform(const SkMatrix& matrix);

private:
    bool Reserve(int verbs, int points);
    void Append(Verb verb, const SkPoint* points, int count);
    void InjectMoveIfNeeded();
    void UpdateBounds(const SkPoint* points, int count);

    UINT8* mVerbs = nullptr;
    SkPoint* mPoints = nullptr;
    int mVerbCount = 0;
    int mPointCount = 0;
    int mVerbCapacity = 0;
    int mPointCapacity = 0;
    int mLastMoveIndex = -1;  // point index of the current contour's start; -1 before any
    bool mNeedMove = true;
    bool mFailed = false;
    FillType mFillType = kWinding_FillType;
    SkRect mBounds = SkRect::MakeEmpty();
};
