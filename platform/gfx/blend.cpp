// Source-over compositing. The lane math matches the usual exact byte rounding
// (t = a * b + 128; (t + (t >> 8)) >> 8), so results do not depend on the vector width.
#include "platform/gfx/blend.h"

#include "platform/gfx/lanes.h"

namespace gfx {
namespace {

inline U8x16 Load(const UINT32* p) {
    U8x16 v;
    __builtin_memcpy(&v, p, 16);
    return v;
}

inline void Store(UINT32* p, U8x16 v) { __builtin_memcpy(p, &v, 16); }

// One bit per byte lane: bit i set when byte i has its top bit set.
inline int MoveMask(U8x16 v) { return __builtin_ia32_pmovmskb128(reinterpret_cast<char __attribute__((vector_size(16)))>(v)); }
inline bool AllZero(U8x16 v) { return MoveMask(reinterpret_cast<U8x16>(v == 0)) == 0xFFFF; }
// Every alpha byte (the top byte of each pixel) is 255.
inline bool AllOpaque(U8x16 v) { return (MoveMask(reinterpret_cast<U8x16>(v == 0xFF)) & 0x8888) == 0x8888; }

// (t + (t >> 8)) >> 8 with t = product + 128 equals (t × 257) >> 16 for every t below
// 2^16, which one high multiply gives.
inline U16x8 Div255(U16x8 product) {
    U16x8 t = product + 128;
    return reinterpret_cast<U16x8>(__builtin_ia32_pmulhuw128(reinterpret_cast<short __attribute__((vector_size(16)))>(t),
                                                             reinterpret_cast<short __attribute__((vector_size(16)))>(U16x8{} + 257)));
}

inline U16x8 AlphaOf(U16x8 v) { return __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7); }

inline U16x8 Over(U16x8 src, U16x8 dst) { return src + Div255(dst * (255 - AlphaOf(src))); }

// Coverage of 4 pixels as lanes: c0 c0 c0 c0 c1 c1 c1 c1 (low) and c2.., c3.. (high).
inline void Spread(const UINT8* coverage, U16x8* low, U16x8* high) {
    *low = U16x8{coverage[0], coverage[0], coverage[0], coverage[0], coverage[1], coverage[1], coverage[1], coverage[1]};
    *high = U16x8{coverage[2], coverage[2], coverage[2], coverage[2], coverage[3], coverage[3], coverage[3], coverage[3]};
}

}  // namespace

void BlendSolid(UINT32* dst, int count, SkPMColor color) {
    unsigned alpha = color >> 24;
    if (alpha == 255) {
        for (int i = 0; i < count; i++)
            dst[i] = color;
        return;
    }
    if (color == 0)
        return;
    U8x16 colorBytes = reinterpret_cast<U8x16>(U32x4{color, color, color, color});
    U16x8 src = Low(colorBytes);
    U16x8 inverse = 255 - AlphaOf(src);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        U8x16 d = Load(dst + i);
        Store(dst + i, Pack(src + Div255(Low(d) * inverse), src + Div255(High(d) * inverse)));
    }
    for (; i < count; i++)
        dst[i] = OverPixel(color, dst[i]);
}

void BlendSolidCoverage(UINT32* dst, const UINT8* coverage, int count, SkPMColor color) {
    if (color == 0)
        return;
    bool opaque = (color >> 24) == 255;
    U8x16 colorBytes = reinterpret_cast<U8x16>(U32x4{color, color, color, color});
    U16x8 src = Low(colorBytes);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        UINT32 four;
        __builtin_memcpy(&four, coverage + i, 4);
        if (four == 0)
            continue;
        if (four == 0xFFFFFFFFu && opaque) {
            Store(dst + i, colorBytes);
            // Inside a shape the coverage stays full: sixteen pixels at a time.
            for (U8x16 cover; i + 20 <= count; i += 16) {
                __builtin_memcpy(&cover, coverage + i + 4, 16);
                if (MoveMask(reinterpret_cast<U8x16>(cover == 0xFF)) != 0xFFFF)
                    break;
                Store(dst + i + 4, colorBytes);
                Store(dst + i + 8, colorBytes);
                Store(dst + i + 12, colorBytes);
                Store(dst + i + 16, colorBytes);
            }
            continue;
        }
        U16x8 coverLow, coverHigh;
        Spread(coverage + i, &coverLow, &coverHigh);
        U8x16 d = Load(dst + i);
        Store(dst + i, Pack(Over(Div255(src * coverLow), Low(d)), Over(Div255(src * coverHigh), High(d))));
    }
    for (; i < count; i++) {
        unsigned c = coverage[i];
        if (c == 0)
            continue;
        dst[i] = c == 255 && opaque ? color : OverPixel(MulPixel(color, c), dst[i]);
    }
}

