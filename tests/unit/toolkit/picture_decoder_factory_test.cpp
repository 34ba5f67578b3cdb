// The toolkit's picture decoder factory over pictures made by standard tools (cjpeg, djpeg,
// ImageMagick, libpng's writer), the JPEG class's padding, sampling and refusals, and the
// size caps every picture decoder keeps against a header that asks for too much.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/jpeg_picture_decoder.h"
#include "platform/gfx/scaled_bitmap_sampler.h"
#include "platform/host/host_firmware.h"
#include "support/file_bytes.h"
#include "toolkit/picture_loader.h"

namespace {

using Bytes = std::vector<UINT8>;

Bytes Picture(const std::string& name) { return file_test::ReadFile("tests/fixtures/pictures/" + name); }
Bytes Gfx(const std::string& name) { return file_test::ReadFile("tests/fixtures/gfx/" + name); }

struct Decoded {
    SkImageDecoder::Format format = SkImageDecoder::kUnknown_Format;
    bool made = false;
    bool decoded = false;
    SkBitmap bitmap;
};

Decoded Decode(const Bytes& bytes, int sampleSize = 1, SkImageDecoder::Mode mode = SkImageDecoder::kDecodePixels_Mode) {
    Decoded result;
    SkMemoryStream stream(bytes.data(), bytes.size());
    SkImageDecoder* decoder = CreatePictureDecoder(&stream);
    result.made = decoder != nullptr;
    if (decoder == nullptr)
        return result;
    result.format = decoder->getFormat();
    decoder->setSampleSize(sampleSize);
    result.decoded = decoder->decode(&stream, &result.bitmap, SkBitmap::kARGB_8888_Config, mode);
    delete decoder;
    return result;
}

// The frame header's height and width of a baseline JPEG, rewritten.
Bytes WithJpegSize(Bytes bytes, UINT16 width, UINT16 height) {
    for (size_t i = 2; i + 9 < bytes.size(); i++) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = height >> 8, bytes[i + 6] = height & 0xFF;
            bytes[i + 7] = width >> 8, bytes[i + 8] = width & 0xFF;
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

class PictureDecoderFactoryTest : public ::testing::Test {
protected:
    host::HostFirmware firmware;
};

TEST_F(PictureDecoderFactoryTest, TheFirstBytesChooseTheDecoder) {
    Bytes jpeg = Picture("jpeg-420-100x50.jpg");
    Bytes notQuiteJpeg = jpeg;
    notQuiteJpeg[2] = 0x00;  // FF D8 00: not the JPEG signature
    struct Case {
        const char* name;
        Bytes bytes;
        SkImageDecoder::Format format;
        bool decodes;
    };
    const Case cases[] = {
        {"cjpeg JPEG", jpeg, SkImageDecoder::kJPEG_Format, true},
        {"FF D8 00", notQuiteJpeg, SkImageDecoder::kBMP_Format, false},
        {"libpng PNG", Gfx("rgba8.png"), SkImageDecoder::kPNG_Format, true},
        {"ImageMagick BMP", Picture("bmp24-v3.bmp"), SkImageDecoder::kBMP_Format, true},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, SkImageDecoder::kBMP_Format, false},
        {"one byte", Bytes{0xFF}, SkImageDecoder::kBMP_Format, false},
    };
    for (const Case& c : cases) {
        Decoded result = Decode(c.bytes);
        EXPECT_TRUE(result.made) << c.name;
        EXPECT_EQ(result.format, c.format) << c.name;
        EXPECT_EQ(result.decoded, c.decodes) << c.name;
    }
    EXPECT_EQ(CreatePictureDecoder(nullptr), nullptr);
}

// A factory of the kit's registry for a made-up signature: the registry comes first.
class CRegisteredDecoder final : public SkImageDecoder {
public:
    Format getFormat() const override { return kWEBP_Format; }
    static SkImageDecoder* Factory(SkStream* stream) {
        UINT8 signature[2] = {};
        return stream->readFully(signature, 2) && signature[0] == 0xFF && signature[1] == 0xD8
                   ? new CRegisteredDecoder()
                   : nullptr;
    }

protected:
    bool onDecode(SkStream*, SkBitmap*, SkBitmap::Config, Mode) override { return false; }
};

TEST_F(PictureDecoderFactoryTest, RegisteredFactoriesComeBeforeTheBuiltInOnes) {
    SkImageDecoder_DecodeReg registration(CRegisteredDecoder::Factory);
    EXPECT_EQ(Decode(Picture("jpeg-420-100x50.jpg")).format, SkImageDecoder::kWEBP_Format);
    EXPECT_EQ(Decode(Picture("bmp24-v3.bmp")).format, SkImageDecoder::kBMP_Format);
}

TEST_F(PictureDecoderFactoryTest, AJpegIsPaddedForTheDecoderAndShownAtItsOwnSize) {
    Decoded rose = Decode(Picture("jpeg-420-100x50.jpg"));
    ASSERT_TRUE(rose.decoded);
    ASSERT_EQ(std::make_pair(rose.bitmap.width(), rose.bitmap.height()), std::make_pair(100, 50));
    EXPECT_TRUE(rose.bitmap.isOpaque());
    // libjpeg-turbo's decode of the same file (chroma replicated): the padding rows and
    // columns of the 112 x 64 working buffer never reach the picture.
    Bytes ppm = Picture("jpeg-420-100x50.ppm");
    const size_t header = ppm.size() - 100 * 50 * 3;
    int worst = 0;
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 100; x++) {
            const UINT32 pixel = *rose.bitmap.getAddr32(x, y);
            const UINT8* want = &ppm[header + (size_t(y) * 100 + x) * 3];
            const int got[3] = {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
            for (int c = 0; c < 3; c++)
                worst = std::max(worst, std::abs(got[c] - want[c]));
        }
    EXPECT_LE(worst, 24);

    // Sample size 2: every second pixel of every second row of the full decode, where the
    // kit's sampler puts its samples (the middle of each 2 x 2 cell).
    const SkScaledBitmapSampler sampler(100, 50, 2);
    const int start = sampler.srcY0(), step = sampler.srcDY();
    Decoded half = Decode(Picture("jpeg-420-100x50.jpg"), 2);
    ASSERT_TRUE(half.decoded);
    ASSERT_EQ(std::make_pair(half.bitmap.width(), half.bitmap.height()), std::make_pair(50, 25));
    int differing = 0;
    for (int y = 0; y < 25; y++)
        for (int x = 0; x < 50; x++)
            differing += *half.bitmap.getAddr32(x, y) != *rose.bitmap.getAddr32(start + step * x, start + step * y);
    EXPECT_EQ(differing, 0);
    Decoded bounds = Decode(Picture("jpeg-420-100x50.jpg"), 2, SkImageDecoder::kDecodeBounds_Mode);
    EXPECT_TRUE(bounds.decoded);
    EXPECT_EQ(bounds.bitmap.width(), 50);
    EXPECT_EQ(bounds.bitmap.getPixels(), nullptr);
}

TEST_F(PictureDecoderFactoryTest, TheJpegClassRefusesWhatItsDecoderDoesNotTake) {
    Bytes noJfif = Picture("jpeg-420-100x50.jpg");
    ASSERT_EQ(std::string(noJfif.begin() + 6, noJfif.begin() + 10), "JFIF");
    noJfif[9] = 'X';
    Bytes cut = Picture("jpeg-420-100x50.jpg");
    cut.resize(cut.size() / 3);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"restart interval", Picture("jpeg-420-restart.jpg")},
        {"no JFIF", noJfif},
        {"progressive", Picture("jpeg-progressive.jpg")},
        {"4:2:2", Picture("jpeg-422.jpg")},
        {"grey", Picture("jpeg-grey.jpg")},
        {"signature only", Bytes{0xFF, 0xD8, 0xFF}},
        {"zero width", WithJpegSize(Picture("jpeg-420-100x50.jpg"), 0, 50)},
    };
    for (const Case& c : cases) {
        Decoded result = Decode(c.bytes);
        EXPECT_EQ(result.format, SkImageDecoder::kJPEG_Format) << c.name;
        EXPECT_FALSE(result.decoded) << c.name;
        EXPECT_EQ(result.bitmap.getPixels(), nullptr) << c.name;
    }
    // A cut picture's frame is sound: the blocks it has are shown, the rest stays black.
    EXPECT_TRUE(Decode(cut).decoded);
}

