// The dependency checks the driver runs at start-up, here against Debian's libraries and
// the LZMA SDK decoder built for the host.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/dependency_check.h"
#include "platform/lib/dependency_check_samples.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check the
// size.
std::vector<char> ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(DependencyCheck, EachLibraryDecodesItsSampleAndFreesEverything) {
    host::HostFirmware firmware;
    EXPECT_EQ(CheckZlib(), EFI_SUCCESS);
    EXPECT_EQ(CheckPng(), EFI_SUCCESS);
    EXPECT_EQ(CheckLzma(), EFI_SUCCESS);
    EXPECT_EQ(CheckUthash(), EFI_SUCCESS);
    EXPECT_EQ(CheckMbedCrypto(), EFI_SUCCESS);
    // Checked once after all five, so a buffer left behind by any of them shows up here.
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(DependencyCheck, FreeTypeRendersAFromTheDejaVuFont) {
    host::HostFirmware firmware;
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}) {
        std::vector<char> font = ReadFile(path);
        // Also catches a font that is not installed, since ReadFile then returns nothing; the test
        // stops before an empty buffer reaches CheckFreeType.
        ASSERT_GT(font.size(), 10000u) << path;
        GlyphCheckResult glyph{};
        EXPECT_EQ(CheckFreeType(font.data(), font.size(), &glyph), EFI_SUCCESS) << path;
        // 'A' at 16 pixels: a dozen pixels high, about as wide.
        EXPECT_GE(glyph.Height, 10u) << path;
        EXPECT_LE(glyph.Height, 14u) << path;
        EXPECT_GE(glyph.Width, 8u) << path;
        EXPECT_LE(glyph.Width, 14u) << path;
    }
}

TEST(DependencyCheck, FreeTypeRefusesWhatIsNotAFont) {
    host::HostFirmware firmware;
    GlyphCheckResult glyph{};
    // A real buffer with a real size gets past the argument checks, so this refusal is about the
    // format. The two calls below fail on the arguments instead.
    EXPECT_EQ(CheckFreeType(kPngSample, sizeof(kPngSample), &glyph), EFI_UNSUPPORTED);
    EXPECT_EQ(CheckFreeType(nullptr, 100, &glyph), EFI_INVALID_PARAMETER);
    EXPECT_EQ(CheckFreeType(kPngSample, 0, &glyph), EFI_INVALID_PARAMETER);
}

TEST(DependencyCheck, LzmaResourceFaultsAreReported) {
    host::HostFirmware firmware;
    // The sample text counts without its terminating zero.
    const UINTN textLength = sizeof(kDependencyCheckText) - 1;
    std::vector<UINT8> output(textLength);
    std::vector<UINT8> good(kLzmaSample, kLzmaSample + sizeof(kLzmaSample));

    struct Case {
        const char* name;
        std::vector<UINT8> resource;
        UINTN outputSize;
        EFI_STATUS expected;
    };
    std::vector<UINT8> badProperties = good;
    // The byte packs (pb * 5 + lp) * 9 + lc, whose largest valid value is (4 * 5 + 4) * 9 + 8 =
    // 224, so 225 is the first one out of range.
    badProperties[0] = 225;  // lc/lp/pb beyond their ranges
    std::vector<UINT8> wrongSize = good;
    // Byte 5 is the low byte of the uncompressed size, after one properties byte and four of
    // dictionary size. Flipping its lowest bit moves the size by one.
    wrongSize[5] ^= 0x01;
    std::vector<UINT8> truncated(good.begin(), good.begin() + good.size() / 2);
    // The header takes 1 + 4 + 8 = 13 bytes, so this is one byte short.
    std::vector<UINT8> headerOnly(good.begin(), good.begin() + 12);
    const Case cases[] = {
        {"good", good, textLength, EFI_SUCCESS},
        {"properties out of range", badProperties, textLength, EFI_VOLUME_CORRUPTED},
        {"header size disagrees with the buffer", wrongSize, textLength, EFI_BUFFER_TOO_SMALL},
        {"truncated data", truncated, textLength, EFI_VOLUME_CORRUPTED},
        {"shorter than the header", headerOnly, textLength, EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeLzmaResource(c.resource.data(), c.resource.size(), output.data(), c.outputSize), c.expected)
            << c.name;
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(DependencyCheck, ExhaustedPoolIsReportedAndLeaksNothing) {
    host::HostFirmware firmware;
    // The argument is how many allocations still succeed: 0 fails the very first one.
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(CheckLzma(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(CheckUthash(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(CheckPng(), EFI_OUT_OF_RESOURCES);
    // Now the first allocation succeeds and a later one fails, so CheckPng has something to free
    // on its way out. The count at the end shows whether it did.
    firmware.FailAllocationsAfter(1);
    EXPECT_EQ(CheckPng(), EFI_OUT_OF_RESOURCES);
    // A negative count lifts the limit.
    firmware.FailAllocationsAfter(-1);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

}  // namespace
