// The boot launch on the host firmware: images found by device path and started with the
// option's data, the ready-to-boot signal before the start, status codes, the security
// message with the unload of refused images, the removable-media fallback, short-form hard
// drive paths, USB class paths, legacy launches and driver-health chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boot/launch/boot_launch.h"
#include "boot/launch/status_code.h"
#include "boot/road/boot_flow.h"
#include "boot/road/post_manager.h"
#include "boot_fixture.h"
#include "boot/options/boot_now_list.h"
#include "boot/road/post_manager.h"
#include "support/setup_tables_builder.h"
#include "platform/board/legacy_bios/legacy_bios_stand_in.h"
#include "platform/lib/device_path.h"
#include "platform/lib/memory.h"
#include "system/post_screen_override.h"
#include "system/post_status.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/disk_io.h"
#include "uefi/protocol/driver_binding.h"
#include "uefi/protocol/driver_health.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_file_system.h"
#include "uefi/protocol/usb_io.h"

namespace {

using namespace boot_test;

const EFI_GUID kReadyToBoot = {0x7CE88FB3, 0x4BD7, 0x4679, {0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B}};

// Everything the scenario saw, in order.
std::vector<std::string> gEvents;

EFI_STATUS EFIAPI RecordStatusCode(UINT32 type, UINT32 value, UINT32, const EFI_GUID*, VOID*) {
    char text[40];
    snprintf(text, sizeof(text), "code %x %x", type, value);
    gEvents.push_back(text);
    return EFI_SUCCESS;
}
VOID EFIAPI ReadyToBootSeen(EFI_EVENT, VOID*) { gEvents.push_back("ready-to-boot"); }

// A POST-screen override that takes the message boxes and records their titles.
std::vector<std::u16string> gBoxTitles;
EFI_STATUS EFIAPI AcceptSharedData(UINT32, BOOLEAN, VOID*, VOID*) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI AcceptInitialize(EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; }
// Each box's message and buttons, as "message | type | button count".
std::vector<std::u16string> gBoxBodies;
EFI_STATUS EFIAPI RecordMessageBox(CHAR16* title, CHAR16* message, CHAR16*, UINT32 type, UINT8, UINT16*,
                                   UINT16 buttonCount, POST_MSGBOX_KEY*, UINT16, UINT8*, POST_MSGBOX_KEY*) {
    gBoxTitles.push_back(title ? title : u"<null>");
    const std::string tail = " | " + std::to_string(type) + " | " + std::to_string(buttonCount);
    gBoxBodies.push_back((message ? message : u"<null>") + std::u16string(tail.begin(), tail.end()));
    return EFI_SUCCESS;
}

Bytes PciPath(uint8_t device) { return {1, 1, 6, 0, 0, device, 0x7F, 0xFF, 4, 0}; }
Bytes Append(Bytes device, const Bytes& more) {
    device.resize(device.size() - 4);
    device.insert(device.end(), more.begin(), more.end());
    return device;
}

class BootLaunchTest : public BootTest {
protected:
    BootLaunchTest() {
        gEvents.clear();
        gBoxTitles.clear();
        gBoxBodies.clear();
        mOverride.SetSharedData = AcceptSharedData;
        mOverride.Initialize = AcceptInitialize;
        mOverride.MessageBoxEx = RecordMessageBox;
        EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&mOverrideHandle, &kPostScreenOverrideProtocolGuid, &mOverride, nullptr), EFI_SUCCESS);
        mStatusCode.ReportStatusCode = RecordStatusCode;
        EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&mStatusCodeHandle, &kStatusCodeRuntimeProtocolGuid, &mStatusCode, nullptr), EFI_SUCCESS);
        EXPECT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ReadyToBootSeen, nullptr, &kReadyToBoot, &mReadyEvent),
                  EFI_SUCCESS);
    }
    ~BootLaunchTest() override {
        ResetBootLaunch();
        UninstallLegacyBiosStandIn();
    }

    // A handle with a device path (and, with a file system, a dummy SFS interface).
    EFI_HANDLE Device(const Bytes& path, bool fileSystem) {
        mPaths.push_back(std::make_unique<Bytes>(path));
        EFI_HANDLE handle = nullptr;
        EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &kDevicePathProtocolGuid, mPaths.back()->data(), nullptr), EFI_SUCCESS);
        if (fileSystem)
            EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &kSimpleFileSystemProtocolGuid, &mDummy, nullptr), EFI_SUCCESS);
        return handle;
    }
    // An application at `path` that records its start, its options and the POST phase.
    void App(const Bytes& path, const std::string& name, EFI_STATUS loadStatus = EFI_SUCCESS,
             EFI_STATUS result = EFI_SUCCESS) {
        mFirmware.RegisterImageAtPath(
            reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
            [name, result](EFI_HANDLE image, EFI_SYSTEM_TABLE*) {
                EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
                gBS->HandleProtocol(image, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&loaded));
                std::string options(static_cast<char*>(loaded->LoadOptions), loaded->LoadOptionsSize);
                UINT16 current = 0;
                UINTN size = 2;
                const bool hasCurrent = gRT->GetVariable(const_cast<CHAR16*>(u"BootCurrent"), &kGlobalVariableGuid, nullptr, &size, &current) == EFI_SUCCESS;
                gEvents.push_back("start " + name + " options=" + options + " status=" + std::to_string(gPostStatus) +
                                  (hasCurrent ? " current=" + std::to_string(current) : ""));
                return result;
            },
            loadStatus);
    }
    size_t LoadedImages() {
        UINTN count = 0;
        EFI_HANDLE* handles = nullptr;
        if (gBS->LocateHandleBuffer(ByProtocol, &kLoadedImageProtocolGuid, nullptr, &count, &handles) == EFI_SUCCESS)
            gBS->FreePool(handles);
        return count;
    }
    size_t ViolationBoxes() { return size_t(std::count(gBoxTitles.begin(), gBoxTitles.end(), u"Secure Boot Violation")); }

    POST_SCREEN_OVERRIDE_PROTOCOL mOverride{};
    EFI_HANDLE mOverrideHandle = nullptr;
    EFI_STATUS_CODE_PROTOCOL mStatusCode{};
    EFI_HANDLE mStatusCodeHandle = nullptr;
    EFI_EVENT mReadyEvent = nullptr;
    std::vector<std::unique_ptr<Bytes>> mPaths;
    UINT64 mDummy = 0;
};

