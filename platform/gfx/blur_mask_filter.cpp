// Gaussian blur of coverage masks, in two separable passes with 16.16 integer weights.
#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/gfx_math.h"
#include "platform/gfx/mask_filter.h"
#include "platform/lib/memory.h"

namespace {

// Sanity limit on the reach in device pixels: shadows and soft text use up to a few dozen,
// and the cost grows with the square of the reach. Larger radii are cut here.
constexpr int kMaxBlurExtent = 64;

// Weights of the sampled Gaussian at offsets -extent..extent, summing to exactly 65536.
void BuildKernel(float radius, int extent, INT32* weights) {
    float sigma = radius / 3.0f;
    float denominator = 2.0f * sigma * sigma;
    float values[2 * kMaxBlurExtent + 1];
    float total = 0;
    for (int d = -extent; d <= extent; d++) {
        float v = GfxExp(-static_cast<float>(d * d) / denominator);
        values[d + extent] = v;
        total += v;
    }
    INT32 sum = 0;
    for (int i = 0; i <= 2 * extent; i++) {
        weights[i] = static_cast<INT32>(values[i] / total * 65536.0f + 0.5f);
        sum += weights[i];
    }
    weights[extent] += 65536 - sum;  // the rounding remainder goes to the centre
}

// One pass along lines of `length` samples with `stride` between samples and `lineStride`
// between lines; out has the same layout. Samples outside the line count as 0. `padded`
// holds length + 2 * extent bytes: each line is copied there between zero margins, so the
// kernel loop has a fixed length and no bounds to test.
void BlurPass(const UINT8* in, UINT8* out, int lines, int length, int stride, int lineStride, const INT32* weights,
              int extent, UINT8* padded) {
    int taps = 2 * extent + 1;
    ZeroBytes(padded, static_cast<UINTN>(length + 2 * extent));
    for (int line = 0; line < lines; line++) {
        const UINT8* src = in + static_cast<INTN>(line) * lineStride;
        UINT8* dst = out + static_cast<INTN>(line) * lineStride;
        bool empty = true;
        for (int i = 0; i < length; i++) {
            UINT8 v = src[static_cast<INTN>(i) * stride];
            padded[extent + i] = v;
            empty = empty && v == 0;
        }
        if (empty) {
            // The margins of a shadow: nothing to spread.
            for (int i = 0; i < length; i++)
                dst[static_cast<INTN>(i) * stride] = 0;
            continue;
        }
        for (int i = 0; i < length; i++) {
            const UINT8* window = padded + i;
            UINT32 acc = 32768;
            for (int k = 0; k < taps; k++)
                acc += static_cast<UINT32>(weights[k]) * window[k];
            UINT32 value = acc >> 16;
            dst[static_cast<INTN>(i) * stride] = static_cast<UINT8>(value > 255 ? 255 : value);
        }
    }
}

// The vertical pass row by row: each output row is the weighted sum of the rows around it,
// accumulated across the whole row at once (a loop the compiler vectorises).
void VerticalPass(const UINT8* in, UINT8* out, int width, int height, const INT32* weights, int extent, UINT32* acc) {
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++)
            acc[x] = 32768;
        int from = y - extent < 0 ? 0 : y - extent;
        int to = y + extent >= height ? height - 1 : y + extent;
        for (int row = from; row <= to; row++) {
            UINT32 weight = static_cast<UINT32>(weights[row - y + extent]);
            const UINT8* src = in + static_cast<INTN>(row) * width;
            for (int x = 0; x < width; x++)
                acc[x] += weight * src[x];
        }
        UINT8* dst = out + static_cast<INTN>(y) * width;
        for (int x = 0; x < width; x++) {
            UINT32 value = acc[x] >> 16;
            dst[x] = static_cast<UINT8>(value > 255 ? 255 : value);
        }
    }
}

}  // namespace

void SkMaskFilter::FreeImage(const UINT8* image) { GfxFree(const_cast<UINT8*>(image)); }

SkBlurMaskFilter::SkBlurMaskFilter(SkScalar radius, BlurStyle style, UINT32 flags)
    : mRadius(radius), mStyle(style), mFlags(flags) {}

