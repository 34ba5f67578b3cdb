// The board's platform hook members on the host firmware: a pending reset, the console-ready
// group signalled once input exists, the boot-option save counter, and the secure-boot key
// statuses with the signature-list checks they rest on.
#include <gtest/gtest.h>

#include <vector>

#include "boot/launch/boot_launch.h"
#include "platform/board/platform_hooks.h"
#include "platform/board/platform_protocols.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/fake_file_volume.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/form_browser2.h"
#include "core/config_string.h"
#include "support/subsystem_reset.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The db and dbx stores are seeded under this GUID, while PK, KEK and the default lists sit under
// the global variable GUID, so a hook that looked in one namespace for all of them would miss
// some.
const EFI_GUID kImageSecurity = {0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
const EFI_GUID kSecureBootSetup = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
const EFI_GUID kSha256Type = {0xC1C41626, 0x504C, 0x4092, {0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28}};
const EFI_GUID kConsoleReadyGroup = {0x1BB13967, 0x8B24, 0x411B, {0x98, 0x28, 0x18, 0xD2, 0x85, 0xA9, 0xCC, 0x4D}};

// An EFI_SIGNATURE_LIST of `count` SHA-256 signatures (16-byte owner + 32-byte hash).
Bytes List(uint8_t fill, size_t count, const EFI_GUID& type = kSha256Type, uint32_t headerSize = 0) {
    // The GUID's in-memory bytes are the list's first field, which puts the list size at offset
    // 16, the header size at 20 and the signature size at 24. Tests below patch those offsets
    // directly.
    Bytes out(reinterpret_cast<const uint8_t*>(&type), reinterpret_cast<const uint8_t*>(&type) + 16);
    auto put32 = [&out](uint32_t v) {
        // Least significant byte first, so 76 becomes 4C 00 00 00 and patching the first byte
        // alone changes a small value completely.
        for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
    };
    // The 28 fixed bytes are the GUID and three 32-bit fields. One signature gives 28 + 48 = 76
    // and two give 124. A nonzero headerSize is not added here, so it only changes the header
    // field.
    put32(uint32_t(28 + count * 48));
    put32(headerSize);
    put32(48);
    // Owner and hash share the fill byte, so lists with different fills have no signature in
    // common.
    out.insert(out.end(), count * 48, fill);
    return out;
}
Bytes Cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Each test gets a fresh firmware instance. TearDown runs before that member is destroyed, so
// subsystem state is reset while the firmware still exists.
class PlatformHooksTest : public ::testing::Test {
protected:
    host::HostFirmware mFirmware;
    void TearDown() override { ResetSubsystems(); }
};

// The host firmware records reset requests instead of restarting, which lets the hook return and
// be called a second time.
TEST_F(PlatformHooksTest, APendingResetRequestResetsColdOnce) {
    RESET_REQUEST_RECORD request = {1, 0};
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kResetRequestProtocolGuid), EFI_NATIVE_INTERFACE, &request),
              EFI_SUCCESS);
    (void)PendingResetHook();
    ASSERT_EQ(mFirmware.ResetRequests().size(), 1u);
    EXPECT_EQ(mFirmware.ResetRequests()[0].type, EfiResetCold);
    // The hook clears the flag in the installed record itself. That is what keeps the second call
    // from asking for another reset.
    EXPECT_EQ(request.Pending, 0);
    (void)PendingResetHook();
    EXPECT_EQ(mFirmware.ResetRequests().size(), 1u);
}

// CountReady ignores its context and counts here, so a test has to zero the counter before it
// relies on it.
int gReadySignals = 0;
VOID EFIAPI CountReady(EFI_EVENT, VOID*) { gReadySignals++; }

