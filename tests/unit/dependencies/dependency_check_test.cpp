// The dependency checks the QEMU test application runs on firmware, here against Debian's libraries and
// the LZMA SDK decoder built for the host.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/host/host_firmware.h"
#include "tests/dependencies/dependency_check.h"
#include "tests/dependencies/dependency_check_samples.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error, because the stream iterator
// then equals the end iterator at once. Callers have to check the size themselves.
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
    // Checked once after all five checks, so a block left behind by any of them shows here.
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(DependencyCheck, FreeTypeRendersAFromTheDejaVuFont) {
    host::HostFirmware firmware;
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}) {
        std::vector<char> font = ReadFile(path);
        // Stops the test when the font is missing or cut short, before its bytes reach FreeType.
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
    // A valid pointer and length get past the argument checks, so the refusal concerns the
    // content. The two calls below, with a null pointer and a zero length, are refused as bad
    // arguments instead.
    EXPECT_EQ(CheckFreeType(kPngSample, sizeof(kPngSample), &glyph), EFI_UNSUPPORTED);
    EXPECT_EQ(CheckFreeType(nullptr, 100, &glyph), EFI_INVALID_PARAMETER);
    EXPECT_EQ(CheckFreeType(kPngSample, 0, &glyph), EFI_INVALID_PARAMETER);
}

TEST(DependencyCheck, ExhaustedPoolIsReportedAndLeaksNothing) {
    host::HostFirmware firmware;
    // With 0 allowed, the first allocation already fails.
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(CheckLzma(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(CheckUthash(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(CheckPng(), EFI_OUT_OF_RESOURCES);
    // One allocation now succeeds and the next fails, so the PNG check has to give back what it
    // already holds. The count at the end of the test would show it if it did not.
    firmware.FailAllocationsAfter(1);
    EXPECT_EQ(CheckPng(), EFI_OUT_OF_RESOURCES);
    // -1 lifts the limit again.
    firmware.FailAllocationsAfter(-1);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

}  // namespace
