// The kit's compositing loops: premultiplied source-over on 32-bit rows, with the rounding
// a * b / 255 done exactly in integers. Four pixels at a time in 16-bit lanes (SSE2 on
// x86-64, through the compiler's vector types), the rest one by one.
#pragma once

#include "platform/gfx/color.h"

namespace gfx {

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

}  // namespace gfx
