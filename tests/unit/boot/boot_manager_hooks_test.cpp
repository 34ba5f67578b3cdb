// The boot manager's hook members: the page filter over hand-built tables, the drive labels
// of hard-disk options over host handles (a partition whose file system is gone, a disk on
// an NVMe controller named by its driver), and the SET FEATURES sent to secured drives of
// another driver's device list.
#include <gtest/gtest.h>

#include <cstring>

#include "boot/boot_manager_hooks.h"
#include "boot_fixture.h"
#include "support/setup_tables_builder.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/component_name.h"
#include "uefi/protocol/disk_info.h"
#include "uefi/protocol/simple_file_system.h"

namespace {

using namespace boot_test;

const EFI_GUID kAdvanced = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};

// The page `moved` differs from `other` only in the last argument of Page, 0 against 1, and from
// `top` only in the second, 0x2713 against 0x2711. Each check below therefore pins one condition
// of the filter: `moved` gets parent 0, while the other two keep parent 3.
TEST(BootManagerHooks, ThePageFilterMovesAndFlagsTheListedPages) {
    host::HostFirmware firmware;
    tables_test::TableBuilder tables;
    tables.FormSet(kAdvanced);
    tables.FormSet({0x1234, 1, 2, {3}});
    tables.Variable({0});
    const uint16_t moved = tables.Page(0x10, 0x2713, 3, 0);
    const uint16_t top = tables.Page(0x10, 0x2711, 3, 0);
    const uint16_t other = tables.Page(0x10, 0x2713, 3, 1);
    tables.Install();
    // Starting from 0x20 shows that the filter replaces the flags instead of adding to them: an OR
    // with 0x01 would leave 0x21 and fail the check below.
    GetSetupPage(top)->Flags = 0x20;
    ASSERT_EQ(FilterPagesByBootFlowHook(), EFI_SUCCESS);
    EXPECT_EQ(GetSetupPage(moved)->ParentPageIndex, 0u);
    EXPECT_EQ(GetSetupPage(top)->Flags, 0x01u);
    EXPECT_EQ(GetSetupPage(top)->ParentPageIndex, 3u);
    EXPECT_EQ(GetSetupPage(other)->ParentPageIndex, 3u);
    tables.Uninstall();
}

// The recorder is a plain function pointer with no context argument, so what it sees has to go
// into a global. It must be cleared before each run whose blocks are counted.
struct SspRecord {
    std::vector<std::vector<uint8_t>> blocks;
} gSsp;
EFI_STATUS EFIAPI RecordAtaCommand(VOID*, UINT8* block) {
    // The bytes are copied because the caller's block need not outlive the call.
    gSsp.blocks.emplace_back(block, block + kAtaCommandBlockSize);
    return EFI_SUCCESS;
}

