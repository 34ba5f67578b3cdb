// Sampling a 32-bit bitmap through a matrix: the shader behind drawBitmap and drawBitmapRect.
#pragma once

#include "platform/gfx/bitmap.h"
#include "platform/gfx/shader.h"

namespace gfx {

// Borrows the bitmap for the sampler's life. The local matrix maps bitmap pixels to the draw's
// local space. Samples outside the subset take the nearest subset pixel (edge extension), so a
// scaled picture's border does not fade into neighbouring pixels or transparency.
class CBitmapSampler final : public SkShader {
public:
    CBitmapSampler(const SkBitmap& bitmap, const SkIRect& subset, bool filter);
    ~CBitmapSampler() override;

    bool setContext(const SkMatrix& deviceMatrix, SkAlpha paintAlpha) override;
    void shadeSpan(int x, int y, SkPMColor span[], int count) override;
    bool isOpaque() const override { return mBitmap.isOpaque(); }
    // When device pixels map one to one onto source pixels (a whole-pixel translation), the
    // source pixels of device row y from x, for count pixels inside the subset; else null.
    // They are not scaled by the paint's alpha.
    const UINT32* DirectRow(int x, int y, int count) const;

private:
    void ShadeNearest(int x, int y, SkPMColor span[], int count) const;
    void ShadeBilinear(int x, int y, SkPMColor span[], int count) const;
    void ShadeBilinearRow(INT64 u, INT64 v, INT64 du, SkPMColor span[], int count) const;

    const SkBitmap& mBitmap;
    SkIRect mSubset;
    bool mFilter;
    bool mDirect = false;
    int mDirectDx = 0;
    int mDirectDy = 0;
    // Rows of 16-bit channels, the vertical half of bilinear sampling for rows that keep one
    // source y: subset width + 2 entries (one clamped entry each side), or null.
    UINT64* mVertical = nullptr;
};

}  // namespace gfx
