// Legacy device groups against the board's stand-in legacy BIOS: the rebuild of
// "LegacyDevOrder" with "BootOrder", device names, disabled devices, hostile group bytes,
// boot-now entries, BBS priorities before a launch, and the setup's slot edit.
#include <gtest/gtest.h>

#include <string>

#include "boot_fixture.h"
#include "platform/lib/device_path.h"
#include "platform/lib/hex_text.h"
#include "platform/lib/strings.h"
#include "support/setup_tables_builder.h"
#include "core/variable_cache.h"
#include "core/text_controls.h"
#include "core/text_frame_callbacks.h"
#include "core/upcalls.h"
#include "uefi/hii_ifr.h"
#include "platform/board/legacy_bios/legacy_bios_stand_in.h"
#include "platform/lib/memory.h"
#include "platform/lib/little_endian.h"

namespace {

using namespace boot_test;

const EFI_GUID kLegacyOrderGuid = kLegacyDevOrderVariableGuid;
const EFI_GUID kDisabledDevsGuid = {0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};
constexpr uint16_t kFirstLegacy = 0x0100;  // floppy, HDD, CD-ROM, USB, network, BEV

Bytes Group(uint32_t type, std::vector<uint16_t> entries) {
    Bytes out;
    PutU32(out, type);
    PutU16(out, uint16_t(2 + 2 * entries.size()));
    for (uint16_t e : entries) PutU16(out, e);
    return out;
}
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class LegacyGroupsTest : public BootTest {
protected:
    LegacyGroupsTest() {
        EXPECT_EQ(InstallLegacyBiosStandIn(), EFI_SUCCESS);
        SeedBoot(1, LoadOption(LOAD_OPTION_ACTIVE, u"UEFI shell", FilePath(u"\\shell.efi")));
        SeedBootOrder({1});
    }
    ~LegacyGroupsTest() override { UninstallLegacyBiosStandIn(); }  // the cache goes with the resets
    Bytes StoredLegacyOrder() {
        auto found = mFirmware.FindVariable(u"LegacyDevOrder", kLegacyOrderGuid);
        return found ? found->data : Bytes{};
    }
    void SeedLegacyOrder(const Bytes& bytes) { mFirmware.SeedVariable(u"LegacyDevOrder", kLegacyOrderGuid, kNvBsRt, bytes); }
    // The variable cache with only the order entries, as BuildVariableCache leaves them.
    void CacheLegacyOrder(const Bytes& bytes) {
        if (gVariableCache.IsEmpty()) {
            ASSERT_EQ(gVariableCache.Resize(kVariableIndexDriverOrder + 1), EFI_SUCCESS);
        }
        VARIABLE_CACHE_ENTRY& entry = gVariableCache[kVariableIndexLegacyDevOrder];
        FreePoolAndClear(&entry.Buffer);
        entry.Buffer = static_cast<UINT8*>(AllocateCopyBuffer(bytes.size(), bytes.data()));
        entry.Size = bytes.size();
    }
    std::u16string Name(uint16_t option, size_t device) {
        BOOT_OPTION_ENTRY* entry = FindBootOption(option);
        if (!entry || device >= entry->DeviceCount)
            return u"<none>";
        return entry->Devices[device].Name;
    }
};

TEST_F(LegacyGroupsTest, GroupsFollowTheBootOrderAndNameEveryDevice) {
    ASSERT_EQ(WriteLegacyBootOptions(kFirstLegacy), EFI_SUCCESS);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{1, 0x100, 0x101, 0x102, 0x103, 0x104, 0x105}));
    EXPECT_EQ(StoredLegacyOrder(), Concat({Group(1, {0}), Group(2, {1, 2, 3, 10}), Group(3, {4, 5}), Group(5, {6, 7}),
                                          Group(6, {8}), Group(0x80, {9})}));
    // By the last messaging node of each device's path; disks get "%s %s " of the name and
    // the size text, which brings its own blanks.
    EXPECT_EQ(Name(0x100, 0), u"Unknown FDD");
    EXPECT_EQ(Name(0x101, 0), u"SATA Device 0 HDD  (1024MB)  ");
    EXPECT_EQ(Name(0x101, 1), u"SATA Device 2 HDD");
    EXPECT_EQ(Name(0x101, 2), u"SATA 1 HDD");  // ATAPI primary slave whose identify data says SATA
    EXPECT_EQ(Name(0x102, 0), u"Secondary Master CD/DVD ROM");
    EXPECT_EQ(Name(0x103, 1), u"USB 5 USB  (512MB)  ");
    EXPECT_EQ(Name(0x104, 0), u"Mac: 52:54:00:12:34:56 Embedded Network");
    EXPECT_EQ(Name(0x105, 0), u"Unknown BEV");
    auto legacyDev = mFirmware.FindVariable(u"LegacyDev", kLegacyOrderGuid);
    ASSERT_TRUE(legacyDev.has_value());
    EXPECT_EQ(Numbers(legacyDev->data), std::vector<uint16_t>{6});

    // Boot-now entries: one for the UEFI option, one per legacy device.
    EXPECT_EQ(CountBootNowEntries(), 1 + 1 + 4 + 2 + 2 + 1 + 1);
    EXPECT_EQ(std::u16string(GetBootNowEntryName(0, 0, 0)), u"UEFI shell");
    EXPECT_EQ(std::u16string(GetBootNowEntryName(2, 0, 0)), u"SATA Device 0 HDD  (1024MB)  ");
    EXPECT_EQ(GetBootNowEntryName(12, 0, 0), nullptr);
}

