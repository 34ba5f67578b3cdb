#include "platform/gfx/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "jpeg_reference_model.h"
#include "picture_fixtures.h"

using namespace picture_test;

namespace {

// A JPEG file as its segments before the scan (marker and payload without the length
// field) and the rest from the SOS marker on.
struct JpegFile {
    std::vector<std::pair<uint8_t, Bytes>> segments;
    Bytes scan;
};

JpegFile Split(const Bytes& jpeg) {
    JpegFile file;
    size_t pos = 2;
    while (jpeg[pos + 1] != 0xDA) {
        size_t length = size_t(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
        file.segments.push_back(
            {jpeg[pos + 1], Bytes(jpeg.begin() + long(pos + 4), jpeg.begin() + long(pos + 2 + length))});
        pos += 2 + length;
    }
    file.scan.assign(jpeg.begin() + long(pos), jpeg.end());
    return file;
}

Bytes Join(const JpegFile& file) {
    Bytes jpeg = {0xFF, 0xD8};
    for (const auto& [marker, payload] : file.segments) {
        size_t length = payload.size() + 2;
        jpeg.insert(jpeg.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
        jpeg.insert(jpeg.end(), payload.begin(), payload.end());
    }
    jpeg.insert(jpeg.end(), file.scan.begin(), file.scan.end());
    jpeg.shrink_to_fit();
    return jpeg;
}

Bytes Edited(const char* fixture, const std::function<void(JpegFile&)>& edit) {
    JpegFile file = Split(ReadFixture(fixture));
    edit(file);
    return Join(file);
}

// All tables of one kind moved into one segment, where the first of them stood.
void MergeSegments(JpegFile& file, uint8_t marker) {
    Bytes merged;
    for (const auto& segment : file.segments)
        if (segment.first == marker)
            merged.insert(merged.end(), segment.second.begin(), segment.second.end());
    auto first = std::find_if(file.segments.begin(), file.segments.end(),
                              [&](const auto& s) { return s.first == marker; });
    first->second = merged;
    file.segments.erase(std::remove_if(first + 1, file.segments.end(),
                                       [&](const auto& s) { return s.first == marker; }),
                        file.segments.end());
}

Bytes& PayloadOf(JpegFile& file, uint8_t marker, size_t index = 0) {
    for (auto& segment : file.segments)
        if (segment.first == marker && index-- == 0)
            return segment.second;
    std::abort();
}

class JpegDecoderTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(firmware.OutstandingAllocations(), 0u); }

    EFI_STATUS Decode(const Bytes& jpeg) {
        pixels = nullptr;
        return DecodeJpeg(jpeg.data(), jpeg.size(), &pixels, &pixelsSize, &height, &trueWidth,
                          &width);
    }

    // Decodes with the POST-screen variant and hands back the red, green, blue samples.
    Bytes DecodeToSamples(const Bytes& jpeg) {
        EXPECT_EQ(Decode(jpeg), EFI_SUCCESS);
        if (pixels == nullptr)
            return {};
        Bytes samples = SamplesOf(pixels, width * height);
        FreeBuffer(pixels);
        pixels = nullptr;
        return samples;
    }

    // The graphics-port variant into a padded, zeroed buffer, cropped to the picture.
    Bytes DecodeRgb24(const Bytes& jpeg, BOOLEAN* outAccepted) {
        *outAccepted = ParseJpegMarkersJfif(jpeg.data(), jpeg.size());
        if (!*outAccepted)
            return {};
        const UINT8* frame = GetJpegFrameHeaderJfif();
        size_t h = size_t(frame[3] << 8 | frame[4]);
        size_t w = size_t(frame[5] << 8 | frame[6]);
        size_t paddedW = (w + 15) / 16 * 16, paddedH = (h + 15) / 16 * 16;
        Bytes buffer(paddedW * paddedH * 3, 0);
        *outAccepted = DecodeJpegToRgb24(jpeg.data(), jpeg.size(), buffer.data(), paddedW, paddedH);
        Bytes cropped;
        for (size_t y = 0; y < h; y++)
            cropped.insert(cropped.end(), buffer.begin() + long(y * paddedW * 3),
                           buffer.begin() + long((y * paddedW + w) * 3));
        return cropped;
    }

    host::HostFirmware firmware;
    UINT32* pixels = nullptr;
    UINTN pixelsSize = 0;
    UINTN height = 0;
    UINTN trueWidth = 0;
    UINTN width = 0;
};

const char* const kGoodFixtures[] = {"jpeg-444", "jpeg-420", "jpeg-444-restart",
                                     "jpeg-420-restart", "jpeg-420-optimized", "jpeg-420-w64"};

// cjpeg's files against djpeg's integer decode without fancy upsampling. They cannot
// agree exactly: the colour constants differ from JFIF's (red 1.428 × Cr, blue 1.764 ×
// Cb), the fixed-point transform and colour conversion truncate where libjpeg rounds
// (a bias of about one level), and samples are not clamped between the transform and
// the colour conversion, so the rose's saturated reds differ most. A misplaced block,
// a wrong table or a lost restart shows as a mean error far above these bounds.
TEST_F(JpegDecoderTest, MatchesDjpegWithinTolerance) {
    for (const char* name : kGoodFixtures) {
        SCOPED_TRACE(name);
        Bytes jpeg = ReadFixture(std::string(name) + ".jpg");
        Rgb expected = ReadPpm(std::string(name) + ".ppm");
        ASSERT_EQ(Decode(jpeg), EFI_SUCCESS);
        EXPECT_EQ(width, expected.width);
        EXPECT_EQ(trueWidth, expected.width);
        EXPECT_EQ(height, expected.height);
        EXPECT_EQ(pixelsSize, width * height * 4);
        for (size_t i = 0; i < width * height; i++)
            ASSERT_EQ(pixels[i] >> 24, 0u) << "reserved byte of pixel " << i;
        Bytes got = SamplesOf(pixels, width * height);
        FreeBuffer(pixels);
        ASSERT_EQ(got.size(), expected.samples.size());
        long total = 0, worst = 0;
        for (size_t i = 0; i < got.size(); i++) {
            long difference = std::labs(long(got[i]) - long(expected.samples[i]));
            total += difference;
            worst = std::max(worst, difference);
        }
        EXPECT_LE(double(total) / double(got.size()), 2.5);
        EXPECT_LE(worst, 24);
    }
}

// Odd sizes (35 x 23: partial MCUs at the right and the bottom, rows that end inside a
// vector) with restart intervals that end inside an MCU row, against outputs of the plain
// scalar model of the decoder's arithmetic, committed once and compared byte for byte:
// a transform, colour constant, rounding or restart fault changes some sample.
TEST_F(JpegDecoderTest, MatchesTheCommittedExactReferences) {
    for (const char* name : {"jpeg-444-odd-restart", "jpeg-420-odd-restart"}) {
        SCOPED_TRACE(name);
        Bytes jpeg = ReadFixture(std::string(name) + ".jpg");
        Rgb reference = ReadPpm(std::string(name) + ".exact.ppm");
        ASSERT_EQ(reference.width * reference.height, 35u * 23u);
        jpeg_model::Picture model = jpeg_model::Decode(jpeg);
        EXPECT_EQ(model.samples, reference.samples) << "the model no longer gives the committed output";
        for (BOOLEAN sse41 : {TRUE, FALSE}) {
            SCOPED_TRACE(sse41 ? "SSE4.1 where present" : "SSE2 only");
            AllowJpegSse41(sse41);
            EXPECT_EQ(DecodeToSamples(jpeg), reference.samples);
        }
        AllowJpegSse41(TRUE);
    }
}

// Writes the references above from the model (run by hand with
// --gtest_also_run_disabled_tests when the fixtures are remade).
TEST_F(JpegDecoderTest, DISABLED_WriteExactReferences) {
    for (const char* name : {"jpeg-444-odd-restart", "jpeg-420-odd-restart"}) {
        jpeg_model::Picture model = jpeg_model::Decode(ReadFixture(std::string(name) + ".jpg"));
        std::ofstream out(std::string(kFixtureDir) + name + ".exact.ppm", std::ios::binary);
        out << "P6\n" << model.width << " " << model.height << "\n255\n";
        out.write(reinterpret_cast<const char*>(model.samples.data()), std::streamsize(model.samples.size()));
    }
}

// Both variants against the model on every good fixture, and on pictures whose coarse
// quantisation drives the 16-bit products and the transform's 32-bit products past
// their range, where only the same wrapping arithmetic gives the same samples.
TEST_F(JpegDecoderTest, BothVariantsMatchTheModelExactly) {
    std::vector<std::pair<std::string, Bytes>> pictures;
    for (const char* name : kGoodFixtures)
        pictures.push_back({name, ReadFixture(std::string(name) + ".jpg")});
    for (const char* name : {"jpeg-444", "jpeg-420", "jpeg-420-restart"})
        for (uint8_t step : {uint8_t(255), uint8_t(97)})
            pictures.push_back({std::string(name) + " quantised by " + std::to_string(step),
                                Edited((std::string(name) + ".jpg").c_str(), [&](JpegFile& f) {
                                    for (auto& [marker, payload] : f.segments)
                                        if (marker == 0xDB)
                                            for (size_t i = 0; i < payload.size(); i++)
                                                if (i % 65 != 0)
                                                    payload[i] = step;
                                })});
    for (const auto& [name, jpeg] : pictures) {
        SCOPED_TRACE(name);
        jpeg_model::Picture model = jpeg_model::Decode(jpeg);
        ASSERT_FALSE(model.samples.empty());
        for (BOOLEAN sse41 : {TRUE, FALSE}) {
            SCOPED_TRACE(sse41 ? "SSE4.1 where present" : "SSE2 only");
            AllowJpegSse41(sse41);
            EXPECT_EQ(DecodeToSamples(jpeg), model.samples);
            BOOLEAN accepted;
            Bytes rgb = DecodeRgb24(jpeg, &accepted);
            if (accepted)
                EXPECT_EQ(rgb, model.samples);
        }
        AllowJpegSse41(TRUE);
    }
}

// Same arithmetic, other output: the graphics-port variant gives the POST-screen
// variant's pixels exactly, and refuses the pictures with a restart interval.
TEST_F(JpegDecoderTest, GraphicsPortVariantMatchesPostScreenVariant) {
    for (const char* name : kGoodFixtures) {
        SCOPED_TRACE(name);
        Bytes jpeg = ReadFixture(std::string(name) + ".jpg");
        BOOLEAN accepted;
        Bytes rgb = DecodeRgb24(jpeg, &accepted);
        if (std::string(name).find("restart") != std::string::npos) {
            EXPECT_FALSE(accepted);
            continue;
        }
        ASSERT_TRUE(accepted);
        EXPECT_EQ(rgb, DecodeToSamples(jpeg));
    }
}

// One DQT holding both tables and one DHT holding all four decode like separate ones.
TEST_F(JpegDecoderTest, CombinedTableSegmentsDecodeLikeSeparateOnes) {
    Bytes merged = Edited("jpeg-420-optimized.jpg", [](JpegFile& f) {
        MergeSegments(f, 0xDB);
        MergeSegments(f, 0xC4);
    });
    Bytes original = ReadFixture("jpeg-420-optimized.jpg");
    EXPECT_EQ(DecodeToSamples(merged), DecodeToSamples(original));
    BOOLEAN accepted;
    EXPECT_EQ(DecodeRgb24(merged, &accepted), DecodeRgb24(original, &accepted));
    EXPECT_TRUE(accepted);
}

// Segments are skipped by their lengths: the tables of a thumbnail inside an APP1 (here
// a whole 4:4:4 picture) are not taken for the picture's own.
TEST_F(JpegDecoderTest, ThumbnailInsideAnAppSegmentIsSkipped) {
    Bytes thumbnail = ReadFixture("jpeg-444.jpg");
    Bytes withThumbnail = Edited("jpeg-420.jpg", [&](JpegFile& f) {
        Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), thumbnail.begin(), thumbnail.end());
        f.segments.insert(f.segments.begin() + 1, {0xE1, app1});
    });
    Bytes plain = DecodeToSamples(ReadFixture("jpeg-420.jpg"));
    EXPECT_EQ(DecodeToSamples(withThumbnail), plain);
    BOOLEAN accepted;
    EXPECT_EQ(DecodeRgb24(withThumbnail, &accepted), plain);
    EXPECT_TRUE(accepted);
}

