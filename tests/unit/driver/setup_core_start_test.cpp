#include <string>

#include "boot/road/post_key_status.h"
#include "boot/post_screen/post_screen.h"
#include "boot/text/text_screen.h"
#include "core/config_string.h"
#include "core/ifr_walk.h"
#include "core/form_browser.h"
#include "core/hii_access.h"
#include "core/upcalls.h"
#include "driver/setup_core_start.h"
#include "platform/host/debug_output.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware_volume.h"
#include "system/driver_file_guids.h"
#include "system/language_entry.h"
#include "system/platform_setup_settings.h"
#include "system/post_key_status_protocol.h"
#include "core/setupdata_support.h"

namespace setupdata_test {
namespace {

constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
const EFI_GUID kOwnProtocols[] = {POST_MANAGER_PROTOCOL_GUID, EFI_FORM_BROWSER2_PROTOCOL_GUID,
                                  BGRT_REFRESH_PROTOCOL_GUID, POST_KEY_STATUS_PROTOCOL_GUID};

class StartUpTest : public SetupDataTest {
protected:
    void SetUp() override { mHii = std::make_unique<host::HostHii>(); }
    void TearDown() override {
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
    std::vector<uint8_t> record(81, 0x5A);
    record[80] = 0;
    mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kNvBs, record);

    for (long allowed = 0;; allowed++) {
        ResetHiiAccess();
        host::ClearDebugLog();
        const size_t baseline = mFirmware.OutstandingAllocations();
        mFirmware.FailAllocationsAfter(allowed);
        const EFI_STATUS status = InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable());
        mFirmware.FailAllocationsAfter(-1);
        const std::string what = "after " + std::to_string(allowed) + " allocations";
        EXPECT_EQ(Variable(u"VXAKVLSetup", kPasswordGuid), record) << what;
        if (status == EFI_SUCCESS) {
            EXPECT_EQ(Bytes(gVariableCache[kVariableIndexPassword]), record);
            break;
        }
        EXPECT_EQ(status, EFI_OUT_OF_RESOURCES) << what << host::CapturedDebugLog();
        EXPECT_EQ(mFirmware.OutstandingAllocations(), baseline) << what;
        EXPECT_EQ(mHii->PackageListCount(), 1u) << what;  // the built-in font's alone
        EXPECT_NE(host::CapturedDebugLog().find("setup start-up: "), std::string::npos) << what;
        EXPECT_NE(host::CapturedDebugLog().find("Out of Resources"), std::string::npos) << what;
        EXPECT_EQ(gSetupData, nullptr) << what;
        EXPECT_EQ(gVariableCache.Items, nullptr) << what;
        // Nothing installed may point into the unloaded driver.
        for (EFI_GUID guid : kOwnProtocols) {
            VOID* found = nullptr;
            EXPECT_EQ(gBS->LocateProtocol(&guid, nullptr, &found), EFI_NOT_FOUND) << what;
        }
        ASSERT_LT(allowed, 1000);
    }
}

TEST_F(StartUpTest, AnUnreadableRecordOrAMissingImageFailsStartUpWithItsCause) {
    // No setup-data section in the driver's file.
    host::HostFirmwareVolume volume;
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);
    host::ClearDebugLog();
    const size_t baseline = mFirmware.OutstandingAllocations();
    CHAR16 earlier[] = u"earlier text";
    gST->ConOut->OutputString(gST->ConOut, earlier);
    EXPECT_EQ(InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable()), EFI_NOT_FOUND);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), baseline);
    EXPECT_EQ(mFirmware.ConsoleRow(0).find(u"earlier"), std::u16string::npos);  // reset and cleared
    EXPECT_NE(host::CapturedDebugLog().find("setup start-up: the setup-data image: Not Found"), std::string::npos)
        << host::CapturedDebugLog();

    // The password record cannot be read: start-up stops rather than take it for absent.
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, ReadFile(BuildOutput("setup_data.bin")));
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
    EFI_FORM_BROWSER2_PROTOCOL other = {};
    EFI_HANDLE otherHandle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&otherHandle, &kFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE, &other), EFI_SUCCESS);

    ASSERT_EQ(InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable()), EFI_SUCCESS);
    EFI_HANDLE handles[4] = {};
    UINTN size = sizeof(handles);
    ASSERT_EQ(gBS->LocateHandle(ByProtocol, &kFormBrowser2ProtocolGuid, nullptr, &size, handles), EFI_SUCCESS);
    ASSERT_EQ(size, sizeof(EFI_HANDLE));
    EXPECT_EQ(handles[0], gPostManagerHandle);
    VOID* browser = nullptr;
    VOID* postManager = nullptr;
    VOID* refresh = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(handles[0], &kFormBrowser2ProtocolGuid, &browser), EFI_SUCCESS);
    EXPECT_EQ(browser, &gFormBrowser2);
    EXPECT_EQ(gBS->HandleProtocol(handles[0], &kPostManagerProtocolGuid, &postManager), EFI_SUCCESS);
    EXPECT_EQ(postManager, &gPostManager);
    EXPECT_EQ(gBS->HandleProtocol(handles[0], &kBgrtRefreshProtocolGuid, &refresh), EFI_SUCCESS);
    EXPECT_EQ(refresh, &gBgrtRefresh);
}