TEST_F(LegacyGroupsTest, ABbsDescriptionStringNamesTheDevice) {
    const char text[] = "Vendor Disk 2000";
    memcpy(mFirmware.LegacyMemory() + 0xF0000 + 0x1234, text, sizeof(text));
    UINT8* entry = StandInBbsTable() + 2 * kBbsEntrySize;
    WriteLittleEndian16(entry + kBbsEntryDescriptionOffset, 0x1234);
    WriteLittleEndian16(entry + kBbsEntryDescriptionSegment, 0xF000);
    ASSERT_EQ(WriteLegacyBootOptions(kFirstLegacy), EFI_SUCCESS);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    EXPECT_EQ(Name(0x101, 1), u"Vendor Disk 2000");
}

TEST_F(LegacyGroupsTest, DisabledEntriesStayDisabledOnlyWhenListedInDisabledDevs) {
    SeedBoot(0x101, LoadOption(LOAD_OPTION_ACTIVE, u"Hard disk", BbsPath(2)));
    SeedBootOrder({1, 0x101});
    const Bytes disabledFirst = Group(2, {0xFF01, 0x0002});
    SeedLegacyOrder(disabledFirst);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    EXPECT_EQ(StoredLegacyOrder(), Group(2, {0x0001, 0x0002}));

    // Device 1's full path in "DisabledDevs": it stays disabled and moves behind.
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(BbsEntryHandle(StandInBbsTable() + kBbsEntrySize), &kDevicePathProtocolGuid, reinterpret_cast<VOID**>(&path)),
              EFI_SUCCESS);
    const auto* bytes = reinterpret_cast<const uint8_t*>(path);
    mFirmware.SeedVariable(u"DisabledDevs", kDisabledDevsGuid, kNvBsRt, Bytes(bytes, bytes + MeasureDevicePath(path)));
    SeedLegacyOrder(disabledFirst);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    EXPECT_EQ(StoredLegacyOrder(), Group(2, {0x0002, 0xFF01}));
}

TEST_F(LegacyGroupsTest, TwoOptionsOfOneTypeTakeOneGroupEach) {
    SeedBoot(0x101, LoadOption(LOAD_OPTION_ACTIVE, u"Disk A", BbsPath(2)));
    SeedBoot(0x102, LoadOption(LOAD_OPTION_ACTIVE, u"Disk B", BbsPath(2)));
    SeedBoot(0x103, LoadOption(LOAD_OPTION_ACTIVE, u"Orphan", BbsPath(5)));
    SeedBootOrder({0x102, 0x101, 0x103, 1});
    SeedLegacyOrder(Concat({Group(2, {1, 2}), Group(2, {3, 10})}));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    // The USB option has no group: it leaves the boot order.
    EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{0x102, 0x101, 1}));
    EXPECT_EQ(StoredLegacyOrder(), Concat({Group(2, {1, 2}), Group(2, {3, 10})}));
    EXPECT_EQ(FindBootOption(0x102)->GroupOffset, 0);
    EXPECT_EQ(FindBootOption(0x101)->GroupOffset, 10);
    EXPECT_EQ(Name(0x101, 1), u"SATA Device 6 HDD");
}

