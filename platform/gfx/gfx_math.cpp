// Sine, cosine and exponential for the freestanding build. Work is done in double after an
// exact-enough range reduction, so the float results are correctly rounded or one unit off.
#include "platform/gfx/gfx_math.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;

INT32 ClampToInt(double x) {
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0)
        return 2147483647;
    if (x <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<INT32>(x);
}

// Taylor series on |x| <= pi/4: the terms fall below 1e-17 by degree 17.
double SinSmall(double x) {
    double x2 = x * x;
    double term = x;
    double sum = x;
    for (int n = 1; n <= 8; n++) {
        term *= -x2 / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double CosSmall(double x) {
    double x2 = x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n <= 8; n++) {
        term *= -x2 / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

// sin and cos of quarter * pi/2 + r, |r| <= pi/4.
void SinCosQuarter(double quarter, double r, double* outSin, double* outCos) {
    double s = SinSmall(r);
    double c = CosSmall(r);
    // Two's complement & 3 is the non-negative remainder, also for negative quarters.
    // Beyond 2^62 quarter turns a float angle has no meaningful fraction left.
    INT64 q = __builtin_fabs(quarter) < 4.0e18 ? static_cast<INT64>(quarter) & 3 : 0;
    switch (q) {
    case 0: *outSin = s; *outCos = c; break;
    case 1: *outSin = c; *outCos = -s; break;
    case 2: *outSin = -s; *outCos = -c; break;
    default: *outSin = -c; *outCos = s; break;
    }
}

void SinCosRadians(float radians, double* outSin, double* outCos) {
    double x = radians;
    if (!GfxIsFinite(radians)) {
        *outSin = *outCos = __builtin_nan("");
        return;
    }
    double quarter = GfxFloorDouble(x / (kPi / 2) + 0.5);
    // Two-part pi/2 keeps the reduction accurate for the angles a UI uses (well beyond 1e4).
    constexpr double kHalfPiHigh = 1.5707963267341256;
    constexpr double kHalfPiLow = 6.077100506506192e-11;
    double r = (x - quarter * kHalfPiHigh) - quarter * kHalfPiLow;
    SinCosQuarter(quarter, r, outSin, outCos);
}

}  // namespace

INT32 GfxRoundToInt(float x) { return ClampToInt(GfxFloorDouble(static_cast<double>(x) + 0.5)); }
INT32 GfxFloorToInt(float x) { return ClampToInt(GfxFloorDouble(static_cast<double>(x))); }
INT32 GfxCeilToInt(float x) { return ClampToInt(-GfxFloorDouble(-static_cast<double>(x))); }

float GfxSin(float radians) {
    double s, c;
    SinCosRadians(radians, &s, &c);
    return static_cast<float>(s);
}

float GfxCos(float radians) {
    double s, c;
    SinCosRadians(radians, &s, &c);
    return static_cast<float>(c);
}

void GfxSinCosDegrees(float degrees, float* outSin, float* outCos) {
    if (!GfxIsFinite(degrees)) {
        *outSin = *outCos = __builtin_nanf("");
        return;
    }
    // Reducing in degrees keeps multiples of 90 exact.
    double d = degrees;
    double quarter = GfxFloorDouble(d / 90.0 + 0.5);
    double r = (d - quarter * 90.0) * (kPi / 180.0);
    double s, c;
    SinCosQuarter(quarter, r, &s, &c);
    *outSin = static_cast<float>(s);
    *outCos = static_cast<float>(c);
}

float GfxExp(float x) {
    if (!(x == x))
        return x;
    if (x > 88.8f)
        return __builtin_inff();
    if (x < -103.9f)
        return 0.0f;
    double k = GfxFloorDouble(static_cast<double>(x) / kLn2 + 0.5);
    double r = static_cast<double>(x) - k * kLn2;  // |r| <= ln2 / 2
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n <= 12; n++) {
        term *= r / n;
        sum += term;
    }
    // 2^k as a double: k lies in [-150, 129], inside the double exponent range.
    INT64 exponent = static_cast<INT64>(k) + 1023;
    UINT64 bits = static_cast<UINT64>(exponent) << 52;
    double scale;
    __builtin_memcpy(&scale, &bits, sizeof(scale));
    return static_cast<float>(sum * scale);
}
