#include <functional>

#include "core/config_string.h"
#include "core/first_boot_variables.h"
#include "core/hooks.h"
#include "core/form_set_intake.h"
#include "setupdata_support.h"

namespace setupdata_test {
namespace {

constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;

std::vector<uint8_t> U16s(std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> out;
    for (uint16_t v : values) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

class VariableCacheTest : public SetupDataTest {
protected:
    void SetUp() override { BindDemoBoard(); }
};

TEST_F(VariableCacheTest, BuildsFromNvramAndRebuildsWithoutLeaking) {
    std::vector<uint8_t> setup(64, 0);
    setup[0] = 2;
    mFirmware.SeedVariable(u"Setup", kBoardSetupGuid, kNvBsRt, setup);
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    ASSERT_EQ(gVariableCache.Count, GetVariableCount());
    EXPECT_EQ(Bytes(gVariableCache[0]), setup);
    EXPECT_EQ(gVariableCache[kVariableIndexPassword].Size, 0u);  // absent: empty

    const size_t afterFirst = mFirmware.OutstandingAllocations();
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), afterFirst);
    // A session's release frees the cache; the next build makes it again.
    FreeVariableCache();
    EXPECT_EQ(gVariableCache.Items, nullptr);
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), afterFirst);
}

TEST_F(VariableCacheTest, SeedFillsOnlyWhatNvramLacks) {
    mFirmware.SeedVariable(u"Setup", kBoardSetupGuid, kNvBsRt, std::vector<uint8_t>(64, 7));
    ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
    ASSERT_EQ(BuildVariableCache(&gVariableCache, &gStdDefaultsCache), EFI_SUCCESS);
    EXPECT_EQ(gVariableCache[0].Buffer[0], 7);  // from NVRAM
}

