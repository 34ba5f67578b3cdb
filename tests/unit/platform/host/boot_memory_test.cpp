/*
 * Exercises the memory side of the host firmware: pool and page allocation, the count of blocks
 * still held, injected allocation failures and the CRC-32 service. Each test builds its own
 * HostFirmware before it touches gBS, gST or the AllocateBuffer and FreeBuffer helpers, and reads
 * the effect of those calls back from that object.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>

#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

TEST(HostPool, CountsOutstandingBuffersAndInjectsFailures) {
    host::HostFirmware firmware;
    void* a = AllocateBuffer(16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(firmware.OutstandingAllocations(), 1u);
    // The argument is how many allocations may still succeed, so 0 refuses the very next one.
    // Freeing keeps working, and the refused request never enters the count.
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(AllocateBuffer(16), nullptr);
    FreeBuffer(a);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(HostPool, FailureInjectionCountsPoolAndPagesAlike) {
    host::HostFirmware firmware;
    // Pool and page requests draw on one budget: the pool block and the two pages use it up, and
    // the two requests after them both fail.
    firmware.FailAllocationsAfter(2);
    VOID* a = nullptr;
    EFI_PHYSICAL_ADDRESS pages = 0;
    EXPECT_EQ(gBS->AllocatePool(EfiBootServicesData, 8, &a), EFI_SUCCESS);
    EXPECT_EQ(gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 2, &pages), EFI_SUCCESS);
    VOID* b = nullptr;
    EXPECT_EQ(gBS->AllocatePool(EfiBootServicesData, 8, &b), EFI_OUT_OF_RESOURCES);
    EFI_PHYSICAL_ADDRESS more = 0;
    EXPECT_EQ(gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &more), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(firmware.OutstandingAllocations(), 2u);
    EXPECT_EQ(pages % EFI_PAGE_SIZE, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    // Only the whole range goes back.
    EXPECT_EQ(gBS->FreePages(pages, 1), EFI_NOT_FOUND);
    // An address off a page boundary is a bad argument, whereas an aligned one with the wrong page
    // count is merely not found.
    EXPECT_EQ(gBS->FreePages(pages + 1, 2), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gBS->FreePages(pages, 2), EFI_SUCCESS);
    EXPECT_EQ(gBS->FreePool(a), EFI_SUCCESS);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(HostPool, RefusesWhatIsNotItsOwn) {
    host::HostFirmware firmware;
    int local = 0;
    VOID* a = nullptr;
    EXPECT_EQ(gBS->FreePool(&local), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gBS->FreePool(nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gBS->AllocatePool(EfiConventionalMemory, 8, &a), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gBS->AllocatePool(EfiMaxMemoryType, 8, &a), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gBS->AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
    ASSERT_EQ(gBS->AllocatePool(EfiBootServicesData, 8, &a), EFI_SUCCESS);
    EXPECT_EQ(gBS->FreePool(a), EFI_SUCCESS);
    EXPECT_EQ(gBS->FreePool(a), EFI_INVALID_PARAMETER);  // twice
}

TEST(HostPool, LeakedBlocksDieWithTheFirmware) {
    // ASan's leak check fails this test if the destructor does not free them.
    host::HostFirmware firmware;
    VOID* leaked = nullptr;
    EFI_PHYSICAL_ADDRESS pages = 0;
    ASSERT_EQ(gBS->AllocatePool(EfiBootServicesData, 100, &leaked), EFI_SUCCESS);
    ASSERT_EQ(gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &pages), EFI_SUCCESS);
    EXPECT_EQ(firmware.OutstandingAllocations(), 2u);
}

TEST(HostPool, Crc32MatchesZlibAndTheTablesCarryTheirs) {
    host::HostFirmware firmware;
    const char text[] = "123456789";
    UINT32 crc = 0;
    ASSERT_EQ(gBS->CalculateCrc32(text, 9, &crc), EFI_SUCCESS);
    // The standard CRC-32 check value for these nine digits; the length 9 leaves out the
    // terminator.
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(gBS->CalculateCrc32(text, 0, &crc), EFI_INVALID_PARAMETER);

    // The checksum is computed with its own field zeroed, so that is done on a copy and the live
    // table stays intact.
    EFI_SYSTEM_TABLE copy = *gST;
    const UINT32 stored = copy.Hdr.CRC32;
    copy.Hdr.CRC32 = 0;
    EXPECT_EQ(stored, crc32(0, reinterpret_cast<const Bytef*>(&copy), sizeof(copy)));
}
