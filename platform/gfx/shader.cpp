// Shader set-up and the linear and radial gradients.
#include "platform/gfx/shader.h"

#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/gfx_math.h"

namespace {

// A sanity limit on stops; the toolkit uses two or three.
constexpr int kMaxStops = 64;

// Evaluates both gradient kinds. Create validates the input and fills the stop tables; setContext
// must then succeed before shadeSpan, which turns each pixel centre into a position t, folds it
// with Tile and looks the colour up with ColorAt.
class CGradientShader : public SkShader {
public:
    static CGradientShader* Create(bool radial, const SkPoint& start, const SkPoint& end, SkScalar radius,
                                   const SkColor colors[], const SkScalar pos[], int count, TileMode mode);
    void shadeSpan(int x, int y, SkPMColor span[], int count) override;
    bool isOpaque() const override { return mOpaque; }

private:
    CGradientShader() = default;
    float Tile(float t) const;
    SkPMColor ColorAt(float t) const;

    bool mRadial = false;
    SkPoint mStart = {0, 0};
    // Dotting (point - start) with this vector gives t directly: 0 at start and 1 at end, without
    // a division per pixel. It stays zero when mDegenerate is set.
    SkPoint mDirection = {0, 0};  // linear: (end - start) / |end - start|^2
    SkScalar mRadius = 0;
    // Set when the geometry gives no usable length or radius; shadeSpan then avoids dividing by
    // mRadius or using mDirection.
    bool mDegenerate = false;
    TileMode mMode = kClamp_TileMode;
    int mCount = 0;
    // Starts true and is cleared by any stop whose alpha is below 255; blending between opaque
    // stops cannot lower alpha.
    bool mOpaque = true;
    // Only the first mCount entries of both tables are written, so no lookup may go beyond them.
    float mPos[kMaxStops];
    float mColor[kMaxStops][4];  // a, r, g, b in 0..255, straight
};

CGradientShader* CGradientShader::Create(bool radial, const SkPoint& start, const SkPoint& end, SkScalar radius,
                                         const SkColor colors[], const SkScalar pos[], int count, TileMode mode) {
    if (!colors || count < 1 || count > kMaxStops)
        return nullptr;
    // NaN or infinite geometry is refused here, because it would spread into every t.
    if (!GfxIsFinite(start.fX) || !GfxIsFinite(start.fY) || !GfxIsFinite(end.fX) || !GfxIsFinite(end.fY) ||
        !GfxIsFinite(radius))
        return nullptr;
    CGradientShader* shader = new CGradientShader();
    if (!shader)
        return nullptr;
    shader->mRadial = radial;
    shader->mStart = start;
    shader->mMode = mode <= kMirror_TileMode ? mode : kClamp_TileMode;
    shader->mCount = count;
    float previous = 0;
    for (int i = 0; i < count; i++) {
        // Without positions the stops spread evenly: three stops land at 0, 0.5 and 1. A single
        // stop is handled apart, since count - 1 would divide by zero.
        float p = pos ? pos[i] : (count == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(count - 1));
        // Keeps mPos ascending, which the search in ColorAt relies on: 0.2, 0.1 becomes 0.2, 0.2.
        if (!(p >= previous))
            p = previous;  // also catches NaN
        if (p > 1)
            p = 1;
        shader->mPos[i] = p;
        previous = p;
        SkColor c = colors[i];
        shader->mColor[i][0] = static_cast<float>(SkColorGetA(c));
        shader->mColor[i][1] = static_cast<float>(SkColorGetR(c));
        shader->mColor[i][2] = static_cast<float>(SkColorGetG(c));
        shader->mColor[i][3] = static_cast<float>(SkColorGetB(c));
        if (SkColorGetA(c) != 255)
            shader->mOpaque = false;
    }
    if (radial) {
        shader->mRadius = radius;
        shader->mDegenerate = !(radius > 0);
    } else {
        float dx = end.fX - start.fX, dy = end.fY - start.fY;
        float lengthSquared = dx * dx + dy * dy;
        // The squared length can underflow to zero or overflow to infinity even for finite points
        // that differ; both count as degenerate.
        shader->mDegenerate = !(lengthSquared > 0) || !GfxIsFinite(lengthSquared);
        if (!shader->mDegenerate)
            shader->mDirection = {dx / lengthSquared, dy / lengthSquared};
    }
    return shader;
}

float CGradientShader::Tile(float t) const {
    if (!(t == t))
        return 0;
    switch (mMode) {
    case kRepeat_TileMode: return t - GfxFloor(t);
    case kMirror_TileMode: {
        // Folds a period of 2 back onto 0..1: t = 1.25 gives period 0.625, f = 1.25 and the result
        // 0.75.
        float period = t * 0.5f;
        float f = (period - GfxFloor(period)) * 2.0f;
        return f > 1 ? 2.0f - f : f;
    }
    default: return t < 0 ? 0 : (t > 1 ? 1 : t);
    }
}

// Finds the first stop at or above t. Before the first stop or past the last, the end colour is
// used unmixed. Two stops at one position make a hard edge: t exactly there takes the earlier
// colour, and anything above mixes from the later one.
SkPMColor CGradientShader::ColorAt(float t) const {
    int upper = 0;
    while (upper < mCount && mPos[upper] < t)
        upper++;
    const float* c;
    float mixed[4];
    if (upper == 0) {
        c = mColor[0];
    } else if (upper == mCount) {
        c = mColor[mCount - 1];
    } else {
        float span = mPos[upper] - mPos[upper - 1];
        // For stops 0, 0.5 and 1 and t = 0.75, upper is 2, span 0.5 and w 0.5, an even mix of the
        // last two colours.
        float w = span > 0 ? (t - mPos[upper - 1]) / span : 1.0f;
        for (int k = 0; k < 4; k++)
            mixed[k] = mColor[upper - 1][k] + (mColor[upper][k] - mColor[upper - 1][k]) * w;
        c = mixed;
    }
    // Straight colour to premultiplied, scaled by the paint's alpha, rounded once.
    float a = c[0] * static_cast<float>(mPaintAlpha) * (1.0f / 255.0f);
    // An opaque red of 255 under paint alpha 128 gives a = 128 and a scale of about 0.502, so red
    // is stored as 128.
    float scale = a * (1.0f / 255.0f);
    auto byte = [](float v) {
        int i = static_cast<int>(v + 0.5f);
        return static_cast<unsigned>(i < 0 ? 0 : (i > 255 ? 255 : i));
    };
    return SkPackARGB32(byte(a), byte(c[1] * scale), byte(c[2] * scale), byte(c[3] * scale));
}

void CGradientShader::shadeSpan(int x, int y, SkPMColor span[], int count) {
    SkPoint p;
    mDeviceToShader.mapXY(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, &p);
    // One device pixel to the right moves the shader point by this fixed step. Multiplying it by
    // i, not adding it up, keeps rounding errors from growing along the span.
    float stepX = mDeviceToShader.getScaleX(), stepY = mDeviceToShader.getSkewY();
    for (int i = 0; i < count; i++) {
        float px = p.fX + stepX * static_cast<float>(i) - mStart.fX;
        float py = p.fY + stepY * static_cast<float>(i) - mStart.fY;
        float t;
        if (mDegenerate)
            t = 1;
        else if (mRadial)
            t = GfxSqrt(px * px + py * py) / mRadius;
        else
            t = px * mDirection.fX + py * mDirection.fY;
        span[i] = ColorAt(Tile(t));
    }
}

}  // namespace

bool SkShader::setContext(const SkMatrix& deviceMatrix, SkAlpha paintAlpha) {
    SkMatrix total;
    // The local matrix applies first and the canvas matrix second; the inverse therefore leads
    // from device pixels back to gradient space.
    total.setConcat(deviceMatrix, mLocalMatrix);
    mPaintAlpha = paintAlpha;
    return total.invert(&mDeviceToShader);
}

SkShader* SkGradientShader::CreateLinear(const SkPoint points[2], const SkColor colors[], const SkScalar pos[],
                                         int count, SkShader::TileMode mode) {
    if (!points)
        return nullptr;
    return CGradientShader::Create(/*radial=*/false, points[0], points[1], 0, colors, pos, count, mode);
}

SkShader* SkGradientShader::CreateRadial(const SkPoint& center, SkScalar radius, const SkColor colors[],
                                         const SkScalar pos[], int count, SkShader::TileMode mode) {
    // The centre fills both point arguments; a radial gradient measures distance from start and
    // uses end only in the finite check.
    return CGradientShader::Create(/*radial=*/true, center, center, radius, colors, pos, count, mode);
}
