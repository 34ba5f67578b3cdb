// The kit's compositing loops: premultiplied source-over on 32-bit rows, with the rounding
// a * b / 255 done exactly in integers. Four pixels at a time in 16-bit lanes (SSE2 on
// x86-64, through the compiler's vector types), the rest one by one.
#pragma once

#include "platform/gfx/color.h"

namespace gfx {

// pixel × scale / 255 on each channel, rounded exactly.
inline UINT32 MulPixel(UINT32 pixel, unsigned scale) {
    UINT64 x = (pixel & 0x00FF00FFull) | (static_cast<UINT64>(pixel & 0xFF00FF00u) << 24);
    x = x * scale + 0x0080008000800080ull;
    x = ((x + ((x >> 8) & 0x00FF00FF00FF00FFull)) >> 8) & 0x00FF00FF00FF00FFull;
    return static_cast<UINT32>(x & 0x00FF00FF) | static_cast<UINT32>((x >> 24) & 0xFF00FF00);
}

// Adds two pixels channel by channel, saturating (only reachable with bad premultiplied input).
inline UINT32 AddSaturate(UINT32 a, UINT32 b) {
    UINT32 result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        UINT32 sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
        result |= (sum > 255 ? 255 : sum) << shift;
    }
    return result;
}

// One pixel of source-over, the same as the spans give it.
inline UINT32 OverPixel(UINT32 src, UINT32 dst) {
    return (src >> 24) == 255 ? src : AddSaturate(src, MulPixel(dst, 255 - (src >> 24)));
}

// dst = color over dst.
void BlendSolid(UINT32* dst, int count, SkPMColor color);
// dst = (color * coverage) over dst.
void BlendSolidCoverage(UINT32* dst, const UINT8* coverage, int count, SkPMColor color);
// dst = (src * alpha) over dst, alpha 0..255.
void BlendSpan(UINT32* dst, const UINT32* src, int count, unsigned alpha);
// dst = (src * coverage) over dst.
void BlendSpanCoverage(UINT32* dst, const UINT32* src, const UINT8* coverage, int count);
// Multiplies each premultiplied pixel by alpha (0..255), in place.
void ScaleSpan(UINT32* span, int count, unsigned alpha);
// out[i] = a[i] * b[i] / 255 (out may be a or b).
void MultiplyCoverage(UINT8* out, const UINT8* a, const UINT8* b, int count);

// dst = src over dst for count pixels, count at most 4, in one vector step; dst must have
// room for 4 pixels (the pixels past count are read and written back as they are).
void BlendFour(UINT32* dst, const UINT32* src, int count);
// The same for four source pixels, transparent black past the ones that count (a row
// table's edge as it is kept).
void BlendFourPadded(UINT32* dst, const UINT32* src);

// Row pieces of a compose: plain stores, since the pieces are short and the firmware build
// has no fast library copy. The spans do not overlap.
void CopySpan(UINT32* dst, const UINT32* src, int count);
void FillSpan(UINT32* dst, int count, UINT32 color);

// Asks the processor to fetch the cache lines of a span ahead of its use.
inline void PrefetchSpan(const UINT32* span, int count) {
    for (int i = 0; i < count; i += 16)
        __builtin_prefetch(span + i);
    if (count > 0)
        __builtin_prefetch(span + count - 1);
}

// What a row of premultiplied pixels does when drawn over something with source-over:
// - outside [inkLeft, inkRight) every pixel is transparent black (0) and leaves what is
//   beneath as it is;
// - inside [opaqueLeft, opaqueRight), its longest run of pixels with alpha 255 (the first
//   of equal ones), each pixel replaces what is beneath;
// - [solidLeft, solidRight) is the longest run inside that one whose pixels all equal
//   solidColor, filled in without reading the row (empty when shorter than
//   kShortestSolidRun: a glyph's stem is blended with the rest of its row);
// - when the ink on either side of the solid run is at most kSpanEdge pixels, those
//   pixels are kept here too (leftEdge from inkLeft, rightEdge from solidRight), so that
//   such a row is drawn without reading it at all.
// A row of nothing has all three spans empty at 0.
constexpr int kSpanEdge = 4;
constexpr int kShortestSolidRun = 16;
struct SpanCoverage {
    int inkLeft;
    int inkRight;
    int opaqueLeft;
    int opaqueRight;
    int solidLeft;
    int solidRight;
    UINT32 solidColor;
    UINT32 leftEdge[kSpanEdge];
    UINT32 rightEdge[kSpanEdge];
};
SpanCoverage MeasureSpan(const UINT32* row, int count);
inline bool HasSolidRun(const SpanCoverage& span) { return span.solidLeft < span.solidRight; }
inline bool HasLeftEdge(const SpanCoverage& span) {
    return HasSolidRun(span) && span.solidLeft - span.inkLeft <= kSpanEdge;
}
inline bool HasRightEdge(const SpanCoverage& span) {
    return HasSolidRun(span) && span.inkRight - span.solidRight <= kSpanEdge;
}

}  // namespace gfx