namespace {

// 255 - alpha of each of 4 pixels in both 16-bit lanes of its word. The inverse of a byte
// is its complement.
inline U16x8 InverseAlphas(U8x16 s) {
    U32x4 inverse = reinterpret_cast<U32x4>(~s) >> 24;
    return reinterpret_cast<U16x8>(inverse | (inverse << 16));
}

// Adds bytes, saturating at 255 (only reachable with bad premultiplied input).
inline U8x16 AddSaturated(U8x16 a, U8x16 b) {
    return reinterpret_cast<U8x16>(__builtin_ia32_paddusb128(reinterpret_cast<char __attribute__((vector_size(16)))>(a),
                                                             reinterpret_cast<char __attribute__((vector_size(16)))>(b)));
}

// Source-over of 4 pixels: s + d × (255 - alpha of s) / 255, the sum saturated. The
// source is never widened, and the destination is split into its even and its odd bytes,
// each in the low half of a 16-bit lane, so that both meet the alphas where they stand.
inline void OverFour(UINT32* dst, U8x16 s) {
    U16x8 inverse = InverseAlphas(s);
    U16x8 d = reinterpret_cast<U16x8>(Load(dst));
    U16x8 even = Div255((d & 0x00FF) * inverse), odd = Div255((d >> 8) * inverse);
    Store(dst, AddSaturated(s, reinterpret_cast<U8x16>(even | (odd << 8))));
}

// The same with the source first scaled by a paint alpha.
inline void OverFourScaled(UINT32* dst, U8x16 s, U16x8 scale) {
    U16x8 source = reinterpret_cast<U16x8>(s);
    U16x8 even = Div255((source & 0x00FF) * scale), odd = Div255((source >> 8) * scale);
    OverFour(dst, reinterpret_cast<U8x16>(even | (odd << 8)));
}

}  // namespace

void BlendSpan(UINT32* dst, const UINT32* src, int count, unsigned alpha) {
    if (alpha == 0)
        return;
    int i = 0;
    // Layers are mostly transparent or opaque: 16 pixels are tested at once for either, and
    // blended whole otherwise (a transparent source pixel leaves the destination as it
    // was, an opaque one replaces it). The loop is bound by memory, so the source and
    // the destination are fetched 4 KB ahead.
    if (alpha == 255) {
        for (; i + 16 <= count; i += 16) {
            __builtin_prefetch(src + i + 1024);
            __builtin_prefetch(dst + i + 1024, 1);
            U8x16 s0 = Load(src + i), s1 = Load(src + i + 4), s2 = Load(src + i + 8), s3 = Load(src + i + 12);
            if (AllZero(s0 | s1 | s2 | s3))
                continue;
            if (AllOpaque(s0 & s1 & s2 & s3)) {
                Store(dst + i, s0);
                Store(dst + i + 4, s1);
                Store(dst + i + 8, s2);
                Store(dst + i + 12, s3);
                continue;
            }
            OverFour(dst + i, s0);
            OverFour(dst + i + 4, s1);
            OverFour(dst + i + 8, s2);
            OverFour(dst + i + 12, s3);
        }
        for (; i + 4 <= count; i += 4)
            OverFour(dst + i, Load(src + i));
        for (; i < count; i++)
            dst[i] = (src[i] >> 24) == 255 ? src[i] : OverPixel(src[i], dst[i]);
        return;
    }
    U16x8 scale = U16x8{} + static_cast<UINT16>(alpha);
    for (; i + 16 <= count; i += 16) {
        __builtin_prefetch(src + i + 1024);
        __builtin_prefetch(dst + i + 1024, 1);
        U8x16 s0 = Load(src + i), s1 = Load(src + i + 4), s2 = Load(src + i + 8), s3 = Load(src + i + 12);
        if (AllZero(s0 | s1 | s2 | s3))
            continue;
        OverFourScaled(dst + i, s0, scale);
        OverFourScaled(dst + i + 4, s1, scale);
        OverFourScaled(dst + i + 8, s2, scale);
        OverFourScaled(dst + i + 12, s3, scale);
    }
    for (; i + 4 <= count; i += 4)
        OverFourScaled(dst + i, Load(src + i), scale);
    for (; i < count; i++)
        dst[i] = OverPixel(MulPixel(src[i], alpha), dst[i]);
}

void BlendSpanCoverage(UINT32* dst, const UINT32* src, const UINT8* coverage, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        UINT32 four;
        __builtin_memcpy(&four, coverage + i, 4);
        if (four == 0)
            continue;
        U8x16 s = Load(src + i);
        U8x16 d = Load(dst + i);
        if (four == 0xFFFFFFFFu) {
            Store(dst + i, Pack(Over(Low(s), Low(d)), Over(High(s), High(d))));
            continue;
        }
        U16x8 coverLow, coverHigh;
        Spread(coverage + i, &coverLow, &coverHigh);
        Store(dst + i, Pack(Over(Div255(Low(s) * coverLow), Low(d)), Over(Div255(High(s) * coverHigh), High(d))));
    }
    for (; i < count; i++) {
        unsigned c = coverage[i];
        if (c == 0)
            continue;
        dst[i] = OverPixel(c == 255 ? src[i] : MulPixel(src[i], c), dst[i]);
    }
}

void ScaleSpan(UINT32* span, int count, unsigned alpha) {
    if (alpha >= 255)
        return;
    for (int i = 0; i < count; i++)
        span[i] = MulPixel(span[i], alpha);
}

