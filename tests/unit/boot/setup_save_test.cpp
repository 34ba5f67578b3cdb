// The save of a setup session over the demo board's setup data and the board's legacy BIOS
// stand-in: the orders written back with their options' active bits, option variables the
// operating system left short, the legacy device order with its disabled devices, deleting
// options, and a save that reports the writes it could not make.
#include <gtest/gtest.h>

#include "boot/options/boot_option_management.h"
#include "boot/options/option_order_save.h"
#include "boot/road/post_manager.h"
#include "boot/setup_service.h"
#include "boot_fixture.h"
#include "core/save_changes.h"
#include "core/setup_data.h"
#include "core/setupdata_support.h"
#include "core/upcalls.h"
#include "gsetup/exit_actions.h"
#include "platform/board/legacy_bios/legacy_bios_stand_in.h"
#include "platform/lib/device_path.h"
#include "platform/lib/hex_text.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

namespace {

using namespace boot_test;

const EFI_GUID kDisabledDevsGuid = {0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};
constexpr UINT32 kActive = LOAD_OPTION_ACTIVE;

Bytes Group(uint32_t type, std::vector<uint16_t> entries) {
    Bytes out;
    PutU32(out, type);
    PutU16(out, uint16_t(2 + 2 * entries.size()));
    for (uint16_t e : entries) PutU16(out, e);
    return out;
}

// Counts the announcements of one GUID.
class Listener {
public:
    explicit Listener(const EFI_GUID& guid) {
        EXPECT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Count, &mCount, &mEvent), EFI_SUCCESS);
        EXPECT_EQ(gBS->RegisterProtocolNotify(const_cast<EFI_GUID*>(&guid), mEvent, &mRegistration), EFI_SUCCESS);
    }
    ~Listener() { (void)gBS->CloseEvent(mEvent); }
    int Count() const { return mCount; }

private:
    static VOID EFIAPI Count(EFI_EVENT, VOID* context) { ++*static_cast<int*>(context); }
    int mCount = 0;
    EFI_EVENT mEvent = nullptr;
    VOID* mRegistration = nullptr;
};

// What the message box was asked, and what it answers.
struct MessageLog {
    std::vector<std::u16string> Texts;
    UINT8 Answer = 0;
    EFI_STATUS Status = EFI_SUCCESS;
};
MessageLog* gMessages = nullptr;
EFI_STATUS EFIAPI RecordMessageBox(CHAR16* title, CHAR16* message, UINT8, UINT8* outButton) {
    gMessages->Texts.push_back(std::u16string(title) + u"|" + message);
    *outButton = gMessages->Answer;
    return gMessages->Status;
}

class SetupSaveTest : public BootTest {
protected:
    SetupSaveTest() {
        mImage = setupdata_test::ReadFile(setupdata_test::BuildOutput("setup_data.bin"));
        EXPECT_EQ(UseSetupDataImage(mImage.data(), mImage.size()), EFI_SUCCESS);
        EXPECT_NE(BindSetupDataTables(), nullptr);
        gCoreUpcalls.SaveLoadOptionOrder = SaveLoadOptionOrder;
        gCoreUpcalls.SaveLegacyDevOrder = SaveLegacyDevOrder;
        gMessages = &mMessages;
        gPostManager.MessageBox = RecordMessageBox;
        EFI_HANDLE handle = nullptr;
        EXPECT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), EFI_NATIVE_INTERFACE, &gPostManager),
                  EFI_SUCCESS);
    }
    ~SetupSaveTest() override {
        FreeVariableCache();
        gMessages = nullptr;
    }

    // Enumerates and caches; the order entry then takes `order`.
    void Load(std::vector<uint16_t> order) {
        ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
        CacheOrder(kVariableIndexBootOrder, Order(order));
    }
    void CacheOrder(UINTN index, const Bytes& bytes) {
        auto* copy = bytes.empty() ? static_cast<UINT8*>(AllocateZeroedBuffer(2))
                                   : static_cast<UINT8*>(AllocateCopyBuffer(bytes.size(), bytes.data()));
        ASSERT_EQ(ReplaceCachedVariable(index, copy, bytes.size()), EFI_SUCCESS);
    }
    uint32_t StoredAttributes(uint16_t number) {
        auto found = mFirmware.FindVariable(OptionName(u"Boot", number), kGlobalVariableGuid);
        return found && found->data.size() >= 4 ? ReadLittleEndian32(found->data.data()) : 0xDEAD;
    }

    std::vector<uint8_t> mImage;
    MessageLog mMessages;
};