// A header of a few bytes may ask for gigabytes: sizes beyond the caps are refused before
// any pixel memory is taken, in bounds mode too, by the JPEG class and the PNG decoder (a BMP's rows must all be in its file).
TEST_F(PictureDecoderFactoryTest, PicturesTooLargeForTheCapsAreRefusedFromTheirHeaders) {
    // A libpng picture whose IHDR (with its CRC made again) names another size.
    Bytes png = Gfx("rgba8.png");
    auto pngOfSize = [&](UINT32 width, UINT32 height) {
        Bytes out = png;
        for (int i = 0; i < 4; i++) {
            out[16 + i] = UINT8(width >> (24 - 8 * i));
            out[20 + i] = UINT8(height >> (24 - 8 * i));
        }
        UINT32 crc = 0xFFFFFFFF;
        for (size_t at = 12; at < 29; at++) {
            crc ^= out[at];
            for (int bit = 0; bit < 8; bit++)
                crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        crc = ~crc;
        for (int i = 0; i < 4; i++)
            out[29 + i] = UINT8(crc >> (24 - 8 * i));
        return out;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"JPEG 4096 x 4096", WithJpegSize(Picture("jpeg-420-100x50.jpg"), 4096, 4096), true},
        {"JPEG 4100 x 4096", WithJpegSize(Picture("jpeg-420-100x50.jpg"), 4100, 4096), false},
        {"JPEG 65535 x 65535", WithJpegSize(Picture("jpeg-420-100x50.jpg"), 65535, 65535), false},
        {"JPEG 16384 x 1024", WithJpegSize(Picture("jpeg-420-100x50.jpg"), 16384, 1024), true},
        {"PNG as it is", png, true},
        {"PNG 4096 x 4096", pngOfSize(4096, 4096), true},
        {"PNG 5000 x 5000", pngOfSize(5000, 5000), false},
        {"PNG 16385 x 1", pngOfSize(16385, 1), false},
    };
    for (const Case& c : cases) {
        Decoded bounds = Decode(c.bytes, 1, SkImageDecoder::kDecodeBounds_Mode);
        EXPECT_EQ(bounds.decoded, c.accepted) << c.name;
        if (!c.accepted)
            EXPECT_FALSE(Decode(c.bytes).decoded) << c.name;
    }
}

}  // namespace