// Without console input the group waits for the first text input, and is signalled once.
TEST_F(PlatformHooksTest, TheConsoleReadyGroupWaitsForInputAndIsSignalledOnce) {
    EFI_EVENT listener = nullptr;
    ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReady, nullptr, &kConsoleReadyGroup, &listener),
              EFI_SUCCESS);
    gReadySignals = 0;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* conIn = gST->ConIn;
    // With ConIn null the call still succeeds, but it must leave the group unsignalled and wait
    // for an input protocol to be installed.
    gST->ConIn = nullptr;
    ASSERT_EQ(SignalConsoleReadyGroup(), EFI_SUCCESS);
    EXPECT_EQ(gReadySignals, 0);
    // Put back before the install below, because the install itself triggers the waiting
    // notification and ConIn should be valid by then.
    gST->ConIn = conIn;
    EFI_HANDLE input = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&input, const_cast<EFI_GUID*>(&kSimpleTextInputProtocolGuid), EFI_NATIVE_INTERFACE, conIn),
              EFI_SUCCESS);
    EXPECT_EQ(gReadySignals, 1);
    // A second input on a new handle would fire a notification that was still armed, so a count
    // that stays at 1 shows the wait ended with the first.
    EFI_HANDLE second = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&second, const_cast<EFI_GUID*>(&kSimpleTextInputProtocolGuid), EFI_NATIVE_INTERFACE, conIn),
              EFI_SUCCESS);
    EXPECT_EQ(gReadySignals, 1);
    (void)gBS->CloseEvent(listener);
}

// The seeded value has two bytes where the counter has four, so it counts as 0 and two saves give
// 2. Had its bytes been used, 0x0201 = 513 would have led to 515, stored as 03 02 00 00.
TEST_F(PlatformHooksTest, TheSaveCounterCountsUpFromAnUnreadableValue) {
    const EFI_GUID guid = {0x81C76078, 0xBFDE, 0x4368, {0x97, 0x90, 0x57, 0x09, 0x14, 0xC0, 0x1A, 0x65}};
    mFirmware.SeedVariable(u"SetUpdateCountVar", guid, 7, {1, 2});  // the wrong size
    ASSERT_EQ(CountBootOptionSavesHook(), EFI_SUCCESS);
    ASSERT_EQ(CountBootOptionSavesHook(), EFI_SUCCESS);
    EXPECT_EQ(mFirmware.FindVariable(u"SetUpdateCountVar", guid)->data, (Bytes{2, 0, 0, 0}));
}

TEST_F(PlatformHooksTest, SignatureListsAreCheckedBeforeTheyAreCounted) {
    struct Case {
        const char* name;
        Bytes data;
        EFI_STATUS status;
        UINTN count;
    };
    Bytes shortList = List(1, 1);
    // Lowers the list size from 76 to 44, one below the smallest accepted. The upper three bytes
    // of the field are already zero.
    shortList[16] = 44;
    Bytes zeroSignature = List(1, 1);
    // The number of entries is the signature area divided by this size, so a zero has to be
    // refused before any division.
    zeroSignature[24] = 0;
    const EFI_GUID unknown = {1, 2, 3, {4}};
    Bytes cut = List(1, 2);
    // The list still claims 124 bytes but only 114 remain, so its second signature would run past
    // the buffer.
    cut.resize(cut.size() - 10);
    // Each refused row breaks one rule, and only the first row is valid: its two lists hold 2 + 1
    // = 3 entries. The last row's 10 bytes are too few for even the 28-byte list header.
    const Case cases[] = {
        {"two lists", Cat(List(1, 2), List(2, 1)), EFI_SUCCESS, 3},
        {"an unknown type", List(1, 1, unknown), EFI_SECURITY_VIOLATION, 0},
        {"a list below 45 bytes", shortList, EFI_SECURITY_VIOLATION, 0},
        {"a header", List(1, 1, kSha256Type, 4), EFI_SECURITY_VIOLATION, 0},
        {"a signature size of 0", zeroSignature, EFI_SECURITY_VIOLATION, 0},
        {"a list past the end", cut, EFI_SECURITY_VIOLATION, 0},
        {"nothing", Bytes(10, 0), EFI_SECURITY_VIOLATION, 0},
    };
    for (const Case& c : cases) {
        UINTN count = 0;
        EXPECT_EQ(CountSignatureListEntries(c.data.data(), c.data.size(), &count), c.status) << c.name;
        // The count is compared on success only; its value after a refusal is not part of the
        // contract tested here.
        if (c.status == EFI_SUCCESS)
            EXPECT_EQ(count, c.count) << c.name;
    }
    UINTN count = 0;
    // No data at all is a violation too, not a successful count of zero.
    EXPECT_EQ(CountSignatureListEntries(nullptr, 0, &count), EFI_SECURITY_VIOLATION);
}

