// Replays the inputs the fuzz targets once failed on through both picture decoders.
#include <gtest/gtest.h>

#include <filesystem>

#include "boot/bmp_decoder.h"
#include "boot/jpeg_decoder.h"
#include "picture_fixtures.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

using namespace picture_test;

// Feeds each file of the regression directory, whatever picture format it holds, to the BMP
// decoder and both JPEG entry points. A decoder may refuse the input, so its status is not
// checked. The path is relative: the test must run from the directory that holds tests/.
TEST(PictureFuzzRegressions, EveryKeptInputIsHandledWithoutLeaks) {
    host::HostFirmware firmware;
    for (const auto& entry : std::filesystem::directory_iterator("tests/fuzz/regressions")) {
        if (entry.path().extension() == ".md")
            continue;
        SCOPED_TRACE(entry.path().string());
        Bytes input = ReadFile(entry.path().string());
        UINT32* pixels = nullptr;
        UINTN pixelsSize = 0, height = 0, trueWidth = 0, width = 0;
        if (DecodeBmp(input.data(), input.size(), &pixels, &pixelsSize, &height, &width) == EFI_SUCCESS)
            FreeBuffer(pixels);
        // The BMP pass may have left a freed address here.
        pixels = nullptr;
        if (DecodeJpeg(input.data(), input.size(), &pixels, &pixelsSize, &height, &trueWidth,
                       &width) == EFI_SUCCESS)
            FreeBuffer(pixels);
        // Three bytes for each of 64 x 64 pixels.
        Bytes rgb(64 * 64 * 3);
        (void)DecodeJpegToRgb24(input.data(), input.size(), rgb.data(), 64, 64);
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }
}