TEST(BootManagerHooks, SecuredUnlockedDrivesLoseSoftwareSettingsPreservation) {
    host::HostFirmware firmware;
    std::vector<uint8_t> list(kAtaCommandOffset + 8, 0);
    // Two device records: one secured and unlocked, one locked.
    std::vector<uint8_t> devices[2];
    // The head lies inside the list buffer and each link inside its device record, at a fixed
    // offset. The hook has only the link to start from and must step back by kAtaDeviceLinkOffset
    // to reach the identify data.
    auto* head = reinterpret_cast<ATA_LIST_LINK*>(list.data() + kAtaListHeadOffset);
    ATA_LIST_LINK* links[2];
    for (int d = 0; d < 2; d++) {
        devices[d].assign(kAtaDeviceLinkOffset + sizeof(ATA_LIST_LINK), 0);
        uint8_t* identify = devices[d].data() + kAtaIdentifyOffset;
        // Identify data is made of 16-bit little-endian words, so word 78 starts at byte 156 and
        // word 128 at byte 256. The two records differ only in bit 0x04 of word 128, the locked
        // state.
        identify[2 * 78] = 0x40;
        identify[2 * 128] = d == 0 ? 0x02 : 0x06;
        links[d] = reinterpret_cast<ATA_LIST_LINK*>(devices[d].data() + kAtaDeviceLinkOffset);
    }
    // The list is circular: head, first record, second record, head again. Coming back to the head
    // is the normal end of a walk.
    head->Forward = links[0];
    links[0]->Forward = links[1];
    links[1]->Forward = head;
    ATA_DEVICE_COMMAND command = RecordAtaCommand;
    std::memcpy(list.data() + kAtaCommandOffset, &command, sizeof(command));
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kAtaDeviceListProtocolGuid), EFI_NATIVE_INTERFACE, list.data()),
              EFI_SUCCESS);
    gSsp = {};
    ASSERT_EQ(DisableSspOnSecuredDrives(), EFI_SUCCESS);
    // One block for two records shows that the locked drive was passed over.
    ASSERT_EQ(gSsp.blocks.size(), 1u);
    // In ATA terms, command 0xEF is SET FEATURES, feature 0x90 disables a Serial ATA feature, and
    // count 6 selects software settings preservation.
    EXPECT_EQ(gSsp.blocks[0][12], 0x90);
    EXPECT_EQ(gSsp.blocks[0][14], 6);
    EXPECT_EQ(gSsp.blocks[0][23], 0xEF);
    // A list that never comes back to its head is walked a bounded number of times.
    links[1]->Forward = links[0];
    // The two records now point at each other and the head is out of reach. The unlocked one comes
    // up on every second step, so a walk without a bound would keep sending commands and never
    // return.
    gSsp = {};
    ASSERT_EQ(DisableSspOnSecuredDrives(), EFI_SUCCESS);
    EXPECT_LE(gSsp.blocks.size(), 64u);
}

// The trailing spaces are deliberate: the label expected at the end of the test has none, so they
// must be trimmed.
CHAR16 kModel[] = u"Demo NVMe Disk   ";
// Answers only for the controller itself, that is with a null child, and only in "en-US". A caller
// that passes a child handle or another language form gets no name.
EFI_STATUS EFIAPI ModelName(EFI_COMPONENT_NAME2_PROTOCOL*, EFI_HANDLE, EFI_HANDLE child, CHAR8* language, CHAR16** name) {
    if (child || std::strcmp(reinterpret_cast<char*>(language), "en-US") != 0)
        return EFI_UNSUPPORTED;
    *name = kModel;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI WhichIde(EFI_DISK_INFO_PROTOCOL*, UINT32* channel, UINT32* device) {
    *channel = 0;
    *device = 0;
    return EFI_SUCCESS;
}

// The installed protocols keep raw pointers to the paths and block I/O structures, so each is held
// through a unique_ptr: the vectors may grow without moving them.
class DriveLabelTest : public BootTest {
protected:
    Bytes Node(uint8_t type, uint8_t subType, Bytes body) {
        // The length counts the four header bytes and is written into one byte, so a body may have
        // at most 251 bytes.
        Bytes node = {type, subType, uint8_t(body.size() + 4), 0};
        node.insert(node.end(), body.begin(), body.end());
        return node;
    }
    // The partition's full path and the boot option's short path both use this node, so partition
    // number, signature and signature type agree and the option can be matched to the partition.
    Bytes HardDrive() {
        Bytes body(38, 0);
        body[0] = 1;
        for (int i = 0; i < 16; i++) body[20 + i] = uint8_t(0x30 + i);
        body[36] = 2;
        body[37] = 2;
        return Node(4, 1, body);
    }
    EFI_HANDLE Handle(const Bytes& path, bool partition, bool fileSystem) {
        mPaths.push_back(std::make_unique<Bytes>(path));
        // The end node is added before data() is handed out, since a later insert could move the
        // bytes. Callers pass paths without an end node.
        mPaths.back()->insert(mPaths.back()->end(), kEnd.begin(), kEnd.end());
        mMedia.push_back(std::make_unique<EFI_BLOCK_IO_MEDIA>());
        mMedia.back()->LogicalPartition = partition;
        mBlockIo.push_back(std::make_unique<EFI_BLOCK_IO_PROTOCOL>());
        mBlockIo.back()->Media = mMedia.back().get();
        EFI_HANDLE handle = nullptr;
        const EFI_GUID pathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID, blockGuid = EFI_BLOCK_IO_PROTOCOL_GUID;
        EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &pathGuid, mPaths.back()->data(), &blockGuid,
                                                         mBlockIo.back().get(), nullptr),
                  EFI_SUCCESS);
        if (fileSystem) {
            EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &kSimpleFileSystemProtocolGuid, &mDummy, nullptr), EFI_SUCCESS);
        }
        return handle;
    }
    std::vector<std::unique_ptr<Bytes>> mPaths;
    std::vector<std::unique_ptr<EFI_BLOCK_IO_MEDIA>> mMedia;
    std::vector<std::unique_ptr<EFI_BLOCK_IO_PROTOCOL>> mBlockIo;
    UINT64 mDummy = 0;
};

