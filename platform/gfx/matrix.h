// Affine 2D transforms: x' = scaleX*x + skewX*y + transX, y' = skewY*x + scaleY*y + transY.
// "pre" operations apply before this matrix (M' = M * T), "post" after it (M' = T * M).
#pragma once

#include "platform/gfx/rect.h"

class SkMatrix {
public:
    enum {
        kMScaleX = 0,
        kMSkewX = 1,
        kMTransX = 2,
        kMSkewY = 3,
        kMScaleY = 4,
        kMTransY = 5,
    };
    enum TypeMask {
        kIdentity_Mask = 0,
        kTranslate_Mask = 1,
        kScale_Mask = 2,
        kAffine_Mask = 4,
    };

    SkMatrix() { reset(); }

    static SkMatrix MakeTranslate(SkScalar dx, SkScalar dy);
    static SkMatrix MakeScale(SkScalar sx, SkScalar sy);

    void reset();
    bool isIdentity() const { return getType() == kIdentity_Mask; }
    unsigned getType() const;
    // No rotation or skew: rectangles map to rectangles.
    bool rectStaysRect() const;

    SkScalar operator[](int index) const { return mMatrix[index]; }
    SkScalar get(int index) const { return mMatrix[index]; }
    void set(int index, SkScalar value) { mMatrix[index] = value; }
    SkScalar getScaleX() const { return mMatrix[kMScaleX]; }
    SkScalar getScaleY() const { return mMatrix[kMScaleY]; }
    SkScalar getSkewX() const { return mMatrix[kMSkewX]; }
    SkScalar getSkewY() const { return mMatrix[kMSkewY]; }
    SkScalar getTranslateX() const { return mMatrix[kMTransX]; }
    SkScalar getTranslateY() const { return mMatrix[kMTransY]; }
    void setAll(SkScalar scaleX, SkScalar skewX, SkScalar transX, SkScalar skewY, SkScalar scaleY, SkScalar transY);

    void setTranslate(SkScalar dx, SkScalar dy);
    void setScale(SkScalar sx, SkScalar sy);
    void setScale(SkScalar sx, SkScalar sy, SkScalar px, SkScalar py);
    // Degrees, clockwise on screen (y points down), about the origin or about (px, py).
    void setRotate(SkScalar degrees);
    void setRotate(SkScalar degrees, SkScalar px, SkScalar py);
    void setSinCos(SkScalar sinValue, SkScalar cosValue, SkScalar px, SkScalar py);
    // this = a * b (b applies first).
    void setConcat(const SkMatrix& a, const SkMatrix& b);

    void preTranslate(SkScalar dx, SkScalar dy);
    void preScale(SkScalar sx, SkScalar sy);
    void preScale(SkScalar sx, SkScalar sy, SkScalar px, SkScalar py);
    void preRotate(SkScalar degrees);
    void preRotate(SkScalar degrees, SkScalar px, SkScalar py);
    void preConcat(const SkMatrix& other);
    void postTranslate(SkScalar dx, SkScalar dy);
    void postConcat(const SkMatrix& other);

    // False (and out untouched) when the matrix is singular or not finite. out may be this.
    bool invert(SkMatrix* out) const;

    void mapXY(SkScalar x, SkScalar y, SkPoint* out) const;
    // dst and src may be the same array.
    void mapPoints(SkPoint dst[], const SkPoint src[], int count) const;
    void mapPoints(SkPoint points[], int count) const { mapPoints(points, points, count); }
    // Vectors: the linear part only, without translation.
    void mapVectors(SkPoint dst[], const SkPoint src[], int count) const;
    // Bounding box of the mapped corners; returns rectStaysRect(). dst may be &src.
    bool mapRect(SkRect* dst, const SkRect& src) const;
    bool mapRect(SkRect* rect) const { return mapRect(rect, *rect); }
    // Mean scale of the linear part (sqrt |det|), used for stroke widths and blur radii.
    SkScalar getMeanScale() const;

    bool operator==(const SkMatrix& o) const;
    bool operator!=(const SkMatrix& o) const { return !(*this == o); }

private:
    SkScalar mMatrix[6];
};