// Options 1, 2 and 3; the cached order 2, spare, 1 with option 3 disabled.
TEST_F(SetupSaveTest, TheOrderWritesTheActiveBitsAndFillsTheDisabledPlace) {
    for (uint16_t n : {1, 2, 3}) SeedBoot(n, LoadOption(kActive, u"disk", FilePath(u"\\a.efi")));
    SeedBootOrder({1, 2, 3});
    Load({2, 0, 1});
    CacheOrder(kVariableIndexBootOrder, Order({2, gSpareBootOptionNumber, 1}));
    Listener changed(kBootOrderChangedGuid), before(kBeforeSaveGuid), after(kAfterSaveGuid);
    ASSERT_EQ(SaveChangedVariables(), EFI_SUCCESS);
    EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{2, 3, 1}));
    EXPECT_EQ(StoredAttributes(1), kActive);
    EXPECT_EQ(StoredAttributes(2), kActive);
    EXPECT_EQ(StoredAttributes(3), 0u);
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(before.Count(), 1);
    EXPECT_EQ(after.Count(), 1);
    // The save does not change the cache: its spare place stays for the pages.
    EXPECT_EQ(Numbers(Bytes(gVariableCache[7].Buffer, gVariableCache[7].Buffer + gVariableCache[7].Size)),
              (std::vector<uint16_t>{2, gSpareBootOptionNumber, 1}));

    // The same order again is no change.
    ASSERT_EQ(SaveChangedVariables(), EFI_SUCCESS);
    EXPECT_EQ(changed.Count(), 1);
}

// Disabled options take the spare places in the order the stored variable had them, not in
// the order the variable walk found them.
TEST_F(SetupSaveTest, DisabledOptionsKeepTheirEarlierRelativeOrder) {
    for (uint16_t n : {1, 2, 3, 4}) SeedBoot(n, LoadOption(kActive, u"disk", FilePath(u"\\a.efi")));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    // The stored order lists the last three in the reverse of the walk.
    std::vector<uint16_t> walk = EnumeratedNumbers();
    std::vector<uint16_t> stored = {walk[0], walk[3], walk[2], walk[1]};
    SeedBootOrder(stored);
    Load({});
    const uint16_t spare = gSpareBootOptionNumber;
    CacheOrder(kVariableIndexBootOrder, Order({walk[0], spare, spare, spare}));
    ASSERT_EQ(SaveChangedVariables(), EFI_SUCCESS);
    EXPECT_EQ(StoredOrder(), stored);
    for (int i = 1; i < 4; i++) EXPECT_EQ(StoredAttributes(walk[i]), 0u) << i;
}