// An order that cannot be read (the pool is out) is not an absent one: the rebuild stops
// and the group count other drivers read is not zeroed.
TEST_F(LegacyGroupsTest, AnUnreadableOrderIsNotTakenForAMissingOne) {
    ASSERT_EQ(WriteLegacyBootOptions(kFirstLegacy), EFI_SUCCESS);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    const Bytes order = StoredLegacyOrder();
    mFirmware.FailOneAllocationAfter(0);
    EXPECT_EQ(BuildLegacyDevOrder(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(StoredLegacyOrder(), order);
    auto legacyDev = mFirmware.FindVariable(u"LegacyDev", kLegacyOrderGuid);
    ASSERT_TRUE(legacyDev.has_value());
    EXPECT_EQ(Numbers(legacyDev->data), std::vector<uint16_t>{6});
}

TEST_F(LegacyGroupsTest, HostileGroupsStopTheRebuildWithNothingWritten) {
    SeedBoot(0x101, LoadOption(LOAD_OPTION_ACTIVE, u"Hard disk", BbsPath(2)));
    SeedBootOrder({0x101, 1});
    Bytes lengthOne = Group(2, {1});
    lengthOne[4] = 1;
    Bytes pastEnd = Group(2, {1, 2});
    pastEnd[4] = 40;
    const struct {
        const char* name;
        Bytes order;
    } unsound[] = {{"length 1", lengthOne}, {"length 0", Concat({Group(3, {4}), Bytes{2, 0, 0, 0, 0, 0}})},
                   {"group past the variable", pastEnd}, {"header cut", Concat({Group(3, {4}), Bytes{2, 0, 0}})}};
    for (const auto& c : unsound) {
        SCOPED_TRACE(c.name);
        SeedLegacyOrder(c.order);
        ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
        EXPECT_EQ(StoredLegacyOrder(), c.order);
        // The option keeps a name although its group cannot be read.
        CacheLegacyOrder(c.order);
        EXPECT_EQ(std::u16string(GetBootOptionDisplayName(FindBootOption(0x101))), u"Hard disk");
    }
    // A BBS index past the table names no device; the rebuild goes on.
    SeedLegacyOrder(Group(2, {0x00F0, 1}));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    EXPECT_EQ(StoredLegacyOrder(), Group(2, {0x00F0, 1}));
    EXPECT_EQ(Name(0x101, 0), u"Unknown HDD");
}

TEST_F(LegacyGroupsTest, LaunchPrioritiesCoverTheLaunchedOptionAndThoseAfterIt) {
    ASSERT_EQ(WriteLegacyBootOptions(kFirstLegacy), EFI_SUCCESS);
    SeedBootOrder({0x101, 0x102, 0x103});
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    const std::vector<uint16_t> order = StoredOrder();
    ASSERT_EQ(order[0], 0x101);
    // Launching the second (CD-ROM) with the order's tail from it.
    ASSERT_EQ(PrepareBbsPriorities(FindBootOption(0x102), order.data() + 1, 2), EFI_SUCCESS);
    auto priority = [](size_t index) { return ReadLittleEndian16(StandInBbsTable() + index * kBbsEntrySize); };
    EXPECT_EQ(priority(4), 0);
    EXPECT_EQ(priority(5), 1);
    EXPECT_EQ(priority(6), 2);
    EXPECT_EQ(priority(7), 3);
    for (size_t hdd : {1, 2, 3, 10}) EXPECT_EQ(priority(hdd), kBbsUnprioritized) << hdd;

    // A boot-now choice of the CD-ROM group's second device puts it first.
    ASSERT_EQ(PrioritiseBootNowDevice(FindBootOption(0x102), 1), EFI_SUCCESS);
    EXPECT_EQ(priority(5), 0);
    EXPECT_EQ(priority(1), 1);  // then the groups in boot order
    EXPECT_EQ(priority(4), 5);
}

TEST_F(LegacyGroupsTest, SlotEditsFollowAWorkedTable) {
    SeedBoot(0x101, LoadOption(LOAD_OPTION_ACTIVE, u"Hard disk", BbsPath(2)));
    SeedBootOrder({0x101});
    SeedLegacyOrder(Group(2, {3, 5, 7}));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    SelectLegacyBootGroup(0);
    ASSERT_EQ(gCurrentLegacyGroup, FindBootOption(0x101));
    const uint16_t S = gSpareBootOptionNumber;
    // The reading settled here: a disabled slot given a listed device takes that device to
    // just before the first spare after it (the group's end when there is none); a device
    // not listed replaces the first spare.
    const struct {
        std::vector<uint16_t> before;
        size_t slot;
        uint16_t chosen;
        std::vector<uint16_t> after;
    } cases[] = {
        {{3, 5, 7}, 0, 3, {3, 5, 7}},        // unchanged
        {{3, 5, 7}, 0, S, {5, 7, S}},        // disable slot 0
        {{3, 5, 7}, 1, S, {3, 7, S}},
        {{3, 5, 7}, 0, 7, {7, 5, 3}},        // swap
        {{3, S, S}, 1, 5, {3, 5, S}},        // a device not listed replaces the first spare
        {{3, 5, S}, 2, 3, {5, 3, S}},        // a listed device moves to just before the spare
        {{3, S, 5}, 1, 5, {3, S, 5}},        // no spare after it: it moves to the end, where it was
        {{3, S, 5}, 1, 3, {3, S, 5}},        // already just before the first spare after it
    };
    for (const auto& c : cases) {
        Bytes before = Group(2, c.before);
        CacheLegacyOrder(before);
        UINT32 offset = UINT32(6 + 2 * c.slot);
        UINTN size = 0;
        VOID* buffer = nullptr;
        ASSERT_EQ(SetBbsPriorityEntry(&c.chosen, &offset, &size, &buffer), EFI_SUCCESS);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size), Group(2, c.after))
            << "slot " << c.slot << " chosen " << c.chosen;
        FreePoolAndClear(&buffer);
    }
    // A slot outside the group is refused.
    UINT32 outside = 6 + 2 * 3;
    UINTN size = 0;
    VOID* buffer = nullptr;
    EXPECT_EQ(SetBbsPriorityEntry(&S, &outside, &size, &buffer), EFI_INVALID_PARAMETER);
    // Setup's write of a slot into the cache goes through the same move: the device chosen
    // for slot 0 is not left twice in its group.
    tables_test::TableBuilder tables;
    for (uint32_t i = 0; i <= kVariableIndexDriverOrder; i++)
        tables.Variable({0}, 1, kVariableCacheOnly);
    tables.Install();
    CacheLegacyOrder(Group(2, {3, 5, 7}));
    gCoreUpcalls.SetBbsPriorityEntry = SetBbsPriorityEntry;
    const uint16_t seven = 7;
    EXPECT_EQ(WriteCachedValue(kVariableIndexLegacyDevOrder, 6, sizeof(seven), &seven), EFI_SUCCESS);
    gCoreUpcalls.SetBbsPriorityEntry = nullptr;
    const VARIABLE_CACHE_ENTRY& cached = gVariableCache[kVariableIndexLegacyDevOrder];
    EXPECT_EQ(Bytes(cached.Buffer, cached.Buffer + cached.Size), Group(2, {7, 5, 3}));
    tables.Uninstall();
}

