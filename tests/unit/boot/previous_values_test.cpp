// Previous values and defaults over hand-built tables and the host NVRAM store: standard and
// manufacturing defaults into the cache and back to NVRAM by a save, the variables defaults
// never touch, previous values from NVRAM, the reset flag, the confirmation, and the legacy
// group the BBS pages show.
#include <gtest/gtest.h>

#include "boot/road/post_manager.h"
#include "boot/previous_values.h"
#include "core/save_changes.h"
#include "platform/host/host_firmware.h"
#include "support/setup_tables_builder.h"
#include "support/subsystem_reset.h"
#include "system/boot_option.h"
#include "uefi/hii_ifr.h"

namespace {

using Bytes = std::vector<uint8_t>;

int gAsked = 0;
UINT8 gAnswer = 0;
EFI_STATUS EFIAPI AnswerMessageBox(CHAR16*, CHAR16*, UINT8 buttonSet, UINT8* outButton) {
    EXPECT_EQ(buttonSet, 3);
    gAsked++;
    *outButton = gAnswer;
    return EFI_SUCCESS;
}

constexpr UINT32 kVariables = 17;  // the builder lays records 8-byte aligned only for an odd count
constexpr UINT32 kHddRecord = 6;  // never changed by defaults

class PreviousValuesTest : public ::testing::Test {
protected:
    host::HostFirmware mFirmware;
    tables_test::TableBuilder mTables;
    // A ONE_OF of one byte at offset 1 of its variable.
    Bytes mIfr = {EFI_IFR_ONE_OF_OP, 15, 1, 0, 2, 0, 0x10, 0, 1, 0, 1, 0, 0, 0, 0};

