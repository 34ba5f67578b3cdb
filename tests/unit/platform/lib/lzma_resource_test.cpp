/*
 * Feeds DecodeLzmaResource one sound resource and four damaged copies of it and checks the status
 * of each. The cases share one output buffer, and the pool must be empty at the end, after the
 * failures too.
 */
#include "platform/lib/lzma_resource.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/host_firmware.h"
#include "tests/dependencies/dependency_check_samples.h"

namespace {

TEST(LzmaResource, FaultsOfTheHeaderAndTheDataAreReported) {
    host::HostFirmware firmware;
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
    badProperties[0] = 225;  // lc/lp/pb beyond their ranges
    std::vector<UINT8> wrongSize = good;
    // The uncompressed size starts at byte 5, low byte first, so this changes it by one and it no
    // longer matches outputSize.
    wrongSize[5] ^= 0x01;
    std::vector<UINT8> truncated(good.begin(), good.begin() + good.size() / 2);
    // One byte less than the 13-byte header: properties, dictionary size and uncompressed size.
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

}  // namespace
