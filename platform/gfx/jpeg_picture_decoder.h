// The graphical toolkit's JPEG picture decoder: the core's baseline JPEG decoder (its
// graphics-port variant, platform/gfx/jpeg_decoder.h) behind the 2D kit's decoder interface. The
// toolkit reaches it through the factory pointer the driver's start-up sets
// (gJpegPictureDecoderFactory, toolkit/picture_loader.h).
#pragma once

#include "platform/gfx/image_decoder.h"

class SkJpegPictureDecoder : public SkImageDecoder {
public:
    Format getFormat() const override { return kJPEG_Format; }
    // A new decoder when the stream starts with FF D8 FF, else null; the stream is rewound.
    static SkImageDecoder* Factory(SkStream* stream);

protected:
    bool onDecode(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config preference, Mode mode) override;
};
