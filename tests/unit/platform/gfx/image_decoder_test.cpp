// Picture decoding: PNG and BMP files made by ImageMagick (tests/fixtures/gfx, see its
// README) against ImageMagick's own raw RGBA and libpng's simplified reader, the sampler,
// the registry, streams, and hostile or truncated files.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/image_decoder.h"
#include "platform/gfx/scaled_bitmap_sampler.h"
#include "platform/host/host_firmware.h"

namespace {

// Relative to the working directory, so the tests have to be started from the directory that
// contains tests/.
const std::string kFixtures = "tests/fixtures/gfx/";

// A missing fixture gives an empty vector and no error; tests that would otherwise mislead check
// for that before decoding.
std::vector<UINT8> ReadFixture(const std::string& name) {
    std::ifstream file(kFixtures + name, std::ios::binary);
    return std::vector<UINT8>(std::istreambuf_iterator<char>(file), {});
}

// Overwrites four existing bytes, lowest first, so 0x12345678 is stored as 78 56 34 12. The vector
// does not grow: the caller makes sure that at + 4 is within it.
void PutLittleEndian32(std::vector<UINT8>& data, size_t at, UINT32 value) {
    for (int i = 0; i < 4; i++)
        data[at + i] = static_cast<UINT8>(value >> (8 * i));
}

// Scales a channel by alpha and rounds to nearest, since 127 is half of 255 rounded down. 200 at
// alpha 128 gives (25600 + 127) / 255 = 100. Alpha 255 returns the value unchanged and alpha 0
// gives 0.
unsigned Premultiply(unsigned value, unsigned alpha) { return (value * alpha + 127) / 255; }

// Compares a decoded bitmap with straight-alpha R, G, B, A bytes: exact where opaque, within
// one step elsewhere (premultiplication rounding).
void ExpectPixels(const SkBitmap& bitmap, const std::vector<UINT8>& rgba, int width, int height,
                  const std::string& what, int opaqueTolerance = 0) {
    SCOPED_TRACE(what);
    // The sizes are settled first because the loops index both pictures with the given width and
    // height.
    ASSERT_EQ(bitmap.width(), width);
    ASSERT_EQ(bitmap.height(), height);
    ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * height * 4);
    // Stops after five bad pixels so that a wholly wrong picture does not flood the output. The
    // break below leaves the channel loop, so a pixel counts once however many channels differ.
    int mismatches = 0;
    for (int y = 0; y < height && mismatches < 5; y++) {
        for (int x = 0; x < width && mismatches < 5; x++) {
            const UINT8* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            SkPMColor pixel = *bitmap.getAddr32(x, y);
            int tolerance = p[3] == 255 ? opaqueTolerance : 1;
            unsigned expected[4] = {Premultiply(p[0], p[3]), Premultiply(p[1], p[3]), Premultiply(p[2], p[3]), p[3]};
            unsigned actual[4] = {SkGetPackedR32(pixel), SkGetPackedG32(pixel), SkGetPackedB32(pixel),
                                  SkGetPackedA32(pixel)};
            for (int c = 0; c < 4; c++) {
                // The casts matter: subtracting unsigned values would wrap to a huge number
                // whenever the actual value is the larger one.
                if (std::abs(static_cast<int>(expected[c]) - static_cast<int>(actual[c])) > tolerance) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << actual[c]
                                  << " instead of " << expected[c];
                    mismatches++;
                    break;
                }
            }
        }
    }
}

// Runs the path a caller would take: Factory picks a decoder from the stream's first bytes, then
// that decoder reads the same stream. False means either that no decoder claimed the data or that
// decoding failed. outFormat is written only when a decoder was found.
bool Decode(const std::vector<UINT8>& data, SkBitmap* bitmap, int sampleSize = 1,
            SkImageDecoder::Mode mode = SkImageDecoder::kDecodePixels_Mode,
            SkImageDecoder::Format* outFormat = nullptr) {
    SkMemoryStream stream(data.data(), data.size());
    SkImageDecoder* decoder = SkImageDecoder::Factory(&stream);
    if (decoder == nullptr)
        return false;
    decoder->setSampleSize(sampleSize);
    bool decoded = decoder->decode(&stream, bitmap, SkBitmap::kARGB_8888_Config, mode);
    if (outFormat != nullptr)
        *outFormat = decoder->getFormat();
    // Factory hands ownership to the caller, so the decoder is deleted whether or not it
    // succeeded, after its format has been read.
    delete decoder;
    return decoded;
}

