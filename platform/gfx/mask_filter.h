// Mask filters change the coverage of a shape before it is coloured: the blur.
#pragma once

#include "platform/gfx/bitmap.h"
#include "platform/gfx/matrix.h"

class SkMaskFilter : public SkRefCnt {
public:
    // Makes a new coverage image from src, usually larger (its bounds grow by getMargin).
    // out->fImage is allocated by the kit and freed with SkMaskFilter::FreeImage. False when
    // nothing remains to draw or the pool is exhausted.
    virtual bool filterMask(SkMask* out, const SkMask& src, const SkMatrix& matrix) const = 0;
    // How far, in device pixels, the filtered mask may reach beyond the source mask.
    virtual int getMargin(const SkMatrix& matrix) const = 0;
    static void FreeImage(const UINT8* image);
};

// Gaussian blur of the shape's coverage.
//
// Radius r maps to the Gaussian's sigma as sigma = r / 3, and the kernel is cut at 3 sigma, so
// the blur reaches exactly r pixels beyond the shape's edge (an outer shadow of radius 8 fits
// in a 10-pixel margin). The kernel is the sampled Gaussian exp(-d^2 / (2 sigma^2)) at whole
// pixel offsets d = -ceil(r) .. ceil(r), normalised to sum 1, applied horizontally then
// vertically. The radius is scaled by the canvas matrix unless kIgnoreTransform_BlurFlag is set.
// A radius of 0 or less (or not a number) gives null: no filter. The reach is capped at 64
// device pixels.
class SkBlurMaskFilter : public SkMaskFilter {
public:
    // A fixed underlying type: the toolkit stores the style as a plain number, and any number
    // must be a valid value here (unknown ones act as normal).
    enum BlurStyle : INT32 {
        kNormal_BlurStyle,  // blurred inside and outside
        kSolid_BlurStyle,   // solid inside, blurred outside
        kOuter_BlurStyle,   // nothing inside, blurred outside (shadows behind a shape)
        kInner_BlurStyle,   // blurred inside, nothing outside
        kBlurStyleCount
    };
    enum BlurFlags {
        kNone_BlurFlag = 0,
        kIgnoreTransform_BlurFlag = 1,
    };

    // A style outside the enumeration (the toolkit passes a node's stored value) is read as
    // normal. The result carries one reference for the caller.
    static SkMaskFilter* Create(SkScalar radius, BlurStyle style, UINT32 flags = kNone_BlurFlag);

    bool filterMask(SkMask* out, const SkMask& src, const SkMatrix& matrix) const override;
    int getMargin(const SkMatrix& matrix) const override;
    SkScalar getRadius() const { return mRadius; }
    BlurStyle getStyle() const { return mStyle; }

private:
    SkBlurMaskFilter(SkScalar radius, BlurStyle style, UINT32 flags);
    SkScalar DeviceRadius(const SkMatrix& matrix) const;

    SkScalar mRadius;
    BlurStyle mStyle;
    UINT32 mFlags;
};