TEST_F(VariableCacheTest, WritesCreateGrowAndReadZeroesPastTheEnd) {
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    const uint8_t value[2] = {0xAB, 0xCD};
    ASSERT_EQ(StoreCachedValue(9, 10, 2, value), EFI_SUCCESS);
    std::vector<uint8_t> expected(12, 0);
    expected[10] = 0xAB;
    expected[11] = 0xCD;
    EXPECT_EQ(Bytes(gVariableCache[9]), expected);

    uint8_t out[4] = {1, 1, 1, 1};
    EXPECT_EQ(ReadCachedValue(9, 11, 4, out, false), EFI_SUCCESS);
    EXPECT_EQ(out[0], 0xCD);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(ReadCachedValue(9, 40, 4, out, false), EFI_SUCCESS);
    EXPECT_EQ(out[0], 0);

    EXPECT_EQ(CopyCacheEntryBytes(true, gVariableCache, GetVariableCount(), 0, 2, const_cast<uint8_t*>(value)),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(CopyCacheEntryBytes(true, gVariableCache, 9, ~UINTN(0), 2, const_cast<uint8_t*>(value)),
              EFI_INVALID_PARAMETER);
    // Nothing in NVRAM and nothing cached: a read has nothing to load.
    EXPECT_EQ(ReadCachedValue(16, 0, 1, out, false), EFI_INVALID_PARAMETER);
}

int gValueChangedRuns = 0;
UINTN CountValueChanged() {
    gValueChangedRuns++;
    return 0;
}

TEST_F(VariableCacheTest, WatchedIndexesRunTheHookAndSetTheFlag) {
    // A table where HOOK_VALUE_CHANGED has one member that counts.
    static const HOOK_MEMBER members[] = {HOOK_MEMBER(), HOOK_MEMBER(static_cast<HOOK_FUNCTION>(CountValueChanged))};
    static const HOOK_ENTRY entries[] = {{HOOK_VALUE_CHANGED, HOOK_KIND::NoArgs, 1, 1},
                                         {HOOK_ENTRY_END, HOOK_KIND::NoArgs, 0, 0},
                                         {0, HOOK_KIND::NoArgs, 0, 0}};
    static const HOOK_TABLE table = {entries, members};
    UseHookTable(&table);
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    // The edges of the unwatched ranges, on the demo board's variables that hold bytes.
    const struct {
        UINTN index;
        bool watched;
    } cases[] = {{0, true},   {4, false},  {9, false},  {15, false}, {16, true},
                 {17, false}, {kVariableIndexDynamicPageCount, false}, {20, false}, {24, false}};
    const uint8_t one = 1;
    for (const auto& c : cases) {
        gValueChangedRuns = 0;
        gSetupValuesChanged = 0;
        ASSERT_EQ(WriteCachedValue(c.index, 0, 1, &one), EFI_SUCCESS) << c.index;
        EXPECT_EQ(gValueChangedRuns, c.watched ? 1 : 0) << c.index;
        EXPECT_EQ(gSetupValuesChanged, c.watched ? 1 : 0) << c.index;
    }
}

TEST_F(VariableCacheTest, LanguageIsStoredAsItsCodeAndWrittenThrough) {
    CHAR8 en[] = "en-US", fr[] = "fr-FR", ja[] = "ja-JP";
    LANGUAGE_ENTRY languages[3] = {{en, nullptr, nullptr, 0}, {fr, nullptr, nullptr, 0}, {ja, nullptr, nullptr, 0}};
    gLanguageTable = languages;
    gLanguageCount = 3;
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    const uint16_t index = 2;
    ASSERT_EQ(WriteCachedValue(kVariableIndexLanguage, 0, 2, &index), EFI_SUCCESS);
    EXPECT_EQ(Bytes(gVariableCache[kVariableIndexLanguage]), std::vector<uint8_t>({'j', 'a', '-', 'J', 'P', 0}));
    EXPECT_EQ(Variable(u"PlatformLang", kGlobalVariableGuid), std::vector<uint8_t>({'j', 'a', '-', 'J', 'P', 0}));
    uint16_t read = 0xFFFF;
    ASSERT_EQ(ReadCachedValue(kVariableIndexLanguage, 0, 2, &read, false), EFI_SUCCESS);
    EXPECT_EQ(read, 2);
}

TEST_F(VariableCacheTest, OrdersMarkDisabledPlacesWithTheSpareNumber) {
    BOOT_OPTION_ENTRY options[3] = {};
    options[0].Number = 1;
    options[0].Attributes = LOAD_OPTION_ACTIVE;
    options[1].Number = 2;  // neither active nor hidden: disabled
    options[2].Number = 3;
    options[2].Attributes = LOAD_OPTION_ACTIVE;
    gBootOptions = options;
    gBootOptionCount = 3;
    gSpareBootOptionNumber = 0xFFFF;
    mFirmware.SeedVariable(u"BootOrder", kGlobalVariableGuid, kNvBsRt, U16s({1, 2, 3}));
    // One group: type 2, length 6 (two devices), the second disabled (0x1FF).
    std::vector<uint8_t> legacy = {2, 0, 0, 0, 6, 0, 0x05, 0x00, 0xFF, 0x01};
    mFirmware.SeedVariable(u"LegacyDevOrder", GuidOf("A56074DB-65FE-45F7-BD21-2D2BDD8E9652"), kNvBsRt, legacy);
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    EXPECT_EQ(Bytes(gVariableCache[kVariableIndexBootOrder]), U16s({1, 0xFFFF, 3}));
    EXPECT_EQ(Bytes(gVariableCache[kVariableIndexLegacyDevOrder]),
              std::vector<uint8_t>({2, 0, 0, 0, 6, 0, 0x05, 0x00, 0xFF, 0xFF}));
}

TEST_F(VariableCacheTest, OrderEditsFollowTheListRules) {
    BOOT_OPTION_ENTRY options[3] = {};
    for (int i = 0; i < 3; i++) {
        options[i].Number = uint16_t(i + 1);
        options[i].Attributes = LOAD_OPTION_ACTIVE;
    }
    gBootOptions = options;
    gBootOptionCount = 3;
    struct Case {
        const char* what;
        std::vector<uint8_t> before;
        UINTN offset;
        uint16_t value;
        std::vector<uint8_t> after;
    };
    const std::vector<Case> cases = {
        {"swap", U16s({1, 2, 0xFFFF}), 0, 2, U16s({2, 1, 0xFFFF})},
        {"disable moves the rest forward", U16s({1, 2, 3}), 0, 0xFFFF, U16s({2, 3, 0xFFFF})},
        {"enable a listed option", U16s({1, 0xFFFF, 0xFFFF}), 2, 1, U16s({1, 0xFFFF, 0xFFFF})},
        {"enable an unlisted option", U16s({1, 0xFFFF, 0xFFFF}), 2, 3, U16s({1, 3, 0xFFFF})},
        {"same value", U16s({1, 2, 3}), 4, 3, U16s({1, 2, 3})},
    };
    for (const Case& c : cases) {
        mFirmware.SeedVariable(u"BootOrder", kGlobalVariableGuid, kNvBsRt, c.before);
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
        ASSERT_EQ(StoreCachedValue(kVariableIndexBootOrder, c.offset, 2, &c.value), EFI_SUCCESS);
        EXPECT_EQ(Bytes(gVariableCache[kVariableIndexBootOrder]), c.after) << c.what;
    }
}

TEST_F(VariableCacheTest, PasswordRecordIsNeverRuntimeAccessible) {
    std::vector<uint8_t> record(81, 0);
    record[80] = 1;
    ASSERT_EQ(WriteVariableByIndex(kVariableIndexPassword, record.data(), record.size()), EFI_SUCCESS);
    auto stored = mFirmware.FindVariable(u"VXAKVLSetup", kPasswordGuid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->attributes, kNvBs);

    // A record an older build left with runtime access is replaced, passwords kept.
    mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kNvBsRt, std::vector<uint8_t>(81, 0x41));
    std::vector<uint8_t> update(81, 0x41);
    update[80] = 0;
    ASSERT_EQ(WriteVariableByIndex(kVariableIndexPassword, update.data(), update.size()), EFI_SUCCESS);
    stored = mFirmware.FindVariable(u"VXAKVLSetup", kPasswordGuid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->attributes, kNvBs);
    EXPECT_EQ(stored->data, update);
}

