// Both variants of the baseline JPEG decoder on arbitrary bytes, the SSE2 code against
// the SSE4.1 code, and the band by band decode against the whole picture's. Pictures of more than
// kMaxPixels are only taken as far as the size check, to keep each run fast.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/gfx/jpeg_decoder.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

namespace {
constexpr UINTN kMaxPixels = 1 << 18;

struct Bands {
    std::vector<UINT32> pixels;
    UINTN width;
};

BOOLEAN KeepBand(VOID* context, UINTN, UINTN rows, const UINT32* pixels, UINTN) {
    auto* bands = static_cast<Bands*>(context);
    bands->pixels.insert(bands->pixels.end(), pixels, pixels + rows * bands->width);
    return TRUE;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware firmware;
    // Into a caller's buffer first: it reports the size a large picture needs.
    std::vector<UINT32> buffer(256 * 256);
    UINT32* pixels = buffer.data();
    UINTN pixelsSize = buffer.size() * 4, height = 0, trueWidth = 0, width = 0;
    EFI_STATUS status = DecodeJpeg(data, size, &pixels, &pixelsSize, &height, &trueWidth, &width);
    if (pixels != buffer.data())
        std::abort();
    // The plain SSE2 code gives the same samples as the SSE4.1 code, however hostile the
    // coefficients.
    if (status == EFI_SUCCESS) {
        std::vector<UINT32> plain(buffer.size());
        UINT32* plainPixels = plain.data();
        UINTN plainSize = plain.size() * 4;
        AllowJpegSse41(FALSE);
        EFI_STATUS plainStatus = DecodeJpeg(data, size, &plainPixels, &plainSize, &height, &trueWidth, &width);
        AllowJpegSse41(TRUE);
        if (plainStatus != status || plainSize != pixelsSize || plain != buffer)
            std::abort();
    }
    if ((status == EFI_SUCCESS || status == EFI_BUFFER_TOO_SMALL) && pixelsSize <= kMaxPixels * 4) {
        pixels = nullptr;
        if (DecodeJpeg(data, size, &pixels, &pixelsSize, &height, &trueWidth, &width) != EFI_SUCCESS ||
            pixelsSize != width * height * 4)
            std::abort();
        UINTN bandSize = 0, bandHeight = 0, bandWidth = 0;
        if (GetJpegBandSize(data, size, &bandSize, &bandHeight, &bandWidth) != EFI_SUCCESS)
            std::abort();
        std::vector<UINT32> band(bandSize / 4);
        Bands bands = {{}, bandWidth};
        if (DecodeJpegInBands(data, size, band.data(), bandSize, KeepBand, &bands) != EFI_SUCCESS ||
            bands.pixels.size() != width * height || !std::equal(bands.pixels.begin(), bands.pixels.end(), pixels))
            std::abort();
        FreeBuffer(pixels);
    }

    if (ParseJpegMarkersJfif(data, size)) {
        const UINT8* frame = GetJpegFrameHeaderJfif();
        UINTN h = UINTN(frame[3] << 8 | frame[4]), w = UINTN(frame[5] << 8 | frame[6]);
        UINTN paddedW = (w + 15) / 16 * 16, paddedH = (h + 15) / 16 * 16;
        if (paddedW * paddedH <= kMaxPixels) {
            std::vector<UINT8> rgb(paddedW * paddedH * 3);
            if (!DecodeJpegToRgb24(data, size, rgb.data(), paddedW, paddedH))
                std::abort();
        }
    }
    if (firmware.OutstandingAllocations() != 0)
        std::abort();
    return 0;
}
