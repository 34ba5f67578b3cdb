#include "core/upcalls.h"
#include "core/dynamic_pages.h"
#include "pi/legacy_bios.h"
#include "setupdata_support.h"

namespace setupdata_test {
namespace {

constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
const EFI_GUID kMiscGuid = GuidOf("B474AAF2-C1CB-4F96-80CD-D5C7149C18B6");

NVAR_STORE StoreOver(const std::vector<uint8_t>& bytes) {
    NVAR_STORE store = {};
    store.Start = bytes.data();
    store.Size = bytes.size();
    InitNvarStore(&store, 0, 1);
    return store;
}

std::vector<uint8_t> Read(const NVAR_STORE& store, const CHAR16* name, const EFI_GUID& guid, EFI_STATUS* outStatus) {
    std::vector<uint8_t> out(256);
    UINTN size = out.size();
    *outStatus = ReadNvarStoreVariable(name, &guid, &size, out.data(), &store);
    out.resize(IsError(*outStatus) ? 0 : size);
    return out;
}

TEST(NvarStore, HandStoreReadsNewestDataAsciiNamesAndStepsOverErasedRecords) {
    const std::vector<uint8_t> bytes = ReadHexFixture("hand_store.hexfx");
    const NVAR_STORE store = StoreOver(bytes);
    EFI_STATUS status;
    // The second (newer, data-only) record of "Setup" holds its value.
    EXPECT_EQ(Read(store, u"Setup", kBoardSetupGuid, &status), std::vector<uint8_t>({0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(status, EFI_SUCCESS);
    // Found past the erased-flags record; its ASCII name matches the UCS-2 one.
    EXPECT_EQ(Read(store, u"Lang", kMiscGuid, &status), std::vector<uint8_t>({'e', 'n', 0}));
    EXPECT_EQ(status, EFI_SUCCESS);
    (void)Read(store, u"Lang", kBoardSetupGuid, &status);
    EXPECT_EQ(status, EFI_NOT_FOUND);
    (void)Read(store, u"Setu", kBoardSetupGuid, &status);
    EXPECT_EQ(status, EFI_NOT_FOUND);

    UINTN size = 0;
    EXPECT_EQ(ReadNvarStoreVariable(u"Setup", &kBoardSetupGuid, &size, nullptr, &store), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
    size = 1;
    EXPECT_EQ(ReadNvarStoreVariable(u"Setup", &kBoardSetupGuid, &size, nullptr, &store), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ReadNvarStoreVariable(nullptr, &kBoardSetupGuid, &size, nullptr, &store), EFI_INVALID_PARAMETER);
}

// One-field corruptions of the hand store, each with what must still be read.
TEST(NvarStore, DamagedRecordsEndTheWalkOrAreRefused) {
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        bool setupReadable;
        bool langReadable;
        size_t truncateTo = 0;
    };
    const std::vector<Case> cases = {
        // Record 3's size is insane: the walk stops there, before "Lang".
        {"erased record with an insane size", 60, {0xFF, 0xFF}, true, false},
        {"record size of 10", 60, {10, 0}, true, false},
        // "Lang" would run past the store.
        {"record running past its store", 76, {0xF0, 0x00}, true, false},
        {"GUID index past the table", 82, {0x05}, true, false},
        {"name without terminator", 87, {'X', 'Y', 'Z'}, true, false},
        // A next link past the store makes record 1 invalid; the walk goes on from the next.
        {"next link past the store", 6, {0x00, 0x10, 0x00}, false, false},
        {"next link shorter than the record", 6, {0x05, 0x00, 0x00}, false, false},
        {"bad signature of the first record", 0, {'X'}, false, false},
        {"store cut inside the first header", 0, {}, false, false, 5},
        // The newer record is damaged: the older one's data is the newest valid one.
        {"damaged newer record", 42, {'X'}, true, true},
    };
    const std::vector<uint8_t> good = ReadHexFixture("hand_store.hexfx");
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = Corrupted(good, c.offset, c.bytes, c.truncateTo);
        // The store's copy is exactly as long as the bytes: ASan catches any over-read.
        std::vector<uint8_t> exact(bad);
        const NVAR_STORE store = StoreOver(exact);
        EFI_STATUS status;
        const auto setup = Read(store, u"Setup", kBoardSetupGuid, &status);
        EXPECT_EQ(!IsError(status), c.setupReadable) << c.what;
        if (std::string(c.what) == "damaged newer record")
            EXPECT_EQ(setup, std::vector<uint8_t>({0x11, 0x22, 0x33, 0x44})) << c.what;
        (void)Read(store, u"Lang", kMiscGuid, &status);
        EXPECT_EQ(!IsError(status), c.langReadable) << c.what;
    }
}

TEST(NvarStore, ChecksumOfTheExtendedHeaderIsTested) {
    // "Ab" (ASCII, GUID index 0), data 7, extended header of 3 bytes {flags 1, size 3 0}.
    std::vector<uint8_t> bytes = {'N', 'V', 'A', 'R', 19, 0, 0xFF, 0xFF, 0xFF, 0x80 | 0x10 | 0x02, 0, 'A', 'b', 0, 7, 0, 1, 3, 0};
    uint8_t sum = uint8_t(bytes[9] + bytes[4] + bytes[5]);
    for (size_t i = 10; i < bytes.size(); i++)
        sum = uint8_t(sum + bytes[i]);
    bytes[15] = uint8_t(0x100 - sum);  // the spare byte before the extended header balances it
    std::vector<uint8_t> store = bytes;
    store.insert(store.end(), 16, 0xFF);
    std::vector<uint8_t> guid;
    AppendGuid(guid, "B474AAF2-C1CB-4F96-80CD-D5C7149C18B6");
    store.insert(store.end(), guid.begin(), guid.end());
    EFI_STATUS status;
    EXPECT_EQ(Read(StoreOver(store), u"Ab", kMiscGuid, &status), std::vector<uint8_t>({7, bytes[15]}));
    EXPECT_EQ(status, EFI_SUCCESS);
    store[14] = 8;  // breaks the sum
    (void)Read(StoreOver(store), u"Ab", kMiscGuid, &status);
    EXPECT_EQ(status, EFI_NOT_FOUND);
}

class DefaultsTest : public SetupDataTest {
protected:
    // The hand fixture's control: width 2 at storage offset 4 (its opcode below) of variable
    // 0, 01 00 manufacturing and 02 00 standard. Page 1 gets a handle, as the intake gives it.
    void BindHandFixtureWithANumeric() {
        static uint8_t numeric[] = {0x07, 0x91, 0x11, 0x00, 0x12, 0x00, 0x00, 0x10, 0x01, 0x00, 0x04, 0x00, 0x00, 0x01};
        Bind(ReadHexFixture("minimal_setup_data.hexfx"));
        SETUP_PAGE* page = GetSetupPage(1);
        page->HiiHandle = 0x1234;
        GetPageControl(page, 0)->Opcode = reinterpret_cast<UINT64>(numeric);
    }
};

TEST_F(DefaultsTest, ControlDefaultsOfPagesWithAHandleFillBothArrays) {
    BindHandFixtureWithANumeric();
    ASSERT_EQ(LoadDefaultsImages(), EFI_SUCCESS);
    EXPECT_EQ(Bytes(gMfgDefaultsCache[0]), std::vector<uint8_t>({0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(Bytes(gStdDefaultsCache[0]), std::vector<uint8_t>({0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(gQuestionCurrentPage, 1u);
}

// Each allocation of the load failing in turn: a load that reports success has every
// question's default in both arrays.
TEST_F(DefaultsTest, ALoadThatSucceedsHoldsEveryDefault) {
    BindHandFixtureWithANumeric();
    int failedRuns = 0;
    for (long n = 0; n < 40; n++) {
        SCOPED_TRACE(n);
        mFirmware.FailOneAllocationAfter(n);
        const EFI_STATUS status = LoadDefaultsImages();
        mFirmware.FailOneAllocationAfter(-1);
        if (IsError(status)) {
            EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
            failedRuns++;
            continue;
        }
        EXPECT_EQ(Bytes(gMfgDefaultsCache[0]), std::vector<uint8_t>({0, 0, 0, 0, 1, 0}));
        EXPECT_EQ(Bytes(gStdDefaultsCache[0]), std::vector<uint8_t>({0, 0, 0, 0, 2, 0}));
    }
    EXPECT_GT(failedRuns, 0);
}

TEST_F(DefaultsTest, DemoBoardImagesLoadAndNeverChangeThePasswords) {
    BindDemoBoard();
    mFirmware.SeedVariable(u"StdDefaults", kDefaultsImageGuid, kNvBs, ReadFile(BuildOutput("StdDefaults.bin")));
    mFirmware.SeedVariable(u"MfgDefaults", kDefaultsImageGuid, kNvBs, ReadFile(BuildOutput("MfgDefaults.bin")));
    std::vector<uint8_t> password(81, 0x5A);  // both passwords set
    password[80] = 0;
    mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kNvBs, password);
    // A "Setup" 4 bytes longer than the image's: its last 4 bytes stay.
    std::vector<uint8_t> setup(68, 0xEE);
    mFirmware.SeedVariable(u"Setup", kBoardSetupGuid, kNvBs, setup);
    ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);

    const auto standard = Bytes(gStdDefaultsCache[0]);
    const auto manufacturing = Bytes(gMfgDefaultsCache[0]);
    ASSERT_EQ(standard.size(), 68u);
    EXPECT_EQ(standard[0], 1);       // SATA Mode: AHCI
    EXPECT_EQ(manufacturing[0], 0);  // IDE
    EXPECT_EQ(standard[2], 1);       // Core Performance Boost on, off for manufacturing
    EXPECT_EQ(manufacturing[2], 0);
    EXPECT_EQ(standard[8], 20);
    EXPECT_EQ(manufacturing[8], 40);
    EXPECT_EQ(std::vector<uint8_t>(standard.begin() + 64, standard.end()), std::vector<uint8_t>(4, 0xEE));

    for (const CACHE_ARRAY* array : {&gStdDefaultsCache, &gMfgDefaultsCache}) {
        const auto record = Bytes((*array)[kVariableIndexPassword]);
        ASSERT_EQ(record.size(), 81u);
        EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 80), std::vector<uint8_t>(80, 0x5A));
    }
    EXPECT_EQ(gStdDefaultsCache[kVariableIndexPassword].Buffer[80], 1);  // quiet boot default
    EXPECT_EQ(gMfgDefaultsCache[kVariableIndexPassword].Buffer[80], 0);
    // The orders are empty in both arrays without their default variables.
    EXPECT_EQ(gStdDefaultsCache[kVariableIndexBootOrder].Size, 0u);

    // Reloading replaces the arrays without leaking the old entries.
    const size_t before = mFirmware.OutstandingAllocations();
    ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), before);
}

TEST_F(DefaultsTest, DefaultBootOrderBecomesTheStandardDefault) {
    BindDemoBoard();
    const std::vector<uint8_t> order = {3, 0, 1, 0};
    mFirmware.SeedVariable(u"DefaultBootOrder", kDefaultBootOrderGuid, kNvBs, order);
    ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
    EXPECT_EQ(Bytes(gStdDefaultsCache[kVariableIndexBootOrder]), order);
    EXPECT_EQ(gMfgDefaultsCache[kVariableIndexBootOrder].Size, 0u);
    // A default order that cannot be read is not taken for a missing one.
    for (const char16_t* name : {u"DefaultBootOrder", u"DefaultDriverOrder", u"DefaultLegacyDevOrder"}) {
        mFirmware.FailGetVariable(EFI_DEVICE_ERROR, name);
        EXPECT_EQ(LoadDefaultCaches(), EFI_DEVICE_ERROR) << std::string(name, name + 12);
    }
    mFirmware.FailGetVariable(EFI_SUCCESS);
}

TEST_F(DefaultsTest, UserDefaultsRoundTripWithoutThePasswords) {
    BindDemoBoard();
    std::vector<uint8_t> password(81, 0x5A);
    password[80] = 1;
    mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kNvBs, password);
    mFirmware.SeedVariable(u"Setup", kBoardSetupGuid, kNvBs, std::vector<uint8_t>(64, 3));
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    SaveUserDefaults();
    const auto saved = Variable(u"VXAUserDefaults", kMiscGuid);
    ASSERT_GT(saved.size(), 4u);
    // No password byte of the record reached the user defaults.
    const std::vector<uint8_t> secret(40, 0x5A);
    EXPECT_EQ(std::search(saved.begin(), saved.end(), secret.begin(), secret.end()), saved.end());

    // Change Setup and the cached passwords, then restore.
    const uint8_t nine = 9;
    ASSERT_EQ(StoreCachedValue(0, 5, 1, &nine), EFI_SUCCESS);
    const uint8_t newPassword[2] = {0x61, 0x62};
    ASSERT_EQ(StoreCachedValue(kVariableIndexPassword, 0, 2, newPassword), EFI_SUCCESS);
    const uint8_t quiet = 0;
    ASSERT_EQ(StoreCachedValue(kVariableIndexPassword, 80, 1, &quiet), EFI_SUCCESS);
    RestoreUserDefaults();
    EXPECT_EQ(gVariableCache[0].Buffer[5], 3);
    EXPECT_EQ(gVariableCache[kVariableIndexPassword].Buffer[0], 0x61);  // passwords as they were
    EXPECT_EQ(gVariableCache[kVariableIndexPassword].Buffer[80], 1);    // the rest restored
    EXPECT_EQ(gResetRequired, 1);
}

TEST_F(DefaultsTest, DamagedUserDefaultsListIsReadOnlyAsFarAsItIsWhole) {
    BindDemoBoard();
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    // Count 5, one record header claiming 200 data bytes that are not there.
    std::vector<uint8_t> list = {5, 0, 0, 0};
    std::vector<uint8_t> record(102, 0);
    record[4] = 200;
    list.insert(list.end(), record.begin(), record.end());
    ASSERT_EQ(StoreCachedValue(kVariableIndexUserDefaults, 0, list.size(), list.data()), EFI_SUCCESS);
    RestoreUserDefaults();
    EXPECT_EQ(gResetRequired, 1);
}

}  // namespace
}  // namespace setupdata_test

namespace setupdata_test {
namespace {

uint8_t gEdgeNumeric[] = {0x07, 0x91, 0x11, 0x00, 0x12, 0x00, 0x00, 0x10, 0x01, 0x00, 0x04, 0x00, 0x00, 0x01};

class GrowthTest : public SetupDataTest {
protected:
    // The hand fixture with page 1 taken in (a handle) and its control on variable `index`.
    void BindTakenIn(UINT32 index) {
        Bind(ReadHexFixture("minimal_setup_data.hexfx"));
        GetSetupPage(1)->HiiHandle = 0x1234;
        SETUP_CONTROL* control = GetPageControl(GetSetupPage(1), 0);
        control->Opcode = reinterpret_cast<UINT64>(gEdgeNumeric);
        control->VariableIndex = index;
    }
    // The intake added a third variable, "Extra", stored in NVRAM as `value`: builds the
    // cache and defaults of the two, then switches to a table of three records.
    void AddExtraVariable(const std::vector<uint8_t>& value) {
        memset(mGrownTable, 0, sizeof(mGrownTable));
        const UINT32 head[4] = {3, 16, 16 + 128, 16 + 256};
        memcpy(mGrownTable, head, sizeof(head));
        memcpy(mGrownTable + 16, GetSetupVariable(0), 128);
        memcpy(mGrownTable + 16 + 128, GetSetupVariable(1), 128);
        auto* extra = reinterpret_cast<SETUP_VARIABLE*>(mGrownTable + 16 + 256);
        *extra = *GetSetupVariable(1);
        memcpy(extra->Name, u"Extra", 12);
        mFirmware.SeedVariable(u"Extra", extra->Guid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, value);
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
        ASSERT_EQ(LoadDefaultsImages(), EFI_SUCCESS);
        gVariableTable = reinterpret_cast<UINT32*>(mGrownTable);
    }
    alignas(8) uint8_t mGrownTable[16 + 3 * 128];
};

TEST_F(GrowthTest, NewVariablesGetValuesAndControlDefaults) {
    BindTakenIn(2);
    AddExtraVariable({9, 9, 9, 9});
    ASSERT_EQ(TakeInFormSetPages(0x1234, 2), EFI_SUCCESS);
    ASSERT_EQ(gVariableCache.Count, 3u);
    ASSERT_EQ(gStdDefaultsCache.Count, 3u);
    // NVRAM's value, with the control's default written at its storage offset.
    EXPECT_EQ(Bytes(gVariableCache[2]), std::vector<uint8_t>({9, 9, 9, 9, 2, 0}));
    EXPECT_EQ(Bytes(gStdDefaultsCache[2]), std::vector<uint8_t>({9, 9, 9, 9, 2, 0}));
    EXPECT_EQ(Bytes(gMfgDefaultsCache[2]), std::vector<uint8_t>({9, 9, 9, 9, 1, 0}));
}

// The task priority level at which the graphical setup and the variable reads were called.
std::vector<EFI_TPL> gSeenTpls;
EFI_TPL CurrentLevel() {
    const EFI_TPL level = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(level);
    return level;
}
VOID RecordRender(UINTN, UINTN) { gSeenTpls.push_back(CurrentLevel()); }
VOID RecordShow(UINTN) { gSeenTpls.push_back(CurrentLevel()); }
decltype(EFI_RUNTIME_SERVICES::GetVariable) gPlainGetVariable = nullptr;
EFI_STATUS EFIAPI RecordingGetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size,
                                       VOID* data) {
    if (std::u16string(name) == u"Extra")
        gSeenTpls.push_back(CurrentLevel());
    return gPlainGetVariable(name, guid, attributes, size, data);
}

TEST_F(GrowthTest, ReadsPageBuildingAndPageSwitchRunOutsideTheCacheGuard) {
    BindTakenIn(2);
    AddExtraVariable({9, 9});

    gCoreUpcalls = {};
    gCoreUpcalls.RenderSetupPages = RecordRender;
    gCoreUpcalls.ShowSetupPage = RecordShow;
    // A read that fails adds nothing, builds no page, and says so.
    mFirmware.FailGetVariable(EFI_DEVICE_ERROR, u"Extra");
    gSeenTpls.clear();
    EXPECT_EQ(TakeInFormSetPages(0x1234, 2), EFI_DEVICE_ERROR);
    mFirmware.FailGetVariable(EFI_SUCCESS);
    EXPECT_TRUE(gSeenTpls.empty());
    EXPECT_EQ(gVariableCache.Count, 2u);
    EXPECT_EQ(gMfgDefaultsCache.Count, 2u);

    gSeenTpls.clear();
    gPendingPageSwitch = true;
    gPlainGetVariable = gRT->GetVariable;
    gRT->GetVariable = RecordingGetVariable;
    EXPECT_EQ(TakeInFormSetPages(0x1234, 2), EFI_SUCCESS);
    gRT->GetVariable = gPlainGetVariable;
    // The read of "Extra" (twice: its size, then its data), the page build, the page switch.
    EXPECT_EQ(gSeenTpls, std::vector<EFI_TPL>(4, TPL_APPLICATION));
    EXPECT_EQ(gVariableCache.Count, 3u);
    EXPECT_EQ(Bytes(gMfgDefaultsCache[2]), std::vector<uint8_t>({9, 9, 0, 0, 1, 0}));
}

TEST_F(GrowthTest, IfrDefaultsSkipUefiVariableStores) {
    BindTakenIn(0);
    gQuestionCurrentPage = 1;
    CACHE_ARRAY array;
    ASSERT_EQ(LoadIfrDefaults(&array, 0x20), EFI_SUCCESS);
    EXPECT_EQ(array[0].Size, 0u);  // "Setup" is a UEFI variable: its default comes from elsewhere
    GetSetupVariable(0)->Flags = 0;  // now a configuration-routed store
    const size_t before = mFirmware.OutstandingAllocations();
    ASSERT_EQ(LoadIfrDefaults(&array, 0x20), EFI_SUCCESS);
    EXPECT_EQ(Bytes(array[0]), std::vector<uint8_t>({0, 0, 0, 0, 1, 0}));
    // The second load replaced the first array's entries: one more buffer (variable 0's
    // default), nothing of the first load left behind.
    EXPECT_EQ(mFirmware.OutstandingAllocations(), before + 1);
    FreeCacheEntries(&array);
}

}  // namespace
}  // namespace setupdata_test