TEST_F(VariableCacheTest, FirstBootWritesDefaultsAndAFullPasswordRecord) {
    mFirmware.SeedVariable(u"StdDefaults", kDefaultsImageGuid, kNvBs, ReadFile(BuildOutput("StdDefaults.bin")));
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    ASSERT_EQ(PrepareFirstBootVariables(), EFI_SUCCESS);
    // Setup starts at its standard defaults: AHCI, SVM on, reset delay 20.
    ASSERT_EQ(gVariableCache[0].Size, 64u);
    EXPECT_EQ(gVariableCache[0].Buffer[0], 1);
    EXPECT_EQ(gVariableCache[0].Buffer[8], 20);
    auto password = mFirmware.FindVariable(u"VXAKVLSetup", kPasswordGuid);
    ASSERT_TRUE(password);
    EXPECT_EQ(password->data.size(), 81u);
    EXPECT_EQ(password->data[80], 1);  // quiet boot's standard default
    EXPECT_EQ(password->attributes, kNvBs);
    EXPECT_EQ(gNvramVariableCopy.Items, nullptr);
}

TEST_F(VariableCacheTest, CacheOnlyVariablesAndCopies) {
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    const UINTN cacheOnly = 17;
    ASSERT_TRUE(GetSetupVariable(cacheOnly)->Flags & kVariableCacheOnly);
    const uint8_t value[4] = {1, 2, 3, 4};
    ASSERT_EQ(StoreCachedValue(cacheOnly, 0, 4, value), EFI_SUCCESS);
    ASSERT_EQ(WriteVariableByIndex(cacheOnly, value, 4), EFI_SUCCESS);  // routed, never SetVariable
    UINTN size = 0;
    UINT8* copy = ReadVariableByIndex(cacheOnly, &size);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(size, 4u);
    FreeBuffer(copy);
    size = 2;
    copy = CopyCachedVariable(cacheOnly, &size);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[1], 2);
    FreeBuffer(copy);
    EXPECT_EQ(FindReservedStoreVariable(nullptr), nullptr);
}