// The setup service's edit box is the graphical one; asked outside a setup session (no
// screen to show it on) it says so and leaves the caller's text as it was.
TEST_F(StartUpTest, TheServiceEditBoxOutsideASessionIsNotReady) {
    host::HostFirmwareVolume volume;
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, ReadFile(BuildOutput("setup_data.bin")));
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);
    ASSERT_EQ(InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable()), EFI_SUCCESS);
    ASSERT_NE(gCoreUpcalls.ShowGuiEditBox, nullptr);
    CHAR16 text[8] = u"abc";
    EXPECT_EQ(gCoreUpcalls.ShowGuiEditBox(nullptr, 1, 2, text, 7), EFI_NOT_READY);
    EXPECT_EQ(std::u16string(text), u"abc");
}

// The console notifications cannot be armed: start-up fails and leaves nothing behind that
// points into the unloaded driver, neither a protocol nor a console notification.
decltype(EFI_BOOT_SERVICES::CreateEvent) gRealCreateEvent = nullptr;
EFI_STATUS EFIAPI CreateEventButTheGraphicsWatch(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, VOID* context,
                                                 EFI_EVENT* outEvent) {
    if (notify == GraphicsOutputNotifyCallback)
        return EFI_OUT_OF_RESOURCES;
    return gRealCreateEvent(type, tpl, notify, context, outEvent);
}

TEST_F(StartUpTest, FailedConsoleNotificationsUndoEveryInstall) {
    host::HostFirmwareVolume volume;
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, ReadFile(BuildOutput("setup_data.bin")));
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);
    EFI_FORM_BROWSER2_PROTOCOL other = {};
    EFI_HANDLE otherHandle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&otherHandle, &kFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE, &other), EFI_SUCCESS);
    const size_t baseline = mFirmware.OutstandingAllocations();
    gRealCreateEvent = gBS->CreateEvent;
    gBS->CreateEvent = CreateEventButTheGraphicsWatch;
    host::ClearDebugLog();
    EXPECT_EQ(InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable()), EFI_OUT_OF_RESOURCES);
    gBS->CreateEvent = gRealCreateEvent;
    EXPECT_NE(host::CapturedDebugLog().find("setup start-up: the console notifications"), std::string::npos);
    for (EFI_GUID guid : kOwnProtocols) {
        VOID* found = nullptr;
        EXPECT_EQ(gBS->LocateProtocol(&guid, nullptr, &found), EFI_NOT_FOUND);
    }
    EXPECT_EQ(gPostManagerHandle, nullptr);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), baseline);
    // A console that arrives now finds no watcher of ours.
    for (const CONSOLE_NOTIFY_ENTRY& entry : gConsoleNotifyTable)
        EXPECT_EQ(entry.Event, nullptr);
}

// The POST manager that cannot be installed stops nothing else: the start-up goes on, says
// so on the debug console and still watches the consoles (the POST screen and the boot
// password of this boot).
decltype(gBS->InstallProtocolInterface) gRealInstall = nullptr;
EFI_STATUS EFIAPI InstallButThePostManager(EFI_HANDLE* handle, const EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                           VOID* interface) {
    if (*protocol == kPostManagerProtocolGuid)
        return EFI_OUT_OF_RESOURCES;
    return gRealInstall(handle, protocol, type, interface);
}

TEST_F(StartUpTest, WithoutThePostManagerTheConsolesAreStillWatched) {
    host::HostFirmwareVolume volume;
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, ReadFile(BuildOutput("setup_data.bin")));
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);
    gRealInstall = gBS->InstallProtocolInterface;
    gBS->InstallProtocolInterface = InstallButThePostManager;
    host::ClearDebugLog();
    const EFI_STATUS status = InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable());
    gBS->InstallProtocolInterface = gRealInstall;
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_NE(host::CapturedDebugLog().find("setup start-up: the POST-manager protocol"), std::string::npos);
    size_t watched = 0;
    for (const CONSOLE_NOTIFY_ENTRY& entry : gConsoleNotifyTable)
        watched += entry.Event != nullptr;
    EXPECT_GT(watched, 0u);
    VOID* browser = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kFormBrowser2ProtocolGuid), nullptr, &browser), EFI_SUCCESS);
}