namespace setupdata_test {
namespace {

uint8_t gBbsTable[4 * kBbsEntrySize];
EFI_STATUS EFIAPI FakeGetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL*, UINT16* hddCount, VOID** hddInfo, UINT16* bbsCount,
                                 UINT8** bbsTable) {
    *hddCount = 0;
    *hddInfo = nullptr;
    *bbsCount = 4;
    *bbsTable = gBbsTable;
    return EFI_SUCCESS;
}

std::vector<uint8_t> Group(uint8_t type, std::vector<uint16_t> devices) {
    std::vector<uint8_t> out = {type, 0, 0, 0, uint8_t(2 + 2 * devices.size()), 0};
    for (uint16_t d : devices) {
        out.push_back(uint8_t(d));
        out.push_back(uint8_t(d >> 8));
    }
    return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(DefaultsTest, DefaultLegacyOrderFollowsTheCurrentGroupOrder) {
    BindDemoBoard();
    EFI_LEGACY_BIOS_PROTOCOL legacy = {};
    legacy.GetBbsInfo = FakeGetBbsInfo;
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kLegacyBiosProtocolGuid, EFI_NATIVE_INTERFACE, &legacy), EFI_SUCCESS);
    const UINT32 attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    const auto current = Join({Group(1, {0}), Group(2, {1, 2})});
    mFirmware.SeedVariable(u"LegacyDevOrder", kLegacyDevOrderVariableGuid, attributes, current);

    struct Case {
        const char* what;
        std::vector<uint8_t> defaults;
        std::vector<uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {"reordered", Join({Group(2, {2, 1}), Group(1, {0})}), Join({Group(1, {0}), Group(2, {2, 1})})},
        {"a group missing: the current order", Join({Group(2, {2, 1}), Group(3, {0})}), current},
        {"a group of length 0: none", Join({Group(2, {2, 1}), {1, 0, 0, 0, 0, 0, 0, 0}}), {}},
        {"another size: none", Group(1, {0}), {}},
    };
    for (const Case& c : cases) {
        mFirmware.SeedVariable(u"DefaultLegacyDevOrder", kDefaultLegacyDevOrderGuid, attributes, c.defaults);
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
        EXPECT_EQ(Bytes(gStdDefaultsCache[kVariableIndexLegacyDevOrder]), c.expected) << c.what;
    }
    gBS->UninstallProtocolInterface(handle, &kLegacyBiosProtocolGuid, &legacy);
}

}  // namespace
}  // namespace setupdata_test