// A refresh timer at TPL_CALLBACK that rewrites the cache; the host's GetVariable advances
// the clock, so the timer fires in the middle of every walk that reads NVRAM.
struct HostileRefresh {
    static VOID EFIAPI Fire(EFI_EVENT, VOID* context) {
        auto* self = static_cast<HostileRefresh*>(context);
        self->fired++;
        // Its own reads are not slowed down, or the periodic timer would never stop firing.
        self->inNotify = true;
        if (0 < gVariableCache.Count) {
            const uint8_t value = uint8_t(self->fired);
            (void)StoreCachedValue(0, 3, 1, &value);
            ReloadCacheEntry(&gVariableCache[4], 4);
        }
        if (self->firedDuringBuild == 0 && self->insideRead)
            self->firedDuringBuild = self->fired;
        self->inNotify = false;
    }
    bool inNotify = false;
    int fired = 0;
    int firedDuringBuild = 0;
    bool insideRead = false;  // a build's NVRAM read is under way
};

decltype(EFI_RUNTIME_SERVICES::GetVariable) gRealGetVariable = nullptr;
HostileRefresh* gRefresh = nullptr;
EFI_STATUS EFIAPI SlowGetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size, VOID* data) {
    if (gRefresh->inNotify)
        return gRealGetVariable(name, guid, attributes, size, data);
    gRefresh->insideRead = true;
    gBS->Stall(20000);  // 20 ms: a 10 ms timer falls due inside every read
    const EFI_STATUS status = gRealGetVariable(name, guid, attributes, size, data);
    gRefresh->insideRead = false;
    return status;
}

TEST_F(VariableCacheTest, RefreshTimerWaitsUntilTheCacheIsWhole) {
    mFirmware.SeedVariable(u"Setup", kBoardSetupGuid, kNvBsRt, std::vector<uint8_t>(64, 0));
    mFirmware.SeedVariable(u"SetupAmdCbs", GuidOf("B474AAF2-C1CB-4F96-80CD-D5C7149C18B6"), kNvBsRt, std::vector<uint8_t>(16, 5));
    HostileRefresh refresh;
    gRefresh = &refresh;
    EFI_EVENT timer = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, HostileRefresh::Fire, &refresh, &timer),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->SetTimer(timer, TimerPeriodic, 100000), EFI_SUCCESS);
    gRealGetVariable = gRT->GetVariable;
    gRT->GetVariable = SlowGetVariable;
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
        // The timer could not run inside the builds' reads: the TPL stayed at TPL_CALLBACK.
        EXPECT_EQ(refresh.firedDuringBuild, 0);
        gBS->Stall(30000);  // now it runs
    }
    gRT->GetVariable = gRealGetVariable;
    EXPECT_GT(refresh.fired, 0);
    EXPECT_EQ(mFirmware.CurrentTpl(), TPL_APPLICATION);
    gBS->CloseEvent(timer);
}

}  // namespace
}  // namespace setupdata_test

namespace setupdata_test {
namespace {

// A name/value element is matched as a whole "&NAME=" element: "ID" is not found inside
// "GUID=" or inside "&IDX=".
TEST(ConfigStringElements, NameValueElementsMatchWholeNames) {
    const CHAR16* response = u"GUID=0011&NAME=0049&PATH=00&IDX=1&ID=7&";
    const CHAR16* value = FindNameValueElement(response, u"ID");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value[0], u'7');
    EXPECT_EQ(FindNameValueElement(u"GUID=0011&NAME=0049&PATH=00", u"ID"), nullptr);
    EXPECT_EQ(FindNameValueElement(u"GUID=0011&NAME=0049&PATH=00&I", u"ID"), nullptr);
    EXPECT_EQ(ValidateConfigResp(u"GUID=00&NAME=00&OFFSET=0&WIDTH=1&VALUE=00", false), EFI_NOT_FOUND);  // no PATH
    EXPECT_EQ(ValidateConfigResp(u"GUID=00&NAME=00&PATH=00&OFFSET=0&WIDTH=1&VALUE=00", false), EFI_SUCCESS);
}

}  // namespace
}  // namespace setupdata_test