// The text setup's slot rows of the BBS-priority page: '+' takes the previous slot's device,
// '-' the next one's, and the write moves the device within its group.
TEST_F(LegacyGroupsTest, TextSlotRowsTakeTheirNeighboursDevice) {
    SeedBoot(0x101, LoadOption(LOAD_OPTION_ACTIVE, u"Hard disk", BbsPath(2)));
    SeedBootOrder({0x101});
    SeedLegacyOrder(Group(2, {3, 5, 7}));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    SelectLegacyBootGroup(0);
    tables_test::TableBuilder tables;
    for (uint32_t i = 0; i <= kVariableIndexDriverOrder; i++)
        tables.Variable({0}, 1, kVariableCacheOnly);
    // ONE_OF on slot 1 (offset 6 + 2) of 16 bits, its three devices as options.
    Bytes ifr = {EFI_IFR_ONE_OF_OP, 0x80 | 20, 0, 0, 0, 0, 0x41, 0, 0, 0, 8, 0, 0, EFI_IFR_NUMERIC_SIZE_2,
                 0, 0, 0xFF, 0xFF, 1, 0};
    for (uint8_t device : {3, 5, 7})
        ifr.insert(ifr.end(), {EFI_IFR_ONE_OF_OPTION_OP, 8, 0, 0, 0, EFI_IFR_TYPE_NUM_SIZE_16, device, 0});
    ifr.insert(ifr.end(), {EFI_IFR_END_OP, 2});
    tables.Ifr(ifr);
    const uint16_t page = tables.Page();
    SETUP_CONTROL header = {};
    header.VariableIndex = kVariableIndexLegacyDevOrder;
    header.QuestionId = 0x41;
    header.ControlType = kControlOneOf;
    header.Flags = kControlMadeByWalk;
    header.DestinationPageIndex = kNoDestinationPage;
    header.Opcode = reinterpret_cast<UINT64>(ifr.data());
    tables.Control(page, header);
    tables.Install();
    gCoreUpcalls.GetAdjacentBbsPriority = GetAdjacentBbsPriority;
    gCoreUpcalls.SetBbsPriorityEntry = SetBbsPriorityEntry;
    const struct {
        CHAR16 key;
        std::vector<uint16_t> after;
    } cases[] = {{u'+', {5, 3, 7}}, {u'-', {3, 7, 5}}};
    for (const auto& c : cases) {
        CacheLegacyOrder(Group(2, {3, 5, 7}));
        VOID* memory = nullptr;
        ASSERT_EQ(gUiPopupSelMethods.Create(&memory), EFI_SUCCESS);
        UI_OBJECT* row = static_cast<UI_OBJECT*>(memory);
        ASSERT_EQ(row->Methods->Initialize(row, GetPageControl(GetSetupPage(page), 0)), EFI_SUCCESS);
        ASSERT_EQ(row->Methods->SetCallback(row, nullptr, StoreValueCallback, &gStoreValueRecord), EFI_SUCCESS);
        ASSERT_EQ(row->Methods->SetFocus(row, TRUE), EFI_SUCCESS);
        UI_ACTION_SOURCE source = {};
        source.Kind = kUiActionKindKey;
        source.Data.Key.UnicodeChar = c.key;
        EXPECT_EQ(row->Methods->HandleAction(row, &source), EFI_SUCCESS);
        (void)UiDestroy(row, TRUE);
        const VARIABLE_CACHE_ENTRY& cached = gVariableCache[kVariableIndexLegacyDevOrder];
        EXPECT_EQ(Bytes(cached.Buffer, cached.Buffer + cached.Size), Group(2, c.after)) << char(c.key);
    }
    gCoreUpcalls.GetAdjacentBbsPriority = nullptr;
    gCoreUpcalls.SetBbsPriorityEntry = nullptr;
    tables.Uninstall();
}