TEST_F(BootLaunchTest, AnOptionStartsAfterReadyToBootWithItsDataAndBootCurrent) {
    const Bytes path = Append(PciPath(3), FilePath(u"\\app.efi"));
    Device(PciPath(3), true);
    App(path, "app");
    SeedBoot(4, LoadOption(LOAD_OPTION_ACTIVE, u"App", path, {'h', 'i'}));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    gPostStatus = kPostKeyWait;
    gEvents.clear();
    EXPECT_EQ(LaunchBootOptionByNumber(4, nullptr, 0), EFI_SUCCESS);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"ready-to-boot", "code 1 3051001", "start app options=hi status=7 current=4"}));
    EXPECT_EQ(gPostStatus, kPostKeyWait);
    EXPECT_FALSE(mFirmware.FindVariable(u"BootCurrent", kGlobalVariableGuid).has_value());
    EXPECT_EQ(LaunchBootOptionByNumber(5, nullptr, 0), EFI_NOT_FOUND);
}

TEST_F(BootLaunchTest, AFailedStartAndAMissingImageAreReported) {
    const Bytes failing = Append(PciPath(3), FilePath(u"\\fail.efi"));
    Device(PciPath(3), false);
    App(failing, "fail", EFI_SUCCESS, EFI_ABORTED);
    EXPECT_EQ(LaunchLoadOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(failing.data()), nullptr, 0, TRUE), EFI_ABORTED);
    EXPECT_EQ(gEvents.back(), "code 80000002 3051003");
    gEvents.clear();
    const Bytes missing = Append(PciPath(3), FilePath(u"\\none.efi"));
    EXPECT_EQ(LaunchLoadOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(missing.data()), nullptr, 0, TRUE), EFI_NOT_FOUND);
    EXPECT_EQ(gEvents.back(), "code 80000002 3051002");
    // The fallbacks report nothing.
    gEvents.clear();
    EXPECT_EQ(LaunchLoadOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(missing.data()), nullptr, 0, FALSE), EFI_NOT_FOUND);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"ready-to-boot", "code 1 3051001"}));
}

TEST_F(BootLaunchTest, ASecurityViolationShowsTheBoxPerLoadUnloadsAndFallsBackToTheBootFile) {
    Device(PciPath(5), true);
    const Bytes unsigned_ = Append(PciPath(5), FilePath(u"\\unsigned.efi"));
    App(unsigned_, "unsigned", EFI_SECURITY_VIOLATION);
    const size_t imagesBefore = LoadedImages();
    // A path with a file has no fallback: one box, nothing left loaded.
    EXPECT_EQ(LaunchLoadOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(unsigned_.data()), nullptr, 0, TRUE),
              EFI_NOT_FOUND);
    EXPECT_EQ(ViolationBoxes(), 1u);
    EXPECT_EQ(LoadedImages(), imagesBefore);

    // A path naming a whole file system falls back to its default boot file; an unsigned
    // one shows the box again and is unloaded too.
    const Bytes disk = PciPath(5);
    App(Append(disk, FilePath(kRemovableMediaBootFile)), "unsigned bootx64", EFI_SECURITY_VIOLATION);
    EXPECT_EQ(LaunchLoadOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(disk.data()), nullptr, 0, TRUE),
              EFI_SECURITY_VIOLATION);
    EXPECT_EQ(ViolationBoxes(), 2u);
    EXPECT_EQ(LoadedImages(), imagesBefore);

    const Bytes signedDisk = PciPath(6);
    Device(signedDisk, true);
    App(Append(signedDisk, FilePath(kRemovableMediaBootFile)), "bootx64");
    EXPECT_EQ(LaunchLoadOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(signedDisk.data()), nullptr, 0, TRUE),
              EFI_SUCCESS);
    EXPECT_EQ(gEvents.back(), "start bootx64 options= status=7");
    EXPECT_EQ(ViolationBoxes(), 2u);
}

