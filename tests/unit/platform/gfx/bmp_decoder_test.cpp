/*
 * Runs the BMP decoder on fixture files and on damaged copies of them, with the host firmware
 * supplying and counting pool allocations. Decode passes the file and a separately chosen size to
 * the decoder and leaves the results in the fixture's members. The pixel pointer is input as well
 * as output: null asks for an allocated buffer, anything else is the caller's own, so tests clear
 * it before decoding again. After each test the firmware must have no allocation outstanding.
 */
#include "platform/gfx/bmp_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "picture_fixtures.h"

using namespace picture_test;

namespace {

// Copies the value in host byte order, which has to be little-endian to match the BMP fields.
// memcpy is needed because fields such as the one at offset 2 are not 4-byte aligned. The caller
// must keep offset + 4 within the file.
void Put32(Bytes& bmp, size_t offset, uint32_t value) { std::memcpy(&bmp[offset], &value, 4); }
void Put16(Bytes& bmp, size_t offset, uint16_t value) { std::memcpy(&bmp[offset], &value, 2); }

class BmpDecoderTest : public ::testing::Test {
protected:
    // Decoded buffers that the decoder allocated must be freed by the test before this point, or
    // the check fails.
    void TearDown() override { EXPECT_EQ(firmware.OutstandingAllocations(), 0u); }

    // The size is separate from the vector so that a test can pass 0 or cut the file short without
    // changing its bytes.
    EFI_STATUS Decode(const Bytes& bmp, size_t size) {
        return DecodeBmp(bmp.data(), size, &pixels, &pixelsSize, &height, &width);
    }

