// Shaders give each pixel of a draw its colour: the linear and radial gradients.
#pragma once

#include "platform/gfx/color.h"
#include "platform/gfx/matrix.h"

class SkShader : public SkRefCnt {
public:
    enum TileMode {
        kClamp_TileMode,   // the end colours continue
        kRepeat_TileMode,  // the gradient starts again
        kMirror_TileMode,  // the gradient runs back and forth
    };

    // Maps the shader's own space into the space it is drawn in (before the canvas matrix).
    void setLocalMatrix(const SkMatrix& matrix) { mLocalMatrix = matrix; }
    const SkMatrix& getLocalMatrix() const { return mLocalMatrix; }

    // Called once per draw with the canvas matrix and the paint's alpha; false (a singular
    // matrix) means the draw shows nothing.
    virtual bool setContext(const SkMatrix& deviceMatrix, SkAlpha paintAlpha);
    // Premultiplied colours (already scaled by the paint's alpha) of count pixels, sampled at
    // the pixel centres (x + i + 0.5, y + 0.5) in device space.
    virtual void shadeSpan(int x, int y, SkPMColor span[], int count) = 0;
    // Every colour the shader gives is opaque (before the paint's alpha).
    virtual bool isOpaque() const { return false; }

protected:
    SkMatrix mLocalMatrix;
    SkMatrix mDeviceToShader;  // valid after setContext
    SkAlpha mPaintAlpha = 255;
};

class SkGradientShader {
public:
    // count colours at positions pos (0 to 1, made ascending; null spreads them evenly).
    // Colours are interpolated unpremultiplied, then premultiplied. count < 1 or a null colour array give null; one colour
    // gives a solid shader. Start and end (or a radius) that coincide give the last colour.
    // The result carries one reference for the caller (setShader adds its own).
    static SkShader* CreateLinear(const SkPoint points[2], const SkColor colors[], const SkScalar pos[], int count,
                                  SkShader::TileMode mode);
    static SkShader* CreateRadial(const SkPoint& center, SkScalar radius, const SkColor colors[],
                                  const SkScalar pos[], int count, SkShader::TileMode mode);
};