TEST_F(LegacyGroupsTest, DisabledBootNowEntriesReadTheCachedOrders) {
    SeedBoot(0x101, LoadOption(LOAD_OPTION_ACTIVE, u"Hard disk", BbsPath(2)));
    SeedBootOrder({1, 0x101});
    SeedLegacyOrder(Group(2, {3, 5}));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    CacheLegacyOrder(Group(2, {3, gSpareBootOptionNumber}));
    EXPECT_FALSE(IsBootNowEntryDisabled(1, 0, 0, FALSE));
    EXPECT_TRUE(IsBootNowEntryDisabled(2, 0, 0, FALSE));
    EXPECT_FALSE(IsBootNowEntryDisabled(9, 0, 0, FALSE));  // no such entry
    // With the order: the cached BootOrder must list the option.
    EXPECT_TRUE(IsBootNowEntryDisabled(0, 0, 0, TRUE));
    VARIABLE_CACHE_ENTRY& boot = gVariableCache[kVariableIndexBootOrder];
    const Bytes order = Order({0x101, 1});
    boot.Buffer = static_cast<UINT8*>(AllocateCopyBuffer(order.size(), order.data()));
    boot.Size = order.size();
    EXPECT_FALSE(IsBootNowEntryDisabled(0, 0, 0, TRUE));
    EXPECT_FALSE(IsBootNowEntryDisabled(1, 0, 0, TRUE));
    EXPECT_TRUE(IsBootNowEntryDisabled(2, 0, 0, TRUE));  // BBS 5 is not among the group's entries
    CacheLegacyOrder(Group(2, {gSpareBootOptionNumber, 5}));
    EXPECT_EQ(std::u16string(GetBootOptionDisplayName(FindBootOption(0x101))), u"Disabled in BBS Order");
}

}  // namespace
