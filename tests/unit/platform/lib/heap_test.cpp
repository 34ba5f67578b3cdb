/*
 * Tests the heap built on the firmware pool: alignment, recorded sizes, zeroing, reallocation and
 * failure. A live heap block shows as one outstanding pool allocation, so the firmware's count
 * reveals a leak or a block that was not given back.
 */
#include "platform/lib/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/host/host_firmware.h"

namespace {

bool Aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kHeapAlignment == 0; }

TEST(Heap, BlocksAreAlignedAndSizedAndGoBackToThePool) {
    host::HostFirmware firmware;
    void* blocks[6];
    const UINTN sizes[6] = {0, 1, 15, 16, 17, 100000};
    for (int i = 0; i < 6; i++) {
        blocks[i] = HeapAllocate(sizes[i]);
        ASSERT_NE(blocks[i], nullptr) << sizes[i];
        EXPECT_TRUE(Aligned(blocks[i])) << sizes[i];
        EXPECT_EQ(HeapBlockSize(blocks[i]), sizes[i]);
        std::memset(blocks[i], 0xA5, sizes[i]);  // ASan checks the payload is all ours
    }
    // Even a request for 0 bytes gets an address of its own, which has to be freed like any other.
    EXPECT_NE(blocks[0], blocks[1]);
    for (void* block : blocks)
        HeapFree(block);
    HeapFree(nullptr);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(Heap, ZeroedBlockIsZero) {
    host::HostFirmware firmware;
    auto* bytes = static_cast<unsigned char*>(HeapAllocateZeroed(4096));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(bytes[i], 0) << i;
    HeapFree(bytes);
}

TEST(Heap, ReallocateKeepsContentsAndShrinksInPlace) {
    host::HostFirmware firmware;
    // Reallocating null works as a plain allocation.
    auto* bytes = static_cast<unsigned char*>(HeapReallocate(nullptr, 10));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 10; i++)
        bytes[i] = static_cast<unsigned char>(i);
    auto* grown = static_cast<unsigned char*>(HeapReallocate(bytes, 1000));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(Aligned(grown));
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(grown[i], i);
    // Shrinking returns the same pointer, but the recorded size drops to 4, so the bytes beyond it
    // no longer belong to the caller.
    EXPECT_EQ(HeapReallocate(grown, 4), grown);
    EXPECT_EQ(HeapBlockSize(grown), 4u);
    EXPECT_EQ(firmware.OutstandingAllocations(), 1u);
    HeapFree(grown);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(Heap, SizesThatOverflowWithTheHeaderFailWithoutTouchingThePool) {
    host::HostFirmware firmware;
    // Each size is valid until the header is added. The last leaves room for 30 more bytes, so
    // adding 31 wraps round to 0; unchecked, the pool would be asked for a tiny block.
    for (UINTN size : {~UINTN(0), ~UINTN(0) - 16, ~UINTN(0) - 30}) {
        EXPECT_EQ(HeapAllocate(size), nullptr) << size;
        EXPECT_EQ(HeapAllocateZeroed(size), nullptr) << size;
    }
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(Heap, ExhaustedPoolGivesNullAndFailedGrowLeavesTheOldBlock) {
    host::HostFirmware firmware;
    auto* bytes = static_cast<unsigned char*>(HeapAllocate(8));
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, "firmware", 8);
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(HeapAllocate(1), nullptr);
    EXPECT_EQ(HeapAllocateZeroed(1), nullptr);
    // On failure the old block still belongs to the caller. Code that overwrites its only pointer
    // with the result would lose the block.
    EXPECT_EQ(HeapReallocate(bytes, 64), nullptr);
    EXPECT_EQ(std::memcmp(bytes, "firmware", 8), 0);
    EXPECT_EQ(HeapReallocate(bytes, 2), bytes);  // shrinking needs no pool
    // Lifts the injected failure before the block is freed.
    firmware.FailAllocationsAfter(-1);
    HeapFree(bytes);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

}  // namespace