TEST_F(BootLaunchTest, AShortFormHardDrivePathBootsThroughItsPartition) {
    // Disk / HD(2, GPT, signature) with block I/O of a logical partition.
    Bytes hd = {4, 1, 42, 0, 2, 0, 0, 0};
    hd.resize(24, 0x11);
    for (int i = 0; i < 16; i++) hd.push_back(uint8_t(0xA0 + i));
    hd.insert(hd.end(), {2, 2});
    Bytes partition = Append(PciPath(7), Bytes(hd.begin(), hd.end()));
    partition.insert(partition.end(), kEnd.begin(), kEnd.end());
    EFI_HANDLE handle = Device(partition, false);
    EFI_BLOCK_IO_MEDIA media{};
    media.LogicalPartition = TRUE;
    EFI_BLOCK_IO_PROTOCOL blockIo{};
    blockIo.Media = &media;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &kBlockIoProtocolGuid, &blockIo, nullptr), EFI_SUCCESS);
    App(Append(partition, FilePath(u"\\os.efi")), "os");

    // The short form: the HD node, then the file and the end.
    Bytes shortForm(hd.begin(), hd.end());
    const Bytes file = FilePath(u"\\os.efi");
    shortForm.insert(shortForm.end(), file.begin(), file.end());
    EXPECT_EQ(LaunchLoadOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(shortForm.data()), nullptr, 0, TRUE), EFI_SUCCESS);
    EXPECT_EQ(gEvents.back(), "start os options= status=7");

    shortForm[4] = 3;  // partition 3: no match
    gEvents.clear();
    EXPECT_EQ(LaunchLoadOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(shortForm.data()), nullptr, 0, TRUE), EFI_NOT_FOUND);
    EXPECT_EQ(gEvents.back(), "code 80000002 3051002");
}

// A path that starts with a file node: loaded as given when something carries that very path
// (a load-file handle), else looked for on every file system, removable media first.
TEST_F(BootLaunchTest, AShortFormFilePathIsLoadedAsGivenElseFromRemovableThenFixedMedia) {
    EFI_BLOCK_IO_MEDIA removable{};
    removable.RemovableMedia = TRUE;
    EFI_BLOCK_IO_PROTOCOL stickIo{};
    stickIo.Media = &removable;
    Device(PciPath(1), true);  // fixed
    EFI_HANDLE stick = Device(PciPath(2), true);
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&stick, &kBlockIoProtocolGuid, &stickIo, nullptr), EFI_SUCCESS);
    App(Append(PciPath(1), FilePath(u"\\os.efi")), "fixed os");
    App(Append(PciPath(2), FilePath(u"\\os.efi")), "stick os");
    App(Append(PciPath(1), FilePath(u"\\fixed.efi")), "fixed only");
    App(Append(PciPath(2), FilePath(u"\\unsigned.efi")), "unsigned", EFI_SECURITY_VIOLATION);
    App(Append(PciPath(1), FilePath(u"\\unsigned.efi")), "fixed unsigned copy");
    App(FilePath(u"\\bare.efi"), "bare");
    App(Append(PciPath(2), FilePath(u"\\bare.efi")), "stick bare");
    struct Case {
        const char16_t* file;
        EFI_STATUS status;
        const char* started;  // null: nothing
    } const cases[] = {
        {u"\\os.efi", EFI_SUCCESS, "stick os"},
        {u"\\fixed.efi", EFI_SUCCESS, "fixed only"},
        {u"\\bare.efi", EFI_SUCCESS, "bare"},
        // A refused copy does not stop the search: the fixed disk's copy loads.
        {u"\\unsigned.efi", EFI_SUCCESS, "fixed unsigned copy"},
        {u"\\none.efi", EFI_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file, c.file + std::char_traits<char16_t>::length(c.file)).c_str());
        gEvents.clear();
        const Bytes path = FilePath(c.file);
        EXPECT_EQ(LaunchLoadOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data()), nullptr, 0, TRUE),
                  c.status);
        std::vector<std::string> starts;
        for (const std::string& event : gEvents)
            if (event.rfind("start ", 0) == 0)
                starts.push_back(event);
        EXPECT_EQ(starts, c.started ? std::vector<std::string>{std::string("start ") + c.started + " options= status=7"}
                                    : std::vector<std::string>{});
    }
    // Only a security refusal on every copy is told as one.
    App(Append(PciPath(1), FilePath(u"\\refused.efi")), "refused", EFI_SECURITY_VIOLATION);
    EFI_HANDLE image = nullptr;
    const Bytes refused = FilePath(u"\\refused.efi");
    EXPECT_EQ(LoadOptionImage(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(refused.data()), TRUE, &image),
              EFI_SECURITY_VIOLATION);
    EXPECT_EQ(image, nullptr);
}

