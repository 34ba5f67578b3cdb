// The kit's picture decoders on arbitrary bytes: the factory picks PNG or BMP by signature,
// then a full-size and a sampled decode; a decoded picture must have the size it reports
// and the pool must hold nothing afterwards.
#include <cstdlib>

#include "platform/gfx/image_decoder.h"
#include "platform/host/host_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware firmware;
    for (int sampleSize : {1, 3}) {
        SkMemoryStream stream(data, size);
        SkImageDecoder* decoder = SkImageDecoder::Factory(&stream);
        if (decoder == nullptr)
            return 0;
        decoder->setSampleSize(sampleSize);
        SkBitmap bitmap;
        if (decoder->decode(&stream, &bitmap, SkBitmap::kARGB_8888_Config, SkImageDecoder::kDecodePixels_Mode)) {
            if (bitmap.width() <= 0 || bitmap.height() <= 0 || bitmap.getPixels() == nullptr ||
                bitmap.width() > kMaxDecodedPictureSide || bitmap.height() > kMaxDecodedPictureSide)
                std::abort();
            // Touch the last pixel: the whole picture must be there.
            volatile UINT32 last = *bitmap.getAddr32(bitmap.width() - 1, bitmap.height() - 1);
            (void)last;
        }
        delete decoder;
    }
    if (firmware.OutstandingAllocations() != 0)
        std::abort();
    return 0;
}