TEST_F(DriveLabelTest, AGoneFileSystemAndAnNvmeDiskByItsDriversName) {
    const Bytes pci = Node(1, 1, {0, 4});
    const Bytes nvme = Node(3, 23, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes diskPath = pci;
    diskPath.insert(diskPath.end(), nvme.begin(), nvme.end());
    EFI_HANDLE disk = Handle(diskPath, false, false);
    // The partition's path is the disk's path plus one hard-drive node, which is the relation
    // GetWholeDiskHandle is checked on below.
    Bytes partitionPath = diskPath;
    const Bytes hd = HardDrive();
    partitionPath.insert(partitionPath.end(), hd.begin(), hd.end());
    EFI_HANDLE partition = Handle(partitionPath, true, false);
    // The disk's driver opened its block I/O and names it.
    EFI_COMPONENT_NAME2_PROTOCOL name = {nullptr, ModelName, const_cast<CHAR8*>("en-US")};
    EFI_HANDLE driver = nullptr;
    const EFI_GUID nameGuid = EFI_COMPONENT_NAME2_PROTOCOL_GUID, blockGuid = EFI_BLOCK_IO_PROTOCOL_GUID;
    ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&nameGuid), EFI_NATIVE_INTERFACE, &name),
              EFI_SUCCESS);
    VOID* opened = nullptr;
    // Opening BY_DRIVER records `driver` as the agent on the disk's block I/O. Without that record
    // nothing ties the disk to the handle that carries the name protocol.
    ASSERT_EQ(gBS->OpenProtocol(disk, &blockGuid, &opened, driver, disk, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
    EFI_DISK_INFO_PROTOCOL info = {};
    info.WhichIde = WhichIde;
    ASSERT_EQ(gBS->InstallProtocolInterface(&disk, const_cast<EFI_GUID*>(&kDiskInfoProtocolGuid), EFI_NATIVE_INTERFACE, &info),
              EFI_SUCCESS);
    // The option's path starts at the hard-drive node, without the PCI and NVMe nodes, so it
    // cannot be compared with the partition's path from the front.
    Bytes shortPath = hd;
    shortPath.insert(shortPath.end(), kEnd.begin(), kEnd.end());
    SeedBoot(1, LoadOption(LOAD_OPTION_ACTIVE, u"Disk", shortPath));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);

    EXPECT_EQ(GetWholeDiskHandle(partition), disk);
    ASSERT_EQ(LabelBootOptionDrives(), EFI_SUCCESS);
    // The partition handle exists here, but it has no file system protocol, and that alone makes
    // the drive count as not present.
    EXPECT_EQ(std::u16string(FindBootOption(1)->Description), u"Disk (Drive not present)");

    ASSERT_EQ(gBS->InstallProtocolInterface(&partition, const_cast<EFI_GUID*>(&kSimpleFileSystemProtocolGuid), EFI_NATIVE_INTERFACE, &mDummy),
              EFI_SUCCESS);
    // Options are read again before labelling, and the expected text carries a single suffix: the
    // new label starts from "Disk", not from the earlier "(Drive not present)" text.
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    ASSERT_EQ(LabelBootOptionDrives(), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(FindBootOption(1)->Description), u"Disk (Demo NVMe Disk)");
}

}  // namespace
