// Affine matrix arithmetic.
#include "platform/gfx/matrix.h"

#include "platform/gfx/gfx_math.h"

// Holds an affine transform as six numbers, two rows of three, and builds, combines, inverts and
// applies it. The set functions compute those numbers and store them through setAll, while the pre
// and post functions make a second matrix where needed and multiply through setConcat, whose
// argument order decides which transform acts first. The map functions then apply the result to
// points, vectors or rectangles. The six numbers are the only state, so no call order is needed
// beyond the order of the transforms themselves.
SkMatrix SkMatrix::MakeTranslate(SkScalar dx, SkScalar dy) {
    SkMatrix m;
    m.setTranslate(dx, dy);
    return m;
}

SkMatrix SkMatrix::MakeScale(SkScalar sx, SkScalar sy) {
    SkMatrix m;
    m.setScale(sx, sy);
    return m;
}

void SkMatrix::reset() { setAll(1, 0, 0, 0, 1, 0); }

void SkMatrix::setAll(SkScalar scaleX, SkScalar skewX, SkScalar transX, SkScalar skewY, SkScalar scaleY,
                      SkScalar transY) {
    mMatrix[kMScaleX] = scaleX;
    mMatrix[kMSkewX] = skewX;
    mMatrix[kMTransX] = transX;
    mMatrix[kMSkewY] = skewY;
    mMatrix[kMScaleY] = scaleY;
    mMatrix[kMTransY] = transY;
}

// The bits are independent and the comparisons exact. A quarter turn with sine 1 and cosine 0 sets
// both the scale and affine bits, because its scale entries are 0 rather than 1.
unsigned SkMatrix::getType() const {
    unsigned type = kIdentity_Mask;
    if (mMatrix[kMTransX] != 0 || mMatrix[kMTransY] != 0)
        type |= kTranslate_Mask;
    if (mMatrix[kMScaleX] != 1 || mMatrix[kMScaleY] != 1)
        type |= kScale_Mask;
    if (mMatrix[kMSkewX] != 0 || mMatrix[kMSkewY] != 0)
        type |= kAffine_Mask;
    return type;
}

// Quarter turns, where x and y trade places, also qualify. The zero tests are exact, so a tiny
// leftover cosine makes the answer false, as does a scale of 0 on one axis.
bool SkMatrix::rectStaysRect() const {
    bool axisAligned = mMatrix[kMSkewX] == 0 && mMatrix[kMSkewY] == 0 && mMatrix[kMScaleX] != 0 &&
                       mMatrix[kMScaleY] != 0;
    bool swapped = mMatrix[kMScaleX] == 0 && mMatrix[kMScaleY] == 0 && mMatrix[kMSkewX] != 0 &&
                   mMatrix[kMSkewY] != 0;
    return axisAligned || swapped;
}

void SkMatrix::setTranslate(SkScalar dx, SkScalar dy) { setAll(1, 0, dx, 0, 1, dy); }

void SkMatrix::setScale(SkScalar sx, SkScalar sy) { setAll(sx, 0, 0, 0, sy, 0); }

void SkMatrix::setScale(SkScalar sx, SkScalar sy, SkScalar px, SkScalar py) {
    // The translation keeps (px, py) fixed: with sx = 2 and px = 10 it is -10, so x = 10 maps to
    // 20 - 10 = 10.
    setAll(sx, 0, px - sx * px, 0, sy, py - sy * py);
}

void SkMatrix::setSinCos(SkScalar sinValue, SkScalar cosValue, SkScalar px, SkScalar py) {
    // Rotation about (px, py): translate(p) * rotate * translate(-p).
    setAll(cosValue, -sinValue, px - cosValue * px + sinValue * py, sinValue, cosValue,
           py - sinValue * px - cosValue * py);
}

void SkMatrix::setRotate(SkScalar degrees) { setRotate(degrees, 0, 0); }

void SkMatrix::setRotate(SkScalar degrees, SkScalar px, SkScalar py) {
    float s, c;
    GfxSinCosDegrees(degrees, &s, &c);
    setSinCos(s, c, px, py);
}

void SkMatrix::setConcat(const SkMatrix& a, const SkMatrix& b) {
    const SkScalar* x = a.mMatrix;
    const SkScalar* y = b.mMatrix;
    // The product is gathered in a local array because preConcat and postConcat pass this matrix
    // as an operand; writing in place would corrupt entries still to be read.
    SkScalar r[6];
    r[kMScaleX] = x[kMScaleX] * y[kMScaleX] + x[kMSkewX] * y[kMSkewY];
    r[kMSkewX] = x[kMScaleX] * y[kMSkewX] + x[kMSkewX] * y[kMScaleY];
    r[kMTransX] = x[kMScaleX] * y[kMTransX] + x[kMSkewX] * y[kMTransY] + x[kMTransX];
    r[kMSkewY] = x[kMSkewY] * y[kMScaleX] + x[kMScaleY] * y[kMSkewY];
    r[kMScaleY] = x[kMSkewY] * y[kMSkewX] + x[kMScaleY] * y[kMScaleY];
    r[kMTransY] = x[kMSkewY] * y[kMTransX] + x[kMScaleY] * y[kMTransY] + x[kMTransY];
    for (int i = 0; i < 6; i++)
        mMatrix[i] = r[i];
}

