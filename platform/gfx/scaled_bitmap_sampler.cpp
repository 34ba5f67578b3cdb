// The decoders' scaled sampler.
#include "platform/gfx/scaled_bitmap_sampler.h"

namespace {

// Works out one axis: size 10 with sampleSize 4 gives 2 samples, starting at 2 and stepping by 4,
// so pixels 2 and 6 are read.
void Sample(int* outScaled, int* outStart, int* outStep, int size, int sampleSize) {
    if (sampleSize < 1)
        sampleSize = 1;
    // A step larger than the picture still yields one sample: size 5 with sampleSize 8 reads only
    // pixel 2.
    if (sampleSize > size)
        sampleSize = size;
    int scaled = size / sampleSize;
    if (scaled < 1)
        scaled = 1;
    // Centre the samples in their cells, keeping the last one inside the picture.
    int start = sampleSize / 2;
    int last = size - 1 - (scaled - 1) * sampleSize;
    if (start > last)
        start = last;
    if (start < 0)
        start = 0;
    *outScaled = scaled;
    *outStart = start;
    *outStep = sampleSize;
}

int BytesPerPixel(SkScaledBitmapSampler::SrcConfig config) {
    switch (config) {
    case SkScaledBitmapSampler::kGray:
    case SkScaledBitmapSampler::kIndex:
        return 1;
    case SkScaledBitmapSampler::kRGB:
    case SkScaledBitmapSampler::kBGR:
        return 3;
    default:
        return 4;
    }
}

}  // namespace

SkScaledBitmapSampler::SkScaledBitmapSampler(int srcWidth, int srcHeight, int sampleSize) : mSrcWidth(srcWidth) {
    // The parameter is corrected together with the member because Sample() below reads the
    // parameter.
    if (srcWidth < 1)
        srcWidth = mSrcWidth = 1;
    if (srcHeight < 1)
        srcHeight = 1;
    Sample(&mScaledWidth, &mX0, &mDX, srcWidth, sampleSize);
    Sample(&mScaledHeight, &mY0, &mDY, srcHeight, sampleSize);
}

// Keeps the pointers to dst and colorTable without copying what they point to, so both must
// outlive the next() calls. A larger dst is accepted; only its top-left scaled area is written.
bool SkScaledBitmapSampler::begin(SkBitmap* dst, SrcConfig config, bool dither, const SkPMColor* colorTable,
                                  int colorCount) {
    (void)dither;  // 32-bit output needs no dithering
    // Cleared before the checks, so after a failed begin() next() refuses rows instead of writing
    // to an earlier bitmap.
    mDst = nullptr;
    if (dst == nullptr || dst->config() != SkBitmap::kARGB_8888_Config || dst->getPixels() == nullptr ||
        dst->width() < mScaledWidth || dst->height() < mScaledHeight)
        return false;
    if (config == kIndex && (colorTable == nullptr || colorCount <= 0))
        return false;
    mDst = dst;
    mConfig = config;
    mColorTable = colorTable;
    mColorCount = colorCount;
    mCurrentRow = 0;
    return true;
}

// Each accepted call fills one output row and does no vertical skipping, so the caller picks the
// source rows. True means some pixel in the row is not fully opaque; false also covers a rejected
// call.
bool SkScaledBitmapSampler::next(const UINT8* srcRow) {
    if (mDst == nullptr || srcRow == nullptr || mCurrentRow >= mScaledHeight)
        return false;
    UINT32* out = mDst->getAddr32(0, mCurrentRow++);
    const int bytes = BytesPerPixel(mConfig);
    // Offsets are in bytes: with mX0 = 2, mDX = 4 and kRGB, reading starts at byte 6 and advances
    // by 12.
    const UINT8* p = srcRow + static_cast<INTN>(mX0) * bytes;
    const INTN step = static_cast<INTN>(mDX) * bytes;
    // Stays 0xFF only while every alpha in the row is 0xFF, since any smaller value clears a bit.
    unsigned alphaAnd = 0xFF;
    for (int x = 0; x < mScaledWidth; x++, p += step) {
        unsigned r, g, b, a = 0xFF;
        switch (mConfig) {
        case kGray:
            r = g = b = p[0];
            break;
        case kIndex: {
            // An index past the table becomes transparent 0, which also marks the row as not
            // opaque. Table colours are stored unchanged, as they are already premultiplied.
            SkPMColor color = p[0] < mColorCount ? mColorTable[p[0]] : 0;
            out[x] = color;
            alphaAnd &= SkGetPackedA32(color);
            continue;
        }
        case kRGB:
        case kRGBX:
            r = p[0], g = p[1], b = p[2];
            break;
        case kBGR:
        case kBGRX:
            b = p[0], g = p[1], r = p[2];
            break;
        case kRGBA:
            r = p[0], g = p[1], b = p[2], a = p[3];
            break;
        case kBGRA:
        default:
            b = p[0], g = p[1], r = p[2], a = p[3];
            break;
        }
        alphaAnd &= a;
        out[x] = a == 0xFF ? SkPackARGB32(0xFF, r, g, b) : SkPreMultiplyARGB(a, r, g, b);
    }
    return alphaAnd != 0xFF;
}