// A driver binding that counts its starts and stops on one controller.
struct CountingBinding {
    EFI_DRIVER_BINDING_PROTOCOL binding{};
    EFI_HANDLE controller = nullptr;
    int starts = 0;
    int stops = 0;
    static CountingBinding* Of(EFI_DRIVER_BINDING_PROTOCOL* b) { return reinterpret_cast<CountingBinding*>(b); }
    static EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL* b, EFI_HANDLE c, EFI_DEVICE_PATH_PROTOCOL*) {
        return c == Of(b)->controller ? EFI_SUCCESS : EFI_UNSUPPORTED;
    }
    static EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL* b, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*) {
        Of(b)->starts++;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL* b, EFI_HANDLE, UINTN, EFI_HANDLE*) {
        Of(b)->stops++;
        return EFI_SUCCESS;
    }
};

// "DriverOrder"'s active options start in order with their data, short forms spread over the
// file systems; inactive ones and those resident before the pass are left; a missing one is reported
// without stopping the rest; a started LOAD_OPTION_FORCE_RECONNECT option reconnects.
TEST_F(BootLaunchTest, DriverOrdersActiveOptionsStartOnceInOrderAndMayReconnect) {
    Device(PciPath(1), true);
    std::vector<std::string> started;
    auto driver = [&](const Bytes& path, const std::string& name) {
        mFirmware.RegisterImageAtPath(
            reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
            [&started, name](EFI_HANDLE image, EFI_SYSTEM_TABLE*) {
                EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
                gBS->HandleProtocol(image, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&loaded));
                started.push_back(name + ":" + std::string(static_cast<char*>(loaded->LoadOptions), loaded->LoadOptionsSize));
                return EFI_SUCCESS;
            },
            EFI_SUCCESS, /*isDriver=*/true);
    };
    driver(Append(PciPath(1), FilePath(u"\\a.efi")), "a");
    driver(Append(PciPath(1), FilePath(u"\\b.efi")), "b");
    driver(Append(PciPath(1), FilePath(u"\\c.efi")), "c");
    SeedDriver(1, LoadOption(LOAD_OPTION_ACTIVE, u"A", Append(PciPath(1), FilePath(u"\\a.efi")), {'x'}));
    SeedDriver(2, LoadOption(LOAD_OPTION_ACTIVE | LOAD_OPTION_FORCE_RECONNECT, u"B", FilePath(u"\\b.efi"), {'y'}));
    SeedDriver(3, LoadOption(0, u"C off", FilePath(u"\\c.efi")));
    SeedDriver(4, LoadOption(LOAD_OPTION_ACTIVE, u"Missing", FilePath(u"\\none.efi")));
    SeedDriver(5, LoadOption(LOAD_OPTION_ACTIVE, u"A again", FilePath(u"\\a.efi"), {'z'}));
    mFirmware.SeedVariable(u"DriverOrder", kGlobalVariableGuid, kNvBsRt, Order({4, 2, 3, 1, 5}));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);

    CountingBinding counting;
    counting.binding.Supported = CountingBinding::Supported;
    counting.binding.Start = CountingBinding::Start;
    counting.binding.Stop = CountingBinding::Stop;
    counting.controller = Device(PciPath(9), false);
    EFI_HANDLE bindingHandle = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&bindingHandle, &kDriverBindingProtocolGuid, &counting.binding, nullptr),
              EFI_SUCCESS);

    EXPECT_EQ(LoadDriverOptions(), EFI_NOT_FOUND);
    EXPECT_EQ(started, (std::vector<std::string>{"b:y", "a:x", "a:z"}));  // two options of one file: both
    EXPECT_EQ(counting.starts, 1);  // the reconnect after the last option

    // A second call (or a boot phase that loaded them first) starts nothing again, and
    // without a start there is no reconnect.
    started.clear();
    EXPECT_EQ(LoadDriverOptions(), EFI_NOT_FOUND);
    EXPECT_EQ(started, std::vector<std::string>{});
    EXPECT_EQ(counting.starts, 1);
    ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(bindingHandle, &kDriverBindingProtocolGuid, &counting.binding, nullptr),
              EFI_SUCCESS);
}

// A USB device of class 0 whose file system opened its disk I/O.
struct FakeUsb {
    static EFI_STATUS EFIAPI Descriptor(EFI_USB_IO_PROTOCOL*, EFI_USB_DEVICE_DESCRIPTOR* out) {
        *out = {};
        out->IdVendor = 0x46F4;
        out->IdProduct = 0x0001;
        return EFI_SUCCESS;
    }
};

