// Nearest and bilinear sampling, stepping in 16.16 fixed point along each row.
#include "platform/gfx/bitmap_sampler.h"

#include "platform/gfx/blend.h"
#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/gfx_math.h"
#include "platform/gfx/lanes.h"

namespace gfx {
namespace {

// Positions are clamped to this many pixels so 16.16 math stays inside 64 bits.
constexpr double kMaxCoordinate = 1 << 30;

INT64 ToFixed(double v, double limit = kMaxCoordinate) {
    if (!(v == v))
        return 0;
    if (v > limit)
        v = limit;
    if (v < -limit)
        v = -limit;
    return static_cast<INT64>(v * 65536.0);
}

// Steps are limited further, so a row of any width stays inside 64 bits: a step of more
// than 65536 source pixels per device pixel shows one pixel per step anyway.
INT64 StepToFixed(double v) { return ToFixed(v, 65536.0); }

inline int Clamp(INT64 v, int low, int high) { return v < low ? low : (v > high ? high : static_cast<int>(v)); }

// How many of the next count steps (u, u + du, ...) keep u >> 16 at most limit; du >= 0.
inline int StepsUpTo(INT64 u, INT64 du, INT64 limit, int count) {
    INT64 end = (limit + 1) * 65536;  // first u that is past the limit
    if (u >= end)
        return 0;
    if (du == 0)
        return count;
    INT64 steps = (end - u + du - 1) / du;
    return steps < count ? static_cast<int>(steps) : count;
}

// Bilinear mix of a 2x2 block with 8-bit weights; the lanes never exceed 255 * 256.
inline UINT32 Mix(UINT32 p00, UINT32 p01, UINT32 p10, UINT32 p11, unsigned fx, unsigned fy) {
    U8x16 bytes = reinterpret_cast<U8x16>(U32x4{p00, p01, p10, p11});
    U16x8 top = Low(bytes);
    U16x8 bottom = High(bytes);
    U16x8 vertical = (top * static_cast<UINT16>(256 - fy) + bottom * static_cast<UINT16>(fy) + 128) >> 8;
    U16x8 left = __builtin_shufflevector(vertical, vertical, 0, 1, 2, 3, 0, 1, 2, 3);
    U16x8 right = __builtin_shufflevector(vertical, vertical, 4, 5, 6, 7, 4, 5, 6, 7);
    U16x8 mixed = (left * static_cast<UINT16>(256 - fx) + right * static_cast<UINT16>(fx) + 128) >> 8;
    return static_cast<UINT32>(mixed[0]) | static_cast<UINT32>(mixed[1]) << 8 | static_cast<UINT32>(mixed[2]) << 16 |
           static_cast<UINT32>(mixed[3]) << 24;
}

}  // namespace

CBitmapSampler::CBitmapSampler(const SkBitmap& bitmap, const SkIRect& subset, bool filter)
    : mBitmap(bitmap), mSubset(subset), mFilter(filter) {}

CBitmapSampler::~CBitmapSampler() { GfxFree(mVertical); }

bool CBitmapSampler::setContext(const SkMatrix& deviceMatrix, SkAlpha paintAlpha) {
    if (!SkShader::setContext(deviceMatrix, paintAlpha))
        return false;
    const SkMatrix& m = mDeviceToShader;
    mDirect = false;
    if (m.getScaleX() == 1 && m.getScaleY() == 1 && m.getSkewX() == 0 && m.getSkewY() == 0) {
        float tx = m.getTranslateX(), ty = m.getTranslateY();
        if (tx == GfxFloor(tx) && ty == GfxFloor(ty) && GfxAbs(tx) < 1e9f && GfxAbs(ty) < 1e9f) {
            mDirect = true;
            mDirectDx = static_cast<int>(tx);
            mDirectDy = static_cast<int>(ty);
        }
    }
    if (mFilter && !mDirect && m.getSkewY() == 0 && !mVertical)
        mVertical = static_cast<UINT64*>(GfxAllocate(sizeof(UINT64) * (static_cast<UINTN>(mSubset.width()) + 2)));
    return true;
}

const UINT32* CBitmapSampler::DirectRow(int x, int y, int count) const {
    if (!mDirect)
        return nullptr;
    INT64 sx = static_cast<INT64>(x) + mDirectDx, sy = static_cast<INT64>(y) + mDirectDy;
    if (sy < mSubset.fTop || sy >= mSubset.fBottom || sx < mSubset.fLeft || sx + count > mSubset.fRight)
        return nullptr;
    return mBitmap.getAddr32(static_cast<int>(sx), static_cast<int>(sy));
}

void CBitmapSampler::shadeSpan(int x, int y, SkPMColor span[], int count) {
    if (mFilter && !mDirect)
        ShadeBilinear(x, y, span, count);
    else
        ShadeNearest(x, y, span, count);
    ScaleSpan(span, count, mPaintAlpha);
}

void CBitmapSampler::ShadeNearest(int x, int y, SkPMColor span[], int count) const {
    const SkMatrix& m = mDeviceToShader;
    double px = static_cast<double>(x) + 0.5, py = static_cast<double>(y) + 0.5;
    // A centre exactly on a pixel boundary takes the upper-left pixel (the step back by one
    // fixed-point unit), as other renderers do, so scaled pictures pick the same pixels.
    INT64 u = ToFixed(m.getScaleX() * px + m.getSkewX() * py + m.getTranslateX()) - 1;
    INT64 v = ToFixed(m.getSkewY() * px + m.getScaleY() * py + m.getTranslateY()) - 1;
    INT64 du = StepToFixed(m.getScaleX()), dv = StepToFixed(m.getSkewY());
    int left = mSubset.fLeft, top = mSubset.fTop, right = mSubset.fRight - 1, bottom = mSubset.fBottom - 1;
    if (dv == 0) {
        const UINT32* row = mBitmap.getAddr32(0, Clamp(v >> 16, top, bottom));
        int i = 0;
        if (du >= 0) {
            // Left edge extension, the run inside the subset without clamping, right edge.
            for (; i < count && (u >> 16) < left; i++, u += du)
                span[i] = row[left];
            int inside = i + StepsUpTo(u, du, right, count - i);
            // Four pixels per store: the row being written is the bottleneck.
            for (; i + 4 <= inside; i += 4, u += 4 * du) {
                U32x4 four = {row[u >> 16], row[(u + du) >> 16], row[(u + 2 * du) >> 16], row[(u + 3 * du) >> 16]};
                __builtin_memcpy(span + i, &four, 16);
            }
            for (; i < inside; i++, u += du)
                span[i] = row[u >> 16];
        }
        for (; i < count; i++, u += du)
            span[i] = row[Clamp(u >> 16, left, right)];
        return;
    }
    for (int i = 0; i < count; i++, u += du, v += dv)
        span[i] = *mBitmap.getAddr32(Clamp(u >> 16, left, right), Clamp(v >> 16, top, bottom));
}

void CBitmapSampler::ShadeBilinear(int x, int y, SkPMColor span[], int count) const {
    const SkMatrix& m = mDeviceToShader;
    double px = static_cast<double>(x) + 0.5, py = static_cast<double>(y) + 0.5;
    // Pixel centres sit at +0.5: step back half a pixel so the weights are the distances.
    INT64 u = ToFixed(m.getScaleX() * px + m.getSkewX() * py + m.getTranslateX() - 0.5);
    INT64 v = ToFixed(m.getSkewY() * px + m.getScaleY() * py + m.getTranslateY() - 0.5);
    INT64 du = StepToFixed(m.getScaleX()), dv = StepToFixed(m.getSkewY());
    if (dv == 0 && mVertical) {
        ShadeBilinearRow(u, v, du, span, count);
        return;
    }
    int left = mSubset.fLeft, top = mSubset.fTop, right = mSubset.fRight - 1, bottom = mSubset.fBottom - 1;
    for (int i = 0; i < count; i++, u += du, v += dv) {
        INT64 u0 = u >> 16, v0 = v >> 16;
        unsigned fx = static_cast<unsigned>((u >> 8) & 0xFF), fy = static_cast<unsigned>((v >> 8) & 0xFF);
        int x0 = Clamp(u0, left, right), x1 = Clamp(u0 + 1, left, right);
        int y0 = Clamp(v0, top, bottom), y1 = Clamp(v0 + 1, top, bottom);
        const UINT32* row0 = mBitmap.getAddr32(0, y0);
        const UINT32* row1 = mBitmap.getAddr32(0, y1);
        span[i] = Mix(row0[x0], row0[x1], row1[x0], row1[x1], fx, fy);
    }
}

// One source y for the whole row: blend the two source rows once per source column, then
// each output pixel is one horizontal mix of two adjacent entries.
void CBitmapSampler::ShadeBilinearRow(INT64 u, INT64 v, INT64 du, SkPMColor span[], int count) const {
    int left = mSubset.fLeft, top = mSubset.fTop, right = mSubset.fRight - 1, bottom = mSubset.fBottom - 1;
    INT64 v0 = v >> 16;
    UINT16 fy = static_cast<UINT16>((v >> 8) & 0xFF);
    const UINT32* row0 = mBitmap.getAddr32(0, Clamp(v0, top, bottom));
    const UINT32* row1 = mBitmap.getAddr32(0, Clamp(v0 + 1, top, bottom));
    // Entry j holds source column left - 1 + j, clamped into the subset.
    INT64 first = u >> 16, last = (u + du * (count - 1)) >> 16;
    if (first > last) {
        INT64 t = first;
        first = last;
        last = t;
    }
    int from = Clamp(first, left - 1, right + 1), to = Clamp(last + 1, left - 1, right + 1);
    U8x16 zero = {};
    UINT16 wy0 = static_cast<UINT16>(256 - fy);
    UINT64* vertical = mVertical - (left - 1);  // indexed by source column
    auto blendColumns = [&](const UINT32* top, const UINT32* bottom) {
        // Two adjacent columns at once.
        U8x16 t = zero, b = zero;
        __builtin_memcpy(&t, top, 8);
        __builtin_memcpy(&b, bottom, 8);
        return (Low(t) * wy0 + Low(b) * fy + 128) >> 8;
    };
    int column = from;
    for (; column <= to && column < left; column++) {
        UINT32 pair0[2] = {row0[left], row0[left]}, pair1[2] = {row1[left], row1[left]};
        U16x8 v2 = blendColumns(pair0, pair1);
        __builtin_memcpy(&vertical[column], &v2, 8);
    }
    for (; column + 1 <= to && column + 1 <= right; column += 2) {
        U16x8 v2 = blendColumns(row0 + column, row1 + column);
        __builtin_memcpy(&vertical[column], &v2, 16);
    }
    for (; column <= to; column++) {
        int source = column > right ? right : column;
        UINT32 pair0[2] = {row0[source], row0[source]}, pair1[2] = {row1[source], row1[source]};
        U16x8 v2 = blendColumns(pair0, pair1);
        __builtin_memcpy(&vertical[column], &v2, 8);
    }
    // Horizontal: two output pixels per vector, each from two adjacent entries.
    auto mixTwo = [&](INT64 ua, INT64 ub) {
        int ca = Clamp(ua >> 16, left - 1, right), cb = Clamp(ub >> 16, left - 1, right);
        UINT16 fa = static_cast<UINT16>((ua >> 8) & 0xFF), fb = static_cast<UINT16>((ub >> 8) & 0xFF);
        U16x8 lefts = reinterpret_cast<U16x8>(U64x2{vertical[ca], vertical[cb]});
        U16x8 rights = reinterpret_cast<U16x8>(U64x2{vertical[ca + 1], vertical[cb + 1]});
        UINT16 ga = static_cast<UINT16>(256 - fa), gb = static_cast<UINT16>(256 - fb);
        U16x8 w0 = {ga, ga, ga, ga, gb, gb, gb, gb};
        U16x8 w1 = {fa, fa, fa, fa, fb, fb, fb, fb};
        return (lefts * w0 + rights * w1 + 128) >> 8;
    };
    int i = 0;
    // Past the left edge extension, the columns need no clamping until the right edge.
    for (; i < count && (u >> 16) < left - 1; i++, u += du) {
        U16x8 one = mixTwo(u, u);
        U8x16 packed = Pack(one, one);
        __builtin_memcpy(span + i, &packed, 4);
    }
    int inside = du >= 0 ? i + StepsUpTo(u, du, right, count - i) : i;
    // Inside: left + (right - left) * f, with 7-bit f so the signed product fits 16 bits.
    typedef INT16 I16x8 __attribute__((vector_size(16)));
    auto mixTwoInside = [&](INT64 ua, INT64 ub) {
        INT64 ca = ua >> 16, cb = ub >> 16;
        INT16 fa = static_cast<INT16>((ua >> 9) & 0x7F), fb = static_cast<INT16>((ub >> 9) & 0x7F);
        I16x8 lefts = reinterpret_cast<I16x8>(U64x2{vertical[ca], vertical[cb]});
        I16x8 rights = reinterpret_cast<I16x8>(U64x2{vertical[ca + 1], vertical[cb + 1]});
        I16x8 f = {fa, fa, fa, fa, fb, fb, fb, fb};
        I16x8 mixed = lefts + (((rights - lefts) * f + 64) >> 7);
        return reinterpret_cast<U16x8>(mixed);
    };
    for (; i + 4 <= inside; i += 4, u += 4 * du) {
        U16x8 first2 = mixTwoInside(u, u + du), second2 = mixTwoInside(u + 2 * du, u + 3 * du);
        U8x16 packed = Pack(first2, second2);
        __builtin_memcpy(span + i, &packed, 16);
    }
    for (; i + 4 <= count; i += 4, u += 4 * du) {
        U16x8 first2 = mixTwo(u, u + du), second2 = mixTwo(u + 2 * du, u + 3 * du);
        U8x16 packed = Pack(first2, second2);
        __builtin_memcpy(span + i, &packed, 16);
    }
    for (; i < count; i++, u += du) {
        U16x8 one = mixTwo(u, u);
        U8x16 packed = Pack(one, one);
        __builtin_memcpy(span + i, &packed, 4);
    }
}

}  // namespace gfx