class ImageDecoderTest : public ::testing::Test {
protected:
    // Bitmaps and streams are locals of the test body and are destroyed before TearDown runs, so
    // an allocation still outstanding here was leaked.
    void TearDown() override { EXPECT_EQ(mFirmware.OutstandingAllocations(), 0u); }
    host::HostFirmware mFirmware;
};

struct Fixture {
    const char* file;
    SkImageDecoder::Format format;
    // The expected answer of isOpaque after a decode, so a decoder has to report transparency as
    // well as produce it.
    bool opaque;
    int tolerance = 0;  // 16-bit channels: the two tools round 16 to 8 bits differently
};

// Each of these pictures is 37 by 23 pixels, a size the tests below use as plain numbers. Odd
// dimensions also make rows end partway through a byte or a padded group.
const Fixture kFixtureFiles[] = {
    {"rgb8.png", SkImageDecoder::kPNG_Format, true},
    {"rgba8.png", SkImageDecoder::kPNG_Format, false},
    {"rgba16.png", SkImageDecoder::kPNG_Format, false, 1},
    {"rgba8_interlaced.png", SkImageDecoder::kPNG_Format, false},
    {"gray1.png", SkImageDecoder::kPNG_Format, true},
    {"gray8.png", SkImageDecoder::kPNG_Format, true},
    {"gray16.png", SkImageDecoder::kPNG_Format, true, 1},
    {"gray_alpha8.png", SkImageDecoder::kPNG_Format, false},
    {"gray_palette.png", SkImageDecoder::kPNG_Format, true},
    {"palette_trns.png", SkImageDecoder::kPNG_Format, false},
    {"rgb24.bmp", SkImageDecoder::kBMP_Format, true},
    {"rgb24_os2.bmp", SkImageDecoder::kBMP_Format, true},
    {"palette8.bmp", SkImageDecoder::kBMP_Format, true},
    {"palette8_rle.bmp", SkImageDecoder::kBMP_Format, true},
    {"palette4.bmp", SkImageDecoder::kBMP_Format, true},
    {"mono1.bmp", SkImageDecoder::kBMP_Format, true},
    {"rgb565.bmp", SkImageDecoder::kBMP_Format, true},
    {"rgba32_v5.bmp", SkImageDecoder::kBMP_Format, false},
};

// The extension is kept in the name, so rgb8.png maps to rgb8_png.rgba, and a PNG and a BMP with
// the same stem would not collide. The name must contain a dot, as all entries of kFixtureFiles
// do.
std::string RawName(const std::string& file) {
    size_t dot = file.rfind('.');
    return file.substr(0, dot) + "_" + file.substr(dot + 1) + ".rgba";
}

}  // namespace

TEST_F(ImageDecoderTest, PicturesFromImageMagickMatchItsOwnDecode) {
    for (const Fixture& fixture : kFixtureFiles) {
        std::vector<UINT8> data = ReadFixture(fixture.file);
        ASSERT_FALSE(data.empty()) << fixture.file;
        SkBitmap bitmap;
        SkImageDecoder::Format format = SkImageDecoder::kUnknown_Format;
        // ASSERT rather than EXPECT, because the bitmap's properties mean nothing after a failed
        // decode.
        ASSERT_TRUE(Decode(data, &bitmap, 1, SkImageDecoder::kDecodePixels_Mode, &format)) << fixture.file;
        EXPECT_EQ(format, fixture.format) << fixture.file;
        EXPECT_EQ(bitmap.config(), SkBitmap::kARGB_8888_Config);
        EXPECT_EQ(bitmap.isOpaque(), fixture.opaque) << fixture.file;
        ExpectPixels(bitmap, ReadFixture(RawName(fixture.file)), 37, 23, fixture.file, fixture.tolerance);
    }
}