TEST_F(BootLaunchTest, AUsbClassPathBootsTheStickThatCarriesTheBootFile) {
    EFI_USB_IO_PROTOCOL usb{};
    usb.UsbGetDeviceDescriptor = FakeUsb::Descriptor;
    const EFI_GUID usbGuid = EFI_USB_IO_PROTOCOL_GUID, diskIoGuid = EFI_DISK_IO_PROTOCOL_GUID;
    EFI_HANDLE stick = Device(Append(PciPath(0x14), {3, 5, 6, 0, 1, 0, 0x7F, 0xFF, 4, 0}), false);
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&stick, &usbGuid, &usb, &diskIoGuid, &mDummy, nullptr), EFI_SUCCESS);
    // The stick's volume: a logical-unit node below the USB device.
    const Bytes volume = Append(PciPath(0x14), {3, 5, 6, 0, 1, 0, 3, 17, 5, 0, 0, 0x7F, 0xFF, 4, 0});
    EFI_HANDLE fileSystem = Device(volume, true);
    VOID* opened = nullptr;
    ASSERT_EQ(gBS->OpenProtocol(stick, &diskIoGuid, &opened, fileSystem, fileSystem, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
    App(Append(volume, FilePath(kRemovableMediaBootFile)), "stick");

    // Any vendor and product, any class: the wildcard class path.
    const Bytes anyUsb = {3, 0x0F, 11, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 4, 0};
    const size_t imagesBefore = LoadedImages();
    EXPECT_EQ(FindUsbBootFileSystem(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(anyUsb.data())), fileSystem);
    EXPECT_EQ(LoadedImages(), imagesBefore);  // the probe's image is unloaded
    EXPECT_EQ(LaunchLoadOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(anyUsb.data()), nullptr, 0, TRUE), EFI_SUCCESS);
    EXPECT_EQ(gEvents.back(), "start stick options= status=7");
    const Bytes otherVendor = {3, 0x0F, 11, 0, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 4, 0};
    EXPECT_EQ(FindUsbBootFileSystem(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(otherVendor.data())), nullptr);
}

// The fallback boots no load option: the BootCurrent the firmware left (the option that
// started this boot) is gone before the file starts.
TEST_F(BootLaunchTest, RemovableMediaDefaultTriesEveryFileSystemInTurn) {
    Device(PciPath(1), true);
    Device(PciPath(2), true);
    App(Append(PciPath(2), FilePath(kRemovableMediaBootFile)), "second", EFI_SUCCESS);
    UINT16 firmwares = 3;
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16*>(u"BootCurrent"), &kGlobalVariableGuid,
                               EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 2, &firmwares),
              EFI_SUCCESS);
    EXPECT_EQ(BootRemovableMediaDefault(kRemovableMediaBootFile), EFI_SUCCESS);
    EXPECT_EQ(gEvents.back(), "start second options= status=7");
}

// When nothing else booted, the default boot file starts from removable media first, then
// from fixed media; on the fast path the images themselves start too, and so they do from
// the fallback of a normal boot flow.
TEST_F(BootLaunchTest, TheDefaultBootFileStartsFromRemovableThenFixedMedia) {
    EFI_BLOCK_IO_MEDIA media{};
    media.RemovableMedia = TRUE;
    media.MediaPresent = TRUE;
    EFI_BLOCK_IO_PROTOCOL blockIo{};
    blockIo.Media = &media;
    Device(PciPath(1), true);  // fixed: no removable block device
    Device(PciPath(2), true);  // no boot file
    EFI_HANDLE stick = Device(PciPath(3), true);
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&stick, &kBlockIoProtocolGuid, &blockIo, nullptr), EFI_SUCCESS);
    App(Append(PciPath(1), FilePath(kRemovableMediaBootFile)), "fixed");
    App(Append(PciPath(3), FilePath(kRemovableMediaBootFile)), "stick", EFI_SUCCESS, EFI_ABORTED);
    const std::vector<std::string> both = {"start stick options= status=7", "start fixed options= status=7"};
    struct Case {
        const char* name;
        UINT32 flow;
        bool throughTheFlow;
    } const cases[] = {{"plain", 0, false}, {"fast path", 7, false}, {"normal flow's fallback", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gEvents.clear();
        gBootFlow = c.flow;
        if (c.throughTheFlow)
            EXPECT_EQ(RunBootFlowFallback(), EFI_UNSUPPORTED);
        else
            EXPECT_EQ(BootRemovableMediaDefault(kRemovableMediaBootFile), EFI_SUCCESS);
        std::vector<std::string> starts;
        for (const std::string& event : gEvents)
            if (event.rfind("start ", 0) == 0)
                starts.push_back(event);
        EXPECT_EQ(starts, both);
    }
    gBootFlow = 0;
}