SkMaskFilter* SkBlurMaskFilter::Create(SkScalar radius, BlurStyle style, UINT32 flags) {
    if (!(radius > 0) || !GfxIsFinite(radius))
        return nullptr;
    if (static_cast<unsigned>(style) >= kBlurStyleCount)
        style = kNormal_BlurStyle;
    return new SkBlurMaskFilter(radius, style, flags);
}

SkScalar SkBlurMaskFilter::DeviceRadius(const SkMatrix& matrix) const {
    SkScalar radius = (mFlags & kIgnoreTransform_BlurFlag) ? mRadius : mRadius * matrix.getMeanScale();
    // A matrix that collapses (or is not finite) leaves nothing to blur; below a hundredth
    // of a pixel the kernel is the identity anyway.
    if (!(radius > 0.01f))
        return 0;
    return radius > kMaxBlurExtent ? static_cast<SkScalar>(kMaxBlurExtent) : radius;
}

int SkBlurMaskFilter::getMargin(const SkMatrix& matrix) const {
    SkScalar radius = DeviceRadius(matrix);
    return radius > 0 ? GfxCeilToInt(radius) : 0;
}

bool SkBlurMaskFilter::filterMask(SkMask* out, const SkMask& src, const SkMatrix& matrix) const {
    SkScalar radius = DeviceRadius(matrix);
    int extent = getMargin(matrix);
    if (src.fBounds.isEmpty() || !src.fImage)
        return false;
    SkIRect bounds = src.fBounds;
    if (extent > 0) {
        bounds.fLeft -= extent;
        bounds.fTop -= extent;
        bounds.fRight += extent;
        bounds.fBottom += extent;
    }
    UINT64 width = static_cast<UINT64>(bounds.width64()), height = static_cast<UINT64>(bounds.height64());
    if (width * height > 0x7FFFFFFF)
        return false;
    UINTN size = static_cast<UINTN>(width * height);
    UINT8* image = static_cast<UINT8*>(GfxAllocateZeroed(size));
    UINT8* scratch = static_cast<UINT8*>(GfxAllocate(size));
    if (!image || !scratch) {
        GfxFree(image);
        GfxFree(scratch);
        return false;
    }
    int w = static_cast<int>(width), h = static_cast<int>(height);
    int srcW = src.fBounds.width(), srcH = src.fBounds.height();
    for (int y = 0; y < srcH; y++)
        MoveBytes(image + static_cast<INTN>(y + extent) * w + extent, src.fImage + static_cast<INTN>(y) * src.fRowBytes,
                  static_cast<UINTN>(srcW));
    if (extent > 0 && radius > 0) {
        INT32 weights[2 * kMaxBlurExtent + 1];
        BuildKernel(radius, extent, weights);
        UINT8* padded = static_cast<UINT8*>(GfxAllocate(static_cast<UINTN>(w + 2 * extent)));
        UINT32* acc = static_cast<UINT32*>(GfxAllocate(sizeof(UINT32) * static_cast<UINTN>(w)));
        if (!padded || !acc) {
            GfxFree(padded);
            GfxFree(acc);
            GfxFree(image);
            GfxFree(scratch);
            return false;
        }
        BlurPass(image, scratch, h, w, 1, w, weights, extent, padded);
        VerticalPass(scratch, image, w, h, weights, extent, acc);
        GfxFree(padded);
        GfxFree(acc);
    }
    if (mStyle != kNormal_BlurStyle) {
        // The shape itself, at the same place in the grown mask.
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int sx = x - extent, sy = y - extent;
                unsigned shape = sx >= 0 && sy >= 0 && sx < srcW && sy < srcH
                                     ? src.fImage[static_cast<INTN>(sy) * src.fRowBytes + sx]
                                     : 0;
                UINT8& blurred = image[static_cast<INTN>(y) * w + x];
                switch (mStyle) {
                case kSolid_BlurStyle: blurred = static_cast<UINT8>(shape > blurred ? shape : blurred); break;
                case kOuter_BlurStyle: blurred = static_cast<UINT8>(SkMulDiv255Round(blurred, 255 - shape)); break;
                case kInner_BlurStyle: blurred = static_cast<UINT8>(SkMulDiv255Round(blurred, shape)); break;
                default: break;
                }
            }
        }
    }
    GfxFree(scratch);
    out->fImage = image;
    out->fBounds = bounds;
    out->fRowBytes = static_cast<UINT32>(w);
    out->fFormat = SkMask::kA8_Format;
    return true;
}
