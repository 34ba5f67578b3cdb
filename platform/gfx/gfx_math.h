// Float helpers for the kit: the driver image has no C math library. Square roots and
// rounding lower to SSE instructions through the builtins; sine, cosine and the exponential
// are small polynomials of our own (errors below 2e-7 relative for the ranges the kit uses).
#pragma once

#include "platform/gfx/gfx_types.h"

// The SSE instruction itself: __builtin_sqrtf becomes a call to sqrtf (for errno) unless the
// including target is built with -fno-math-errno.
inline float GfxSqrt(float x) {
    typedef float Float4 __attribute__((vector_size(16)));
    Float4 v = {x, 0, 0, 0};
    return __builtin_ia32_sqrtss(v)[0];
}
inline float GfxAbs(float x) { return __builtin_fabsf(x); }
// The x86-64 baseline has no rounding instruction for these (SSE4.1 would), and the driver
// image has no libm to call, so they are done by integer conversion.
inline float GfxFloor(float x) {
    if (!(__builtin_fabsf(x) < 8388608.0f))
        return x;  // already integral, infinite or NaN
    float t = static_cast<float>(static_cast<INT32>(x));
    return t > x ? t - 1.0f : t;
}
inline float GfxCeil(float x) { return -GfxFloor(-x); }
inline double GfxFloorDouble(double x) {
    if (!(__builtin_fabs(x) < 4503599627370496.0))
        return x;
    double t = static_cast<double>(static_cast<INT64>(x));
    return t > x ? t - 1.0 : t;
}
inline float GfxMin(float a, float b) { return a < b ? a : b; }
inline float GfxMax(float a, float b) { return a > b ? a : b; }
inline bool GfxIsFinite(float x) { return x - x == 0.0f; }
// Nearest integer, clamped to the INT32 range; NaN gives 0.
INT32 GfxRoundToInt(float x);
INT32 GfxFloorToInt(float x);
INT32 GfxCeilToInt(float x);

constexpr float kGfxPi = 3.14159265358979323846f;

float GfxSin(float radians);
float GfxCos(float radians);
// Both at once, for rotations; exact 0 and +-1 at multiples of 90 degrees.
void GfxSinCosDegrees(float degrees, float* outSin, float* outCos);
float GfxExp(float x);
