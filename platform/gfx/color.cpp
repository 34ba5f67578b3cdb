// Premultiplication of colours.
#include "platform/gfx/color.h"

SkPMColor SkPreMultiplyARGB(unsigned a, unsigned r, unsigned g, unsigned b) {
    // Alpha above 255 would push the products below past a byte, and SkPackARGB32 does not mask
    // its channels.
    a &= 0xFF;
    return SkPackARGB32(a, SkMulDiv255Round(r & 0xFF, a), SkMulDiv255Round(g & 0xFF, a), SkMulDiv255Round(b & 0xFF, a));
}

SkPMColor SkPreMultiplyColor(SkColor color) {
    return SkPreMultiplyARGB(SkColorGetA(color), SkColorGetR(color), SkColorGetG(color), SkColorGetB(color));
}

SkColor SkUnPreMultiply(SkPMColor color) {
    unsigned a = SkGetPackedA32(color);
    if (a == 0)
        return 0;
    auto channel = [a](unsigned c) {
        // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives 16384 / 128 = 128. A channel
        // above its alpha would pass 255, hence the clamp.
        unsigned v = (c * 255 + a / 2) / a;
        return v > 255 ? 255u : v;
    };
    return SkColorSetARGB(a, channel(SkGetPackedR32(color)), channel(SkGetPackedG32(color)),
                          channel(SkGetPackedB32(color)));
}