// The key-status protocol of the driver-entry hook, on a handle of its own, with the board's
// settings located when a driver publishes them.
TEST_F(StartUpTest, KeyStatusProtocolReportsRequestsAndStopsTheTimer) {
    host::HostFirmwareVolume volume;
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, ReadFile(BuildOutput("setup_data.bin")));
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);
    PLATFORM_SETUP_SETTINGS settings = {};
    EFI_HANDLE settingsHandle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&settingsHandle, &kPlatformSetupSettingsGuid, EFI_NATIVE_INTERFACE, &settings),
              EFI_SUCCESS);
    ASSERT_EQ(InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(gPlatformSetupSettings, &settings);

    POST_KEY_STATUS_PROTOCOL* keyStatus = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&kPostKeyStatusProtocolGuid, nullptr, reinterpret_cast<VOID**>(&keyStatus)), EFI_SUCCESS);
    EXPECT_NE(gPostKeyStatusHandle, gPostManagerHandle);
    UINT8 request = 9;
    UINT32 flow = 9;
    gEnterSetupRequest = 0;
    gBootFlow = 0;
    EXPECT_EQ(keyStatus->PollPostKeyStatus(&request, &flow), EFI_NOT_READY);
    EXPECT_EQ(request, 0);
    EXPECT_EQ(flow, 0u);
    gBootFlow = 3;
    EXPECT_EQ(keyStatus->PollPostKeyStatus(&request, &flow), EFI_SUCCESS);
    EXPECT_EQ(flow, 3u);
    EXPECT_EQ(keyStatus->PollPostKeyStatus(nullptr, &flow), EFI_INVALID_PARAMETER);
    EXPECT_EQ(keyStatus->PollPostKeyStatus(&request, nullptr), EFI_INVALID_PARAMETER);

    EFI_EVENT timer = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer), EFI_SUCCESS);
    gPostKeyPollTimer = timer;
    EXPECT_EQ(keyStatus->StopPostTimer(), EFI_SUCCESS);
    EXPECT_EQ(gPostKeyPollTimer, nullptr);
    EXPECT_EQ(gBS->CheckEvent(timer), EFI_INVALID_PARAMETER);  // closed
    EXPECT_EQ(keyStatus->StopPostTimer(), EFI_SUCCESS);
}

// The title and version lines take the build's year and version numbers in every language;
// a second run finds no placeholders left, and a language without the strings falls back to
// another's text and the walk goes on (the next test: one whose string 4 cannot be had ends
// it).
TEST_F(StartUpTest, TitleAndVersionLinesAreFilledInEveryLanguage) {
    host::HostFirmwareVolume volume;
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, ReadFile(BuildOutput("setup_data.bin")));
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);
    ASSERT_EQ(InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable()), EFI_SUCCESS);
    LANGUAGE_ENTRY languages[3] = {{nullptr, const_cast<CHAR16*>(u"en-US"), nullptr, 0},
                                   {nullptr, const_cast<CHAR16*>(u"xx-XX"), nullptr, 0},
                                   {nullptr, const_cast<CHAR16*>(u"fr-FR"), nullptr, 0}};
    auto text = [](EFI_STRING_ID id, const CHAR16* language) {
        const PoolPtr<CHAR16> string = GetHiiString(gHiiHandle, id, language);
        return std::u16string(string ? string.Get() : u"");
    };
    const std::u16string frenchVersion = text(4, u"fr-FR");
    gLanguageTable = languages;
    gLanguageCount = 3;
    for (int round = 0; round < 2; round++) {
        FormatTitleAndVersionStrings();
        EXPECT_EQ(text(4, u"en-US"), u"Version 2.17.1246. Copyright (C) 2018 Tolvex Inc.") << round;
        EXPECT_EQ(text(3, u"en-US"), u"Setup Utility - Copyright (C) 2018 Tolvex Inc.") << round;
    }
    // xx-XX falls back to another language's text, so the walk goes on to it; French is
    // formatted through its own strings.
    EXPECT_EQ(text(4, u"fr-FR").find(u"%"), std::u16string::npos) << std::string(frenchVersion.begin(), frenchVersion.end());
    gLanguageTable = nullptr;
    gLanguageCount = 0;
}

