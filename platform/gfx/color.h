// Colours: SkColor is unpremultiplied ARGB, SkPMColor premultiplied. Both pack as
// A << 24 | R << 16 | G << 8 | B, which in little-endian memory is the bytes B, G, R, A: the
// firmware's BLT pixel order, so a bitmap's rows can be blitted to the screen unchanged.
#pragma once

#include "platform/gfx/gfx_types.h"

typedef UINT32 SkColor;
typedef UINT32 SkPMColor;

constexpr SkColor SkColorSetARGB(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}
constexpr SkColor SkColorSetRGB(unsigned r, unsigned g, unsigned b) { return SkColorSetARGB(0xFF, r, g, b); }
constexpr unsigned SkColorGetA(SkColor c) { return c >> 24; }
constexpr unsigned SkColorGetR(SkColor c) { return (c >> 16) & 0xFF; }
constexpr unsigned SkColorGetG(SkColor c) { return (c >> 8) & 0xFF; }
constexpr unsigned SkColorGetB(SkColor c) { return c & 0xFF; }
constexpr SkColor SkColorSetA(SkColor c, unsigned a) { return (c & 0x00FFFFFF) | (a & 0xFF) << 24; }

constexpr SkColor SK_ColorTRANSPARENT = 0x00000000;
constexpr SkColor SK_ColorBLACK = 0xFF000000;
constexpr SkColor SK_ColorWHITE = 0xFFFFFFFF;
constexpr SkColor SK_ColorRED = 0xFFFF0000;
constexpr SkColor SK_ColorGREEN = 0xFF00FF00;
constexpr SkColor SK_ColorBLUE = 0xFF0000FF;
constexpr SkColor SK_ColorGRAY = 0xFF888888;

constexpr unsigned SkGetPackedA32(SkPMColor c) { return c >> 24; }
constexpr unsigned SkGetPackedR32(SkPMColor c) { return (c >> 16) & 0xFF; }
constexpr unsigned SkGetPackedG32(SkPMColor c) { return (c >> 8) & 0xFF; }
constexpr unsigned SkGetPackedB32(SkPMColor c) { return c & 0xFF; }
constexpr SkPMColor SkPackARGB32(unsigned a, unsigned r, unsigned g, unsigned b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// Exact rounding of a * b / 255 for bytes.
constexpr unsigned SkMulDiv255Round(unsigned a, unsigned b) {
    unsigned product = a * b + 128;
    return (product + (product >> 8)) >> 8;
}

SkPMColor SkPreMultiplyColor(SkColor color);
SkPMColor SkPreMultiplyARGB(unsigned a, unsigned r, unsigned g, unsigned b);
// Back to straight alpha (rounded); a zero alpha gives transparent black.
SkColor SkUnPreMultiply(SkPMColor color);