// A form browser that records the data handed to it.
std::vector<std::u16string> gHanded;
EFI_STATUS EFIAPI RecordBrowserData(const EFI_FORM_BROWSER2_PROTOCOL*, UINTN* size, EFI_STRING results, BOOLEAN retrieve,
                                    const EFI_GUID* guid, const CHAR16* name) {
    // Names the variable's namespace in the record; a GUID that is neither of the two yields "?"
    // and fails the comparison.
    const bool global = *guid == kGlobalVariableGuid, setup = *guid == kSecureBootSetup;
    // The size is in bytes and includes the terminator: 52 bytes are 52 / 2 - 1 = 25 characters,
    // the length of "OFFSET=0&WIDTH=1&VALUE=01". The callback flag is read during the call, so it
    // must be set at that moment and not merely at some point in the hook.
    gHanded.push_back(std::u16string(name) + (global ? u" global " : setup ? u" setup " : u" ? ") +
                      (retrieve ? u"retrieve " : u"") + std::u16string(results, *size / 2 - 1) +
                      (gCallbackInProgress ? u" in callback" : u""));
    // The hook is still expected to return success and to hand over the remaining blocks, so the
    // browser's status must not stop it.
    return EFI_NOT_FOUND;
}

// PK equal to PKDefault gives 2, db holding dbDefault and one more list 3, a present dbx 1,
// and the statuses reach the form browser with the secure-boot state; a malformed KEK stops
// the member before anything is written.
TEST_F(PlatformHooksTest, KeyStatusesAgainstTheirDefaults) {
    mFirmware.SeedVariable(u"PK", kGlobalVariableGuid, 7, List(5, 1));
    mFirmware.SeedVariable(u"PKDefault", kGlobalVariableGuid, 7, List(5, 1));
    // db holds the default list plus another, so it contains dbDefault without being equal to it.
    mFirmware.SeedVariable(u"db", kImageSecurity, 7, Cat(List(6, 1), List(7, 1)));
    mFirmware.SeedVariable(u"dbDefault", kGlobalVariableGuid, 7, List(6, 1));
    mFirmware.SeedVariable(u"dbx", kImageSecurity, 7, List(8, 1));
    ASSERT_EQ(UpdateSecureVarPresentHook(), EFI_SUCCESS);
    auto present = mFirmware.FindVariable(u"SecureVarPresent", kSecureBootSetup);
    ASSERT_TRUE(present);
    // The last byte is PK's 2, the fourth is db's 3 and the first is dbx's 1. The zeros belong to
    // stores that were not seeded.
    EXPECT_EQ(present->data, (Bytes{1, 0, 0, 3, 0, 2}));

    // The open pages get the statuses and the secure-boot state through the form browser,
    // with its callback flag set: one block per store, the number most significant byte first.
    mFirmware.SeedVariable(u"SetupMode", kGlobalVariableGuid, 6, {1});
    mFirmware.SeedVariable(u"SecureBoot", kGlobalVariableGuid, 6, {0});
    mFirmware.SeedVariable(u"VendorKeys", kGlobalVariableGuid, 6, {1});
    mFirmware.SeedVariable(u"AuditMode", kGlobalVariableGuid, 6, {0});
    gHanded.clear();
    EFI_FORM_BROWSER2_PROTOCOL browser = {nullptr, RecordBrowserData};
    EFI_HANDLE browserHandle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&browserHandle, const_cast<EFI_GUID*>(&kFormBrowser2ProtocolGuid),
                                            EFI_NATIVE_INTERFACE, &browser),
              EFI_SUCCESS);
    ASSERT_EQ(UpdateSecureVarPresentHook(), EFI_SUCCESS);
    // The stored bytes 01 00 00 03 00 02 read backwards give 020003000001. No entry contains
    // "retrieve", so the hook must pass that argument as false, and the order of the calls is
    // checked as well.
    EXPECT_EQ(gHanded, (std::vector<std::u16string>{
                          u"SecureVarPresent setup OFFSET=0&WIDTH=6&VALUE=020003000001 in callback",
                          u"SetupMode global OFFSET=0&WIDTH=1&VALUE=01 in callback",
                          u"SecureBoot global OFFSET=0&WIDTH=1&VALUE=00 in callback",
                          u"VendorKeys global OFFSET=0&WIDTH=1&VALUE=01 in callback",
                          u"AuditMode global OFFSET=0&WIDTH=1&VALUE=00 in callback",
                      }));
    EXPECT_EQ(gCallbackInProgress, 0);
    // The browser structure lives on this test's stack, and the malformed-KEK part below needs no
    // browser, so it is withdrawn here.
    ASSERT_EQ(gBS->UninstallProtocolInterface(browserHandle, const_cast<EFI_GUID*>(&kFormBrowser2ProtocolGuid), &browser),
              EFI_SUCCESS);

    Bytes bad = List(9, 1);
    // Offset 20 is the header size. Making it 1 turns an otherwise valid list into one that the
    // signature-list check refuses.
    bad[20] = 1;
    mFirmware.SeedVariable(u"KEK", kGlobalVariableGuid, 7, bad);
    // A one-byte marker that no successful update would leave behind, since the hook writes six
    // bytes. Finding it intact proves the old value was not overwritten, although PK, db and dbx
    // are still valid.
    mFirmware.SeedVariable(u"SecureVarPresent", kSecureBootSetup, 2, {9});
    EXPECT_EQ(UpdateSecureVarPresentHook(), EFI_SECURITY_VIOLATION);
    EXPECT_EQ(mFirmware.FindVariable(u"SecureVarPresent", kSecureBootSetup)->data, (Bytes{9}));
}

}  // namespace