// A language whose string 4 cannot be had ends the walk: the languages after it keep their
// unformatted strings.
decltype(EFI_HII_STRING_PROTOCOL::GetString) gRealGetString = nullptr;
decltype(EFI_HII_STRING_PROTOCOL::SetString) gRealSetString = nullptr;
int gStringsSet = 0;
EFI_STATUS EFIAPI SetStringCounting(const EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE handle, EFI_STRING_ID id,
                                    const CHAR8* language, const EFI_STRING text, const EFI_FONT_INFO* font) {
    gStringsSet++;
    return gRealSetString(self, handle, id, language, text, font);
}
// Every read after the first language's string was stored finds nothing.
EFI_STATUS EFIAPI GetStringAfterTheFirst(const EFI_HII_STRING_PROTOCOL* self, const CHAR8* language,
                                         EFI_HII_HANDLE handle, EFI_STRING_ID id, EFI_STRING text, UINTN* size,
                                         EFI_FONT_INFO** font) {
    if (gStringsSet > 0)
        return EFI_NOT_FOUND;
    return gRealGetString(self, language, handle, id, text, size, font);
}

TEST_F(StartUpTest, ALanguageWhoseVersionStringIsMissingEndsTheWalk) {
    host::HostFirmwareVolume volume;
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, ReadFile(BuildOutput("setup_data.bin")));
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);
    ASSERT_EQ(InitializeSetupCore(mFirmware.ImageHandle(), mFirmware.SystemTable()), EFI_SUCCESS);
    LANGUAGE_ENTRY languages[3] = {{nullptr, const_cast<CHAR16*>(u"en-US"), nullptr, 0},
                                   {nullptr, const_cast<CHAR16*>(u"de-DE"), nullptr, 0},
                                   {nullptr, const_cast<CHAR16*>(u"fr-FR"), nullptr, 0}};
    auto text = [](const CHAR16* language) {
        const PoolPtr<CHAR16> string = GetHiiString(gHiiHandle, 4, language);
        return std::u16string(string ? string.Get() : u"");
    };
    ASSERT_NE(text(u"fr-FR").find(u"%"), std::u16string::npos);
    gLanguageTable = languages;
    gLanguageCount = 3;
    auto* strings = const_cast<EFI_HII_STRING_PROTOCOL*>(gHiiString);
    gRealGetString = strings->GetString;
    gRealSetString = strings->SetString;
    gStringsSet = 0;
    strings->GetString = GetStringAfterTheFirst;
    strings->SetString = SetStringCounting;
    FormatTitleAndVersionStrings();
    strings->GetString = gRealGetString;
    strings->SetString = gRealSetString;
    EXPECT_EQ(gStringsSet, 1);
    EXPECT_EQ(text(u"en-US"), u"Version 2.17.1246. Copyright (C) 2018 Tolvex Inc.");
    EXPECT_NE(text(u"de-DE").find(u"%"), std::u16string::npos);
    EXPECT_NE(text(u"fr-FR").find(u"%"), std::u16string::npos);
    gLanguageTable = nullptr;
    gLanguageCount = 0;
}

// A refresh event that cannot be closed may still fire: its context is kept, not freed.
TEST_F(StartUpTest, ReleaseKeepsTheContextOfAnEventThatCannotBeClosed) {
    EFI_EVENT closed = nullptr;
    ASSERT_EQ(gBS->CreateEvent(0, 0, nullptr, nullptr, &closed), EFI_SUCCESS);
    ASSERT_EQ(gBS->CloseEvent(closed), EFI_SUCCESS);
    EFI_EVENT open = nullptr;
    ASSERT_EQ(gBS->CreateEvent(0, 0, nullptr, nullptr, &open), EFI_SUCCESS);
    const size_t baseline = mFirmware.OutstandingAllocations();
    gRefreshEvents = static_cast<REFRESH_EVENT_ENTRY*>(AllocateZeroedBuffer(2 * sizeof(REFRESH_EVENT_ENTRY)));
    auto* keptContext = static_cast<SETUP_CONTROL*>(AllocateZeroedBuffer(sizeof(SETUP_CONTROL)));
    gRefreshEvents[0] = {closed, keptContext};
    gRefreshEvents[1] = {open, static_cast<SETUP_CONTROL*>(AllocateZeroedBuffer(sizeof(SETUP_CONTROL)))};
    gRefreshEventCount = 2;

    EXPECT_EQ(ReleaseSetupResources(EFI_ABORTED), EFI_ABORTED);
    ASSERT_EQ(gRefreshEventCount, 1u);
    EXPECT_EQ(gRefreshEvents[0].Context, keptContext);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), baseline + 2);  // the table and the kept context
    EXPECT_EQ(gBS->CheckEvent(open), EFI_INVALID_PARAMETER);  // the other one was closed
    FreePoolAndClear(&gRefreshEvents[0].Context);
    FreePoolAndClear(&gRefreshEvents);
    gRefreshEventCount = 0;
}

}  // namespace
}  // namespace setupdata_test
