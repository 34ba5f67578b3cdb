/*
 * Checks the growing tables from which setup data is assembled: control, page and variable
 * records, form-set ids, and the buffer in which a single page is put together. Records are added
 * through the core's functions, and the tests then read gSetupTableBuild directly to check
 * offsets, counts and capacities. The blocks live in that global and carry over from one call to
 * the next within a test, so the order of the additions decides the expected offsets.
 */
#include "setupdata_support.h"

namespace setupdata_test {
namespace {

// The base class resets the globals after each test; the expected offset 0 and index 0 below
// depend on starting with empty tables.
class SetupTablesTest : public SetupDataTest {};

// A control record with room for its values (72 bytes, zeroed).
struct ControlBytes {
    // Aligned to 8 because the bytes are read as a SETUP_CONTROL, which has a 64-bit handle. The
    // 80-byte case in the size test is only measured; its values would not fit here.
    alignas(8) uint8_t bytes[72] = {};
    // `&record` gives the SETUP_CONTROL pointer the core's functions take, not a pointer to
    // ControlBytes.
    SETUP_CONTROL* operator&() { return reinterpret_cast<SETUP_CONTROL*>(bytes); }
};
// The two widths are kept equal, so a record takes 64 + 2 x width + defaults x (2 + width) bytes.
// The handle must not be 0 for a live control, since 0 marks a cleared slot.
ControlBytes MakeControl(UINT64 handle, UINT16 width, UINT8 defaults) {
    ControlBytes record;
    SETUP_CONTROL* control = &record;
    control->HiiHandle = handle;
    control->ValueWidth = control->DefaultWidth = width;
    control->DefaultOpcodeCount = defaults;
    return record;
}

TEST_F(SetupTablesTest, ControlRecordSizes) {
    ControlBytes control = MakeControl(1, 0, 0);
    EXPECT_EQ(ControlRecordSize(&control), 64u);
    control = MakeControl(1, 3, 2);
    EXPECT_EQ(ControlRecordSize(&control), 80u);  // 64 + 6 + 2 x (2 + 3)
    control = MakeControl(1, 1, 1);
    EXPECT_EQ(AlignControlSize(ControlRecordSize(&control)), 72u);
}

TEST_F(SetupTablesTest, ControlBlockPadsAndReusesClearedSlotsInDynamicMode) {
    ControlBytes first = MakeControl(1, 1, 1);  // 69 bytes, padded to 72
    UINT32 offsets[3];
    ASSERT_EQ(AddControlRecord(&first, 69, &offsets[0]), EFI_SUCCESS);
    ControlBytes second = MakeControl(2, 0, 0);
    ASSERT_EQ(AddControlRecord(&second, 64, &offsets[1]), EFI_SUCCESS);
    EXPECT_EQ(offsets[0], 0u);
    EXPECT_EQ(offsets[1], 72u);

    // The first page went away: its control's handle is 0.
    reinterpret_cast<SETUP_CONTROL*>(gSetupTableBuild.Controls.Buffer)->HiiHandle = 0;
    // In this mode a cleared slot is reused if the sizes agree. The 64-byte record does not match
    // the cleared 72-byte slot, so it goes to the end at 72 + 64 = 136; the next one, 69 bytes
    // padded to 72, takes offset 0.
    gSetupTableBuild.DynamicUpdate = true;
    ControlBytes other = MakeControl(3, 0, 0);  // another size: appended
    ASSERT_EQ(AddControlRecord(&other, 64, &offsets[2]), EFI_SUCCESS);
    EXPECT_EQ(offsets[2], 136u);
    ControlBytes same = MakeControl(4, 1, 1);  // same size: takes the cleared slot
    ASSERT_EQ(AddControlRecord(&same, 69, &offsets[2]), EFI_SUCCESS);
    EXPECT_EQ(offsets[2], 0u);
    EXPECT_EQ(reinterpret_cast<SETUP_CONTROL*>(gSetupTableBuild.Controls.Buffer)->HiiHandle, 4u);
}

TEST_F(SetupTablesTest, PageBlockGrowsByPageSizedSteps) {
    std::vector<uint8_t> big(5000, 0);
    ASSERT_EQ(AddPageRecord(reinterpret_cast<const SETUP_PAGE*>(big.data()), big.size()), EFI_SUCCESS);
    // 5000 bytes do not fit in one 4096-byte step, so the block grows to two.
    EXPECT_EQ(gSetupTableBuild.Pages.Capacity, 8192u);
    std::vector<uint8_t> small(36, 0);
    ASSERT_EQ(AddPageRecord(reinterpret_cast<const SETUP_PAGE*>(small.data()), small.size()), EFI_SUCCESS);
    // Entry 0 waits for the root page; the first page appended is page 1.
    UINT32 table[3];
    memcpy(table, gSetupTableBuild.PageOffsets.Buffer, sizeof(table));
    EXPECT_EQ(table[0], 3u);
    EXPECT_EQ(gSetupTableBuild.PageOffsets.Capacity, 512u);
    UINT32 second;
    // The list opens with its count, so page p is found at byte 4 + 4 x p. Page 2 is at byte 12,
    // and its record starts at 5000, directly after the first.
    memcpy(&second, gSetupTableBuild.PageOffsets.Buffer + 12, 4);
    EXPECT_EQ(second, 5000u);
}

TEST_F(SetupTablesTest, VariableLimitIsSoftAndShownEachTime) {
    SETUP_VARIABLE variable = {};
    // Stops one short of the limit, to show that 299 variables bring no message.
    for (int i = 0; i < 299; i++)
        ASSERT_EQ(AddSetupVariable(&variable), EFI_SUCCESS);
    EXPECT_EQ(mFirmware.ConsoleTextUtf8().find("Reached KVL"), std::string::npos);
    ASSERT_EQ(AddSetupVariable(&variable), EFI_SUCCESS);  // the 300th
    ASSERT_EQ(AddSetupVariable(&variable), EFI_SUCCESS);
    const std::string text = mFirmware.ConsoleTextUtf8();
    const size_t first = text.find("Reached KVL Maximum supported variables");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("Reached KVL Maximum supported variables", first + 1), std::string::npos);
    // Indexes count from 0, so 301 additions end at 300: the records at and past the limit were
    // kept, and identical records were not merged.
    EXPECT_EQ(gSetupTableBuild.LastVariableIndex, 300u);
}

TEST_F(SetupTablesTest, FormSetIdsAreFoundOrAdded) {
    const EFI_GUID a = kBoardSetupGuid, b = kPasswordGuid;
    EXPECT_EQ(FindOrAddFormSetId(&a, 1, 0), 0);
    EXPECT_EQ(FindOrAddFormSetId(&b, 1, 0), 1);
    EXPECT_EQ(FindOrAddFormSetId(&a, 1, 2), 2);  // same GUID, another subclass
    // The repeated lookup returns the first index again instead of adding a fourth entry.
    EXPECT_EQ(FindOrAddFormSetId(&a, 1, 0), 0);
}

TEST_F(SetupTablesTest, PageAssemblyStartsOffsetsAfterThe32ByteHeader) {
    // The walk hands a 40-byte template; with no controls yet the offsets start at 32.
    uint8_t header[40] = {};
    UINT8* buffer = nullptr;
    UINTN capacity = 0, used = 0;
    ASSERT_EQ(AppendToBuffer(&buffer, &capacity, &used, header, sizeof(header)), EFI_SUCCESS);
    // Only 32 of the 40 bytes count as used, so the first offset appended lands where
    // ControlOffsets begins.
    EXPECT_EQ(used, 32u);
    for (UINT32 offset = 8; offset <= 80; offset += 8)
        ASSERT_EQ(AppendToBuffer(&buffer, &capacity, &used, &offset, 4), EFI_SUCCESS);
    const auto* page = reinterpret_cast<const SETUP_PAGE*>(buffer);
    // The test never writes the count; the appends keep it. Ten offsets of 4 bytes also bring the
    // used size to 32 + 40 = 72.
    EXPECT_EQ(page->ControlCount, 10u);
    EXPECT_EQ(page->ControlOffsets[0], 8u);
    EXPECT_EQ(page->ControlOffsets[9], 80u);
    EXPECT_EQ(used, 72u);
    FreeBuffer(buffer);
}

TEST_F(SetupTablesTest, GrowthFailureKeepsTheTable) {
    SETUP_VARIABLE variable = {};
    ASSERT_EQ(AddSetupVariable(&variable), EFI_SUCCESS);
    const UINTN used = gSetupTableBuild.Variables.Used;
    const UINT32 count = reinterpret_cast<const UINT32*>(gSetupTableBuild.VariableOffsets.Buffer)[0];
    // From here on no allocation succeeds, so the next growth must fail.
    mFirmware.FailAllocationsAfter(0);
    // 128 + 128 reaches the 256-byte block's capacity: it must grow, and cannot.
    EXPECT_EQ(AddSetupVariable(&variable), EFI_OUT_OF_RESOURCES);
    mFirmware.FailAllocationsAfter(-1);
    // The used size and the count at the head of the offset list must both stay put; if one moved
    // alone, the list and the records would no longer agree.
    EXPECT_EQ(gSetupTableBuild.Variables.Used, used);
    EXPECT_EQ(reinterpret_cast<const UINT32*>(gSetupTableBuild.VariableOffsets.Buffer)[0], count);
}

}  // namespace
}  // namespace setupdata_test
