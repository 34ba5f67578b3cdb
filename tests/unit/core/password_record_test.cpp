#include "core/password_encode.h"
#include "core/password_record.h"
#include "setupdata_support.h"

namespace setupdata_test {
namespace {

constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// A record earlier firmware wrote: the user password "PW1" as upper-cased text, no
// administrator password, quiet boot on.
std::vector<uint8_t> OldRecord() {
    std::vector<uint8_t> record(81, 0);
    record[0] = 'P';
    record[2] = 'W';
    record[4] = '1';
    record[80] = 1;
    return record;
}

std::vector<uint8_t> SlotOf(const std::vector<uint8_t>& record, UINTN slot) {
    return std::vector<uint8_t>(record.begin() + slot * 40, record.begin() + slot * 40 + 40);
}

class PasswordRecordTest : public SetupDataTest {
protected:
    void SetUp() override {
        BindDemoBoard();
        mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kNvBs, OldRecord());
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
    }
    BOOLEAN Check(UINTN slot, const CHAR16* text, EFI_STATUS expected = EFI_SUCCESS) {
        BOOLEAN matched = FALSE;
        EXPECT_EQ(CheckStoredPassword(slot, text, &matched), expected) << (void*)text;
        return matched;
    }
};

TEST_F(PasswordRecordTest, AnOldSlotOpensOnceAndIsSealedEverywhereAtOnce) {
    const uint8_t quietOff = 0;
    ASSERT_EQ(StoreCachedValue(kVariableIndexPassword, 80, 1, &quietOff), EFI_SUCCESS);  // an unsaved edit
    EXPECT_FALSE(Check(kPasswordSlotUser, u"pw2"));
    EXPECT_TRUE(Check(kPasswordSlotUser, u"pw1"));

    const auto stored = Variable(u"VXAKVLSetup", kPasswordGuid);
    ASSERT_EQ(stored.size(), 81u);
    EXPECT_EQ(std::memcmp(stored.data(), kPasswordEncodingMarkerV3, 7), 0);
    EXPECT_EQ(stored[80], 1);  // only the slot was written
    const auto cached = Bytes(gVariableCache[kVariableIndexPassword]);
    EXPECT_EQ(SlotOf(cached, 0), SlotOf(stored, 0));
    EXPECT_EQ(cached[80], 0);  // the cache keeps its unsaved edit
    EXPECT_EQ(SlotOf(Bytes(gStdDefaultsCache[kVariableIndexPassword]), 0), SlotOf(stored, 0));
    EXPECT_EQ(SlotOf(Bytes(gMfgDefaultsCache[kVariableIndexPassword]), 0), SlotOf(stored, 0));

    // From now on the one-way form of the text as typed answers, and nothing is written
    // again: the old form matched either case, the new one only the text that sealed it.
    mFirmware.ClearVariableWrites();
    EXPECT_TRUE(Check(kPasswordSlotUser, u"pw1"));
    EXPECT_FALSE(Check(kPasswordSlotUser, u"PW1"));
    EXPECT_FALSE(Check(kPasswordSlotUser, u"pw"));
    EXPECT_TRUE(mFirmware.VariableWrites().empty());
    // No administrator password: only no text opens that slot.
    EXPECT_TRUE(Check(kPasswordSlotAdministrator, u""));
    EXPECT_FALSE(Check(kPasswordSlotAdministrator, u"pw1"));
}

TEST_F(PasswordRecordTest, AFailedSealStillAdmitsAndKeepsTheOldFormForNextTime) {
    mFirmware.FailSetVariable(EFI_DEVICE_ERROR, u"VXAKVLSetup");
    EXPECT_TRUE(Check(kPasswordSlotUser, u"pw1", EFI_WARN_WRITE_FAILURE));
    mFirmware.FailSetVariable(EFI_SUCCESS);
    EXPECT_EQ(Variable(u"VXAKVLSetup", kPasswordGuid), OldRecord());
    EXPECT_EQ(Bytes(gVariableCache[kVariableIndexPassword]), OldRecord());
    EXPECT_TRUE(Check(kPasswordSlotUser, u"pw1"));
    EXPECT_EQ(std::memcmp(Variable(u"VXAKVLSetup", kPasswordGuid).data(), kPasswordEncodingMarkerV3, 7), 0);
}

TEST_F(PasswordRecordTest, SettersStoreWholeSlotsAndRefuseOnAFailedEncoding) {
    ASSERT_EQ(SetStoredPassword(kPasswordSlotAdministrator, u"Admin"), EFI_SUCCESS);
    EXPECT_EQ(std::memcmp(gVariableCache[kVariableIndexPassword].Buffer + 40, kPasswordEncodingMarkerV3, 7), 0);
    EXPECT_TRUE(Check(kPasswordSlotAdministrator, u"Admin"));
    EXPECT_FALSE(Check(kPasswordSlotAdministrator, u"admin"));  // case counts

    // The salt can neither be read back nor made: nothing is stored.
    const auto before = Bytes(gVariableCache[kVariableIndexPassword]);
    ResetPasswordEncodeState();
    ASSERT_EQ(gRT->SetVariable(u"PasswordSalt", &kPasswordSaltVariableGuid, 0, 0, nullptr), EFI_SUCCESS);
    mFirmware.FailSetVariable(EFI_OUT_OF_RESOURCES, u"PasswordSalt");
    EXPECT_EQ(SetStoredPassword(kPasswordSlotUser, u"new"), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(SetStoredPassword(kPasswordSlotUser, u"123456789012345678901"), EFI_BAD_BUFFER_SIZE);
    EXPECT_EQ(Bytes(gVariableCache[kVariableIndexPassword]), before);
    mFirmware.FailSetVariable(EFI_SUCCESS);

    // A record of another size holds no passwords.
    FreeVariableCache();
    mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kNvBs, std::vector<uint8_t>(80, 0));
    EXPECT_FALSE(Check(kPasswordSlotUser, u""));
    mFirmware.FailGetVariable(EFI_DEVICE_ERROR, u"VXAKVLSetup");
    EXPECT_FALSE(Check(kPasswordSlotUser, u"pw1", EFI_DEVICE_ERROR));
    mFirmware.FailGetVariable(EFI_SUCCESS);
}

}  // namespace
}  // namespace setupdata_test