namespace setupdata_test {
namespace {

constexpr UINT32 kRecordAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// Both passwords set; the quiet-boot byte (when there is one) 0.
std::vector<uint8_t> PasswordRecord(size_t size) {
    std::vector<uint8_t> record(size, 0x5A);
    if (size > 80)
        record[80] = 0;
    return record;
}

// SetVariable fails from its `gFailFromCall`-th call on (counting from 1); 0 lets all pass.
decltype(EFI_RUNTIME_SERVICES::SetVariable) gRealSetVariable = nullptr;
int gSetVariableCalls = 0;
int gFailFromCall = 0;
EFI_STATUS EFIAPI FailingSetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size,
                                      const VOID* data) {
    if (gFailFromCall && ++gSetVariableCalls >= gFailFromCall)
        return EFI_DEVICE_ERROR;
    return gRealSetVariable(name, guid, attributes, size, data);
}

class StoredRecordTest : public VariableCacheTest {
protected:
    void TearDown() override {
        if (gRealSetVariable)
            gRT->SetVariable = gRealSetVariable;
        gRealSetVariable = nullptr;
        gFailFromCall = gSetVariableCalls = 0;
        VariableCacheTest::TearDown();
    }

    // What every fault must leave: the record in NVRAM holding both passwords (as stored, or
    // written whole by the first boot), a cache entry equal to NVRAM, defaults that keep the
    // passwords, and no pool left once the caches are released.
    void ExpectRecordSurvives(const std::string& what, size_t baseline) {
        mFirmware.FailAllocationsAfter(-1);
        mFirmware.FailGetVariable(EFI_SUCCESS);
        const auto stored = Variable(u"VXAKVLSetup", kPasswordGuid);
        ASSERT_GE(stored.size(), 80u) << what;
        EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 80), std::vector<uint8_t>(80, 0x5A)) << what;
        if (kVariableIndexPassword < gVariableCache.Count && gVariableCache[kVariableIndexPassword].Size)
            EXPECT_EQ(Bytes(gVariableCache[kVariableIndexPassword]), stored) << what;
        if (kVariableIndexPassword < gStdDefaultsCache.Count && gStdDefaultsCache[kVariableIndexPassword].Size >= 80) {
            const auto defaults = Bytes(gStdDefaultsCache[kVariableIndexPassword]);
            EXPECT_EQ(std::vector<uint8_t>(defaults.begin(), defaults.begin() + 80), std::vector<uint8_t>(80, 0x5A))
                << what;
        }
        // The intake's tables live for the session; the release frees them with the caches.
        FreeFormSetTables();
        ResetVariableCache();
        ResetDefaultsImages();
        EXPECT_EQ(mFirmware.OutstandingAllocations(), baseline) << what;
    }
};

TEST_F(StoredRecordTest, ReadErrorOnTheRecordIsNeverTakenForAnAbsentRecord) {
    struct Case {
        const char* what;
        std::function<EFI_STATUS()> run;
    };
    const std::vector<Case> cases = {
        {"cache build", [] { return BuildVariableCache(&gVariableCache, nullptr); }},
        {"defaults", [] { return LoadDefaultCaches(); }},
        {"first boot", [] { return PrepareFirstBootVariables(); }},
    };
    for (const Case& c : cases) {
        // An 80-byte record reads as a first boot once it cannot be read at all.
        mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kRecordAttributes, PasswordRecord(80));
        const size_t baseline = mFirmware.OutstandingAllocations();
        mFirmware.ClearVariableWrites();
        mFirmware.FailGetVariable(EFI_DEVICE_ERROR, u"VXAKVLSetup");
        EXPECT_EQ(c.run(), EFI_DEVICE_ERROR) << c.what;
        // The first boot's intake still counts its form sets ("DynamicPageCount"); the
        // record itself is never written.
        for (const std::u16string& written : mFirmware.VariableWrites())
            EXPECT_NE(written, u"VXAKVLSetup") << c.what;
        ExpectRecordSurvives(c.what, baseline);
    }
}