void MultiplyCoverage(UINT8* out, const UINT8* a, const UINT8* b, int count) {
    for (int i = 0; i < count; i++)
        out[i] = static_cast<UINT8>(SkMulDiv255Round(a[i], b[i]));
}

void BlendFour(UINT32* dst, const UINT32* src, int count) {
    // Transparent black past count leaves those pixels as they are.
    U32x4 four = {};
    for (int i = 0; i < count && i < 4; i++)
        four[i] = src[i];
    OverFour(dst, reinterpret_cast<U8x16>(four));
}

void BlendFourPadded(UINT32* dst, const UINT32* src) { OverFour(dst, Load(src)); }

void CopySpan(UINT32* dst, const UINT32* src, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        U8x16 s0 = Load(src + i), s1 = Load(src + i + 4);
        Store(dst + i, s0);
        Store(dst + i + 4, s1);
    }
    for (; i + 4 <= count; i += 4)
        Store(dst + i, Load(src + i));
    for (; i < count; i++)
        dst[i] = src[i];
}

void FillSpan(UINT32* dst, int count, UINT32 color) {
    const U8x16 four = reinterpret_cast<U8x16>(U32x4{color, color, color, color});
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        Store(dst + i, four);
        Store(dst + i + 4, four);
    }
    for (; i + 4 <= count; i += 4)
        Store(dst + i, four);
    for (; i < count; i++)
        dst[i] = color;
}

SpanCoverage MeasureSpan(const UINT32* row, int count) {
    SpanCoverage result = {};
    int left = 0;
    while (left + 4 <= count && AllZero(Load(row + left)))
        left += 4;
    while (left < count && row[left] == 0)
        left++;
    if (left == count)
        return result;
    int right = count;
    while (right - 4 >= left && AllZero(Load(row + right - 4)))
        right -= 4;
    while (row[right - 1] == 0)
        right--;
    result.inkLeft = left;
    result.inkRight = right;
    // The longest run of opaque pixels, four at a time while they all are.
    int runStart = -1;
    auto endRun = [&](int end) {
        if (runStart >= 0 && end - runStart > result.opaqueRight - result.opaqueLeft) {
            result.opaqueLeft = runStart;
            result.opaqueRight = end;
        }
        runStart = -1;
    };
    for (int x = left; x < right;) {
        if (x + 16 <= right && AllOpaque(Load(row + x) & Load(row + x + 4) & Load(row + x + 8) & Load(row + x + 12))) {
            if (runStart < 0)
                runStart = x;
            x += 16;
            // Inside a run, 32 pixels at a time while they all are opaque.
            while (x + 32 <= right && AllOpaque(Load(row + x) & Load(row + x + 4) & Load(row + x + 8) &
                                                Load(row + x + 12) & Load(row + x + 16) & Load(row + x + 20) &
                                                Load(row + x + 24) & Load(row + x + 28)))
                x += 32;
            continue;
        }
        if (x + 4 <= right && AllOpaque(Load(row + x))) {
            if (runStart < 0)
                runStart = x;
            x += 4;
            continue;
        }
        if ((row[x] >> 24) == 255) {
            if (runStart < 0)
                runStart = x;
        } else {
            endRun(x);
        }
        x++;
    }
    endRun(right);
    // The longest run of one colour inside the opaque run, when it is long enough to be
    // worth cutting the row for.
    for (int at = result.opaqueLeft; at < result.opaqueRight;) {
        const UINT32 color = row[at];
        const U8x16 four = reinterpret_cast<U8x16>(U32x4{color, color, color, color});
        int end = at + 1;
        const auto differs = [&](int x) { return Load(row + x) ^ four; };
        while (end + 32 <= result.opaqueRight &&
               MoveMask(reinterpret_cast<U8x16>((differs(end) | differs(end + 4) | differs(end + 8) | differs(end + 12) |
                                                 differs(end + 16) | differs(end + 20) | differs(end + 24) |
                                                 differs(end + 28)) == 0)) == 0xFFFF)
            end += 32;
        while (end + 16 <= result.opaqueRight &&
               MoveMask(reinterpret_cast<U8x16>((Load(row + end) ^ four) | (Load(row + end + 4) ^ four) |
                                                (Load(row + end + 8) ^ four) | (Load(row + end + 12) ^ four)) == 0) ==
                   0xFFFF)
            end += 16;
        while (end + 4 <= result.opaqueRight && MoveMask(reinterpret_cast<U8x16>(Load(row + end) == four)) == 0xFFFF)
            end += 4;
        while (end < result.opaqueRight && row[end] == color)
            end++;
        if (end - at >= kShortestSolidRun && end - at > result.solidRight - result.solidLeft) {
            result.solidLeft = at;
            result.solidRight = end;
            result.solidColor = color;
        }
        at = end;
    }
    if (HasLeftEdge(result))
        for (int i = 0; i < result.solidLeft - result.inkLeft; i++)
            result.leftEdge[i] = row[result.inkLeft + i];
    if (HasRightEdge(result))
        for (int i = 0; i < result.inkRight - result.solidRight; i++)
            result.rightEdge[i] = row[result.solidRight + i];
    return result;
}

}  // namespace gfx
