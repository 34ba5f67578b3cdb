// The scaled bitmap sampler of picture decoding: takes every sampleSize-th pixel of every
// sampleSize-th row of a decoded picture and writes it, converted and premultiplied, into a
// 32-bit bitmap of the reduced size. A decoder feeds it the source rows it asks for: the row
// at srcY0() + n * srcDY() for output row n.
#pragma once

#include "platform/gfx/bitmap.h"

class SkScaledBitmapSampler {
public:
    enum SrcConfig {
        kGray,   // 1 byte: grey level
        kIndex,  // 1 byte: index into the colour table (premultiplied colours)
        kRGB,    // 3 bytes R, G, B
        kBGR,    // 3 bytes B, G, R
        kRGBX,   // 4 bytes R, G, B, ignored
        kBGRX,   // 4 bytes B, G, R, ignored
        kRGBA,   // 4 bytes R, G, B, straight alpha
        kBGRA,   // 4 bytes B, G, R, straight alpha
    };

    // A sample size below 1 is 1; one larger than the picture keeps a single pixel. Sizes
    // must be positive.
    SkScaledBitmapSampler(int srcWidth, int srcHeight, int sampleSize);

    int scaledWidth() const { return mScaledWidth; }
    int scaledHeight() const { return mScaledHeight; }
    int srcY0() const { return mY0; }
    int srcDY() const { return mDY; }

    // Starts writing into dst, which must be 32-bit, at least scaledWidth x scaledHeight and
    // have pixels. colorTable (borrowed until the last next()) gives kIndex its colours;
    // indexes at or beyond colorCount read as transparent. dither is accepted and has no
    // effect on 32-bit output. False when dst or the configuration do not fit.
    bool begin(SkBitmap* dst, SrcConfig config, bool dither, const SkPMColor* colorTable = nullptr,
               int colorCount = 0);
    // Converts the next sampled source row (srcWidth pixels of the configuration) into the
    // next output row. Returns true when that row has a pixel that is not opaque. Rows past
    // the last output row are ignored.
    bool next(const UINT8* srcRow);

private:
    int mSrcWidth;
    int mScaledWidth;
    int mScaledHeight;
    int mX0;
    int mDX;
    int mY0;
    int mDY;
    SkBitmap* mDst = nullptr;
    SrcConfig mConfig = kRGBA;
    const SkPMColor* mColorTable = nullptr;
    int mColorCount = 0;
    int mCurrentRow = 0;
};