TEST_F(StoredRecordTest, EveryAllocationFailureKeepsTheRecordWhole) {
    struct Case {
        const char* what;
        size_t recordSize;
        std::function<EFI_STATUS()> run;
    };
    const std::vector<Case> cases = {
        {"cache build", 81, [] { return BuildVariableCache(&gVariableCache, nullptr); }},
        {"cache rebuild", 81,
         [] {
             RETURN_IF_ERROR(BuildVariableCache(&gVariableCache, nullptr));
             return BuildVariableCache(&gVariableCache, nullptr);
         }},
        {"defaults", 81, [] { return LoadDefaultCaches(); }},
        {"first boot", 80, [] { return PrepareFirstBootVariables(); }},
    };
    mFirmware.SeedVariable(u"StdDefaults", kDefaultsImageGuid, kRecordAttributes, ReadFile(BuildOutput("StdDefaults.bin")));
    for (const Case& c : cases) {
        for (long allowed = 0;; allowed++) {
            mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kRecordAttributes, PasswordRecord(c.recordSize));
            const size_t baseline = mFirmware.OutstandingAllocations();
            mFirmware.FailAllocationsAfter(allowed);
            const EFI_STATUS status = c.run();
            const std::string what = std::string(c.what) + " after " + std::to_string(allowed) + " allocations";
            EXPECT_TRUE(status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES) << what << ": " << status;
            ExpectRecordSurvives(what, baseline);
            if (status == EFI_SUCCESS)
                break;
            ASSERT_LT(allowed, 2000) << c.what;
        }
    }
}

TEST_F(StoredRecordTest, MigrationStoreErrorsNeverLoseTheOnlyCopy) {
    // A record an older build wrote with runtime access; the update only changes quiet boot.
    std::vector<uint8_t> update = PasswordRecord(81);
    update[80] = 1;
    gRealSetVariable = gRT->SetVariable;
    gRT->SetVariable = FailingSetVariable;
    // Call 1 is the plain write (refused for the attributes), then the migration's four
    // steps: the spare copy, the delete, the new record, the spare's removal. 6 fails none.
    for (int failFrom = 2; failFrom <= 6; failFrom++) {
        mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kRecordAttributes | EFI_VARIABLE_RUNTIME_ACCESS,
                               PasswordRecord(81));
        const size_t baseline = mFirmware.OutstandingAllocations();
        gSetVariableCalls = 0;
        gFailFromCall = failFrom;
        const EFI_STATUS status = WriteVariableByIndex(kVariableIndexPassword, update.data(), update.size());
        gFailFromCall = 0;
        const std::string what = "store error from call " + std::to_string(failFrom);
        // The next start reads the record back, from its spare copy when the record is gone.
        UINTN size = 0;
        UINT8* value = ReadVariableByIndex(kVariableIndexPassword, &size);
        ASSERT_NE(value, nullptr) << what;
        const std::vector<uint8_t> read(value, value + size);
        FreeBuffer(value);
        if (status == EFI_SUCCESS) {
            EXPECT_EQ(read, update) << what;
        } else {
            EXPECT_TRUE(read == update || read == PasswordRecord(81)) << what;
        }
        EXPECT_EQ(Variable(u"VXAKVLSetup", kPasswordGuid), read) << what;
        EXPECT_EQ(Variable(u"VXAKVLSetup", kPasswordGuid).size(), 81u) << what;
        if (failFrom == 6)
            EXPECT_TRUE(Variable(u"VXAKVLSetupSpare", kPasswordGuid).empty());
        ExpectRecordSurvives(what, baseline);
    }
}

