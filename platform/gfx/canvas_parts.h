// The canvas's private parts shared by its two units (canvas.cpp: state, matrix and clip;
// canvas_draw.cpp: every draw): the coverage clip record and the row blitter.
#pragma once

#include "platform/gfx/bitmap_sampler.h"
#include "platform/gfx/blend.h"
#include "platform/gfx/canvas.h"

// A coverage clip: shared between saved states, never changed once made.
struct SkCanvas::ClipMask {
    INT32 references;
    SkIRect bounds;
    int rowBytes;
    UINT8* image;  // follows the header in the same allocation

    unsigned At(int x, int y) const { return image[static_cast<INTN>(y - bounds.fTop) * rowBytes + (x - bounds.fLeft)]; }
    const UINT8* Row(int x, int y) const { return image + static_cast<INTN>(y - bounds.fTop) * rowBytes + (x - bounds.fLeft); }
};

// Colours one row of pixels for a paint: a solid colour, or the shader's span, through the
// colour filter, then composited with the row's coverage.
class SkCanvas::CBlitter {
public:
    CBlitter(const SkBitmap& device, const SkPaint& paint, const SkMatrix& matrix, UINT32* span)
        : mDevice(device), mSpan(span) {
        mShader = paint.getShader();
        mFilter = paint.getColorFilter();
        mAlpha = paint.getAlpha();
        if (mShader) {
            mValid = mShader->setContext(matrix, static_cast<SkAlpha>(mAlpha));
            mSampler = AsSampler(mShader);
        } else {
            mColor = SkPreMultiplyColor(paint.getColor());
            if (mFilter)
                mFilter->filterSpan(&mColor, 1, &mColor);
            mValid = true;
        }
    }

    bool IsValid() const { return mValid; }
    // Nothing visible can come out of this paint.
    bool IsNoOp() const { return !mShader && !mFilter && mColor == 0; }

    // coverage null means full coverage.
    void Row(int x, int y, int count, const UINT8* coverage, UINT8* scratch) {
        UINT32* dst = mDevice.getAddr32(x, y);
        if (!mShader) {
            if (coverage)
                gfx::BlendSolidCoverage(dst, coverage, count, mColor);
            else
                gfx::BlendSolid(dst, count, mColor);
            return;
        }
        if (mSampler && !mFilter) {
            const UINT32* direct = mSampler->DirectRow(x, y, count);
            if (direct) {
                if (!coverage) {
                    gfx::BlendSpan(dst, direct, count, mAlpha);
                } else if (mAlpha == 255) {
                    gfx::BlendSpanCoverage(dst, direct, coverage, count);
                } else {
                    for (int i = 0; i < count; i++)
                        scratch[i] = static_cast<UINT8>(SkMulDiv255Round(coverage[i], mAlpha));
                    gfx::BlendSpanCoverage(dst, direct, scratch, count);
                }
                return;
            }
        }
        if (!coverage && !mFilter && mAlpha == 255 && mShader->isOpaque()) {
            // Opaque colours replace the row: shade straight into it.
            mShader->shadeSpan(x, y, dst, count);
            return;
        }
        mShader->shadeSpan(x, y, mSpan, count);
        if (mFilter)
            mFilter->filterSpan(mSpan, count, mSpan);
        if (coverage)
            gfx::BlendSpanCoverage(dst, mSpan, coverage, count);
        else
            gfx::BlendSpan(dst, mSpan, count, 255);
    }

    static void SetSampler(gfx::CBitmapSampler* sampler) { gCurrentSampler = sampler; }

private:
    // The canvas installs its own sampler as the shader of bitmap draws; only that one can be
    // read row by row. Identity by address, no RTTI.
    static gfx::CBitmapSampler* AsSampler(SkShader* shader) {
        return gCurrentSampler && static_cast<SkShader*>(gCurrentSampler) == shader ? gCurrentSampler : nullptr;
    }

    static gfx::CBitmapSampler* gCurrentSampler;
    const SkBitmap& mDevice;
    UINT32* mSpan;
    SkShader* mShader = nullptr;
    SkColorFilter* mFilter = nullptr;
    gfx::CBitmapSampler* mSampler = nullptr;
    SkPMColor mColor = 0;
    unsigned mAlpha = 255;
    bool mValid = false;
};
