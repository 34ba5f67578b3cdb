#include "platform/gfx/jpeg_picture_decoder.h"

#include "platform/gfx/jpeg_decoder.h"
#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/scaled_bitmap_sampler.h"

namespace {

// A sanity limit on a picture read into memory whole: logos and icons are far smaller.
constexpr size_t kMaxJpegSize = 16u << 20;

// The whole stream in memory: its own bytes when it has them, else a heap copy (`owned`).
const UINT8* StreamBytes(SkStream* stream, size_t* outSize, UINT8** owned) {
    *owned = nullptr;
    size_t size = stream->getLength();
    *outSize = size;
    if (size == 0 || size > kMaxJpegSize || !stream->rewind())
        return nullptr;
    if (const void* base = stream->getMemoryBase())
        return static_cast<const UINT8*>(base);
    *owned = static_cast<UINT8*>(GfxAllocate(size));
    if (*owned && !stream->readFully(*owned, size)) {
        GfxFree(*owned);
        *owned = nullptr;
    }
    return *owned;
}

}  // namespace

SkImageDecoder* SkJpegPictureDecoder::Factory(SkStream* stream) {
    UINT8 signature[3] = {};
    bool isJpeg = stream->rewind() && stream->readFully(signature, sizeof(signature)) && signature[0] == 0xFF &&
                  signature[1] == 0xD8 && signature[2] == 0xFF;
    (void)stream->rewind();
    return isJpeg ? new SkJpegPictureDecoder() : nullptr;
}

bool SkJpegPictureDecoder::onDecode(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config, Mode mode) {
    size_t size = 0;
    UINT8* owned = nullptr;
    const UINT8* picture = StreamBytes(stream, &size, &owned);
    // The marker check records the frame header; its size fields are the picture's.
    bool ok = picture && ParseJpegMarkersJfif(picture, size);
    const UINT8* frame = ok ? GetJpegFrameHeaderJfif() : nullptr;
    const int height = frame ? frame[3] << 8 | frame[4] : 0;
    const int width = frame ? frame[5] << 8 | frame[6] : 0;
    ok = ok && IsDecodablePictureSize(UINT64(width), UINT64(height));
    SkScaledBitmapSampler sampler(ok ? width : 1, ok ? height : 1, fSampleSize);
    ok = ok && bitmap->setConfig(SkBitmap::kARGB_8888_Config, sampler.scaledWidth(), sampler.scaledHeight());
    if (ok && mode == kDecodeBounds_Mode) {
        GfxFree(owned);
        return true;
    }
    // The decoder writes whole 16 x 16 blocks: its buffer is rounded up on both sides.
    const UINTN paddedWidth = (UINTN(width) + 15) / 16 * 16, paddedHeight = (UINTN(height) + 15) / 16 * 16;
    UINTN rgbSize = 0;
    UINT8* rgb = nullptr;
    if (ok && GfxMultiply(paddedWidth * paddedHeight, 3, &rgbSize))
        rgb = static_cast<UINT8*>(GfxAllocateZeroed(rgbSize));
    ok = rgb && DecodeJpegToRgb24(picture, size, rgb, paddedWidth, paddedHeight) && allocPixelRef(bitmap) &&
         sampler.begin(bitmap, SkScaledBitmapSampler::kRGB, getDitherImage());
    if (ok) {
        for (int y = 0; y < sampler.scaledHeight(); y++)
            (void)sampler.next(rgb + (UINTN(sampler.srcY0()) + UINTN(y) * sampler.srcDY()) * paddedWidth * 3);  // opaque rows
        bitmap->setIsOpaque(true);
    }
    GfxFree(rgb);
    GfxFree(owned);
    return ok;
}
