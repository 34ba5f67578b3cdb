/*
 * Runs the device path helpers over paths written out byte by byte. GoodPath() supplies a sound
 * path, which the other tests damage or extend. Each node starts with type, sub-type and a
 * two-byte length, low byte first, and that length leads the walk to the next node, so a wrong one
 * must end it.
 */
#include "platform/lib/device_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

namespace {

// A PCI-like node (6 bytes), a file-path node with "a" (8 bytes) and the end node.
std::vector<UINT8> GoodPath() {
    return {0x01, 0x01, 0x06, 0x00, 0x02, 0x1F, 0x04, 0x04, 0x08, 0x00, 'a', 0, 0, 0, 0x7F, 0xFF, 0x04, 0x00};
}

TEST(DevicePath, MeasuresAndClonesAWellFormedPath) {
    host::HostFirmware firmware;
    auto path = GoodPath();
    auto* dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data());
    EXPECT_EQ(MeasureDevicePath(dp), 18u);
    // The end node is not counted here, though its 4 bytes are part of the measured 6 + 8 + 4 =
    // 18.
    EXPECT_EQ(CountDevicePathNodes(dp), 2u);
    UINTN size = 0;
    EXPECT_EQ(MeasureDevicePathWithin(dp, path.size(), &size), EFI_SUCCESS);
    EXPECT_EQ(size, 18u);
    EFI_DEVICE_PATH_PROTOCOL* clone = CloneDevicePath(dp);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(std::memcmp(clone, path.data(), 18), 0);
    FreeBuffer(clone);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(DevicePath, MalformedNodesEndTheWalkWithAnError) {
    host::HostFirmware firmware;
    // Offsets 2 and 8 are the low length bytes of the first and second node; 14 is the type of the
    // end node. The 0x7F written there changes nothing: that case fails because a buffer of 16
    // cuts the end node in half. Writing 0x04 makes it an ordinary node that ends exactly at 18
    // with no end node after it.
    struct Corruption {
        const char* what;
        size_t offset;
        UINT8 value;
        size_t bufferSize;
    } cases[] = {
        {"first node of length 0", 2, 0x00, 18},
        {"second node of length 3", 8, 0x03, 18},
        {"node running past the buffer", 8, 0x40, 18},
        {"end node past the buffer", 14, 0x7F, 16},
        {"no end node inside the buffer", 14, 0x04, 18},
    };
    for (auto& c : cases) {
        auto path = GoodPath();
        path[c.offset] = c.value;
        // Starts at a value no case expects, to show that a failure sets the size to 0.
        UINTN size = 99;
        EXPECT_EQ(MeasureDevicePathWithin(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()), c.bufferSize, &size),
                  EFI_INVALID_PARAMETER)
            << c.what;
        EXPECT_EQ(size, 0u) << c.what;
    }
    // Without a known buffer size, a zero-length node still ends the walk at once.
    auto path = GoodPath();
    path[8] = 0;
    path[9] = 0;
    EXPECT_EQ(MeasureDevicePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data())), 0u);
    EXPECT_EQ(CloneDevicePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data())), nullptr);
    EXPECT_EQ(MeasureDevicePath(nullptr), 0u);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(DevicePath, EndInstanceNodesAreWalkedOver) {
    auto path = GoodPath();
    std::vector<UINT8> twoInstances(path.begin(), path.begin() + 6);
    // Sub-type 0x01 ends one instance, where 0xFF ends the whole path. The walk must go on past
    // it, to 6 + 4 + 18 = 28 bytes.
    twoInstances.insert(twoInstances.end(), {0x7F, 0x01, 0x04, 0x00});
    twoInstances.insert(twoInstances.end(), path.begin(), path.end());
    auto* dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(twoInstances.data());
    EXPECT_EQ(MeasureDevicePath(dp), twoInstances.size());
    EXPECT_TRUE(IsDevicePathEndInstance(NextDevicePathNode(dp)));
}

TEST(DevicePath, NodeLengthIsUnalignedLittleEndian) {
    UINT8 bytes[5] = {};
    // One byte in, the length field falls on bytes[3] and bytes[4].
    auto* node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes + 1);
    SetDevicePathNodeLength(node, 0x1234);
    EXPECT_EQ(bytes[3], 0x34);
    EXPECT_EQ(bytes[4], 0x12);
    EXPECT_EQ(DevicePathNodeLength(node), 0x1234);
}

}  // namespace
