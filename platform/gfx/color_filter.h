// Colour filters change each source colour before it is blended: the 5x4 colour matrix.
#pragma once

#include "platform/gfx/color.h"

class SkColorFilter : public SkRefCnt {
public:
    // src and out are premultiplied and may be the same array.
    virtual void filterSpan(const SkPMColor src[], int count, SkPMColor out[]) const = 0;
};

// The matrix has four rows of five: for the straight (unpremultiplied) colour in 0..255,
//   R' = m[0]*R + m[1]*G + m[2]*B + m[3]*A + m[4]
//   G' = m[5]*R + ...                      + m[9]
//   B' = m[10]*R + ...                     + m[14]
//   A' = m[15]*R + ...                     + m[19]
// with the last column in 0..255 units; results are clamped to 0..255 and premultiplied again.
class SkColorMatrixFilter : public SkColorFilter {
public:
    // Copies the 20 values; a null array gives null. The result carries one reference.
    static SkColorMatrixFilter* Create(const SkScalar matrix[20]);

    void filterSpan(const SkPMColor src[], int count, SkPMColor out[]) const override;
    const SkScalar* getMatrix() const { return mMatrix; }

private:
    explicit SkColorMatrixFilter(const SkScalar matrix[20]);

    SkScalar mMatrix[20];
    INT32 mFixed[20];  // the matrix in 16.16, for the integer span loop
};
