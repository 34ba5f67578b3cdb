// Bitmaps: 32-bit premultiplied pixels (bytes B, G, R, A in memory) or 8-bit alpha, with row
// bytes. Pixel memory is owned (allocPixels; shared by copies of the bitmap through a
// reference count) or borrowed (setPixels; must outlive every copy).
#pragma once

#include "platform/gfx/color.h"
#include "platform/gfx/rect.h"

class SkBitmap {
public:
    enum Config {
        kNo_Config,
        kA8_Config,
        kARGB_8888_Config,
    };

    SkBitmap() = default;
    SkBitmap(const SkBitmap& other);
    SkBitmap& operator=(const SkBitmap& other);
    ~SkBitmap();

    // Sets the shape and drops the pixels. rowBytes 0 means width * bytes per pixel. Refused
    // (false; the bitmap is left empty with kNo_Config) for negative sizes, rows shorter than
    // the width, or a size whose byte count overflows 31 bits.
    bool setConfig(Config config, int width, int height, int rowBytes = 0);
    // Allocates owned pixel memory for the configured size (contents undefined). False when
    // there is no configuration or the pool is exhausted.
    bool allocPixels();
    // Borrows memory of at least getSize() bytes; null drops the pixels.
    void setPixels(void* pixels);
    // Drops the configuration and the pixels.
    void reset();
    void swap(SkBitmap& other);

    Config config() const { return mConfig; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    int rowBytes() const { return mRowBytes; }
    int bytesPerPixel() const;
    UINT32 getSize() const { return static_cast<UINT32>(mRowBytes) * static_cast<UINT32>(mHeight); }
    bool empty() const { return mWidth == 0 || mHeight == 0; }
    bool isNull() const { return mPixels == nullptr; }
    // Has a configuration, a non-empty size and pixels: something can be drawn from or into it.
    bool readyToDraw() const { return mPixels != nullptr && mConfig != kNo_Config && !empty(); }
    SkIRect bounds() const { return SkIRect::MakeWH(mWidth, mHeight); }

    // Pixel memory is always resident (owned or borrowed, never purged or moved), so locking
    // only keeps a count, per bitmap object, for callers that bracket direct pixel access the
    // way decoders do. An unlock without a lock does nothing; copies start unlocked.
    void lockPixels() const { mLockCount++; }
    void unlockPixels() const {
        if (mLockCount > 0)
            mLockCount--;
    }
    int getLockCount() const { return mLockCount; }

    void* getPixels() const { return mPixels; }
    // Unchecked: callers stay inside [0, width) x [0, height).
    UINT32* getAddr32(int x, int y) const {
        return reinterpret_cast<UINT32*>(static_cast<UINT8*>(mPixels) + static_cast<INTN>(y) * mRowBytes) + x;
    }
    UINT8* getAddr8(int x, int y) const { return static_cast<UINT8*>(mPixels) + static_cast<INTN>(y) * mRowBytes + x; }
    // Checked: the premultiplied pixel, or 0 outside the bitmap.
    SkPMColor getPixel32(int x, int y) const;

    // Opaque means every pixel has alpha 255; drawing from such a bitmap may skip blending.
    bool isOpaque() const { return mOpaque; }
    void setIsOpaque(bool opaque) { mOpaque = opaque; }

    // Fills every pixel (or those in area, clipped to the bitmap) with the colour, premultiplied.
    void eraseColor(SkColor color) const;
    void eraseArea(const SkIRect& area, SkColor color) const;

    // Copies into a new owned bitmap in out (32-bit configuration only). False on failure.
    bool copyTo(SkBitmap* out) const;

private:
    struct PixelStorage;
    void ReleaseStorage();

    void* mPixels = nullptr;
    PixelStorage* mStorage = nullptr;  // owned memory, shared between copies; null if borrowed
    Config mConfig = kNo_Config;
    int mWidth = 0;
    int mHeight = 0;
    int mRowBytes = 0;
    bool mOpaque = false;
    mutable int mLockCount = 0;
};

// An 8-bit coverage image at a position: used for glyphs, blurred shapes and clip masks.
// fBounds places fImage[0] at (fLeft, fTop); rows are fRowBytes apart. The image is borrowed.
struct SkMask {
    enum Format {
        kA8_Format,
    };
    const UINT8* fImage;
    SkIRect fBounds;
    UINT32 fRowBytes;
    Format fFormat;
};
