// Picture decoding: the decoder interface, the registry of decoder factories (where the
// toolkit's own decoders plug in), and the kit's PNG and BMP decoders.
#pragma once

#include "platform/gfx/bitmap.h"
#include "platform/gfx/stream.h"

class SkImageDecoder {
public:
    enum Mode {
        kDecodeBounds_Mode,  // only the size (the bitmap is configured, no pixels)
        kDecodePixels_Mode,
    };
    // The values are stored by callers (the JPEG decoder reports 4): never renumber.
    enum Format {
        kUnknown_Format = 0,
        kBMP_Format = 1,
        kGIF_Format = 2,
        kICO_Format = 3,
        kJPEG_Format = 4,
        kPNG_Format = 5,
        kWBMP_Format = 6,
        kWEBP_Format = 7,
    };

    // Gives decoded pictures their pixel memory instead of the bitmap's own allocation.
    class Allocator {
    public:
        virtual ~Allocator() = default;
        // Allocates pixels for the configured bitmap; false on failure.
        virtual bool allocPixelRef(SkBitmap* bitmap) = 0;
    };

    virtual ~SkImageDecoder() = default;
    virtual Format getFormat() const { return kUnknown_Format; }

    // The decode entry. On success the bitmap holds the picture (32-bit premultiplied, marked
    // opaque when no pixel has alpha below 255; in bounds mode only its size); on failure it
    // is left as it was. The preferred configuration is a hint: pictures come out 32-bit.
    bool decode(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config preference, Mode mode);

    // 1 decodes at full size; n keeps every n-th pixel of every n-th row.
    int getSampleSize() const { return fSampleSize; }
    void setSampleSize(int size) { fSampleSize = size < 1 ? 1 : size; }
    bool getDitherImage() const { return fDitherImage; }
    void setDitherImage(bool dither) { fDitherImage = dither; }
    // Borrowed: it must outlive the decoder. Null uses the bitmap's own allocation.
    Allocator* getAllocator() const { return fAllocator; }
    Allocator* setAllocator(Allocator* allocator) {
        fAllocator = allocator;
        return allocator;
    }
    // Allocates the configured bitmap's pixels through the allocator or the bitmap.
    bool allocPixelRef(SkBitmap* bitmap) const;

    // The decoder for the stream, owned by the caller (delete it), or null when no decoder
    // knows the data: the registered factories first, in registration order, then the kit's
    // PNG and BMP decoders by their signatures. The stream is rewound after every attempt.
    static SkImageDecoder* Factory(SkStream* stream);
    // Factory, then decode, then delete the decoder. outFormat (optional) gets its format.
    static bool DecodeStream(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config preference, Mode mode,
                             Format* outFormat = nullptr);
    static bool DecodeMemory(const void* data, size_t length, SkBitmap* bitmap, SkBitmap::Config preference,
                             Mode mode, Format* outFormat = nullptr);

    // Decoders live in the kit's heap; a failed allocation gives null.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* memory) noexcept;

protected:
    SkImageDecoder() = default;
    // Decodes into bitmap, which is empty on entry; the entry keeps it only on success.
    virtual bool onDecode(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config preference, Mode mode) = 0;

    Allocator* fAllocator = nullptr;
    int fSampleSize = 1;
    bool fDitherImage = true;
};

// A decoder factory: looks at the stream's first bytes and returns a new decoder for it, or
// null. The stream is rewound for it.
typedef SkImageDecoder* (*SkImageDecoderFactoryProc)(SkStream* stream);

// One entry of the decoder registry. A static object registers its factory at start-up (the
// driver image runs constructors before the system starts); the list keeps registration
// order. Destroying the entry removes it.
class SkImageDecoder_DecodeReg {
public:
    explicit SkImageDecoder_DecodeReg(SkImageDecoderFactoryProc factory);
    ~SkImageDecoder_DecodeReg();
    SkImageDecoder_DecodeReg(const SkImageDecoder_DecodeReg&) = delete;
    SkImageDecoder_DecodeReg& operator=(const SkImageDecoder_DecodeReg&) = delete;

    static const SkImageDecoder_DecodeReg* Head();
    const SkImageDecoder_DecodeReg* next() const { return mNext; }
    SkImageDecoderFactoryProc factory() const { return mFactory; }

private:
    SkImageDecoderFactoryProc mFactory;
    SkImageDecoder_DecodeReg* mNext = nullptr;
};

// Pictures larger than this on either side, or of more pixels than the second limit (64 MiB
// of 32-bit pixels: a screen's background is a quarter of it), are refused before any pixel
// memory is taken. A header is a few bytes; the memory it asks for is not.
constexpr int kMaxDecodedPictureSide = 16384;
constexpr UINT64 kMaxDecodedPicturePixels = UINT64(1) << 24;
inline bool IsDecodablePictureSize(UINT64 width, UINT64 height) {
    return width > 0 && height > 0 && width <= UINT64(kMaxDecodedPictureSide) &&
           height <= UINT64(kMaxDecodedPictureSide) && width * height <= kMaxDecodedPicturePixels;
}

// PNG over libpng: every colour type and depth, palettes with transparency, interlacing.
class SkPNGImageDecoder : public SkImageDecoder {
public:
    Format getFormat() const override { return kPNG_Format; }
    // The kit's PNG factory: a new decoder when the stream starts with the PNG signature.
    static SkImageDecoder* Factory(SkStream* stream);

protected:
    bool onDecode(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config preference, Mode mode) override;
};

// Windows and OS/2 bitmaps: 1, 4, 8 (palette), 16, 24 and 32 bits, uncompressed, with bit
// fields or run-length compressed (4 and 8 bits), bottom-up or top-down.
class SkBMPImageDecoder : public SkImageDecoder {
public:
    Format getFormat() const override { return kBMP_Format; }
    // The kit's BMP factory: a new decoder when the stream starts with "BM".
    static SkImageDecoder* Factory(SkStream* stream);

protected:
    bool onDecode(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config preference, Mode mode) override;
};