TEST_F(BootLaunchTest, ALegacyOptionBootsThroughTheLegacyBios) {
    ASSERT_EQ(InstallLegacyBiosStandIn(), EFI_SUCCESS);
    ASSERT_EQ(WriteLegacyBootOptions(0x100), EFI_SUCCESS);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    SetStandInLegacyBootResult(EFI_SECURITY_VIOLATION);
    const std::vector<uint16_t> order = StoredOrder();
    EXPECT_EQ(LaunchBootOptionByNumber(0x102, order.data() + 2, order.size() - 2), EFI_SECURITY_VIOLATION);
    const LEGACY_BOOT_RECORD& record = StandInLastLegacyBoot();
    // The board's after-legacy-boot member tries the group's second device once more.
    EXPECT_EQ(record.Boots, 2u);
    EXPECT_EQ(record.BbsType, kBbsCdrom);
    EXPECT_EQ(record.Priorities[4], 0);
    EXPECT_EQ(record.Priorities[1], kBbsUnprioritized);
    EXPECT_EQ(ViolationBoxes(), 1u);
    EXPECT_EQ(gPostStatus, kPostDriverStarted);
}

// With "SecureBoot" 1 a legacy option is refused before the legacy BIOS is called and
// before ready-to-boot, with the violation box; "SecureBoot" 0 lets it go.
TEST_F(BootLaunchTest, SecureBootRefusesALegacyOptionWithTheViolationBox) {
    ASSERT_EQ(InstallLegacyBiosStandIn(), EFI_SUCCESS);
    ASSERT_EQ(WriteLegacyBootOptions(0x100), EFI_SUCCESS);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    const std::vector<uint16_t> order = StoredOrder();
    mFirmware.SeedVariable(u"SecureBoot", kGlobalVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, {1});
    gPostStatus = kPostKeyWait;
    EXPECT_EQ(LaunchBootOptionByNumber(0x102, order.data() + 2, order.size() - 2), EFI_SECURITY_VIOLATION);
    EXPECT_EQ(StandInLastLegacyBoot().Boots, 0u);
    EXPECT_EQ(ViolationBoxes(), 1u);
    ASSERT_EQ(gBoxBodies.size(), 1u);
    // The POST manager's box of the EFI path: its text, the security type, one button (OK).
    const std::u16string text = u"The image failed the Secure Boot verification and was not started.";
    EXPECT_EQ(gBoxBodies[0].substr(0, text.size()), text);
    EXPECT_EQ(gBoxBodies[0].substr(gBoxBodies[0].size() - 4), u" | 1");
    EXPECT_EQ(gPostStatus, kPostKeyWait);
    EXPECT_EQ(std::count(gEvents.begin(), gEvents.end(), "ready-to-boot"), 0);

    mFirmware.SeedVariable(u"SecureBoot", kGlobalVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, {0});
    EXPECT_EQ(LaunchBootOptionByNumber(0x102, order.data() + 2, order.size() - 2), EFI_SUCCESS);
    EXPECT_EQ(StandInLastLegacyBoot().Boots, 2u);  // the group's second device retried
    EXPECT_EQ(ViolationBoxes(), 1u);
}

// A firmware-volume path: a volume node and a file node of `file`.
Bytes FirmwareVolumeFilePath(const EFI_GUID& file) {
    Bytes path = {4, 7, 20, 0};  // MEDIA, PIWG firmware volume
    path.resize(20, 0x11);
    const Bytes node = {4, 6, 20, 0};
    path.insert(path.end(), node.begin(), node.end());
    const auto* guid = reinterpret_cast<const uint8_t*>(&file);
    path.insert(path.end(), guid, guid + sizeof(file));
    path.insert(path.end(), {0x7F, 0xFF, 4, 0});
    return path;
}

// An operating system can write a Boot#### that names a firmware-volume file (a shell), and
// such images pass the firmware's verification by policy: under Secure Boot only the
// board's own applications start, from Boot#### and from the boot-now list alike.
TEST_F(BootLaunchTest, SecureBootStartsOnlyTheBoardsFirmwareVolumeApplications) {
    const EFI_GUID shell = {0x7c04a583, 0x9e3e, 0x4f1c, {0xad, 0x65, 0xe0, 0x52, 0x68, 0xd0, 0xb4, 0xd1}};
    const EFI_GUID frontPage = {0x462caa21, 0x7614, 0x4503, {0x83, 0x6e, 0x8a, 0xb6, 0xf4, 0x66, 0x23, 0x31}};
    const Bytes shellPath = FirmwareVolumeFilePath(shell), frontPagePath = FirmwareVolumeFilePath(frontPage);
    App(shellPath, "shell");
    App(frontPagePath, "front page");
    SeedBoot(1, LoadOption(LOAD_OPTION_ACTIVE, u"Shell", shellPath));
    SeedBoot(2, LoadOption(LOAD_OPTION_ACTIVE, u"Front page", frontPagePath));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    mFirmware.SeedVariable(u"SecureBoot", kGlobalVariableGuid, kBsRt, {1});
    EXPECT_EQ(LaunchBootOptionByNumber(1, nullptr, 0), EFI_SECURITY_VIOLATION);
    EXPECT_EQ(ViolationBoxes(), 1u);
    EXPECT_EQ(std::count(gEvents.begin(), gEvents.end(), "ready-to-boot"), 0);
    EXPECT_EQ(LaunchBootOptionByNumber(2, nullptr, 0), EFI_SUCCESS);
    EXPECT_EQ(gEvents.back().substr(0, 16), "start front page");
    for (UINTN entry = 0; entry < 2; entry++)
        (void)LaunchBootNowEntry(entry);
    EXPECT_EQ(ViolationBoxes(), 2u);
    for (const std::string& event : gEvents)
        EXPECT_EQ(event.find("start shell"), std::string::npos);
    mFirmware.SeedVariable(u"SecureBoot", kGlobalVariableGuid, kBsRt, {0});
    EXPECT_EQ(LaunchBootOptionByNumber(1, nullptr, 0), EFI_SUCCESS);
    EXPECT_EQ(gEvents.back().substr(0, 11), "start shell");
}

