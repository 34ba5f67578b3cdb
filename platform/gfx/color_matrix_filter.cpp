// The colour-matrix filter, in 16.16 integers on straight colour.
#include "platform/gfx/color_filter.h"

#include "platform/gfx/gfx_math.h"

namespace {

INT32 ToFixed(float v) {
    // Only NaN differs from itself, and converting it to an integer is undefined.
    if (!(v == v))
        return 0;
    // Sanity clamp: gains beyond +-32768 saturate any channel anyway.
    if (v > 32767.0f)
        v = 32767.0f;
    if (v < -32767.0f)
        v = -32767.0f;
    // The cast truncates toward zero, so the half takes the sign of v. The clamp to 32767 keeps
    // the product within INT32; 32768 * 65536 would not fit.
    return static_cast<INT32>(v * 65536.0f + (v < 0 ? -0.5f : 0.5f));
}

inline unsigned ClampByte(INT64 fixed) {
    INT64 v = (fixed + 32768) >> 16;
    return static_cast<unsigned>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

SkColorMatrixFilter::SkColorMatrixFilter(const SkScalar matrix[20]) {
    for (int i = 0; i < 20; i++) {
        mMatrix[i] = matrix[i];
        mFixed[i] = ToFixed(matrix[i]);
    }
}

SkColorMatrixFilter* SkColorMatrixFilter::Create(const SkScalar matrix[20]) {
    if (!matrix)
        return nullptr;
    return new SkColorMatrixFilter(matrix);
}

void SkColorMatrixFilter::filterSpan(const SkPMColor src[], int count, SkPMColor out[]) const {
    const INT32* m = mFixed;
    SkPMColor lastIn = 0, lastOut = 0;
    // Without this flag a leading transparent pixel would match the initial lastIn of 0 and skip
    // the matrix, losing offsets: m[19] at 255.0 makes even that pixel opaque.
    bool haveLast = false;
    for (int i = 0; i < count; i++) {
        SkPMColor pixel = src[i];
        // Runs of one colour (flat areas of a picture) filter once.
        if (haveLast && pixel == lastIn) {
            out[i] = lastOut;
            continue;
        }
        SkColor straight = SkUnPreMultiply(pixel);
        INT64 a = SkColorGetA(straight), r = SkColorGetR(straight), g = SkColorGetG(straight), b = SkColorGetB(straight);
        // The INT64 channels widen each product, since a large gain times 255 overflows 32 bits.
        // The offset is already 16.16 in 0..255 units, so it is added unmultiplied.
        unsigned r2 = ClampByte(m[0] * r + m[1] * g + m[2] * b + m[3] * a + static_cast<INT64>(m[4]));
        unsigned g2 = ClampByte(m[5] * r + m[6] * g + m[7] * b + m[8] * a + static_cast<INT64>(m[9]));
        unsigned b2 = ClampByte(m[10] * r + m[11] * g + m[12] * b + m[13] * a + static_cast<INT64>(m[14]));
        unsigned a2 = ClampByte(m[15] * r + m[16] * g + m[17] * b + m[18] * a + static_cast<INT64>(m[19]));
        lastIn = pixel;
        // Premultiplies by the new alpha a2, not the source's, so no channel exceeds its alpha.
        lastOut = SkPreMultiplyARGB(a2, r2, g2, b2);
        haveLast = true;
        out[i] = lastOut;
    }
}