    void SetUp() override {
        mTables.Ifr(mIfr);
        for (UINT32 i = 0; i < kVariables; i++) mTables.Variable({0, 7, 0, 0}, 1, kVariableEfiStore);
        const uint16_t page = mTables.Page();
        for (UINT32 index : {0u, kHddRecord}) {
            SETUP_CONTROL oneOf = {};
            oneOf.VariableIndex = index;
            oneOf.QuestionId = UINT16(0x10 + index);
            oneOf.ControlType = kControlOneOf;
            oneOf.Opcode = reinterpret_cast<uint64_t>(mIfr.data());
            mTables.Control(page, oneOf);
        }
        mTables.Install();
        for (UINT32 i = 0; i < kVariables; i++)
            mFirmware.SeedVariable(Name(i), Guid(i), 7, {0, 7, 0, 0});
        Defaults(1, &gStdDefaultsCache);
        Defaults(2, &gMfgDefaultsCache);
        gPostManager.MessageBox = AnswerMessageBox;
        gAsked = 0;
    }
    void TearDown() override {
        mTables.Uninstall();
        ResetSubsystems();
    }
    static void Defaults(uint8_t value, CACHE_ARRAY* outArray) {
        ASSERT_EQ(outArray->Resize(kVariables), EFI_SUCCESS);
        const uint8_t bytes[4] = {0, value, 0, 0};
        for (UINT32 i = 0; i < kVariables; i++)
            (*outArray)[i] = {static_cast<UINT8*>(AllocateCopyBuffer(4, bytes)), 4};
    }
    // The records of the hand-built table are packed: each is read through a copy.
    static SETUP_VARIABLE Record(UINT32 index) {
        SETUP_VARIABLE record;
        std::memcpy(&record, GetSetupVariable(index), sizeof(record));
        return record;
    }
    static std::u16string Name(UINT32 index) { return Record(index).Name; }
    static EFI_GUID Guid(UINT32 index) { return Record(index).Guid; }
    uint8_t Cached(UINT32 index) { return mTables.Cached(index)[1]; }
    uint8_t Stored(UINT32 index) { return mFirmware.FindVariable(Name(index), Guid(index))->data[1]; }
};

// Each kind goes through the cache and a save into NVRAM; previous values bring NVRAM's
// back, and the reset stays due only after a save in the session.
TEST_F(PreviousValuesTest, DefaultsRoundTripThroughTheStore) {
    for (const auto& [defaults, value] : {std::pair{&gStdDefaultsCache, 1}, std::pair{&gMfgDefaultsCache, 2}}) {
        gResetRequired = 0;
        ASSERT_EQ(LoadDefaults(defaults, nullptr), EFI_SUCCESS);
        EXPECT_EQ(Cached(0), value);
        EXPECT_EQ(Cached(kHddRecord), 7);
        EXPECT_EQ(gResetRequired, 1);
        ASSERT_EQ(SaveChangedVariables(), EFI_SUCCESS);
        EXPECT_EQ(Stored(0), value);
        EXPECT_EQ(Stored(kHddRecord), 7);
    }
    const uint8_t edit = 5;
    ASSERT_EQ(WriteCachedValue(0, 1, 1, &edit), EFI_SUCCESS);
    gSetupSavedOnce = 0;
    ASSERT_EQ(LoadPreviousValues(false, 0), EFI_SUCCESS);
    EXPECT_EQ(Cached(0), 2);
    EXPECT_EQ(gResetRequired, 0);
    EXPECT_EQ(gAsked, 0);
    gResetRequired = 1;
    gSetupSavedOnce = 1;
    ASSERT_EQ(LoadPreviousValues(false, 0), EFI_SUCCESS);
    EXPECT_EQ(gResetRequired, 1);
}

// A default order longer than the cached one takes a buffer of its own size; a default of a
// plain variable shorter than the question is not applied.
TEST_F(PreviousValuesTest, DefaultsNeverRunPastEitherBuffer) {
    FreePoolAndClear(&gStdDefaultsCache[0].Buffer);
    gStdDefaultsCache[0] = {static_cast<UINT8*>(AllocateZeroedBuffer(1)), 1};
    ASSERT_EQ(LoadDefaults(&gStdDefaultsCache, nullptr), EFI_SUCCESS);
    EXPECT_EQ(Cached(0), 7);
    // The cached variable shorter than the question: left alone too.
    VARIABLE_CACHE_ENTRY& cached = gVariableCache[0];
    cached.Size = 1;
    ASSERT_EQ(LoadDefaults(&gMfgDefaultsCache, nullptr), EFI_SUCCESS);
    EXPECT_EQ(cached.Size, 1u);
}

// A question the cache cannot take (no pool for its variable's bytes) fails the load, so
// that the exit action does not report defaults as loaded.
TEST_F(PreviousValuesTest, ACacheThatCannotTakeADefaultFailsTheLoad) {
    FreePoolAndClear(&gVariableCache[0].Buffer);
    gVariableCache[0].Size = 0;
    mFirmware.FailOneAllocationAfter(0);
    EXPECT_EQ(LoadDefaults(&gStdDefaultsCache, nullptr), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(gVariableCache[0].Buffer, nullptr);
}

// No is a status, not the button's number; nothing changes. A box that cannot be shown
// confirms nothing either.
TEST_F(PreviousValuesTest, NoChangesNothingAndSaysSo) {
    const uint8_t edit = 5;
    ASSERT_EQ(WriteCachedValue(0, 1, 1, &edit), EFI_SUCCESS);
    const UINT8 message[24] = {0, 0, 37, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 39};
    gAnswer = 1;
    EXPECT_EQ(LoadPreviousValues(true, 0), EFI_ABORTED);
    EXPECT_EQ(LoadDefaults(&gStdDefaultsCache, message), EFI_ABORTED);
    EXPECT_EQ(gAsked, 2);
    EXPECT_EQ(Cached(0), 5);
    gPostManager.MessageBox = nullptr;
    EXPECT_NE(LoadPreviousValues(true, 0), EFI_SUCCESS);
    EXPECT_EQ(Cached(0), 5);
    gPostManager.MessageBox = AnswerMessageBox;
    gAnswer = 0;
    EXPECT_EQ(LoadPreviousValues(true, 0), EFI_SUCCESS);
    EXPECT_EQ(Cached(0), 7);
}

// The BBS pages' group survives both actions while its option exists; a remembered pointer
// outside the option array is dropped, not followed.
TEST_F(PreviousValuesTest, TheShownLegacyGroupIsKept) {
    BOOT_OPTION_ENTRY options[2] = {};
    options[0].Number = 0x100;
    options[1].Number = 0x101;
    gBootOptions = options;
    gBootOptionCount = 2;
    gCurrentLegacyGroup = &options[1];
    ASSERT_EQ(LoadDefaults(&gStdDefaultsCache, nullptr), EFI_SUCCESS);
    EXPECT_EQ(gCurrentLegacyGroup, &options[1]);
    uint16_t shown = 0;
    ASSERT_EQ(ReadCachedValue(15, 0, 2, &shown, false), EFI_SUCCESS);
    EXPECT_EQ(shown, 0x101);
    ASSERT_EQ(LoadPreviousValues(false, 0), EFI_SUCCESS);
    EXPECT_EQ(gCurrentLegacyGroup, &options[1]);

    BOOT_OPTION_ENTRY stale = {};
    stale.Number = 0x100;
    gCurrentLegacyGroup = &stale;
    ASSERT_EQ(LoadPreviousValues(false, 0), EFI_SUCCESS);
    EXPECT_EQ(gCurrentLegacyGroup, nullptr);
    gBootOptions = nullptr;
    gBootOptionCount = 0;
}

}  // namespace