namespace {

// The OS-loader fallback service of the board: its record and its say on whether to launch.
OS_LOADER_FALLBACK_RECORD gFallbackRecord = {};
// The service functions take no context, so each case steers them through this flag and the record
// above.
BOOLEAN gFallbackWanted = TRUE;
EFI_STATUS EFIAPI FallbackSetupEntered() { return EFI_SUCCESS; }
BOOLEAN EFIAPI FallbackShouldLaunch() { return gFallbackWanted; }
// Copies the record as it stands at the call, so changing the global between hook calls is enough
// to set up the next case.
EFI_STATUS EFIAPI FallbackGet(OS_LOADER_FALLBACK_RECORD* record) {
    *record = gFallbackRecord;
    return EFI_SUCCESS;
}
// The notice and the loader images write to the same log, so their relative order can be checked.
std::vector<std::string> gLoaderEvents;
VOID EFIAPI NoteBeforeStart(EFI_EVENT, VOID*) { gLoaderEvents.push_back("before start"); }

// A 6-byte PCI node (type 1, subtype 1, function 0, then the device number) followed by the 4-byte
// end node. FileOn relies on that end node being the last four bytes.
Bytes PciPath(uint8_t device) { return {1, 1, 6, 0, 0, device, 0x7F, 0xFF, 4, 0}; }
// Replaces the end node with a file-path node and a new end node. The node length covers its
// 4-byte header and the terminated UTF-16 path: the 28-character loader path gives 4 + 2 * 29 =
// 62.
Bytes FileOn(Bytes device, const std::u16string& path) {
    device.resize(device.size() - 4);
    const size_t length = 4 + 2 * (path.size() + 1);
    device.insert(device.end(), {4, 4, uint8_t(length), uint8_t(length >> 8)});
    for (char16_t c : path) device.insert(device.end(), {uint8_t(c), uint8_t(c >> 8)});
    // The first two zeros terminate the path and are counted in the node length; the other four
    // bytes are the end node.
    device.insert(device.end(), {0, 0, 0x7F, 0xFF, 4, 0});
    return device;
}

// The loader "EFI\<directory>\Boot\bootmgfw.efi" starts from every fixed disk that holds it,
// in turn (a loader that returns hands on to the next disk), after the before-start notice;
// a removable disk's copy, a disk without the file, a record without its flag and a service
// that says no start nothing.
TEST_F(PlatformHooksTest, TheOsLoaderFallbackStartsTheLoaderOfEveryFixedDiskThatHoldsIt) {
    static OS_LOADER_FALLBACK_PROTOCOL service = {FallbackSetupEntered, nullptr, FallbackShouldLaunch, FallbackGet};
    EFI_HANDLE serviceHandle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&serviceHandle, const_cast<EFI_GUID*>(&kOsLoaderFallbackProtocolGuid),
                                            EFI_NATIVE_INTERFACE, &service),
              EFI_SUCCESS);
    const std::u16string loader = u"EFI\\Vendor\\Boot\\bootmgfw.efi";
    // Disk 1 is ruled out as removable and disk 2 for lacking the file, which leaves disks 3 and 4
    // to start in that order.
    struct Disk {
        uint8_t device;
        bool removable, holdsLoader;
    } const disks[] = {{1, true, true}, {2, false, false}, {3, false, true}, {4, false, true}};
    // The firmware is given the addresses of these objects, so each is allocated separately;
    // growing a vector of plain values would move them.
    std::vector<std::unique_ptr<file_test::FakeVolume>> volumes;
    std::vector<std::unique_ptr<Bytes>> paths;
    std::vector<std::unique_ptr<EFI_BLOCK_IO_MEDIA>> media;
    std::vector<std::unique_ptr<EFI_BLOCK_IO_PROTOCOL>> blocks;
    for (const Disk& disk : disks) {
        volumes.push_back(std::make_unique<file_test::FakeVolume>());
        if (disk.holdsLoader)
            volumes.back()->files[loader] = {'M', 'Z'};
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(file_test::InstallFakeVolume(volumes.back().get(), &handle, false), EFI_SUCCESS);
        paths.push_back(std::make_unique<Bytes>(PciPath(disk.device)));
        media.push_back(std::make_unique<EFI_BLOCK_IO_MEDIA>());
        media.back()->RemovableMedia = disk.removable;
        media.back()->MediaPresent = TRUE;
        blocks.push_back(std::make_unique<EFI_BLOCK_IO_PROTOCOL>());
        blocks.back()->Media = media.back().get();
        // The path and block I/O go on the volume's own handle, so the file system can be matched
        // with its media flags and device path.
        ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &kDevicePathProtocolGuid, paths.back()->data(),
                                                         &kBlockIoProtocolGuid, blocks.back().get(), nullptr),
                  EFI_SUCCESS);
        // An image is registered for disks 1 and 2 as well, so starting either by mistake would
        // appear in the log.
        const Bytes file = FileOn(PciPath(disk.device), loader);
        const std::string name = "loader " + std::to_string(disk.device);
        // The name is captured by value because the image runs after this loop iteration has
        // ended.
        mFirmware.RegisterImageAtPath(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(file.data()),
                                      [name](EFI_HANDLE, EFI_SYSTEM_TABLE*) {
                                          gLoaderEvents.push_back(name);
                                          return EFI_NOT_FOUND;  // returns: the next disk is tried
                                      });
    }
    EFI_EVENT notice = nullptr;
    VOID* registration = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NoteBeforeStart, nullptr, &notice), EFI_SUCCESS);
    // The notice fires when this protocol is installed, which has to happen anew before each
    // loader: two loaders give two "before start" entries.
    ASSERT_EQ(gBS->RegisterProtocolNotify(const_cast<EFI_GUID*>(&kBeforeImageStartGuid), notice, &registration), EFI_SUCCESS);

    const struct {
        const char* name;
        UINT8 flag;
        BOOLEAN wanted;
        std::vector<std::string> events;
    } cases[] = {
        {"asked for", 1, TRUE, {"before start", "loader 3", "before start", "loader 4"}},
        {"no flag", 0, TRUE, {}},
        {"the service says no", 1, FALSE, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gFallbackRecord = {};
        gFallbackRecord.Flag = c.flag;
        // Seven units: the six letters and the terminator.
        std::copy_n(u"Vendor", 7, gFallbackRecord.Directory);
        gFallbackWanted = c.wanted;
        gLoaderEvents.clear();
        // Success is expected in every case, even when nothing starts or when each started loader
        // returns an error.
        EXPECT_EQ(LaunchOsLoaderFallbackHook(), EFI_SUCCESS);
        EXPECT_EQ(gLoaderEvents, c.events);
    }
    for (const auto& volume : volumes)
        EXPECT_EQ(volume->openFiles, 0) << "every file and root closed";
    gBS->CloseEvent(notice);
}

}  // namespace
