// The board's ATA security service over host disks: which block devices get a drive, a lock
// kept over a reset in its variable (which holds digests, never a password), a locked
// disk's block I/O refusing every access until the drive is unlocked, and stored state that
// another writer could have made (wrong size, attributes, signature) taken as none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "boot/boot_manager_hooks.h"
#include "platform/board/hdd_security/ata_device_list.h"
#include "platform/board/hdd_security/ata_security_service.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/device_path.h"

namespace {

std::vector<UINT8> Ata(const char* text) {
    std::vector<UINT8> bytes(kHddPasswordBytes, 0);
    for (size_t i = 0; text[i] && i < kHddPasswordBytes; i++)
        bytes[i] = UINT8(text[i]);
    return bytes;
}

// A disk's block I/O that counts the reads it serves.
struct FakeDisk {
    EFI_BLOCK_IO_PROTOCOL io{};
    EFI_BLOCK_IO_MEDIA media{};
    int reads = 0;
    static EFI_STATUS EFIAPI Read(EFI_BLOCK_IO_PROTOCOL* This, UINT32, UINT64, UINTN size, VOID* buffer) {
        reinterpret_cast<FakeDisk*>(This)->reads++;
        std::memset(buffer, 0x5A, size);
        return EFI_SUCCESS;
    }
    FakeDisk(bool partition, bool removable) {
        io.Media = &media;
        io.ReadBlocks = Read;
        media.BlockSize = 512;
        media.MediaPresent = TRUE;
        media.LogicalPartition = partition;
        media.RemovableMedia = removable;
    }
};

class AtaSecurityService : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    FakeDisk disk{false, false}, partition{true, false}, stick{false, true}, noPci{false, false};
    EFI_HANDLE handles[4] = {};
    // PciRoot-less paths: a PCI node (device 5, 6, 7) then the end; the fourth has a vendor node only.
    UINT8 paths[4][10] = {{1, 1, 6, 0, 0, 5, 0x7F, 0xFF, 4, 0},
                          {1, 1, 6, 0, 0, 6, 0x7F, 0xFF, 4, 0},
                          {1, 1, 6, 0, 0, 7, 0x7F, 0xFF, 4, 0},
                          {4, 3, 6, 0, 0, 0, 0x7F, 0xFF, 4, 0}};

    void SetUp() override {
        FakeDisk* disks[4] = {&disk, &partition, &stick, &noPci};
        for (int i = 0; i < 4; i++)
            ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handles[i], &kBlockIoProtocolGuid, &disks[i]->io,
                                                             &kDevicePathProtocolGuid, paths[i], nullptr),
                      EFI_SUCCESS);
    }
    void TearDown() override {
        StopAtaSecurityService();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }
    // A reset: the service starts again over the same disks.
    void Reset() {
        StopAtaSecurityService();
        ASSERT_EQ(StartAtaSecurityService(), EFI_SUCCESS);
    }
    EFI_BLOCK_IO_PROTOCOL* CurrentBlockIo() {
        VOID* found = nullptr;
        EXPECT_EQ(gBS->HandleProtocol(handles[0], &kBlockIoProtocolGuid, &found), EFI_SUCCESS);
        return static_cast<EFI_BLOCK_IO_PROTOCOL*>(found);
    }
    EFI_STATUS ReadBlock() {
        EFI_BLOCK_IO_PROTOCOL* io = CurrentBlockIo();
        UINT8 block[512];
        return io->ReadBlocks(io, 0, 0, sizeof(block), block);
    }
    std::optional<host::HostFirmware::Variable> StoredState() {
        for (const auto& variable : firmware.Variables())
            if (variable.guid == kAtaSecurityStateGuid)
                return variable;
        return std::nullopt;
    }
    HDD_SECURITY_PROTOCOL* Security() { return &GetAtaSecurityDrive(0)->Protocol; }
};