// Without the "JFIF" APP0 (an Exif APP1 instead) only the POST-screen variant takes it.
TEST_F(JpegDecoderTest, ExifWithoutJfifIsRefusedByTheGraphicsPortVariantOnly) {
    Bytes exif = Edited("jpeg-444.jpg", [](JpegFile& f) {
        f.segments[0] = {0xE1, Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8}};
    });
    EXPECT_EQ(DecodeToSamples(exif), DecodeToSamples(ReadFixture("jpeg-444.jpg")));
    EXPECT_FALSE(ParseJpegMarkersJfif(exif.data(), exif.size()));
    EXPECT_EQ(GetJpegFrameHeaderJfif(), nullptr);
}

// The caller's buffer is checked against the size returned (width × height × 4, not the
// 16-pixel padded size), used, and never freed.
TEST_F(JpegDecoderTest, CallerBufferIsCheckedAgainstTheReturnedSize) {
    Bytes jpeg = ReadFixture("jpeg-420.jpg");  // 70 x 46
    const size_t needed = 70 * 46 * 4;
    std::vector<UINT32> buffer(70 * 46, 0xFFFFFFFF);
    pixels = buffer.data();
    pixelsSize = needed - 1;
    EXPECT_EQ(DecodeJpeg(jpeg.data(), jpeg.size(), &pixels, &pixelsSize, &height, &trueWidth,
                         &width),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(pixelsSize, needed);
    EXPECT_EQ(buffer[0], 0xFFFFFFFFu);

    pixelsSize = needed;
    ASSERT_EQ(DecodeJpeg(jpeg.data(), jpeg.size(), &pixels, &pixelsSize, &height, &trueWidth,
                         &width),
              EFI_SUCCESS);
    EXPECT_EQ(pixels, buffer.data());
    EXPECT_EQ(pixelsSize, needed);
    EXPECT_EQ(SamplesOf(buffer.data(), buffer.size()), DecodeToSamples(jpeg));
}

TEST_F(JpegDecoderTest, OutOfPoolIsReportedWithoutLeaks) {
    Bytes jpeg = ReadFixture("jpeg-420.jpg");
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(Decode(jpeg), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(pixels, nullptr);
}

struct Refusal {
    const char* what;
    Bytes jpeg;
};

// Everything the decoder does not take is refused by both variants before a pixel is
// written or a buffer handed out.
TEST_F(JpegDecoderTest, RefusesWhatItDoesNotDecode) {
    auto edit = [](const char* fixture, std::function<void(JpegFile&)> e) { return Edited(fixture, e); };
    Bytes whole = ReadFixture("jpeg-420.jpg");
    const Refusal refusals[] = {
        {"progressive (SOF2)", ReadFixture("jpeg-progressive.jpg")},
        {"4:2:2", ReadFixture("jpeg-422.jpg")},
        {"4:1:1", ReadFixture("jpeg-411.jpg")},
        {"greyscale", ReadFixture("jpeg-grey.jpg")},
        {"not a JPEG", ReadFixture("bmp24-v3.bmp")},
        {"cut before the scan", Bytes(whole.begin(), whole.begin() + 300)},
        {"segment longer than the file", edit("jpeg-420.jpg", [](JpegFile& f) {
             f.scan = {0xFF, 0xFE, 0x40, 0x00, 1, 2, 3};
         })},
        {"EOI before any scan", edit("jpeg-420.jpg", [](JpegFile& f) { f.scan = {0xFF, 0xD9}; })},
        {"third quantisation table", edit("jpeg-420.jpg", [](JpegFile& f) {
             Bytes extra = PayloadOf(f, 0xDB);
             extra[0] = 2;
             f.segments.insert(f.segments.begin() + 1, {0xDB, extra});
         })},
        {"fifth Huffman table", edit("jpeg-420.jpg", [](JpegFile& f) {
             f.segments.insert(f.segments.begin() + 1, {0xC4, PayloadOf(f, 0xC4)});
         })},
        {"one DQT segment holding one table", edit("jpeg-420.jpg", [](JpegFile& f) {
             f.segments.erase(std::find_if(f.segments.begin(), f.segments.end(),
                                           [](const auto& s) { return s.first == 0xDB; }));
         })},
        {"DQT shorter than its table", edit("jpeg-420.jpg", [](JpegFile& f) {
             PayloadOf(f, 0xDB).resize(40);
         })},
        {"16-bit quantisation table", edit("jpeg-420.jpg", [](JpegFile& f) {
             PayloadOf(f, 0xDB)[0] = 0x10;
         })},
        {"quantisation table 1 missing", edit("jpeg-420.jpg", [](JpegFile& f) {
             PayloadOf(f, 0xDB, 1)[0] = 3;
         })},
        {"DHT shorter than its symbols", edit("jpeg-420.jpg", [](JpegFile& f) {
             PayloadOf(f, 0xC4).resize(20);
         })},
        {"Huffman table with more codes than fit", edit("jpeg-420.jpg", [](JpegFile& f) {
             // Three codes of one bit, the symbol count kept.
             Bytes& table = PayloadOf(f, 0xC4);
             size_t length = 2;
             while (table[length] < 3)
                 length++;
             table[length] = uint8_t(table[length] - 3);
             table[1] = uint8_t(table[1] + 3);
         })},
        {"Huffman class chroma AC missing", edit("jpeg-420.jpg", [](JpegFile& f) {
             PayloadOf(f, 0xC4, 3)[0] = 0x12;
         })},
        {"no frame header", edit("jpeg-420.jpg", [](JpegFile& f) {
             f.segments.erase(std::find_if(f.segments.begin(), f.segments.end(),
                                           [](const auto& s) { return s.first == 0xC0; }));
         })},
        {"12-bit samples", edit("jpeg-420.jpg", [](JpegFile& f) { PayloadOf(f, 0xC0)[0] = 12; })},
        {"zero height", edit("jpeg-420.jpg", [](JpegFile& f) {
             PayloadOf(f, 0xC0)[1] = 0;
             PayloadOf(f, 0xC0)[2] = 0;
         })},
        {"scan of one component", edit("jpeg-420.jpg", [](JpegFile& f) { f.scan[4] = 1; })},
        {"fill byte before a marker", edit("jpeg-420.jpg", [](JpegFile& f) {
             f.segments.insert(f.segments.begin(), {0xFF, Bytes{}});
         })},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        EXPECT_EQ(Decode(refusal.jpeg), EFI_UNSUPPORTED);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
        EXPECT_FALSE(ParseJpegMarkersJfif(refusal.jpeg.data(), refusal.jpeg.size()));
        Bytes buffer(80 * 48 * 3);
        EXPECT_FALSE(DecodeJpegToRgb24(refusal.jpeg.data(), refusal.jpeg.size(), buffer.data(), 80, 48));
    }
}

// 65535 × 65535 is past the 2^30-pixel limit.
TEST_F(JpegDecoderTest, RefusesPicturesOfTwoToTheThirtyPixels) {
    Bytes huge = Edited("jpeg-420.jpg", [](JpegFile& f) {
        Bytes& frame = PayloadOf(f, 0xC0);
        frame[1] = frame[2] = frame[3] = frame[4] = 0xFF;
    });
    EXPECT_EQ(Decode(huge), EFI_UNSUPPORTED);
    EXPECT_EQ(pixels, nullptr);
}

// Entropy data that ends early, or is damaged, stops the decode within the file: the
// picture keeps its size and the blocks not reached stay black.
TEST_F(JpegDecoderTest, DamagedOrShortEntropyDataStopsInsideTheFile) {
    Bytes whole = ReadFixture("jpeg-420.jpg");
    Bytes full = DecodeToSamples(whole);
    size_t scanStart = whole.size() - Split(whole).scan.size() + 14;

    Bytes cut(whole.begin(), whole.begin() + long(scanStart + 200));
    Bytes partial = DecodeToSamples(cut);
    ASSERT_EQ(partial.size(), full.size());
    EXPECT_TRUE(std::equal(partial.begin(), partial.begin() + 16 * 3, full.begin()));
    EXPECT_TRUE(std::all_of(partial.end() - 16 * 3, partial.end(), [](uint8_t v) { return v == 0; }));

    // Into a caller's buffer: the pixels not reached are cleared, not left as they were.
    std::vector<UINT32> buffer(70 * 46, 0xFFFFFFFF);
    pixels = buffer.data();
    pixelsSize = buffer.size() * 4;
    ASSERT_EQ(DecodeJpeg(cut.data(), cut.size(), &pixels, &pixelsSize, &height, &trueWidth, &width),
              EFI_SUCCESS);
    EXPECT_EQ(SamplesOf(buffer.data(), buffer.size()), partial);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](UINT32 p) { return p >> 24 == 0; }));
    pixels = nullptr;

    for (size_t size = scanStart; size < whole.size(); size += 7)
        DecodeToSamples(Bytes(whole.begin(), whole.begin() + long(size)));

    Bytes damaged = whole;
    for (size_t i = scanStart + 100; i < damaged.size() - 2; i++)
        damaged[i] = uint8_t(i * 37);
    EXPECT_EQ(DecodeToSamples(damaged).size(), full.size());
}

