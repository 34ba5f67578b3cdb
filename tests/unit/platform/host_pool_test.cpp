/*
 * Checks that the host pool counts a live buffer, refuses an allocation when told to, and counts
 * zero again after the free.
 */
#include <gtest/gtest.h>

#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

TEST(HostPool, CountsOutstandingBuffersAndInjectsFailures) {
    host::HostFirmware firmware;
    void* a = AllocateBuffer(16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(firmware.OutstandingAllocations(), 1u);
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(AllocateBuffer(16), nullptr);
    FreeBuffer(a);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}