// No tool here writes 4-bit run-length BMPs, so this one is put together by hand: an encoded
// run of alternating indexes with an odd count, a literal run of odd length with its padding,
// an end of line, and an end of picture that leaves the rest of the top row transparent.
TEST_F(ImageDecoderTest, FourBitRunLengthBmpWorkedByHand) {
    // In an encoded run the first byte is the pixel count and the second holds two indexes used in
    // turn, so 05 12 gives 1 2 1 2 1. After 00, a count of 3 or more starts a literal: 34 50 holds
    // 3, 4 and 5, and the last half byte is filler.
    const std::vector<UINT8> runs = {
        0x05, 0x12, 0x00, 0x00,              // bottom row: 1 2 1 2 1, end of line
        0x00, 0x03, 0x34, 0x50, 0x00, 0x01,  // top row: literal 3 4 5, end of picture
    };
    // File header, information header and 16 palette entries of 4 bytes: 14 + 40 + 64 = 118.
    const UINT32 pixelOffset = 14 + 40 + 16 * 4;
    std::vector<UINT8> file(pixelOffset + runs.size(), 0);
    file[0] = 'B';
    file[1] = 'M';
    PutLittleEndian32(file, 2, static_cast<UINT32>(file.size()));
    PutLittleEndian32(file, 10, pixelOffset);
    PutLittleEndian32(file, 14, 40);
    PutLittleEndian32(file, 18, 5);                  // width
    PutLittleEndian32(file, 22, 2);                  // height, bottom row first
    // Planes and depth are neighbouring 16-bit fields at 26 and 28, so a single 32-bit write with
    // the depth shifted up by 16 fills both.
    PutLittleEndian32(file, 26, 1 | (4 << 16));      // one plane, 4 bits
    PutLittleEndian32(file, 30, 2);                  // 4-bit run-length coding
    PutLittleEndian32(file, 34, static_cast<UINT32>(runs.size()));
    PutLittleEndian32(file, 46, 16);
    for (UINT32 i = 0; i < 16; i++)  // palette entry i: B, G, R = 10i, 11i, 12i
        PutLittleEndian32(file, 54 + i * 4, (10 * i) | (11 * i) << 8 | (12 * i) << 16);
    std::copy(runs.begin(), runs.end(), file.begin() + 54 + 16 * 4);

    // The palette stores blue first while the expected bytes start with red, so index 3 becomes
    // 36, 33, 30, 255.
    auto rgba = [](unsigned i) { return std::vector<UINT8>{UINT8(12 * i), UINT8(11 * i), UINT8(10 * i), 255}; };
    std::vector<UINT8> expected;
    // The expected picture is listed from the top row down, so the row that comes second in the
    // file is written first here.
    for (unsigned index : {3u, 4u, 5u}) {
        std::vector<UINT8> p = rgba(index);
        expected.insert(expected.end(), p.begin(), p.end());
    }
    expected.insert(expected.end(), 8, 0);  // the two pixels the data never reached
    for (unsigned index : {1u, 2u, 1u, 2u, 1u}) {
        std::vector<UINT8> p = rgba(index);
        expected.insert(expected.end(), p.begin(), p.end());
    }
    SkBitmap bitmap;
    ASSERT_TRUE(Decode(file, &bitmap));
    ExpectPixels(bitmap, expected, 5, 2, "4-bit run-length");
}

// A second, independent reference: libpng's simplified API decodes the same bytes to
// straight-alpha RGBA, and ExpectPixels premultiplies before comparing.
TEST_F(ImageDecoderTest, PngMatchesLibpngsSimplifiedReader) {
    for (const char* file : {"rgb8.png", "rgba8.png", "rgba8_interlaced.png", "gray8.png", "gray_alpha8.png",
                             "palette_trns.png", "gray1.png"}) {
        std::vector<UINT8> data = ReadFixture(file);
        png_image image = {};
        // libpng checks the version before it does anything else, so it has to be set before the
        // first call.
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, data.data(), data.size())) << file;
        // The output format is chosen between the two read calls: the first fills in the
        // dimensions, and PNG_IMAGE_SIZE needs both these and the format.
        image.format = PNG_FORMAT_RGBA;
        std::vector<UINT8> rgba(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << file;
        SkBitmap bitmap;
        ASSERT_TRUE(Decode(data, &bitmap)) << file;
        ExpectPixels(bitmap, rgba, static_cast<int>(image.width), static_cast<int>(image.height), file);
    }
}