    host::HostFirmware firmware;
    UINT32* pixels = nullptr;
    // Capacity in bytes when the caller supplies a buffer; afterwards the number of bytes the
    // picture needs.
    UINTN pixelsSize = 0;
    UINTN height = 0;
    UINTN width = 0;
};

// ImageMagick's files at every depth, with the 40-byte header and with the larger V4/V5
// headers (whose colour table starts after 108 or 124 bytes), against ImageMagick's own
// decode: equal pixel for pixel.
TEST_F(BmpDecoderTest, DecodesStandardToolFilesExactly) {
    for (const char* name : {"bmp1-v3", "bmp1-v4", "bmp4-v3", "bmp4-v5", "bmp8-v3", "bmp8-v5",
                             "bmp24-v3", "bmp24-v5", "bmp32-v3"}) {
        SCOPED_TRACE(name);
        Bytes bmp = ReadFixture(std::string(name) + ".bmp");
        Rgb expected = ReadPpm(std::string(name) + ".ppm");
        // After the previous round this still holds a freed address, which the decoder would take
        // for a caller's buffer.
        pixels = nullptr;
        ASSERT_EQ(Decode(bmp, bmp.size()), EFI_SUCCESS);
        EXPECT_EQ(width, expected.width);
        EXPECT_EQ(height, expected.height);
        // Output rows carry no padding, unlike BMP rows, which are padded to 4 bytes.
        EXPECT_EQ(pixelsSize, width * height * 4);
        EXPECT_EQ(SamplesOf(pixels, width * height), expected.samples);
        FreeBuffer(pixels);
    }
}

// A caller that does not know the size passes 0; the file's own size field bounds it.
TEST_F(BmpDecoderTest, SizeZeroIsBoundedByTheFileSizeField) {
    Bytes bmp = ReadFixture("bmp24-v3.bmp");
    ASSERT_EQ(Decode(bmp, 0), EFI_SUCCESS);
    EXPECT_EQ(SamplesOf(pixels, width * height), ReadPpm("bmp24-v3.ppm").samples);
    FreeBuffer(pixels);
    pixels = nullptr;

    // Offset 2 holds the file size. The 200 bytes are still in memory, but the decoder must treat
    // them as outside the file and refuse.
    Put32(bmp, 2, uint32_t(bmp.size() - 200));
    EXPECT_EQ(Decode(bmp, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(pixels, nullptr);
}

// The caller's buffer is used when large enough (its fourth bytes untouched), refused
// with the exact size when one byte short, and never freed.
TEST_F(BmpDecoderTest, CallerBufferIsCheckedAgainstTheExactSize) {
    Bytes bmp = ReadFixture("bmp8-v5.bmp");
    // 35 x 23 pixels of 4 bytes are 3220 bytes, so the first attempt offers 3219.
    const size_t needed = 35 * 23 * 4;
    // The 0xAA in the top byte of each pixel is a marker that shows whether the decoder writes
    // there.
    std::vector<UINT32> buffer(35 * 23, 0xAA000000);

    pixels = buffer.data();
    pixelsSize = needed - 1;
    EXPECT_EQ(Decode(bmp, bmp.size()), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(pixelsSize, needed);
    // A refused buffer is left unwritten; only the size is updated, so the caller can retry.
    EXPECT_EQ(buffer[0], 0xAA000000u);

    pixelsSize = needed;
    ASSERT_EQ(Decode(bmp, bmp.size()), EFI_SUCCESS);
    EXPECT_EQ(pixels, buffer.data());
    EXPECT_EQ(SamplesOf(pixels, width * height), ReadPpm("bmp8-v5.ppm").samples);
    for (UINT32 pixel : buffer)
        ASSERT_EQ(pixel >> 24, 0xAAu);
}

TEST_F(BmpDecoderTest, OutOfPoolIsReportedWithoutLeaks) {
    Bytes bmp = ReadFixture("bmp24-v3.bmp");
    // With 0, the very first allocation made by the decoder fails.
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(Decode(bmp, bmp.size()), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(pixels, nullptr);
}

// The corrupt function may edit the bytes, the size passed to the decoder, or both; the fixture
// file itself is read afresh for each case.
struct Refusal {
    const char* what;
    const char* fixture;
    std::function<void(Bytes&, size_t&)> corrupt;
    EFI_STATUS expected;
};

// Every refusal happens before a buffer is handed out: nothing leaks, pixels stays null.
TEST_F(BmpDecoderTest, RefusesUnsupportedAndMalformedFiles) {
    // Formats and dimensions the decoder does not handle give EFI_UNSUPPORTED; offsets, sizes or
    // palette indices that do not fit the data give EFI_INVALID_PARAMETER. 0x8000 x 0x8000 is 2^30
    // pixels, or 2^32 bytes of output. A size of 40 is too short because the 14-byte file header
    // and 40-byte info header need 54.
    const Refusal refusals[] = {
        {"run-length coding", "bmp8-rle.bmp", [](Bytes&, size_t&) {}, EFI_UNSUPPORTED},
        {"bit fields", "bmp32-bitfields.bmp", [](Bytes&, size_t&) {}, EFI_UNSUPPORTED},
        {"12-byte OS/2 header", "bmp24-os2.bmp", [](Bytes&, size_t&) {}, EFI_UNSUPPORTED},
        {"no signature", "bmp24-v3.bmp", [](Bytes& b, size_t&) { b[1] = 'X'; }, EFI_UNSUPPORTED},
        {"16 bits per pixel", "bmp24-v3.bmp", [](Bytes& b, size_t&) { Put16(b, 28, 16); },
         EFI_UNSUPPORTED},
        {"2 bits per pixel", "bmp8-v3.bmp", [](Bytes& b, size_t&) { Put16(b, 28, 2); },
         EFI_UNSUPPORTED},
        {"top-down (negative height)", "bmp24-v3.bmp",
         [](Bytes& b, size_t&) { Put32(b, 22, uint32_t(-23)); }, EFI_UNSUPPORTED},
        {"2^30 pixels", "bmp24-v3.bmp",
         [](Bytes& b, size_t&) { Put32(b, 18, 0x8000); Put32(b, 22, 0x8000); }, EFI_UNSUPPORTED},
        {"width x height x 4 overflowing 64 bits", "bmp32-v3.bmp",
         [](Bytes& b, size_t&) { Put32(b, 18, 0xFFFFFFFF); Put32(b, 22, 0xFFFFFFFF); },
         EFI_UNSUPPORTED},
        {"zero width", "bmp24-v3.bmp", [](Bytes& b, size_t&) { Put32(b, 18, 0); }, EFI_UNSUPPORTED},
        {"more rows than the file holds", "bmp24-v3.bmp",
         [](Bytes& b, size_t&) { Put32(b, 22, 24); }, EFI_INVALID_PARAMETER},
        {"wider rows than the file holds", "bmp1-v3.bmp",
         [](Bytes& b, size_t&) { Put32(b, 18, 200); }, EFI_INVALID_PARAMETER},
        {"file cut inside the last row", "bmp24-v3.bmp", [](Bytes&, size_t& n) { n -= 4; },
         EFI_INVALID_PARAMETER},
        {"pixel offset beyond the file", "bmp24-v3.bmp",
         [](Bytes& b, size_t&) { Put32(b, 10, 0xFFFFFFF0); }, EFI_INVALID_PARAMETER},
        {"header cut short", "bmp24-v3.bmp", [](Bytes&, size_t& n) { n = 40; },
         EFI_INVALID_PARAMETER},
        {"colour table beyond the file", "bmp8-v3.bmp",
         [](Bytes& b, size_t&) { Put32(b, 14, 0x7FFFFFF0); }, EFI_INVALID_PARAMETER},
        {"index past a 10-entry colour table", "bmp8-v3.bmp",
         [](Bytes& b, size_t&) { Put32(b, 46, 10); }, EFI_INVALID_PARAMETER},
        {"set bit with a 1-entry colour table", "bmp1-v3.bmp",
         [](Bytes& b, size_t&) { Put32(b, 46, 1); }, EFI_INVALID_PARAMETER},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        Bytes bmp = ReadFixture(refusal.fixture);
        size_t size = bmp.size();
        refusal.corrupt(bmp, size);
        pixels = nullptr;
        EXPECT_EQ(Decode(bmp, size), refusal.expected);
        EXPECT_EQ(pixels, nullptr);
        // Checked inside the loop so that a leak is reported under the case that caused it.
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }
}

// Truncation at every length of a palette file and a true-colour file: refused or
// decoded, never read past the end (AddressSanitizer watches the exact-size copies).
TEST_F(BmpDecoderTest, EveryTruncationIsSafe) {
    for (const char* name : {"bmp4-v5.bmp", "bmp24-v3.bmp"}) {
        Bytes whole = ReadFixture(name);
        // Starts at 1 because a size of 0 means "unknown" and would make the decoder rely on the
        // file's own size field.
        for (size_t size = 1; size < whole.size(); size++) {
            Bytes cut(whole.begin(), whole.begin() + long(size));
            pixels = nullptr;
            // Either result is accepted, but a success must hand out a buffer that can be freed
            // and a failure must leave the pointer null.
            EFI_STATUS status = Decode(cut, cut.size());
            if (status == EFI_SUCCESS)
                FreeBuffer(pixels);
            else
                EXPECT_EQ(pixels, nullptr);
        }
    }
}

}  // namespace