TEST_F(AtaSecurityService, AWholeFixedDiskOnPciGetsADriveAndKeepsItsLockOverAReset) {
    ASSERT_EQ(StartAtaSecurityService(), EFI_SUCCESS);
    ASSERT_EQ(GetAtaSecurityDriveCount(), 1u);  // not the partition, the stick or the disk off PCI
    VOID* found = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(handles[0], &kHddSecurityProtocolGuid, &found), EFI_SUCCESS);
    EXPECT_EQ(gBS->HandleProtocol(handles[0], &kHddDrivesReadyProtocolGuid, &found), EFI_SUCCESS);
    // Without a password nothing stands between the disk and its users.
    EXPECT_EQ(CurrentBlockIo(), &disk.io);
    EXPECT_FALSE(StoredState());

    std::vector<UINT8> user = Ata("USERPW"), master = Ata("MASTERPW");
    ASSERT_EQ(Security()->SetPassword(Security(), kHddUserPassword, user.data(), 0), EFI_SUCCESS);
    ASSERT_EQ(Security()->SetPassword(Security(), kHddMasterPassword, master.data(), 0), EFI_SUCCESS);
    auto stored = StoredState();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->attributes, kAtaSecurityStateAttributes);
    ASSERT_EQ(stored->data.size(), sizeof(ATA_SECURITY_STATE));
    for (const std::vector<UINT8>* secret : {&user, &master})
        EXPECT_EQ(std::search(stored->data.begin(), stored->data.end(), secret->begin(), secret->begin() + 6),
                  stored->data.end());

    Reset();
    UINT16 status = 0;
    ASSERT_EQ(Security()->ReturnSecurityStatus(Security(), &status), EFI_SUCCESS);
    EXPECT_EQ(status, kHddSecuritySupported | kHddSecurityEnabled | kHddSecurityLocked);
    // Locked: the disk's users read through the filter, which refuses.
    EXPECT_NE(CurrentBlockIo(), &disk.io);
    EXPECT_EQ(ReadBlock(), EFI_DEVICE_ERROR);
    EXPECT_EQ(disk.reads, 0);
    std::vector<UINT8> wrong = Ata("WRONG");
    EXPECT_EQ(Security()->Unlock(Security(), kHddUserPassword, wrong.data()), EFI_DEVICE_ERROR);
    EXPECT_EQ(Security()->Unlock(Security(), kHddMasterPassword, master.data()), EFI_SUCCESS);
    EXPECT_EQ(ReadBlock(), EFI_SUCCESS);
    EXPECT_EQ(disk.reads, 1);
    // Frozen before the boot: no more changes, and the state kept is what it was.
    ASSERT_EQ(Security()->FreezeLock(Security()), EFI_SUCCESS);
    EXPECT_EQ(Security()->DisablePassword(Security(), kHddMasterPassword, master.data()), EFI_DEVICE_ERROR);
    EXPECT_EQ(StoredState()->data, stored->data);

    // Cleared (with the user password) and reset: unlocked, unfiltered.
    Reset();
    ASSERT_EQ(Security()->Unlock(Security(), kHddUserPassword, user.data()), EFI_SUCCESS);
    ASSERT_EQ(Security()->DisablePassword(Security(), kHddUserPassword, user.data()), EFI_SUCCESS);
    Reset();
    ASSERT_EQ(Security()->ReturnSecurityStatus(Security(), &status), EFI_SUCCESS);
    EXPECT_EQ(status, kHddSecuritySupported);
    EXPECT_EQ(CurrentBlockIo(), &disk.io);
}

// A disk the firmware connects after the service started gets its drive as it comes; its
// partitions do not.
TEST_F(AtaSecurityService, ADiskConnectedLaterGetsItsDrive) {
    ASSERT_EQ(StartAtaSecurityService(), EFI_SUCCESS);
    ASSERT_EQ(GetAtaSecurityDriveCount(), 1u);
    FakeDisk late{false, false}, latePartition{true, false};
    UINT8 latePath[10] = {1, 1, 6, 0, 0, 9, 0x7F, 0xFF, 4, 0};
    UINT8 partitionPath[10] = {1, 1, 6, 0, 0, 10, 0x7F, 0xFF, 4, 0};
    EFI_HANDLE lateHandle = nullptr, partitionHandle = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&partitionHandle, &kBlockIoProtocolGuid, &latePartition.io,
                                                     &kDevicePathProtocolGuid, partitionPath, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&lateHandle, &kDevicePathProtocolGuid, latePath, nullptr), EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallProtocolInterface(&lateHandle, &kBlockIoProtocolGuid, EFI_NATIVE_INTERFACE, &late.io), EFI_SUCCESS);
    ASSERT_EQ(GetAtaSecurityDriveCount(), 2u);
    VOID* found = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(lateHandle, &kHddSecurityProtocolGuid, &found), EFI_SUCCESS);
    EXPECT_NE(gBS->HandleProtocol(partitionHandle, &kHddSecurityProtocolGuid, &found), EFI_SUCCESS);
    StopAtaSecurityService();
    ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(lateHandle, &kBlockIoProtocolGuid, &late.io, &kDevicePathProtocolGuid,
                                                       latePath, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(partitionHandle, &kBlockIoProtocolGuid, &latePartition.io,
                                                       &kDevicePathProtocolGuid, partitionPath, nullptr),
              EFI_SUCCESS);
}

