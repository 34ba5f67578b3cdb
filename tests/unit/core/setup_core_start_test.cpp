/*
 * Runs InitializeSetupCore against the host's simulated firmware and checks what it leaves behind,
 * both when it succeeds and when it fails. A test first places the driver's image in a firmware
 * volume, with or without the setup-data section, then starts the core and compares the returned
 * status with the allocation count, the debug log and the installed protocols. The core keeps its
 * results in globals such as gSetupData and gVariableCache, so the fixture has to release them
 * after the test body while the simulated firmware still exists.
 */
#include "boot/text_screen.h"
#include "core/form_browser.h"
#include "core/hii_access.h"
#include "driver/setup_core_start.h"
#include "platform/host/debug_output.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware_volume.h"
#include "system/driver_file_guids.h"
#include "setupdata_support.h"

namespace setupdata_test {
namespace {

// The same attributes the demo board's setup data gives the password variable: kept across resets,
// with no run-time access.
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

class StartUpTest : public SetupDataTest {
protected:
    void SetUp() override { mHii = std::make_unique<host::HostHii>(); }
    void TearDown() override {
        // The core's buffers and its HII state go first, then the base class resets the
        // subsystems. The HII host is dropped last, so none of these steps runs after it has gone.
        ReleaseTextScreenBuffers();
        ResetHiiAccess();
        ReleaseSetupData();
        SetupDataTest::TearDown();
        mHii.reset();
    }
    std::unique_ptr<host::HostHii> mHii;
};

// Start-up fails at each of its allocations in turn: every failure is reported with its
// cause on the debug console, hands back all it built, and leaves the stored password
// record as it was.
TEST_F(StartUpTest, EveryFailedAllocationReleasesWhatWasBuiltAndSaysWhy) {
    host::HostFirmwareVolume volume;
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, ReadFile(BuildOutput("setup_data.bin")));
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);
    // A non-zero pattern makes any rewrite of the stored record show up in the comparisons below.
    std::vector<uint8_t> record(81, 0x5A);
    record[80] = 0;
    mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kNvBs, record);

    // With 0 the first allocation already fails, with 1 the second does, and so on. The loop has
    // no bound of its own: it ends at the first run that gets all the allocations it asks for.
    for (long allowed = 0;; allowed++) {
        ResetHiiAccess();
        host::ClearDebugLog();
        // Taken after the HII reset, so that whatever the reset gives back is not counted as part
        // of this run.
        const size_t baseline = mFirmware.OutstandingAllocations();
        mFirmware.FailAllocationsAfter(allowed);
        const EFI_STATUS status = InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable());
        // -1 lifts the limit before anything is checked, so the checks and the next pass do not
        // run short of memory themselves.
        mFirmware.FailAllocationsAfter(-1);
        const std::string what = "after " + std::to_string(allowed) + " allocations";
        // Checked ahead of the break, so it covers the successful run as well as the failed ones.
        EXPECT_EQ(Variable(u"VXAKVLSetup", kPasswordGuid), record) << what;
        if (status == EFI_SUCCESS) {
            EXPECT_EQ(Bytes(gVariableCache[kVariableIndexPassword]), record);
            break;
        }
        EXPECT_EQ(status, EFI_OUT_OF_RESOURCES) << what << host::CapturedDebugLog();
        EXPECT_EQ(mFirmware.OutstandingAllocations(), baseline) << what;
        EXPECT_EQ(mHii->PackageListCount(), 1u) << what;  // the built-in font's alone
        // The log is searched for the prefix and the status text alone, because the step that
        // fails changes with `allowed`.
        EXPECT_NE(host::CapturedDebugLog().find("setup start-up: "), std::string::npos) << what;
        EXPECT_NE(host::CapturedDebugLog().find("Out of Resources"), std::string::npos) << what;
        EXPECT_EQ(gSetupData, nullptr) << what;
        EXPECT_EQ(gVariableCache, nullptr) << what;
        // Stops the test if start-up never succeeds; the checks above do not end the loop when
        // they fail.
        ASSERT_LT(allowed, 1000);
    }
}

TEST_F(StartUpTest, AnUnreadableRecordOrAMissingImageFailsStartUpWithItsCause) {
    // No setup-data section in the driver's file.
    host::HostFirmwareVolume volume;
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);
    host::ClearDebugLog();
    // Taken once for both failures, so the second comparison would also show anything left over
    // from the first run.
    const size_t baseline = mFirmware.OutstandingAllocations();
    EXPECT_EQ(InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable()), EFI_NOT_FOUND);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), baseline);
    EXPECT_NE(host::CapturedDebugLog().find("setup start-up: the setup-data image: Not Found"), std::string::npos)
        << host::CapturedDebugLog();

    // The password record cannot be read: start-up stops rather than take it for absent.
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, ReadFile(BuildOutput("setup_data.bin")));
    // With the section now in the volume, start-up gets past the image and fails at this one
    // variable. The injected error stays in force until EFI_SUCCESS is set at the end.
    mFirmware.FailGetVariable(EFI_DEVICE_ERROR, u"VXAKVLSetup");
    host::ClearDebugLog();
    EXPECT_EQ(InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable()), EFI_DEVICE_ERROR);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), baseline);
    EXPECT_NE(host::CapturedDebugLog().find("the variable cache: Device Error"), std::string::npos);
    mFirmware.FailGetVariable(EFI_SUCCESS);
}

// Another driver's form browser is taken away: afterwards ours is the only one, on the
// POST manager's handle.
TEST_F(StartUpTest, OursIsTheOnlyFormBrowserBesideThePostManager) {
    host::HostFirmwareVolume volume;
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, ReadFile(BuildOutput("setup_data.bin")));
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);
    EFI_GUID browserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
    EFI_GUID postManagerGuid = POST_MANAGER_PROTOCOL_GUID;
    EFI_FORM_BROWSER2_PROTOCOL other = {};
    // A null handle makes InstallProtocolInterface create a new one, so the other browser starts
    // out on a handle that is not the POST manager's.
    EFI_HANDLE otherHandle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&otherHandle, &browserGuid, EFI_NATIVE_INTERFACE, &other), EFI_SUCCESS);

    ASSERT_EQ(InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable()), EFI_SUCCESS);
    // There is room for four handles although one is expected: a browser left behind then shows as
    // a larger size instead of a buffer-too-small error.
    EFI_HANDLE handles[4] = {};
    UINTN size = sizeof(handles);
    ASSERT_EQ(gBS->LocateHandle(ByProtocol, &browserGuid, nullptr, &size, handles), EFI_SUCCESS);
    ASSERT_EQ(size, sizeof(EFI_HANDLE));
    VOID* browser = nullptr;
    VOID* postManager = nullptr;
    // Both protocols are asked of the same handle, and the interface pointers must be the core's
    // own objects, not merely some instance of the protocol.
    EXPECT_EQ(gBS->HandleProtocol(handles[0], &browserGuid, &browser), EFI_SUCCESS);
    EXPECT_EQ(browser, &gFormBrowser2);
    EXPECT_EQ(gBS->HandleProtocol(handles[0], &postManagerGuid, &postManager), EFI_SUCCESS);
    EXPECT_EQ(postManager, &gPostManager);
}

}  // namespace
}  // namespace setupdata_test