// What an operating system can write (anything with runtime access) is never trusted: a
// record with runtime access is migrated to boot-service access at its first read, the
// start-up's cache build, whatever spare sits beside it; a spare with runtime access is
// deleted and never stands in for an absent record; a record that cannot be migrated is
// not taken at all.
TEST_F(StoredRecordTest, RuntimeAccessIsMigratedAtStartUpAndNeverTrustedOtherwise) {
    constexpr UINT32 kRuntime = kRecordAttributes | EFI_VARIABLE_RUNTIME_ACCESS;
    const std::vector<uint8_t> planted(81, 0x41);  // "AAAA..." as the old plain-text form
    struct Case {
        const char* what;
        UINT32 record;  // 0: absent
        UINT32 spare;
        EFI_STATUS failRecordWrites;
        EFI_STATUS build;
        bool recordAfter;  // the record (PasswordRecord(81)) with boot-service access
        bool cached;
    } const cases[] = {
        {"record with runtime access", kRuntime, 0, EFI_SUCCESS, EFI_SUCCESS, true, true},
        {"and a planted spare", kRuntime, kRuntime, EFI_SUCCESS, EFI_SUCCESS, true, true},
        {"a planted spare alone", 0, kRuntime, EFI_SUCCESS, EFI_SUCCESS, false, false},
        {"a migration that fails", kRuntime, 0, EFI_WRITE_PROTECTED, EFI_SECURITY_VIOLATION, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)gRT->SetVariable(const_cast<CHAR16*>(u"VXAKVLSetup"), const_cast<EFI_GUID*>(&kPasswordGuid), 0, 0, nullptr);
        if (c.record)
            mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, c.record, PasswordRecord(81));
        if (c.spare)
            mFirmware.SeedVariable(u"VXAKVLSetupSpare", kPasswordGuid, c.spare, planted);
        mFirmware.FailSetVariable(c.failRecordWrites, u"VXAKVLSetup");
        EXPECT_EQ(BuildVariableCache(&gVariableCache, nullptr), c.build);
        mFirmware.FailSetVariable(EFI_SUCCESS);
        const auto record = mFirmware.FindVariable(u"VXAKVLSetup", kPasswordGuid);
        if (c.recordAfter) {
            ASSERT_TRUE(record);
            EXPECT_EQ(record->attributes, kRecordAttributes);
            EXPECT_EQ(record->data, PasswordRecord(81));
        } else if (record) {
            EXPECT_EQ(record->attributes, kRuntime);  // left as it was, and unused
        }
        EXPECT_FALSE(mFirmware.FindVariable(u"VXAKVLSetupSpare", kPasswordGuid));
        const bool cached =
            kVariableIndexPassword < gVariableCache.Count && gVariableCache[kVariableIndexPassword].Size;
        EXPECT_EQ(cached, c.cached);
        if (cached)
            EXPECT_EQ(Bytes(gVariableCache[kVariableIndexPassword]), PasswordRecord(81));
        ResetVariableCache();
    }
}

}  // namespace
}  // namespace setupdata_test

namespace setupdata_test {
namespace {

TEST_F(VariableCacheTest, LanguageWritesRefuseUnknownIndexesAndNeverKeepAnUnsavedCode) {
    CHAR8 en[] = "en-US", fr[] = "fr-FR";
    LANGUAGE_ENTRY languages[2] = {{en, nullptr, nullptr, 0}, {fr, nullptr, nullptr, 0}};
    gLanguageTable = languages;
    gLanguageCount = 2;
    const std::vector<uint8_t> french = {'f', 'r', '-', 'F', 'R', 0};
    mFirmware.SeedVariable(u"PlatformLang", kGlobalVariableGuid, kNvBsRt, french);
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);

    // An index that names no language is refused; neither the cache nor NVRAM changes.
    const uint16_t unknown = 2;
    EXPECT_EQ(WriteCachedValue(kVariableIndexLanguage, 0, 2, &unknown), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Bytes(gVariableCache[kVariableIndexLanguage]), french);
    EXPECT_EQ(Variable(u"PlatformLang", kGlobalVariableGuid), french);