// Stored state the service did not write itself is no state: the drive starts without a
// password (its owner then sets one again), rather than locked by someone else's bytes.
TEST_F(AtaSecurityService, StoredStateOfAnotherWriterIsTakenAsNone) {
    ASSERT_EQ(StartAtaSecurityService(), EFI_SUCCESS);
    std::vector<UINT8> user = Ata("USERPW");
    ASSERT_EQ(Security()->SetPassword(Security(), kHddUserPassword, user.data(), 0), EFI_SUCCESS);
    const auto good = StoredState();
    ASSERT_TRUE(good);
    const std::u16string name = good->name;
    struct Case {
        const char* what;
        UINT32 attributes;
        std::vector<UINT8> data;
    };
    std::vector<UINT8> shortState(good->data.begin(), good->data.end() - 1);
    std::vector<UINT8> badSignature = good->data;
    badSignature[0] ^= 1;
    std::vector<UINT8> badLevel = good->data;
    badLevel[5] = 7;
    const Case cases[] = {
        {"runtime access (an operating system could write it)", 7, good->data},
        {"one byte short", kAtaSecurityStateAttributes, shortState},
        {"another signature", kAtaSecurityStateAttributes, badSignature},
        {"a level the drive has not", kAtaSecurityStateAttributes, badLevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        firmware.SeedVariable(name, kAtaSecurityStateGuid, c.attributes, c.data);
        Reset();
        UINT16 status = 0;
        ASSERT_EQ(Security()->ReturnSecurityStatus(Security(), &status), EFI_SUCCESS);
        EXPECT_EQ(status, kHddSecuritySupported);
        EXPECT_FALSE(StoredState());  // deleted: the next change is kept under the service's attributes
    }
    firmware.SeedVariable(name, kAtaSecurityStateGuid, kAtaSecurityStateAttributes, good->data);
    Reset();
    EXPECT_TRUE(GetAtaSecurityDrive(0)->Locked);
}

// The boot manager's hook reaches the drives through the board's ATA device list: software
// settings preservation goes off on a drive whose security is enabled and unlocked, stays on
// a drive without a password and on a locked one (until it is unlocked), and the list's
// security word follows each change.
TEST_F(AtaSecurityService, TheAtaDeviceListTakesTheHooksCommandForSecuredDrivesOnly) {
    FakeDisk plain{false, false};
    UINT8 plainPath[10] = {1, 1, 6, 0, 0, 8, 0x7F, 0xFF, 4, 0};
    EFI_HANDLE plainHandle = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&plainHandle, &kBlockIoProtocolGuid, &plain.io, &kDevicePathProtocolGuid,
                                                     plainPath, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(StartAtaSecurityService(), EFI_SUCCESS);
    ASSERT_EQ(GetAtaSecurityDriveCount(), 2u);
    std::vector<UINT8> user = Ata("USERPW");
    ASSERT_EQ(Security()->SetPassword(Security(), kHddUserPassword, user.data(), 0), EFI_SUCCESS);
    ASSERT_EQ(DisableSspOnSecuredDrives(), EFI_SUCCESS);
    EXPECT_FALSE(AtaListDevicePreservesSettings(GetAtaSecurityDrive(0)));
    EXPECT_TRUE(AtaListDevicePreservesSettings(GetAtaSecurityDrive(1)));

    Reset();  // the power cycle locks the secured drive; the list is made anew
    ASSERT_EQ(DisableSspOnSecuredDrives(), EFI_SUCCESS);
    EXPECT_TRUE(AtaListDevicePreservesSettings(GetAtaSecurityDrive(0)));
    ASSERT_EQ(Security()->Unlock(Security(), kHddUserPassword, user.data()), EFI_SUCCESS);
    ASSERT_EQ(DisableSspOnSecuredDrives(), EFI_SUCCESS);
    EXPECT_FALSE(AtaListDevicePreservesSettings(GetAtaSecurityDrive(0)));
    EXPECT_TRUE(AtaListDevicePreservesSettings(GetAtaSecurityDrive(1)));
    StopAtaSecurityService();
    VOID* list = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kAtaDeviceListProtocolGuid), nullptr, &list), EFI_NOT_FOUND);
}

}  // namespace