namespace setupdata_test {
namespace {

// What the memory holds of the passwords: sealing an old-form slot patches every copy of the
// record, the NVRAM snapshot too, so the plain text is in none of them; no buffer goes
// back to the pool still holding it; and at ExitBootServices every copy left is wiped.
TEST_F(PasswordRecordTest, NoCopyOfThePasswordOutlivesItsUseInMemory) {
    ASSERT_FALSE(gNvramVariableCopy.IsEmpty());
    const std::vector<uint8_t> plain = {'P', 0, 'W', 0, '1', 0};
    mFirmware.WatchFreedPool(plain);
    EXPECT_TRUE(Check(kPasswordSlotUser, u"pw1"));
    const auto sealed = SlotOf(Variable(u"VXAKVLSetup", kPasswordGuid), 0);
    for (const CACHE_ARRAY* array : {&gVariableCache, &gStdDefaultsCache, &gMfgDefaultsCache, &gNvramVariableCopy})
        EXPECT_EQ(SlotOf(Bytes((*array)[kVariableIndexPassword]), 0), sealed);

    ASSERT_EQ(WatchBootForPasswordSecrets(), EFI_SUCCESS);
    ASSERT_EQ(gBS->ExitBootServices(mFirmware.ImageHandle(), 0), EFI_SUCCESS);
    for (const CACHE_ARRAY* array : {&gVariableCache, &gStdDefaultsCache, &gMfgDefaultsCache, &gNvramVariableCopy})
        EXPECT_EQ(Bytes((*array)[kVariableIndexPassword]), std::vector<uint8_t>(81, 0));
    ReleasePasswordSecretWatch();
    ResetVariableCache();
    ResetDefaultsImages();
    EXPECT_EQ(mFirmware.FreedPoolWatchHits(), 0u);
    mFirmware.WatchFreedPool({});
}

}  // namespace
}  // namespace setupdata_test
