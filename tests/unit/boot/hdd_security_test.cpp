// Hard-disk passwords over the board's ATA security model: the unlock at POST (user tries,
// the master password, Esc, the expired counter, a second notification), the secrets (never
// in the list the other driver is pointed at, never in freed pool or a variable), setting,
// changing and clearing a password with and without proof, the freeze before boot, and
// model names from the service's device data.
#include <cstring>
#include <string>
#include <vector>

#include "boot/boot_reset.h"
#include "boot/language_table.h"
#include "boot/passwords/hdd_security.h"
#include "boot/passwords/system_password.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "platform/board/hdd_security/ata_security.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/subsystem_reset.h"
#include "system/post_status.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/reset_notification.h"
#include "board_key_service.h"

namespace {

constexpr UINT16 kScanEsc = 23;

std::vector<UINT8> Ata(const char* text) {
    std::vector<UINT8> bytes(kHddPasswordBytes, 0);
    for (size_t i = 0; text[i] && i < kHddPasswordBytes; i++)
        bytes[i] = UINT8(toupper(text[i]));
    return bytes;
}

class HddSecurity : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();
    std::unique_ptr<boot_test::BoardKeyService> keys;
    ATA_SECURITY_DRIVE drives[2];
    EFI_HANDLE handles[2] = {};
    // A PCI node (device 3 + i) and the end node.
    UINT8 paths[2][10] = {{1, 1, 6, 0, 0, 3, 0x7F, 0xFF, 4, 0}, {1, 1, 6, 0, 0, 4, 0x7F, 0xFF, 4, 0}};
    EFI_HANDLE readyHandle = nullptr;
    uint64_t nextKeyTime = 0;

    void SetUp() override {
        ASSERT_EQ(gST->ConOut->SetMode(gST->ConOut, 2), EFI_SUCCESS);
        ASSERT_EQ(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);
        ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
        ASSERT_EQ(AllocateTextScreenBuffers(), EFI_SUCCESS);
        BuildLanguageList();
        keys = std::make_unique<boot_test::BoardKeyService>();
        const std::vector<UINT8> master = Ata("master");
        InitializeAtaSecurityDrive(&drives[0], "QEMU VIRTIO DISK ZERO      ", master.data());
        InitializeAtaSecurityDrive(&drives[1], "QEMU VIRTIO DISK ONE", master.data());
        for (int i = 0; i < 2; i++) {
            ASSERT_EQ(gBS->InstallProtocolInterface(&handles[i], &kHddSecurityProtocolGuid, EFI_NATIVE_INTERFACE, &drives[i].Protocol),
                      EFI_SUCCESS);
            ASSERT_EQ(gBS->InstallProtocolInterface(&handles[i], &kDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, paths[i]),
                      EFI_SUCCESS);
        }
        gPostStatus = kPostTextScreenUp;
    }
    void TearDown() override {
        keys.reset();
        FreeLanguageTable();
        ResetBoot();
        FreeGlyphWidthCache();
        ResetHiiAccess();
        ResetSubsystems();
        hii.reset();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }

    // Locks drive i with `user` as its user password (as a reset after a set would).
    void Lock(int i, const char* user) {
        std::vector<UINT8> password = Ata(user);
        ASSERT_EQ(drives[i].Protocol.SetPassword(&drives[i].Protocol, kHddUserPassword, password.data(), 0), EFI_SUCCESS);
        PowerCycleAtaSecurityDrive(&drives[i]);
    }
    // The keys of one answer, typed a second after the previous one (the prompt polls).
    void Answer(const std::string& text, bool enter = true) {
        nextKeyTime += 1000000;
        firmware.At(nextKeyTime - firmware.Now() / 10, [this, text, enter] {
            for (char c : text)
                keys->Push(0, CHAR16(c));
            if (enter)
                keys->Push(0, u'\r');
        });
    }
    // Enter on the console (ConIn), which closes the prompt's messages.
    void ConsoleEnter() {
        nextKeyTime += 1000000;
        firmware.At(nextKeyTime - firmware.Now() / 10, [this] { firmware.PushKey({0, u'\r'}); });
    }
    void Esc() {
        nextKeyTime += 1000000;
        firmware.At(nextKeyTime - firmware.Now() / 10, [this] { keys->Push(kScanEsc, 0); });
    }
    void RunPass() {
        ASSERT_EQ(gBS->InstallProtocolInterface(&readyHandle, &kHddDrivesReadyProtocolGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
        nextKeyTime = firmware.Now() / 10;
        EXPECT_EQ(RegisterHddUnlockHook() & 0xFF, 0u);
    }
    std::u16string Console() { return firmware.ConsoleText(); }
    static bool Has(const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; }
};

TEST_F(HddSecurity, EachLockedDriveIsAskedOnceInHandleOrder) {
    Lock(0, "pw0");
    Lock(1, "pw1");
    firmware.WatchFreedPool({'P', 'W', '0'});
    Answer("pw0");
    Answer("pw1");
    RunPass();
    EXPECT_FALSE(drives[0].Locked);
    EXPECT_FALSE(drives[1].Locked);
    // The other driver's slots name the list, which holds no password.
    ASSERT_EQ(drives[0].Protocol.DriveListSlot != nullptr, true);
    const HDD_DRIVE_ENTRY* list = *static_cast<HDD_DRIVE_ENTRY**>(drives[0].Protocol.DriveListSlot);
    EXPECT_EQ(*static_cast<UINTN*>(drives[0].Protocol.DriveCountSlot), 2u);
    for (int i = 0; i < 2; i++)
        for (UINT8 byte : list[i].RememberedPassword)
            EXPECT_EQ(byte, 0);
    // "IDESecDev": 146 bytes, the drive count first.
    auto found = firmware.FindVariable(u"IDESecDev", kIdeSecurityVariableGuid);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data.size(), 146u);
    EXPECT_EQ(found->data[0], 2);
    // A second notification asks nobody again.
    Lock(0, "pw0");
    EFI_HANDLE another = nullptr;
    const size_t pending = keys->Pending();
    ASSERT_EQ(gBS->InstallProtocolInterface(&another, &kHddDrivesReadyProtocolGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    EXPECT_EQ(keys->Pending(), pending);
    EXPECT_TRUE(drives[0].Locked);  // not asked: still locked
    ResetHddSecurity();
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
    for (const auto& variable : firmware.Variables())
        EXPECT_EQ(std::search(variable.data.begin(), variable.data.end(), std::begin("PW0"), std::end("PW0") - 1),
                  variable.data.end());
}

TEST_F(HddSecurity, ThreeWrongUserAndTwoWrongMasterPasswordsLeaveTheDriveLocked) {
    Lock(0, "right");
    for (const char* wrong : {"a", "b", "c"}) {
        Answer(wrong);
        ConsoleEnter();  // closes "Invalid Password"
    }
    Answer("m1");
    ConsoleEnter();
    Answer("m2");
    ConsoleEnter();  // closes "Invalid Password. HDD is Locked"
    RunPass();
    EXPECT_TRUE(drives[0].Locked);
    EXPECT_TRUE(Has(Console(), u"Invalid Password. HDD is Locked")) << std::string(Console().begin(), Console().end());
    EXPECT_EQ(drives[0].TriesLeft, 0);
}

TEST_F(HddSecurity, EscGoesToTheMasterPromptWithoutTheWrongPasswordMessage) {
    Lock(0, "right");
    Esc();
    Answer("master");
    RunPass();
    EXPECT_FALSE(drives[0].Locked);
    EXPECT_FALSE(Has(Console(), u"Invalid Password"));
    EXPECT_TRUE(GetHddDrive(0)->UnlockedWithMaster);
    EXPECT_EQ(drives[0].TriesLeft, kAtaUnlockTries);
}

TEST_F(HddSecurity, AnExpiredCounterAsksForAPowerCycleAndTriesNothing) {
    Lock(0, "right");
    drives[0].TriesLeft = 0;
    ConsoleEnter();
    RunPass();
    EXPECT_TRUE(drives[0].Locked);
    EXPECT_TRUE(Has(Console(), u"Power-off the system and then power it on to unlock the drive"));
}

TEST_F(HddSecurity, SettingChangingAndClearingNeedTheCurrentPasswordUnlessProvenThisBoot) {
    Lock(0, "first");
    Answer("first");
    RunPass();
    ASSERT_FALSE(drives[0].Locked);
    struct Step {
        const char* name;
        UINT32 level;
        const CHAR16* text;
        const CHAR16* current;
        BOOLEAN done;
        bool enabled;
    } const steps[] = {
        {"a user changes without the current password", kAccessLevelUser, u"second", nullptr, FALSE, true},
        {"a user changes with a wrong current password", kAccessLevelUser, u"second", u"wrong", FALSE, true},
        {"a user changes with the current password", kAccessLevelUser, u"second", u"first", TRUE, true},
        {"an administrator clears with the password set in this boot", kAccessLevelAdministrator, u"", nullptr, TRUE,
         false},
        {"a new password on a drive without one", kAccessLevelUser, u"third", nullptr, TRUE, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        gAccessLevel = step.level;
        Answer("", true);  // closes a refusal's message box
        EXPECT_EQ(SetHddPassword(0, step.text, TRUE, step.current), step.done);
        EXPECT_EQ(bool(drives[0].Enabled), step.enabled);
    }
    EXPECT_TRUE(AtaPasswordMatches(&drives[0], kHddUserPassword, Ata("third").data()));
    // A frozen drive refuses: the failure is reported, not passed off as done.
    FreezeHddSecurity();
    EXPECT_TRUE(drives[0].Frozen);
    EXPECT_TRUE(drives[1].Frozen);
    EXPECT_TRUE(gHddSecurityFrozen);
    Answer("", true);
    gAccessLevel = kAccessLevelAdministrator;
    EXPECT_FALSE(SetHddPassword(0, u"fourth", TRUE, u"third"));
    EXPECT_FALSE(SetHddPassword(7, u"x", TRUE));  // no such drive
}

// The firmware's reset notification: who is registered.
struct FakeResetNotification {
    EFI_RESET_NOTIFICATION_PROTOCOL protocol = {Register, Unregister};
    static inline EFI_RESET_NOTIFY registered = nullptr;
    static EFI_STATUS EFIAPI Register(EFI_RESET_NOTIFICATION_PROTOCOL*, EFI_RESET_NOTIFY function) {
        registered = function;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Unregister(EFI_RESET_NOTIFICATION_PROTOCOL*, EFI_RESET_NOTIFY function) {
        if (registered != function)
            return EFI_INVALID_PARAMETER;
        registered = nullptr;
        return EFI_SUCCESS;
    }
};

// A warm reset keeps the memory: the password that unlocked a drive is wiped on the way to
// any reset, and once the drives are frozen nothing of ours is called at a reset.
TEST_F(HddSecurity, TheUnlockingPasswordIsWipedBeforeAResetAndTheWatchEndsAtTheFreeze) {
    FakeResetNotification notification;
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kResetNotificationProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &notification.protocol),
              EFI_SUCCESS);
    Lock(0, "first");
    Answer("first");
    RunPass();
    ASSERT_FALSE(drives[0].Locked);
    ASSERT_NE(FakeResetNotification::registered, nullptr);
    firmware.WatchFreedPool(Ata("first"));
    FakeResetNotification::registered(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
    // The administrator's proof of this boot is gone: a clear now needs the password.
    gAccessLevel = kAccessLevelAdministrator;
    Answer("", true);  // closes the refusal's message box
    EXPECT_FALSE(SetHddPassword(0, u"", TRUE));
    EXPECT_TRUE(drives[0].Enabled);
    FreezeHddSecurity();
    EXPECT_EQ(FakeResetNotification::registered, nullptr);
    ResetHddSecurity();
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
    ASSERT_EQ(gBS->UninstallProtocolInterface(handle, &kResetNotificationProtocolGuid, &notification.protocol), EFI_SUCCESS);
}

TEST_F(HddSecurity, ModelNamesComeFromTheDeviceDataWithinTheirFortyCharacters) {
    CHAR16* name = nullptr;
    ASSERT_TRUE(GetHddDriveModelName(&drives[0].Protocol, &name));
    EXPECT_EQ(std::u16string(name), u"QEMU VIRTIO DISK ZERO");
    FreePoolAndClear(&name);
    std::memset(drives[1].Device.ModelName, 'X', kHddModelNameLength);  // no blank, no end
    drives[1].Device.ModelName[3] = 0x07;
    ASSERT_TRUE(GetHddDriveModelName(&drives[1].Protocol, &name));
    EXPECT_EQ(std::u16string(name).size(), kHddModelNameLength);
    EXPECT_EQ(name[3], u'?');
    FreePoolAndClear(&name);
    drives[1].Device.Signature = 0;
    EXPECT_FALSE(GetHddDriveModelName(&drives[1].Protocol, &name));
    EXPECT_EQ(BuildHddDriveList(), 2u);
    const PoolPtr<CHAR16> display = GetHiiString(gHiiHandle, GetHddDrive(0)->DisplayNameId);
    ASSERT_NE(display.Get(), nullptr);
    EXPECT_EQ(std::u16string(display.Get()), u"QEMU VIRTIO DISK ZERO");
}

}  // namespace