TEST_F(BootLaunchTest, BootNowEntriesAndAFailedReadyToBootEvent) {
    EXPECT_EQ(LaunchBootNowEntry(0), EFI_NOT_FOUND);
    const Bytes path = Append(PciPath(3), FilePath(u"\\app.efi"));
    Device(PciPath(3), false);
    App(path, "app");
    SeedBoot(4, LoadOption(LOAD_OPTION_ACTIVE, u"App", path));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    EXPECT_EQ(LaunchBootNowEntry(1), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(LaunchBootNowEntry(0), EFI_SUCCESS);
    EXPECT_EQ(gEvents.back(), "start app options= status=7 current=4");

    // Without the event nothing is launched and the POST phase is kept.
    auto createEventEx = gBS->CreateEventEx;
    gBS->CreateEventEx = [](UINT32, EFI_TPL, EFI_EVENT_NOTIFY, const VOID*, const EFI_GUID*, EFI_EVENT*) EFIAPI -> EFI_STATUS {
        return EFI_OUT_OF_RESOURCES;
    };
    gPostStatus = kPostKeyWait;
    EXPECT_EQ(LaunchBootOptionByNumber(4, nullptr, 0), EFI_OUT_OF_RESOURCES);
    gBS->CreateEventEx = createEventEx;
    EXPECT_EQ(gPostStatus, kPostKeyWait);
}

// A driver-health handle whose protocol is opened by a second one, which the first opened
// back: the chain loops, and the repair still answers.
TEST_F(BootLaunchTest, ALoopOfOpenRecordsEndsTheHealthCheck) {
    const EFI_GUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EFI_DRIVER_HEALTH_PROTOCOL health{};
    EFI_HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&a, &kDriverHealthProtocolGuid, &health, nullptr), EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&b, &other, &mDummy, nullptr), EFI_SUCCESS);
    VOID* opened = nullptr;
    ASSERT_EQ(gBS->OpenProtocol(a, &kDriverHealthProtocolGuid, &opened, b, a, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
    ASSERT_EQ(gBS->OpenProtocol(b, &other, &opened, a, b, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
    const Bytes diskPath = PciPath(9);
    Device(diskPath, false);
    EXPECT_EQ(RepairBootDeviceHealth(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(diskPath.data())), EFI_UNSUPPORTED);
}

// A standard health driver: the protocol sits on the driver's own handle, which opened the
// disk's block I/O BY_DRIVER. Repair required is repaired on the disk's controller; a driver
// that stays unhealthy, or one that opened the disk only GET_PROTOCOL, gives no retry.
EFI_HANDLE gRepairedController = nullptr;
EFI_DRIVER_HEALTH_STATUS gDriverStatus = EfiDriverHealthStatusHealthy;
EFI_DRIVER_HEALTH_STATUS gStatusAfterRepair = EfiDriverHealthStatusHealthy;
TEST_F(BootLaunchTest, TheHealthDriverIsFoundAmongTheAgentsThatOpenedTheDevice) {
    EFI_DRIVER_HEALTH_PROTOCOL health{};
    health.GetHealthStatus = [](EFI_DRIVER_HEALTH_PROTOCOL*, EFI_HANDLE, EFI_HANDLE, EFI_DRIVER_HEALTH_STATUS* status, VOID**,
                                EFI_HII_HANDLE*) EFIAPI -> EFI_STATUS {
        *status = gDriverStatus;
        return EFI_SUCCESS;
    };
    health.Repair = [](EFI_DRIVER_HEALTH_PROTOCOL*, EFI_HANDLE controller, EFI_HANDLE, VOID*) EFIAPI -> EFI_STATUS {
        gRepairedController = controller;
        gDriverStatus = gStatusAfterRepair;
        return EFI_SUCCESS;
    };
    EFI_HANDLE browserHandle = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&browserHandle, &kFormBrowser2ProtocolGuid, &mDummy, nullptr), EFI_SUCCESS);
    const struct {
        UINT32 openAttributes;
        EFI_DRIVER_HEALTH_STATUS afterRepair;
        EFI_STATUS expected;
        bool repaired;
    } cases[] = {
        {EFI_OPEN_PROTOCOL_BY_DRIVER, EfiDriverHealthStatusHealthy, EFI_SUCCESS, true},
        {EFI_OPEN_PROTOCOL_BY_DRIVER, EfiDriverHealthStatusFailed, EFI_UNSUPPORTED, true},
        {EFI_OPEN_PROTOCOL_GET_PROTOCOL, EfiDriverHealthStatusHealthy, EFI_UNSUPPORTED, false},
    };
    UINT8 slot = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.openAttributes);
        EFI_HANDLE driver = nullptr;
        ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&driver, &kDriverHealthProtocolGuid, &health, nullptr), EFI_SUCCESS);
        const Bytes diskPath = PciPath(slot++);
        EFI_HANDLE disk = Device(diskPath, false);
        ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&disk, &kBlockIoProtocolGuid, &mDummy, nullptr), EFI_SUCCESS);
        VOID* opened = nullptr;
        ASSERT_EQ(gBS->OpenProtocol(disk, &kBlockIoProtocolGuid, &opened, driver, disk, c.openAttributes), EFI_SUCCESS);
        gRepairedController = nullptr;
        gDriverStatus = EfiDriverHealthStatusRepairRequired;
        gStatusAfterRepair = c.afterRepair;
        EXPECT_EQ(RepairBootDeviceHealth(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(diskPath.data())), c.expected);
        EXPECT_EQ(gRepairedController, c.repaired ? disk : nullptr);
        ASSERT_EQ(gBS->CloseProtocol(disk, &kBlockIoProtocolGuid, driver, disk), EFI_SUCCESS);
        ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(driver, &kDriverHealthProtocolGuid, &health, nullptr), EFI_SUCCESS);
    }
}

}  // namespace