TEST_F(ImageDecoderTest, SampleSizeKeepsEveryNthPixelOfTheFullDecode) {
    for (const char* file : {"rgba8.png", "rgba8_interlaced.png", "rgb24.bmp", "palette8_rle.bmp"}) {
        std::vector<UINT8> data = ReadFixture(file);
        SkBitmap full;
        ASSERT_TRUE(Decode(data, &full)) << file;
        // 100 is larger than both dimensions and so covers the case in which the picture shrinks
        // to a single pixel; the others give widths of 18, 12 and 7.
        for (int sampleSize : {2, 3, 5, 100}) {
            SkBitmap sampled;
            ASSERT_TRUE(Decode(data, &sampled, sampleSize)) << file;
            // Used only for its geometry: it supplies the expected size and the source rows, and
            // no pixels are pushed through it.
            SkScaledBitmapSampler sampler(37, 23, sampleSize);
            ASSERT_EQ(sampled.width(), sampler.scaledWidth());
            ASSERT_EQ(sampled.height(), sampler.scaledHeight());
            EXPECT_EQ(sampled.width(), sampleSize >= 37 ? 1 : 37 / sampleSize);
            int step = sampleSize > 23 ? 23 : sampleSize;
            for (int y = 0; y < sampled.height(); y++) {
                for (int x = 0; x < sampled.width(); x++) {
                    // Sampling starts half a step in. With a sample size of 5 the columns are 2,
                    // 7, 12 and so on up to 32. With 100 the step is limited to the width of 37,
                    // which leaves the single column 18.
                    int sourceX = (sampleSize > 37 ? 37 : sampleSize) / 2 + x * (sampleSize > 37 ? 37 : sampleSize);
                    int sourceY = sampler.srcY0() + y * sampler.srcDY();
                    ASSERT_LT(sourceX, 37);
                    ASSERT_LT(sourceY, 23);
                    // Sampling picks pixels and does not average them, so an exact match is
                    // required even for translucent ones.
                    ASSERT_EQ(*sampled.getAddr32(x, y), *full.getAddr32(sourceX, sourceY))
                        << file << " sample " << sampleSize << " at " << x << "," << y;
                }
            }
            (void)step;
        }
    }
}

TEST_F(ImageDecoderTest, BoundsModeGivesTheSizeWithoutPixels) {
    for (const char* file : {"rgba16.png", "mono1.bmp"}) {
        SkBitmap bitmap;
        ASSERT_TRUE(Decode(ReadFixture(file), &bitmap, 1, SkImageDecoder::kDecodeBounds_Mode)) << file;
        EXPECT_EQ(bitmap.width(), 37);
        EXPECT_EQ(bitmap.height(), 23);
        // The bitmap knows its dimensions but has no pixel memory, which is what isNull reports
        // here.
        EXPECT_TRUE(bitmap.isNull());
    }
}

TEST_F(ImageDecoderTest, SamplerConvertsEachSourceLayout) {
    SkBitmap bitmap;
    ASSERT_TRUE(bitmap.setConfig(SkBitmap::kARGB_8888_Config, 2, 1));
    ASSERT_TRUE(bitmap.allocPixels());
    // Packed colours are premultiplied, with alpha first. The second entry, FF 01 02 03, is the
    // one the indexed row below selects.
    const SkPMColor table[2] = {SkPackARGB32(0x80, 0x40, 0x20, 0x10), SkPackARGB32(0xFF, 1, 2, 3)};
    struct Case {
        SkScaledBitmapSampler::SrcConfig config;
        std::vector<UINT8> row;
        SkPMColor first, second;
        bool hasAlpha;
    };
    // Each row holds two pixels in its layout's byte order. Layouts without alpha come out with
    // alpha FF, and the fourth RGBX byte is ignored. Straight alpha is premultiplied: 255 at alpha
    // 128 gives 80 in each channel, and alpha 0 clears the whole pixel.
    const Case cases[] = {
        {SkScaledBitmapSampler::kGray, {0x00, 0xC8}, 0xFF000000, 0xFFC8C8C8, false},
        {SkScaledBitmapSampler::kIndex, {1, 7}, 0xFF010203, 0x00000000, true},  // 7 is past the table
        {SkScaledBitmapSampler::kRGB, {1, 2, 3, 4, 5, 6}, 0xFF010203, 0xFF040506, false},
        {SkScaledBitmapSampler::kBGR, {1, 2, 3, 4, 5, 6}, 0xFF030201, 0xFF060504, false},
        {SkScaledBitmapSampler::kRGBX, {1, 2, 3, 0, 4, 5, 6, 9}, 0xFF010203, 0xFF040506, false},
        {SkScaledBitmapSampler::kRGBA, {200, 100, 50, 255, 200, 100, 50, 0}, 0xFFC86432, 0, true},
        {SkScaledBitmapSampler::kBGRA, {255, 255, 255, 128, 0, 0, 0, 255}, 0x80808080, 0xFF000000, true},
    };
    for (const Case& c : cases) {
        SkScaledBitmapSampler sampler(2, 1, 1);
        ASSERT_TRUE(sampler.begin(&bitmap, c.config, /*dither=*/true, table, 2));
        // next takes one source row and reports whether it contained a pixel that is not opaque,
        // from which a decoder can work out isOpaque.
        EXPECT_EQ(sampler.next(c.row.data()), c.hasAlpha) << c.config;
        EXPECT_EQ(*bitmap.getAddr32(0, 0), c.first) << c.config;
        EXPECT_EQ(*bitmap.getAddr32(1, 0), c.second) << c.config;
        EXPECT_FALSE(sampler.next(c.row.data()));  // past the last row: ignored
    }
    // At sample size 1 a source three pixels wide needs three output columns, and the bitmap has
    // two, so begin refuses before a row is written.
    SkScaledBitmapSampler tooLarge(3, 1, 1);
    EXPECT_FALSE(tooLarge.begin(&bitmap, SkScaledBitmapSampler::kRGB, false));
    // An indexed source cannot be converted without a colour table, so leaving it out has to fail
    // in begin and not at the first row.
    SkScaledBitmapSampler noTable(2, 1, 1);
    EXPECT_FALSE(noTable.begin(&bitmap, SkScaledBitmapSampler::kIndex, false));
}