// The operating system may write any bytes: hidden options keep their bits, an option value
// shorter than its attribute word is not rewritten, an odd order is written at its even length,
// and the driver order follows the same rules without the change notice.
TEST_F(SetupSaveTest, HostileOptionBytesAreLeftAloneAndOrdersKeepTheirLength) {
    SeedBoot(1, LoadOption(kActive, u"disk", FilePath(u"\\a.efi")));
    SeedBoot(2, LoadOption(kActive | LOAD_OPTION_HIDDEN, u"hidden", FilePath(u"\\h.efi")));
    SeedBoot(3, LoadOption(0, u"off", FilePath(u"\\o.efi")));
    SeedDriver(7, LoadOption(kActive, u"drv", FilePath(u"\\d.efi")));
    SeedBootOrder({1, 2, 3});
    Load({});
    // After enumeration, Boot0003 is cut to two bytes.
    mFirmware.SeedVariable(u"Boot0003", kGlobalVariableGuid, kNvBsRt, {0xAB, 0xCD});
    Bytes odd = Order({3, 1});
    odd.push_back(0x55);
    CacheOrder(kVariableIndexBootOrder, odd);
    CacheOrder(kVariableIndexDriverOrder, Order({gSpareDriverOptionNumber}));
    Listener changed(kBootOrderChangedGuid);
    ASSERT_EQ(SaveChangedVariables(), EFI_SUCCESS);
    EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{3, 1}));
    EXPECT_EQ(mFirmware.FindVariable(u"Boot0003", kGlobalVariableGuid)->data, (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(StoredAttributes(2), kActive | LOAD_OPTION_HIDDEN);
    EXPECT_EQ(changed.Count(), 1);
    // The disabled driver's place takes the driver itself back, now inactive.
    EXPECT_EQ(StoredOrder(u"DriverOrder"), (std::vector<uint16_t>{7}));
    auto driver = mFirmware.FindVariable(u"Driver0007", kGlobalVariableGuid);
    ASSERT_TRUE(driver);
    EXPECT_EQ(ReadLittleEndian32(driver->data.data()), 0u);
}

// A write that fails is reported, the others are still made, a cache-only variable never
// reaches NVRAM, and the save-and-exit action tells the user and neither resets nor quits.
TEST_F(SetupSaveTest, AFailedWriteIsReportedAndTheExitActionDoesNotReset) {
    SeedBoot(1, LoadOption(kActive, u"disk", FilePath(u"\\a.efi")));
    SeedBootOrder({1});
    Load({1});
    const uint8_t state[4] = {1, 2, 3, 4};
    ASSERT_EQ(WriteCachedValue(17, 0, 4, state), EFI_SUCCESS);  // "SetupVolatileState", cache only
    const uint8_t one = 1;
    ASSERT_EQ(WriteCachedValue(0, 0, 1, &one), EFI_SUCCESS);  // "Setup"
    const uint8_t led[4] = {9, 9, 9, 9};
    ASSERT_EQ(WriteCachedValue(9, 0, 4, led), EFI_SUCCESS);
    mFirmware.FailSetVariable(EFI_DEVICE_ERROR, u"Setup");
    mFirmware.ClearVariableWrites();
    EXPECT_EQ(SaveChangedVariables(), EFI_DEVICE_ERROR);
    const EFI_GUID ledGuid = GetSetupVariable(9)->Guid;
    EXPECT_EQ(mFirmware.FindVariable(u"SetupLedData", ledGuid)->data, Bytes(led, led + 4));
    EXPECT_FALSE(mFirmware.FindVariable(u"SetupVolatileState", GetSetupVariable(17)->Guid));
    for (const std::u16string& name : mFirmware.VariableWrites()) EXPECT_NE(name, u"SetupVolatileState");
    // The NVRAM snapshot takes what was stored, and only that.
    ASSERT_FALSE(gNvramVariableCopy.IsEmpty());
    EXPECT_EQ(Bytes(gNvramVariableCopy[9].Buffer, gNvramVariableCopy[9].Buffer + 4), Bytes(led, led + 4));
    EXPECT_TRUE(!gNvramVariableCopy[0].Buffer || gNvramVariableCopy[0].Buffer[0] != 1);

    gResetRequired = 0;
    mMessages.Texts.clear();
    EXPECT_EQ(SaveAndExitAction(), EFI_DEVICE_ERROR);
    EXPECT_EQ(gResetRequired, 0);
    EXPECT_EQ(gSetupQuitRequested, 0);
    ASSERT_EQ(mMessages.Texts.size(), 1u);
    EXPECT_EQ(mMessages.Texts[0], u"ERROR|Submit error");

    mFirmware.FailSetVariable(EFI_SUCCESS);
    EXPECT_EQ(SaveAndExitAction(), EFI_SUCCESS);
    EXPECT_EQ(gResetRequired, 1);
    EXPECT_EQ(gSetupQuitRequested, 1);
}

// A pending reset is saved into the reserved store's first two bytes.
TEST_F(SetupSaveTest, APendingResetMarksTheReservedStore) {
    Load({});
    SETUP_VARIABLE* reserved = GetSetupVariable(10);  // "SIBoardItemControl" stands in for it
    reserved->VarStoreId = kReservedVarStoreId;
    gResetRequired = 1;
    ASSERT_EQ(SaveChangedVariables(), EFI_SUCCESS);
    auto stored = mFirmware.FindVariable(u"SIBoardItemControl", reserved->Guid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(ReadLittleEndian16(stored->data.data()), 1u);
}

class LegacySaveTest : public SetupSaveTest {
protected:
    LegacySaveTest() { EXPECT_EQ(InstallLegacyBiosStandIn(), EFI_SUCCESS); }
    ~LegacySaveTest() override { UninstallLegacyBiosStandIn(); }
    Bytes Stored(const std::u16string& name, const EFI_GUID& guid) {
        auto found = mFirmware.FindVariable(name, guid);
        return found ? found->data : Bytes{};
    }
    Bytes DevicePathOf(size_t bbsIndex) {
        EFI_DEVICE_PATH_PROTOCOL* path = GetHandleDevicePath(BbsEntryHandle(StandInBbsTable() + bbsIndex * kBbsEntrySize));
        const auto* bytes = reinterpret_cast<const uint8_t*>(path);
        return path ? Bytes(bytes, bytes + MeasureDevicePath(path)) : Bytes{};
    }
};

// The hard-disk group with its third device removed on the page (the cache marks it with the
// spare number): the device is written disabled and its path goes to "DisabledDevs"; a
// "BootOrder" that lists the group twice copies it once.
TEST_F(LegacySaveTest, AMissingDeviceIsWrittenDisabledAndAGroupListedTwiceOnce) {
    SeedBoot(1, LoadOption(kActive, u"shell", FilePath(u"\\shell.efi")));
    ASSERT_EQ(WriteLegacyBootOptions(0x100), EFI_SUCCESS);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    BOOT_OPTION_ENTRY* disk = FindBootOption(0x101);
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(disk->DeviceCount, 4u);
    const uint16_t spare = gSpareBootOptionNumber;
    const Bytes cached = Group(2, {1, 2, spare, 10});
    CacheOrder(kVariableIndexLegacyDevOrder, cached);
    disk->GroupOffset = 0;
    SeedBootOrder({1, 0x101, 0x101});
    Listener changed(kBootOrderChangedGuid);
    ASSERT_EQ(SaveLegacyDevOrder(&gVariableCache[kVariableIndexLegacyDevOrder]), EFI_SUCCESS);
    EXPECT_EQ(Stored(u"LegacyDevOrder", kLegacyDevOrderVariableGuid), Group(2, {1, 2, 0xFF03, 10}));
    EXPECT_EQ(Stored(u"DisabledDevs", kDisabledDevsGuid), DevicePathOf(3));
    EXPECT_EQ(Bytes(gVariableCache[8].Buffer, gVariableCache[8].Buffer + gVariableCache[8].Size), cached);
    EXPECT_EQ(changed.Count(), 1);
}

// Group offsets and lengths from a cache the operating system seeded: each group must lie in
// the cached value; the rebuild stops at the first that does not, with what came before.
TEST_F(LegacySaveTest, GroupsOutsideTheCachedValueEndTheRebuild) {
    SeedBoot(1, LoadOption(kActive, u"shell", FilePath(u"\\shell.efi")));
    ASSERT_EQ(WriteLegacyBootOptions(0x100), EFI_SUCCESS);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    const Bytes floppy = Group(1, {0});
    Bytes cached = floppy;
    cached.insert(cached.end(), {2, 0, 0, 0, 0xFF, 0x7F, 1, 0});  // a length far past the end
    CacheOrder(kVariableIndexLegacyDevOrder, cached);
    FindBootOption(0x100)->GroupOffset = 0;
    FindBootOption(0x101)->GroupOffset = uint16_t(floppy.size());
    FindBootOption(0x102)->GroupOffset = 0xFFF0;
    struct Case { std::vector<uint16_t> order; Bytes written; };
    for (const Case& c : {Case{{0x100, 0x101}, floppy}, Case{{0x102, 0x100}, {}}, Case{{0x100, 0x102}, floppy}}) {
        CacheOrder(kVariableIndexLegacyDevOrder, cached);
        FindBootOption(0x100)->GroupOffset = 0;
        SeedBootOrder(c.order);
        EXPECT_EQ(SaveLegacyDevOrder(&gVariableCache[kVariableIndexLegacyDevOrder]), EFI_SUCCESS);
        EXPECT_EQ(Stored(u"LegacyDevOrder", kLegacyDevOrderVariableGuid), c.written);
    }
}

TEST_F(SetupSaveTest, DeletingAnOptionChangesTheCachedListsOnly) {
    for (uint16_t n : {1, 2, 3}) SeedBoot(n, LoadOption(kActive, u"disk", FilePath(u"\\a.efi")));
    SeedBoot(4, LoadOption(kActive | LOAD_OPTION_HIDDEN, u"hidden", FilePath(u"\\h.efi")));
    SeedBoot(5, LoadOption(kActive, u"legacy", BbsPath(2)));
    SeedBootOrder({1, 2, 3, 4, 5});
    Load({4, 1, 2, 3});
    gCurrentLegacyGroup = FindBootOption(3);
    const Bytes bootOrderBefore = mFirmware.FindVariable(u"BootOrder", kGlobalVariableGuid)->data;

    EXPECT_EQ(DeleteBootOption(0x77), EFI_NOT_FOUND);
    EXPECT_EQ(DeleteBootOption(5), EFI_UNSUPPORTED);
    EXPECT_EQ(gBootOptionCount, 5u);
    EXPECT_TRUE(mMessages.Texts.empty());

    ASSERT_EQ(DeleteBootOption(1), EFI_SUCCESS);
    EXPECT_EQ(gBootOptionCount, 4u);
    EXPECT_EQ(FindBootOption(1), nullptr);
    // The hidden option moves behind the visible ones; the legacy page's entry follows.
    EXPECT_EQ(Numbers(Bytes(gVariableCache[7].Buffer, gVariableCache[7].Buffer + gVariableCache[7].Size)),
              (std::vector<uint16_t>{2, 3, 4}));
    ASSERT_NE(gCurrentLegacyGroup, nullptr);
    EXPECT_EQ(gCurrentLegacyGroup->Number, 3u);
    uint16_t count = 0;
    ASSERT_EQ(ReadCachedValue(11, 0, 2, &count, false), EFI_SUCCESS);
    EXPECT_EQ(count, 4u);
    ASSERT_EQ(mMessages.Texts.size(), 1u);
    EXPECT_EQ(mMessages.Texts[0], u"SUCCESS|Boot Option Deleted Successfully");
    // NVRAM is untouched until the save.
    EXPECT_EQ(mFirmware.FindVariable(u"BootOrder", kGlobalVariableGuid)->data, bootOrderBefore);
    EXPECT_TRUE(mFirmware.FindVariable(u"Boot0001", kGlobalVariableGuid));

    ASSERT_EQ(DeleteBootOption(3), EFI_SUCCESS);
    EXPECT_EQ(gCurrentLegacyGroup, nullptr);
}

}  // namespace

namespace {

// Another driver's calls: "Setup" by the wrong GUID is not found, by the right one its
// change through the returned buffer is saved with the cache; bad arguments are refused with
// nothing written; the message box answers 255 when it cannot be shown.
TEST_F(SetupSaveTest, TheSetupServiceChecksAnotherDriversArguments) {
    Load({});
    ASSERT_EQ(InstallSetupServiceHook(), EFI_SUCCESS);
    EXPECT_EQ(InstallSetupServiceHook(), EFI_SUCCESS);  // the second install is ignored
    SETUP_SERVICE_PROTOCOL* service = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kSetupServiceProtocolGuid), nullptr, reinterpret_cast<VOID**>(&service)),
              EFI_SUCCESS);
    const uint8_t setup[4] = {1, 0, 0, 0};
    ASSERT_EQ(WriteCachedValue(0, 0, 4, setup), EFI_SUCCESS);
    const EFI_GUID setupGuid = setupdata_test::kBoardSetupGuid;
    VOID* buffer = nullptr;
    UINTN size = 0;
    EXPECT_EQ(service->FindVariable(u"Setup", &kGlobalVariableGuid, &buffer, &size), EFI_NOT_FOUND);
    EXPECT_EQ(service->FindVariable(u"Setu", &setupGuid, &buffer, &size), EFI_NOT_FOUND);
    EXPECT_EQ(service->FindVariable(nullptr, &setupGuid, &buffer, &size), EFI_INVALID_PARAMETER);
    ASSERT_EQ(service->FindVariable(u"Setup", &setupGuid, &buffer, &size), EFI_SUCCESS);
    EXPECT_EQ(size, gVariableCache[0].Size);
    static_cast<UINT8*>(buffer)[3] = 0x5A;
    ASSERT_EQ(SaveChangedVariables(), EFI_SUCCESS);
    EXPECT_EQ(mFirmware.FindVariable(u"Setup", setupGuid)->data[3], 0x5A);

    SETUP_SERVICE_TABLES tables = {};
    EXPECT_EQ(service->GetTables(nullptr), EFI_INVALID_PARAMETER);
    ASSERT_EQ(service->GetTables(&tables), EFI_SUCCESS);
    EXPECT_EQ(tables.VariableCache, gVariableCache.Items);
    EXPECT_EQ(tables.VariableTable, gVariableTable);
    const uint8_t bytes[4] = {4, 3, 2, 1};
    mFirmware.ClearVariableWrites();
    EXPECT_EQ(service->WriteVariableByIndex(GetVariableCount(), bytes, 4), EFI_INVALID_PARAMETER);
    EXPECT_EQ(service->WriteVariableByIndex(9, nullptr, 4), EFI_INVALID_PARAMETER);
    EXPECT_EQ(service->WriteVariableByIndex(9, bytes, kSetupServiceMaxValueSize + 1), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(mFirmware.VariableWrites().empty());
    ASSERT_EQ(service->WriteVariableByIndex(9, bytes, 4), EFI_SUCCESS);
    UINTN readSize = 0;
    UINT8* read = service->ReadVariableByIndex(9, &readSize);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Bytes(read, read + readSize), Bytes(bytes, bytes + 4));
    FreeBuffer(read);
    EXPECT_EQ(service->ReadVariableByIndex(GetVariableCount(), &readSize), nullptr);
    EXPECT_EQ(service->GetInputState(), 0u);

    const UINT8 record[24] = {0, 0, 71, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 74};
    mMessages.Answer = 1;
    EXPECT_EQ(service->MessageBox(record, 2), 1);
    EXPECT_EQ(mMessages.Texts.back(), u"ERROR|Invalid Input Range");
    EXPECT_EQ(service->MessageBox(nullptr, 2), 255);
    mMessages.Status = EFI_UNSUPPORTED;
    EXPECT_EQ(service->MessageBox(record, 2), 255);
    EXPECT_EQ(service->EditBox(nullptr, 1, 2, nullptr, 4), EFI_INVALID_PARAMETER);
    EXPECT_EQ(service->LaunchUserProfile(nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
