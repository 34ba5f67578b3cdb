// The kit's JPEG picture decoder: the baseline JPEG decoder (its graphics-port variant,
// platform/gfx/jpeg_decoder.h) behind the kit's decoder interface, one of the built-in
// decoders of the toolkit's picture loader.
#pragma once

#include "platform/gfx/image_decoder.h"

// The JPEG decoder class the toolkit's decoder factory gives for FF D8 FF. Pictures come out
// opaque 32-bit, every sample-size-th pixel of every sample-size-th row.
class SkJpegPictureDecoder : public SkImageDecoder {
public:
    Format getFormat() const override { return kJPEG_Format; }
    // A new decoder when the stream starts with FF D8 FF, else null; the stream is rewound.
    static SkImageDecoder* Factory(SkStream* stream);

protected:
    bool onDecode(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config preference, Mode mode) override;
};

// The toolkit's name for the same class.
using CJpegPictureDecoder = SkJpegPictureDecoder;