    // A write-through NVRAM refuses leaves the cache with the stored code.
    mFirmware.FailSetVariable(EFI_DEVICE_ERROR, u"PlatformLang");
    const uint16_t english = 0;
    EXPECT_EQ(WriteCachedValue(kVariableIndexLanguage, 0, 2, &english), EFI_DEVICE_ERROR);
    EXPECT_EQ(Bytes(gVariableCache[kVariableIndexLanguage]), french);
    mFirmware.FailSetVariable(EFI_SUCCESS);

    // The code is compared over the cached code's length: "en" is the entry "en-US".
    mFirmware.SeedVariable(u"PlatformLang", kGlobalVariableGuid, kNvBsRt, {'e', 'n', 0});
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    uint16_t read = 0xFFFF;
    ASSERT_EQ(ReadCachedValue(kVariableIndexLanguage, 0, 2, &read, false), EFI_SUCCESS);
    EXPECT_EQ(read, 0);
}

TEST_F(VariableCacheTest, EntryFaultsGiveZeroesTheirOwnStatusAndKeepCacheOnlyData) {
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    // An entry that cannot be loaded reads as zeroes, with the error.
    uint8_t out[4] = {0x11, 0x11, 0x11, 0x11};
    EXPECT_EQ(ReadCachedValue(16, 0, 4, out, false), EFI_INVALID_PARAMETER);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(4, 0));

    // An exhausted pool is reported as such.
    const uint8_t value[2] = {1, 2};
    mFirmware.FailAllocationsAfter(0);
    EXPECT_EQ(StoreCachedValue(9, 100, 2, value), EFI_OUT_OF_RESOURCES);
    mFirmware.FailAllocationsAfter(-1);

    // A whole write of a cache-only variable lands in its entry, and nowhere else.
    const UINTN cacheOnly = 17;
    mFirmware.ClearVariableWrites();
    const uint8_t data[3] = {7, 8, 9};
    ASSERT_EQ(WriteVariableByIndex(cacheOnly, data, sizeof(data)), EFI_SUCCESS);
    EXPECT_EQ(Bytes(gVariableCache[cacheOnly]), std::vector<uint8_t>({7, 8, 9}));
    EXPECT_TRUE(mFirmware.VariableWrites().empty());
}

// One NVAR record with its GUID inline and a UCS-2 name.
std::vector<uint8_t> NvarRecord(const std::u16string& name, const EFI_GUID& guid, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> record = {'N', 'V', 'A', 'R', 0, 0, 0xFF, 0xFF, 0xFF, 0x80 | 0x04};
    const auto* guidBytes = reinterpret_cast<const uint8_t*>(&guid);
    record.insert(record.end(), guidBytes, guidBytes + sizeof(guid));
    for (char16_t c : name)
        record.insert(record.end(), {uint8_t(c), uint8_t(c >> 8)});
    record.insert(record.end(), {0, 0});
    record.insert(record.end(), data.begin(), data.end());
    record[4] = uint8_t(record.size());
    record[5] = uint8_t(record.size() >> 8);
    return record;
}

TEST_F(VariableCacheTest, DefaultsImagesNeverBringInPasswordBytesWhateverTheirRecordSize) {
    const std::vector<uint8_t> stored = PasswordRecord(81);
    mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kRecordAttributes, stored);
    for (size_t imageSize : {40u, 80u, 81u}) {
        mFirmware.SeedVariable(u"StdDefaults", kDefaultsImageGuid, kRecordAttributes,
                               NvarRecord(u"VXAKVLSetup", kPasswordGuid, std::vector<uint8_t>(imageSize, 0x11)));
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
        const auto defaults = Bytes(gStdDefaultsCache[kVariableIndexPassword]);
        ASSERT_EQ(defaults.size(), 81u) << imageSize;
        EXPECT_EQ(std::vector<uint8_t>(defaults.begin(), defaults.begin() + 80), std::vector<uint8_t>(80, 0x5A))
            << imageSize;
        EXPECT_EQ(defaults[80], imageSize > 80 ? 0x11 : 0) << imageSize;
    }
}

}  // namespace
}  // namespace setupdata_test