void SkMatrix::preConcat(const SkMatrix& other) { setConcat(*this, other); }
void SkMatrix::postConcat(const SkMatrix& other) { setConcat(other, *this); }

// The new offset passes through the existing matrix: on a scale of 2, preTranslate(5, 0) moves the
// result by 10, whereas postTranslate(5, 0) moves it by 5.
void SkMatrix::preTranslate(SkScalar dx, SkScalar dy) { preConcat(MakeTranslate(dx, dy)); }
void SkMatrix::preScale(SkScalar sx, SkScalar sy) { preConcat(MakeScale(sx, sy)); }
void SkMatrix::preScale(SkScalar sx, SkScalar sy, SkScalar px, SkScalar py) {
    SkMatrix m;
    m.setScale(sx, sy, px, py);
    preConcat(m);
}
void SkMatrix::preRotate(SkScalar degrees) { preRotate(degrees, 0, 0); }
void SkMatrix::preRotate(SkScalar degrees, SkScalar px, SkScalar py) {
    SkMatrix m;
    m.setRotate(degrees, px, py);
    preConcat(m);
}
void SkMatrix::postTranslate(SkScalar dx, SkScalar dy) { postConcat(MakeTranslate(dx, dy)); }

bool SkMatrix::invert(SkMatrix* out) const {
    // Double precision: a UI matrix is well conditioned, but large translations lose bits.
    double a = mMatrix[kMScaleX], b = mMatrix[kMSkewX], c = mMatrix[kMTransX];
    double d = mMatrix[kMSkewY], e = mMatrix[kMScaleY], f = mMatrix[kMTransY];
    double det = a * e - b * d;
    // NaN is the one value unequal to itself, so the first test catches it. The limit is absolute:
    // a uniform scale of 1e-7 has determinant 1e-14 and is refused, although its inverse exists
    // mathematically.
    if (!(det == det) || __builtin_fabs(det) < 1e-12)
        return false;
    double inv = 1.0 / det;
    // For scaleX 2, scaleY 1 and transX 10 the determinant is 2, giving scaleX 0.5 and transX -5,
    // so x = 20 returns to 5.
    SkScalar r[6] = {
        static_cast<SkScalar>(e * inv),  static_cast<SkScalar>(-b * inv), static_cast<SkScalar>((b * f - c * e) * inv),
        static_cast<SkScalar>(-d * inv), static_cast<SkScalar>(a * inv),  static_cast<SkScalar>((c * d - a * f) * inv),
    };
    // Every entry is checked before the first write, which keeps out unchanged on failure.
    for (int i = 0; i < 6; i++)
        if (!GfxIsFinite(r[i]))
            return false;
    for (int i = 0; i < 6; i++)
        out->mMatrix[i] = r[i];
    return true;
}

void SkMatrix::mapXY(SkScalar x, SkScalar y, SkPoint* out) const {
    out->fX = mMatrix[kMScaleX] * x + mMatrix[kMSkewX] * y + mMatrix[kMTransX];
    out->fY = mMatrix[kMSkewY] * x + mMatrix[kMScaleY] * y + mMatrix[kMTransY];
}

void SkMatrix::mapPoints(SkPoint dst[], const SkPoint src[], int count) const {
    for (int i = 0; i < count; i++) {
        SkScalar x = src[i].fX, y = src[i].fY;
        mapXY(x, y, &dst[i]);
    }
}

void SkMatrix::mapVectors(SkPoint dst[], const SkPoint src[], int count) const {
    for (int i = 0; i < count; i++) {
        // Both coordinates are copied first, since with dst equal to src the write to fX would
        // spoil the input for fY.
        SkScalar x = src[i].fX, y = src[i].fY;
        dst[i].fX = mMatrix[kMScaleX] * x + mMatrix[kMSkewX] * y;
        dst[i].fY = mMatrix[kMSkewY] * x + mMatrix[kMScaleY] * y;
    }
}

bool SkMatrix::mapRect(SkRect* dst, const SkRect& src) const {
    SkPoint corners[4] = {
        {src.fLeft, src.fTop}, {src.fRight, src.fTop}, {src.fRight, src.fBottom}, {src.fLeft, src.fBottom}};
    // The corners are local copies, so dst may be src. All four are needed because a rotation can
    // make any of them an extreme.
    mapPoints(corners, 4);
    dst->setBounds(corners, 4);
    return rectStaysRect();
}

SkScalar SkMatrix::getMeanScale() const {
    // The determinant is the factor by which areas grow: scales of 2 and 8 give 16, hence a mean
    // of 4. The absolute value lets mirrored matrices count alike.
    SkScalar det = mMatrix[kMScaleX] * mMatrix[kMScaleY] - mMatrix[kMSkewX] * mMatrix[kMSkewY];
    return GfxSqrt(GfxAbs(det));
}

// Exact comparison without tolerance; a matrix holding NaN is unequal even to itself.
bool SkMatrix::operator==(const SkMatrix& o) const {
    for (int i = 0; i < 6; i++)
        if (mMatrix[i] != o.mMatrix[i])
            return false;
    return true;
}
