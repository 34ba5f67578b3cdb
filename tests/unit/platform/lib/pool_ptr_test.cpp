/*
 * Tests the owners of pool memory: a pointer that frees its buffer, an array that carries its own
 * count, and the overflow check for sizes. Ownership is followed through the firmware's count of
 * outstanding allocations, which changes as buffers are replaced, released or dropped.
 */
#include "platform/lib/pool_ptr.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/host/host_firmware.h"

namespace {

TEST(CheckedMultiply, RefusesEveryProductThatDoesNotFitAndLeavesTheOutAlone) {
    struct Case {
        UINT64 a, b;
        bool fits;
    };
    // The pairs sit on both sides of the limit: 2^32 * 2^31 = 2^63 fits, while 2^32 * 2^32 = 2^64
    // is one bit too many.
    const Case cases[] = {
        {0, ~UINT64(0), true},        {1, ~UINT64(0), true},           {2, UINT64(1) << 63, false},
        {UINT64(1) << 32, UINT64(1) << 31, true}, {UINT64(1) << 32, UINT64(1) << 32, false},
        {0xFFFFFFFF, 0xFFFFFFFF, true}, {~UINT64(0), ~UINT64(0), false},
    };
    for (const Case& c : cases) {
        // A marker value, which must survive a refused product.
        UINT64 product = 12345;
        EXPECT_EQ(CheckedMultiply(c.a, c.b, &product), c.fits) << c.a << " * " << c.b;
        EXPECT_EQ(product, c.fits ? c.a * c.b : 12345u) << c.a << " * " << c.b;
    }
    // The type is the caller's: 32-bit counts overflow at 32 bits.
    UINT32 narrow = 7;
    // The product is 2^32, which would wrap to 0 in 32 bits.
    EXPECT_FALSE(CheckedMultiply(UINT32(0x10000), UINT32(0x10000), &narrow));
    EXPECT_EQ(narrow, 7u);
}

TEST(PoolPtr, FreesOnScopeExitAndOnResetButNotWhatItReleased) {
    host::HostFirmware firmware;
    UINT32* kept = nullptr;
    {
        auto owned = PoolPtr<UINT32>::AllocateZeroed(4);
        ASSERT_TRUE(owned);
        EXPECT_EQ(owned.Get()[3], 0u);
        auto other = PoolPtr<UINT32>::AllocateZeroed();
        other = static_cast<PoolPtr<UINT32>&&>(owned);  // the old buffer of `other` is freed
        EXPECT_FALSE(owned);
        EXPECT_EQ(firmware.OutstandingAllocations(), 1u);
        // The new buffer is allocated before Reset frees the old one, so the count comes back to
        // 1.
        other.Reset(static_cast<UINT32*>(AllocateZeroedBuffer(8)));
        EXPECT_EQ(firmware.OutstandingAllocations(), 1u);
        // After Release the destructor no longer frees this buffer. At the end of the scope only
        // `dropped` is freed, which leaves one for the FreeBuffer below.
        kept = other.Release();
        auto dropped = PoolPtr<UINT8>::AllocateZeroed(16);
    }
    EXPECT_EQ(firmware.OutstandingAllocations(), 1u);
    FreeBuffer(kept);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(PoolPtr, AnOverflowingCountOrAnExhaustedPoolGivesAnEmptyPointer) {
    host::HostFirmware firmware;
    // A quarter of the range times 8 bytes per element is about twice what UINTN can hold.
    EXPECT_FALSE(PoolPtr<UINT64>::AllocateZeroed(~UINTN(0) / 4));
    firmware.FailAllocationsAfter(0);
    EXPECT_FALSE(PoolPtr<UINT8>::AllocateZeroed(1));
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

struct Entry {
    UINT8* Buffer;
    UINTN Size;
};

TEST(PoolArray, ResizeKeepsTheElementsZeroesTheRestAndFailsWithoutChange) {
    host::HostFirmware firmware;
    PoolArray<UINT16> array;
    ASSERT_EQ(array.Resize(2), EFI_SUCCESS);
    array[0] = 7;
    array[1] = 9;
    ASSERT_EQ(array.Resize(4), EFI_SUCCESS);
    EXPECT_EQ(array.Count, 4u);
    const UINT16 grown[] = {7, 9, 0, 0};
    for (UINTN i = 0; i < 4; i++)
        EXPECT_EQ(array[i], grown[i]) << i;

    // Kept to show that a failed Resize leaves both the buffer and the count as they were.
    UINT16* before = array.Items;
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(array.Resize(8), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(array.Resize(~UINTN(0) / 2), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(array.Items, before);
    EXPECT_EQ(array.Count, 4u);
    firmware.FailAllocationsAfter(-1);

    ASSERT_EQ(array.Resize(1), EFI_SUCCESS);
    EXPECT_EQ(array[0], 7u);
    array.Free();
    EXPECT_TRUE(array.IsEmpty());
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(PoolArray, FreeEachWalksByTheArraysOwnCountAfterItGrew) {
    host::HostFirmware firmware;
    PoolArray<Entry> array;
    ASSERT_EQ(array.Resize(1), EFI_SUCCESS);
    array[0] = {static_cast<UINT8*>(AllocateZeroedBuffer(4)), 4};
    ASSERT_EQ(array.Resize(3), EFI_SUCCESS);  // a grown array: its count went along
    // Element 1 stays zeroed with a null Buffer. FreeEach visits it as well, so the callback runs
    // three times for two real buffers.
    array[2] = {static_cast<UINT8*>(AllocateZeroedBuffer(4)), 4};
    UINTN freed = 0;
    array.FreeEach([&](Entry& entry) {
        FreeBuffer(entry.Buffer);
        freed++;
    });
    EXPECT_EQ(freed, 3u);
    EXPECT_EQ(array.Items, nullptr);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);

    // FreeEach left the array empty but usable, so it can be sized again.
    ASSERT_EQ(array.Resize(2), EFI_SUCCESS);
    UINTN count = 0;
    // Release passes the buffer and its count to the caller, who must now free it.
    Entry* items = array.Release(&count);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(array.IsEmpty());
    FreeBuffer(items);
}

}  // namespace