namespace {

// The boot menu's choice boots first; when it returns, every other entry that is not
// disabled follows in order, the choice excepted; a setup request boots nothing.
TEST_F(BootLaunchTest, TheBootNowChoiceThenTheOtherEnabledEntries) {
    Device(PciPath(3), false);
    for (uint16_t n : {1, 2, 3}) {
        const Bytes path = Append(PciPath(3), FilePath(u"\\app" + std::u16string(1, char16_t(u'0' + n)) + u".efi"));
        App(path, "app" + std::to_string(n), EFI_SUCCESS, EFI_ABORTED);
        SeedBoot(n, LoadOption(n == 3 ? 0 : LOAD_OPTION_ACTIVE, u"App", path));
    }
    SeedBootOrder({1, 2, 3});
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    auto starts = [] {
        std::vector<std::string> out;
        for (const std::string& e : gEvents)
            if (e.rfind("start ", 0) == 0)
                out.push_back(e.substr(6, 4));
        return out;
    };
    gEnterSetupRequest = 1;
    gEvents.clear();
    EXPECT_EQ(BootFromBootNowSelection(), EFI_SUCCESS);
    EXPECT_TRUE(starts().empty());
    gEnterSetupRequest = 0;
    gBootNowSelection = 1;
    (void)BootFromBootNowSelection();
    EXPECT_EQ(starts(), (std::vector<std::string>{"app2", "app1"}));  // the inactive option 3 is disabled
}

// The list comes from the count written: none with no option; 2 when the count cannot be
// read back; a failed cache rebuild ends it first.
TEST_F(BootLaunchTest, TheBootNowListFollowsItsCount) {
    const EFI_GUID countGuid = kBootNowCountGuid;
    tables_test::TableBuilder tables;
    tables.Variable({0});
    tables.Install();
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    ASSERT_EQ(BuildBootNowList(), EFI_SUCCESS);
    EXPECT_EQ(mFirmware.FindVariable(u"BootNowCount", countGuid)->data, (Bytes{0, 0}));
    EXPECT_EQ(gBootNowItemCount, 0u);

    SeedBoot(1, LoadOption(LOAD_OPTION_ACTIVE, u"First", FilePath(u"\\a.efi")));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    mFirmware.FailGetVariable(EFI_DEVICE_ERROR, u"BootNowCount");
    ASSERT_EQ(BuildBootNowList(), EFI_SUCCESS);
    ASSERT_EQ(gBootNowItemCount, 2u);
    EXPECT_EQ(std::u16string(gBootNowItems[0].DisplayName), u"First");
    EXPECT_EQ(std::u16string(gBootNowItems[1].DisplayName), u"");
    mFirmware.FailGetVariable(EFI_SUCCESS);
    tables.Uninstall();
}

}  // namespace