namespace {

// Indexed by the marker ID of the factory, so slots 1 and 2 are used and slot 0 stays zero.
int gFactoryCalls[3];
// Lets a test see which factory won: the ID sets the format, and the decoded picture is mId by mId
// pixels. It does not read the stream or allocate pixels.
class MarkerDecoder : public SkImageDecoder {
public:
    explicit MarkerDecoder(int id) : mId(id) {}
    Format getFormat() const override { return mId == 1 ? kJPEG_Format : kUnknown_Format; }
    int mId;

protected:
    bool onDecode(SkStream*, SkBitmap* bitmap, SkBitmap::Config, Mode) override {
        return bitmap->setConfig(SkBitmap::kARGB_8888_Config, mId, mId);
    }
};

// Claims streams that start FF D8 FF, like the toolkit's JPEG decoder.
SkImageDecoder* JpegLikeFactory(SkStream* stream) {
    gFactoryCalls[1]++;
    UINT8 head[3] = {};
    // The byte count is checked as well as the values, so a stream shorter than three bytes is
    // declined. Reading moves the stream on, and the next factory depends on its being rewound.
    if (stream->read(head, 3) == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return new MarkerDecoder(1);
    return nullptr;
}
// Claims everything.
SkImageDecoder* GreedyFactory(SkStream* stream) {
    gFactoryCalls[2]++;
    UINT8 head[4];
    EXPECT_EQ(stream->read(head, 4), 4u);  // the stream was rewound after the first factory
    EXPECT_EQ(head[0], 0xFF);
    // Made on the heap because the caller deletes the decoder it receives.
    return new MarkerDecoder(2);
}

}  // namespace

// Registrations last as long as their SkImageDecoder_DecodeReg objects, so the nested blocks
// control which factories exist at each check: first one, then two, then none.
TEST_F(ImageDecoderTest, RegisteredFactoriesAreTriedInOrderBeforeTheKitsOwn) {
    const UINT8 jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'};
    const UINT8 almostJpeg[] = {0xFF, 0xD8, 0xFE, 0xE0, 0, 0, 0, 0};
    std::vector<UINT8> png = ReadFixture("rgb8.png");
    SkImageDecoder::Format format;
    SkBitmap bitmap;
    {
        SkImageDecoder_DecodeReg jpegEntry(JpegLikeFactory);
        // The plugged-in decoder takes its own format; others fall through to the kit.
        ASSERT_TRUE(SkImageDecoder::DecodeMemory(jpeg, sizeof(jpeg), &bitmap, SkBitmap::kARGB_8888_Config,
                                                 SkImageDecoder::kDecodePixels_Mode, &format));
        EXPECT_EQ(format, SkImageDecoder::kJPEG_Format);
        EXPECT_EQ(bitmap.width(), 1);
        ASSERT_TRUE(SkImageDecoder::DecodeMemory(png.data(), png.size(), &bitmap, SkBitmap::kARGB_8888_Config,
                                                 SkImageDecoder::kDecodePixels_Mode, &format));
        EXPECT_EQ(format, SkImageDecoder::kPNG_Format);
        // The third byte is FE instead of FF, so the plugged-in factory declines, and the data is
        // neither a PNG nor a BMP.
        EXPECT_FALSE(SkImageDecoder::DecodeMemory(almostJpeg, sizeof(almostJpeg), &bitmap,
                                                  SkBitmap::kARGB_8888_Config, SkImageDecoder::kDecodePixels_Mode));
        EXPECT_EQ(bitmap.width(), 37);  // a failed decode leaves the bitmap as it was

        {
            SkImageDecoder_DecodeReg greedyEntry(GreedyFactory);
            // The decodes above already went through the first factory, so the counters are
            // cleared to make the numbers below belong to this one lookup.
            gFactoryCalls[1] = gFactoryCalls[2] = 0;
            SkMemoryStream stream(almostJpeg, sizeof(almostJpeg));
            SkImageDecoder* decoder = SkImageDecoder::Factory(&stream);
            ASSERT_NE(decoder, nullptr);
            // The cast is valid because this stream can only have been claimed by a factory that
            // creates a MarkerDecoder.
            EXPECT_EQ(static_cast<MarkerDecoder*>(decoder)->mId, 2);
            EXPECT_EQ(stream.getOffset(), 0u);  // rewound for the decoder
            EXPECT_EQ(gFactoryCalls[1], 1);
            EXPECT_EQ(gFactoryCalls[2], 1);
            delete decoder;
            // The earlier registration still wins what it claims.
            SkMemoryStream jpegStream(jpeg, sizeof(jpeg));
            decoder = SkImageDecoder::Factory(&jpegStream);
            ASSERT_NE(decoder, nullptr);
            EXPECT_EQ(static_cast<MarkerDecoder*>(decoder)->mId, 1);
            // Still 1 from the lookup before: once a factory has claimed a stream, later ones are
            // not asked.
            EXPECT_EQ(gFactoryCalls[2], 1);
            delete decoder;
        }
    }
    // Leaving the blocks destroyed both registration objects, and the list has to be empty again
    // so that other tests are not affected.
    EXPECT_EQ(SkImageDecoder_DecodeReg::Head(), nullptr);
    SkMemoryStream unknown(jpeg, sizeof(jpeg));
    EXPECT_EQ(SkImageDecoder::Factory(&unknown), nullptr);  // no JPEG decoder of the kit's own
}

namespace {

// Highest byte first, as PNG stores its numbers: 20000 is written as 00 00 4E 20. As with the
// little-endian version, the four bytes have to exist already.
void PutBigEndian32(std::vector<UINT8>& data, size_t at, UINT32 value) {
    for (int i = 0; i < 4; i++)
        data[at + i] = static_cast<UINT8>(value >> (24 - 8 * i));
}
// Rewrites the IHDR chunk's CRC after a change, so libpng reaches the field checks.
void FixHeaderCrc(std::vector<UINT8>& png) {
    // The signature takes 8 bytes and the chunk length 4, so the chunk type begins at byte 12. The
    // CRC covers the type and the 13 data bytes, 17 in all, and is stored directly after them at
    // byte 29.
    PutBigEndian32(png, 29, static_cast<UINT32>(crc32(0, png.data() + 12, 17)));
}

}  // namespace

TEST_F(ImageDecoderTest, HostilePngIsRefusedWithoutCrash) {
    const std::vector<UINT8> good = ReadFixture("rgba8.png");
    ASSERT_GT(good.size(), 100u);
    struct Case {
        const char* name;
        std::vector<UINT8> bytes;
    };
    std::vector<Case> cases;
    // 8 bytes are the signature alone and 33 add the complete IHDR chunk (8 + 4 + 4 + 13 + 4).
    // Taking 13 off the end removes the 12-byte IEND chunk and one byte of the chunk before it.
    for (size_t length : {8ul, 16ul, 33ul, 60ul, good.size() / 2, good.size() - 13})
        cases.push_back({"truncated", std::vector<UINT8>(good.begin(), good.begin() + length)});
    // Works on a fresh copy of the good file each time, so every case differs from it by exactly
    // one change.
    auto changed = [&](const char* name, auto change) {
        std::vector<UINT8> bytes = good;
        change(bytes);
        cases.push_back({name, bytes});
    };
    changed("IHDR CRC wrong", [](std::vector<UINT8>& b) { b[29] ^= 0xFF; });
    changed("huge width", [](std::vector<UINT8>& b) { PutBigEndian32(b, 16, 0x7FFFFFFF); FixHeaderCrc(b); });
    // Width is at byte 16 and height at byte 20. Each value alone is moderate, but 20000 * 20000
    // pixels of 4 bytes come to 1.6 GB.
    changed("huge size", [](std::vector<UINT8>& b) {
        PutBigEndian32(b, 16, 20000);
        PutBigEndian32(b, 20, 20000);
        FixHeaderCrc(b);
    });
    changed("taller than the data", [](std::vector<UINT8>& b) { PutBigEndian32(b, 20, 5000); FixHeaderCrc(b); });
    changed("zero width", [](std::vector<UINT8>& b) { PutBigEndian32(b, 16, 0); FixHeaderCrc(b); });
    // Bit depth is at byte 24, and 7 is not a depth PNG allows; the colour type follows at byte
    // 25, where 5 is undefined.
    changed("bad depth", [](std::vector<UINT8>& b) { b[24] = 7; FixHeaderCrc(b); });
    changed("bad colour type", [](std::vector<UINT8>& b) { b[25] = 5; FixHeaderCrc(b); });
    changed("corrupt image data", [](std::vector<UINT8>& b) {
        // Flips bits in every seventh byte after the headers. The last 20 bytes are left alone, so
        // the file still ends in an intact IEND chunk and the damage is confined to what comes
        // before.
        for (size_t i = 60; i < b.size() - 20; i += 7)
            b[i] ^= 0x5A;
    });
    for (const Case& c : cases) {
        SkBitmap bitmap;
        EXPECT_FALSE(Decode(c.bytes, &bitmap)) << c.name << " (" << c.bytes.size() << " bytes)";
        // A refused picture must leave the new bitmap as it was, with neither pixels nor
        // dimensions.
        EXPECT_TRUE(bitmap.isNull());
        EXPECT_EQ(bitmap.width(), 0);
    }
}

TEST_F(ImageDecoderTest, HostileBmpIsRefusedWithoutCrash) {
    const std::vector<UINT8> good = ReadFixture("rgb24.bmp");      // 40-byte header, 24 bits
    const std::vector<UINT8> paletted = ReadFixture("palette8.bmp");
    const std::vector<UINT8> runLength = ReadFixture("palette8_rle.bmp");
    struct Case {
        const char* name;
        const std::vector<UINT8>* base;
        size_t offset;
        UINT32 value;  // written as 32 bits (16 for the planes/depth field at 28)
    };
    // Offsets are those of the BMP headers: 10 for the start of the pixels, 14 for the header
    // size, 18 and 22 for width and height, 28 for the depth, 30 for the compression and 46 for
    // the palette count. INT32_MIN is a special height because a negative height means top-down
    // and this one has no positive counterpart.
    const Case cases[] = {
        {"zero width", &good, 18, 0},
        {"negative width", &good, 18, 0xFFFFFFF0},
        {"height of INT32_MIN", &good, 22, 0x80000000},
        {"huge width", &good, 18, 100000},
        {"size beyond the file", &good, 18, 4000},
        {"unknown depth", &good, 28, 7},
        {"header size 0", &good, 14, 0},
        {"header size too large", &good, 14, 4096},
        {"pixels past the end", &good, 10, 0x00FFFFFF},
        {"pixels inside the header", &good, 10, 20},
        {"unknown compression", &good, 30, 9},
        {"bit fields on 24 bits", &good, 30, 3},
        {"run length on 24 bits", &good, 30, 1},
        {"embedded JPEG", &good, 30, 4},
        {"palette count huge", &paletted, 46, 0xFFFFFFFF},
        {"run length top-down", &runLength, 22, static_cast<UINT32>(-23)},
    };
    for (const Case& c : cases) {
        std::vector<UINT8> bytes = *c.base;
        // The depth is only 16 bits wide. A 32-bit write here would also clear the first half of
        // the compression field at byte 30 and so change two things at once.
        if (c.offset == 28)
            bytes[28] = static_cast<UINT8>(c.value), bytes[29] = static_cast<UINT8>(c.value >> 8);
        else
            PutLittleEndian32(bytes, c.offset, c.value);
        SkBitmap bitmap;
        bool decoded = Decode(bytes, &bitmap);
        if (std::strcmp(c.name, "palette count huge") == 0) {
            // The count is clamped to the palette's room: still a good picture.
            EXPECT_TRUE(decoded);
            continue;
        }
        EXPECT_FALSE(decoded) << c.name;
        EXPECT_TRUE(bitmap.isNull()) << c.name;
    }
    // A run-length picture claiming 16384 x 16384 from a tiny file: its expansion is refused.
    std::vector<UINT8> huge = runLength;
    // 16384 * 16384 pixels of 4 bytes would need 1 GiB. Run-length data has no fixed size per row,
    // so the file's length alone does not contradict these dimensions.
    PutLittleEndian32(huge, 18, 16384);
    PutLittleEndian32(huge, 22, 16384);
    SkBitmap hugeBitmap;
    EXPECT_FALSE(Decode(huge, &hugeBitmap));

    // Run-length data whose runs, deltas and literals overrun rows and the picture.
    std::vector<UINT8> overrun(runLength.begin(), runLength.begin() + 1078);
    // Two runs of 255 pixels meet rows of 37, then a delta jumps 200 columns and 200 rows in a
    // picture 23 rows high, and a literal announces 255 bytes when 14 are left.
    const UINT8 runs[] = {255, 3, 255, 4, 0, 2, 200, 200, 0, 255, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 5, 6, 0, 3};
    overrun.insert(overrun.end(), std::begin(runs), std::end(runs));
    SkBitmap bitmap;
    EXPECT_TRUE(Decode(overrun, &bitmap));
    EXPECT_EQ(bitmap.width(), 37);
    EXPECT_FALSE(bitmap.isOpaque());  // skipped pixels are transparent

    // Every prefix of every fixture: refused or decoded, never a fault.
    for (const Fixture& fixture : kFixtureFiles) {
        std::vector<UINT8> data = ReadFixture(fixture.file);
        // Lengths 0, 13, 26 and so on, starting with an empty file. The result is not asserted,
        // since a cut may or may not leave a usable picture; TearDown still checks that each
        // attempt gave back its memory.
        for (size_t length = 0; length < data.size(); length += 13) {
            std::vector<UINT8> prefix(data.begin(), data.begin() + length);
            SkBitmap truncated;
            (void)Decode(prefix, &truncated);
        }
    }
}

TEST_F(ImageDecoderTest, ExhaustedPoolFailsTheDecodeCleanly) {
    for (const char* file : {"rgba8_interlaced.png", "palette8_rle.bmp", "rgb24.bmp"}) {
        std::vector<UINT8> data = ReadFixture(file);
        // Moves the first failing allocation one step further each round. A success is accepted
        // without comment, so the test does not depend on how many allocations a decode takes.
        for (long allowed = 0; allowed < 12; allowed++) {
            mFirmware.FailAllocationsAfter(allowed);
            SkBitmap bitmap;
            bool decoded = Decode(data, &bitmap);
            mFirmware.FailAllocationsAfter(-1);
            // Only the failed case has a rule of its own: a decode that ran out of memory must not
            // leave a partly filled picture in the bitmap.
            if (!decoded)
                EXPECT_TRUE(bitmap.isNull());
        }
    }
}

// Follows one stream through its positions: reading 4 and skipping 3 leaves it at 7, so a request
// for 8 bytes returns the last 3. At the end, reads and skips return 0 instead of failing.
TEST_F(ImageDecoderTest, MemoryStreamReadsSkipsAndRewinds) {
    const char text[] = "0123456789";
    SkMemoryStream stream(text, 10);
    char buffer[8] = {};
    EXPECT_EQ(stream.getLength(), 10u);
    EXPECT_EQ(stream.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(stream.skip(3), 3u);
    EXPECT_EQ(stream.read(buffer, 8), 3u);  // only what is left
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(stream.read(buffer, 1), 0u);
    EXPECT_EQ(stream.skip(5), 0u);
    // Unlike read, readFully reports success only if all the requested bytes were there.
    EXPECT_FALSE(stream.readFully(buffer, 1));
    EXPECT_TRUE(stream.rewind());
    // A target past the end is limited to the length, and the return value is the position
    // actually reached.
    EXPECT_EQ(stream.seek(100), 10u);
    EXPECT_EQ(stream.seek(8), 8u);
    EXPECT_EQ(stream.read(buffer, 2), 2u);
    // Without a request to copy, the stream points into the caller's buffer, which therefore has
    // to outlive it.
    EXPECT_EQ(stream.getMemoryBase(), text);

    // A copy is the stream's own; it fails cleanly when the pool is exhausted.
    char source[4] = {'a', 'b', 'c', 'd'};
    ASSERT_TRUE(stream.setMemory(source, 4, /*copyData=*/true));
    // Changing the source after the call tells a copy from a borrowed pointer: the stream must
    // still deliver 'a'.
    source[0] = 'z';
    EXPECT_EQ(stream.read(buffer, 4), 4u);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_NE(stream.getMemoryBase(), source);
    mFirmware.FailAllocationsAfter(0);
    EXPECT_FALSE(stream.setMemory(source, 4, /*copyData=*/true));
    mFirmware.FailAllocationsAfter(-1);
    // When the copy cannot be made, the stream ends up empty. It neither keeps the earlier
    // contents nor falls back to the caller's buffer.
    EXPECT_EQ(stream.getLength(), 0u);
    EXPECT_EQ(stream.read(buffer, 4), 0u);
}