// The band by band decode hands out exactly DecodeJpeg's pixels, top band first, each band
// one MCU row, with the bytes read growing; short data gives black bands to the bottom; a
// FALSE from the writer stops it; a band buffer one pixel short is refused.
struct CollectedBands {
    std::vector<UINT32> pixels;
    UINTN width = 0;
    UINTN nextTop = 0;
    UINTN lastBytesRead = 0;
    UINTN bands = 0;
    UINTN stopAfter = ~UINTN(0);
    bool ordered = true;
};

BOOLEAN CollectBand(VOID* context, UINTN top, UINTN rows, const UINT32* pixels, UINTN bytesRead) {
    auto* collected = static_cast<CollectedBands*>(context);
    collected->ordered &= top == collected->nextTop && rows >= 1 && rows <= 16;
    collected->ordered &= bytesRead == 0 || bytesRead >= collected->lastBytesRead;
    collected->lastBytesRead = bytesRead != 0 ? bytesRead : collected->lastBytesRead;
    collected->pixels.insert(collected->pixels.end(), pixels, pixels + rows * collected->width);
    collected->nextTop = top + rows;
    return ++collected->bands < collected->stopAfter ? TRUE : FALSE;
}

TEST_F(JpegDecoderTest, BandsAreDecodeJpegsRowsInOrder) {
    Bytes whole = ReadFixture("jpeg-420.jpg");
    size_t scanStart = whole.size() - Split(whole).scan.size() + 14;
    std::vector<std::pair<std::string, Bytes>> pictures;
    for (const char* name : kGoodFixtures)
        pictures.push_back({name, ReadFixture(std::string(name) + ".jpg")});
    pictures.push_back({"cut short", Bytes(whole.begin(), whole.begin() + long(scanStart + 200))});
    for (const auto& [name, jpeg] : pictures) {
        SCOPED_TRACE(name);
        ASSERT_EQ(DecodeJpeg(jpeg.data(), jpeg.size(), &pixels, &pixelsSize, &height, &trueWidth, &width),
                  EFI_SUCCESS);
        std::vector<UINT32> expected(pixels, pixels + width * height);
        FreeBuffer(pixels);
        pixels = nullptr;

        UINTN bandSize = 0, bandHeight = 0, bandWidth = 0;
        ASSERT_EQ(GetJpegBandSize(jpeg.data(), jpeg.size(), &bandSize, &bandHeight, &bandWidth), EFI_SUCCESS);
        EXPECT_EQ(bandHeight, height);
        ASSERT_EQ(bandWidth, width);
        std::vector<UINT32> band(bandSize / 4, 0xFFFFFFFF);
        CollectedBands collected;
        collected.width = width;
        ASSERT_EQ(DecodeJpegInBands(jpeg.data(), jpeg.size(), band.data(), bandSize, CollectBand, &collected),
                  EFI_SUCCESS);
        EXPECT_TRUE(collected.ordered);
        EXPECT_LE(collected.lastBytesRead, jpeg.size());
        EXPECT_EQ(collected.nextTop, height);
        EXPECT_TRUE(collected.pixels == expected);
    }

    UINTN bandSize = 0, bandHeight = 0, bandWidth = 0;
    ASSERT_EQ(GetJpegBandSize(whole.data(), whole.size(), &bandSize, &bandHeight, &bandWidth), EFI_SUCCESS);
    EXPECT_EQ(bandSize, bandWidth * 16 * 4);
    std::vector<UINT32> band(bandSize / 4);
    CollectedBands stopped;
    stopped.width = bandWidth;
    stopped.stopAfter = 1;
    ASSERT_EQ(DecodeJpegInBands(whole.data(), whole.size(), band.data(), bandSize, CollectBand, &stopped),
              EFI_SUCCESS);
    EXPECT_EQ(stopped.bands, 1u);
    EXPECT_EQ(DecodeJpegInBands(whole.data(), whole.size(), band.data(), bandSize - 4, CollectBand, &stopped),
              EFI_BUFFER_TOO_SMALL);
    Bytes notJpeg = ReadFixture("jpeg-422.jpg");
    EXPECT_EQ(DecodeJpegInBands(notJpeg.data(), notJpeg.size(), band.data(), bandSize, CollectBand, &stopped),
              EFI_UNSUPPORTED);
}

// The fixtures' entropy data holds stuffed 0xFF 0x00 pairs, which must read as 0xFF
// for the pictures above to match djpeg at all.
TEST_F(JpegDecoderTest, FixturesExerciseByteStuffing) {
    Bytes jpeg = ReadFixture("jpeg-420.jpg");
    Bytes scan = Split(jpeg).scan;
    size_t stuffed = 0;
    for (size_t i = 14; i + 1 < scan.size(); i++)
        stuffed += scan[i] == 0xFF && scan[i + 1] == 0x00;
    EXPECT_GT(stuffed, 0u);
}

}  // namespace
