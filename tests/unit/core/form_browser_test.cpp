// The form browser other drivers call: SendForm's session on the handles that carry forms,
// refused while setup runs; BrowserCallback only inside a form driver's callback, reading
// and writing the cached store as configuration strings, with every length and number from
// the caller checked.
#include <functional>

#include "core/form_browser.h"
#include "core/config_string.h"
#include "core/dynamic_pages.h"
#include "core/form_set_intake.h"
#include "core/setup_data.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "boot/language_table.h"
#include "core/hii_access.h"
#include "gsetup/exit_actions.h"
#include "platform/lib/memory.h"
#include "gsetup/graphical_setup.h"
#include "toolkit/widgets/option_list.h"
#include "intake_support.h"
#include "support/setup_session_rig.h"
#include "platform/host/host_firmware_volume.h"
#include "system/driver_file_guids.h"
#include "system/post_manager_protocol.h"
#include "system/post_status.h"

namespace intake_test {
namespace {

const EFI_GUID kStoreGuid = {0x09090909, 0x0909, 0x0909, {9, 9, 9, 9, 9, 9, 9, 9}};  // VarStore(..., 9)
constexpr uint16_t kStoreSize = 4;
constexpr UINTN kTextSize = ~UINTN(0);  // a text's own size with its terminator

EFI_TPL CurrentTpl() {
    const EFI_TPL tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(tpl);
    return tpl;
}

// A form driver with one buffer store ("Store", 4 bytes) and a checkbox that asks for
// callbacks; its callback runs the test's code.
struct FormDriver {
    static inline FormDriver* current = nullptr;
    EFI_HII_CONFIG_ACCESS_PROTOCOL access = {Extract, Route, Callback};
    Bytes store = {0x11, 0x22, 0x33, 0x44};
    std::vector<EFI_BROWSER_ACTION> actions;
    std::function<void(EFI_BROWSER_ACTION)> onCallback;

    static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request,
                                     EFI_STRING* progress, EFI_STRING* results) {
        *progress = request;
        if (!request)
            return EFI_NOT_FOUND;
        EFI_STRING blockProgress = nullptr;
        return gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, request, current->store.data(),
                                                current->store.size(), results, &blockProgress);
    }
    static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING config,
                                   EFI_STRING* progress) {
        *progress = config;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                                      EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE*, EFI_BROWSER_ACTION_REQUEST*) {
        current->actions.push_back(action);
        if (current->onCallback)
            current->onCallback(action);
        return EFI_SUCCESS;
    }
};

// The POST manager's message box, as the nested SendForm shows it.
struct PostManagerBoxes {
    static inline std::vector<std::u16string> shown;
    static EFI_STATUS EFIAPI MessageBox(CHAR16* title, CHAR16* message, UINT8 buttonSet, UINT8*) {
        shown.push_back(std::u16string(title) + u"|" + message + u"|" + char16_t(u'0' + buttonSet));
        return EFI_SUCCESS;
    }
};

class FormBrowser : public IntakeTest {
protected:
    std::unique_ptr<host::HostFirmwareVolume> mVolume = std::make_unique<host::HostFirmwareVolume>();
    FormDriver driver;
    POST_MANAGER_PROTOCOL postManager = {};
    EFI_HANDLE postManagerHandle = nullptr;
    EFI_HII_HANDLE forms = nullptr;
    EFI_HII_HANDLE stringsOnly = nullptr;
    std::unique_ptr<SetupSessionRig> session;

    void SetUp() override {
        // SendForm's sessions open on a display with the mouse service, and each is left
        // with Esc on its first screen and Ok of "Exit Without Saving", which reads the stored
        // values again (the form driver's second RETRIEVE).
        session = std::make_unique<SetupSessionRig>();
        // The demo board's setup data, bound as start-up binds it: the form sets' stores come
        // after its variables.
        mVolume->AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID,
                                   file_test::ReadFile(std::string(SETUPDATA_BUILD_DIR) + "/setup_data.bin"));
        mVolume->AttachImage(firmware.ImageHandle(), kSetupDriverFileGuid);
        ASSERT_EQ(LoadSetupData(firmware.ImageHandle()), EFI_SUCCESS);
        ASSERT_TRUE(BindSetupDataTables());
        FormDriver::current = &driver;
        PostManagerBoxes::shown.clear();
        postManager.MessageBox = PostManagerBoxes::MessageBox;
        ASSERT_EQ(gBS->InstallProtocolInterface(&postManagerHandle, const_cast<EFI_GUID*>(&kPostManagerProtocolGuid),
                                                EFI_NATIVE_INTERFACE, &postManager),
                  EFI_SUCCESS);
        gCoreUpcalls.EnterGraphicalSetup = EnterGraphicalSetup;
        stringsOnly = Publish(hii_test::PackageList(
            {hii_test::StringPackage("en-US", hii_test::Cat({hii_test::Ucs2Block(u"x"), hii_test::End()}))},
            EFI_GUID{0x77, 0, 0, {}}));
        EFI_HANDLE driverHandle = NewDriver();
        ASSERT_EQ(gBS->InstallProtocolInterface(&driverHandle, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                                EFI_NATIVE_INTERFACE, &driver.access),
                  EFI_SUCCESS);
        const Bytes checkbox = Op(EFI_IFR_CHECKBOX_OP, Cat({Question(1, 0x10, 1, 0, EFI_IFR_FLAG_CALLBACK), {0}}));
        forms = Publish(ListOf(FormsPackage(Cat({FormSetOpen(), VarStore(kStoreSize), Form(1, 1), checkbox, End(),
                                                 End(), End()})),
                               2),
                        driverHandle);
    }
    void TearDown() override {
        FormDriver::current = nullptr;
        ReleaseSetupData();
        ResetSubsystems();
        session.reset();
        mVolume.reset();
        IntakeTest::TearDown();
    }

    EFI_STATUS Send(std::vector<EFI_HII_HANDLE> handles, EFI_BROWSER_ACTION_REQUEST* request = nullptr,
                    EFI_GUID* formSet = nullptr) {
        return SendForm(&gFormBrowser2, handles.empty() ? nullptr : handles.data(), handles.size(), formSet, 0,
                        nullptr, request);
    }
    // BrowserCallback by the question's own store (no GUID).
    static EFI_STATUS Retrieve(UINTN* size, CHAR16* text) {
        return BrowserCallback(&gFormBrowser2, size, text, TRUE, nullptr, nullptr);
    }
    static EFI_STATUS Update(const std::u16string& text, UINTN size = kTextSize) {
        std::u16string copy = text;
        UINTN bytes = size == kTextSize ? (text.size() + 1) * 2 : size;
        return BrowserCallback(&gFormBrowser2, &bytes, copy.data(), FALSE, nullptr, nullptr);
    }
    // The cached bytes of the store of the question being called back.
    static Bytes CachedStore() {
        const UINT32 i = gCallbackContextValue;
        if (i >= gVariableCache.Count || !(GetSetupVariable(i)->Guid == kStoreGuid))
            return {};
        return Bytes(gVariableCache[i].Buffer, gVariableCache[i].Buffer + gVariableCache[i].Size);
    }
};

TEST_F(FormBrowser, SendFormRunsOneSessionOnTheHandlesWithForms) {
    // The caller's level comes back after the session, which itself runs at TPL_APPLICATION.
    std::vector<EFI_TPL> tplDuringCallback;
    std::vector<UINT8> inSetupDuringCallback;
    driver.onCallback = [&](EFI_BROWSER_ACTION) {
        tplDuringCallback.push_back(CurrentTpl());
        inSetupDuringCallback.push_back(gInSetup);
        gEnterSetupRequest = 1;  // the session's own request does not outlive it
    };
    const EFI_TPL callerTpl = gBS->RaiseTPL(TPL_CALLBACK);
    EFI_BROWSER_ACTION_REQUEST request = 77;
    EXPECT_EQ(Send({stringsOnly, forms}, &request), EFI_SUCCESS);
    EXPECT_EQ(CurrentTpl(), TPL_CALLBACK);
    gBS->RestoreTPL(callerTpl);

    EXPECT_EQ(gGraphicalSetupSessions.SessionCount, 1u);
    ASSERT_EQ(gGraphicalSetupSessions.HandleCount, 1u);
    EXPECT_EQ(gGraphicalSetupSessions.Handles[0], forms);
    // The intake's RETRIEVE; the form shown: FORM_OPEN, then RETRIEVE as its values are read;
    // FORM_CLOSE when the session ends.
    EXPECT_EQ(driver.actions, (std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_RETRIEVE, EFI_BROWSER_ACTION_FORM_OPEN,
                                                               EFI_BROWSER_ACTION_RETRIEVE, EFI_BROWSER_ACTION_FORM_CLOSE}));
    EXPECT_EQ(tplDuringCallback, std::vector<EFI_TPL>(4, TPL_APPLICATION));
    EXPECT_EQ(inSetupDuringCallback, std::vector<UINT8>(4, 1));
    EXPECT_EQ(gInSetup, 0);
    EXPECT_EQ(gEnterSetupRequest, 0);
    EXPECT_EQ(request, 77u);  // no reset due: left alone
    // The intake took SendForm's handles only for its session; a later intake takes all.
    EXPECT_EQ(gSendFormHandles, nullptr);

    // Without a form among the handles: no session.
    EXPECT_EQ(Send({stringsOnly}), EFI_NOT_FOUND);
    EXPECT_EQ(Send({}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gGraphicalSetupSessions.SessionCount, 1u);
}

TEST_F(FormBrowser, NestedSendFormIsRefusedWithItsMessageAndAResetIsReported) {
    std::vector<EFI_STATUS> nested;
    driver.onCallback = [&](EFI_BROWSER_ACTION action) {
        if (action != EFI_BROWSER_ACTION_RETRIEVE || !nested.empty())
            return;  // the session's first RETRIEVE; the one on leaving asks nothing
        nested.push_back(Send({forms}));
        gSendFormResetRequest = 1;
    };
    // The refusal's message box is the session's graphical one (slot 4 is lent to the GUI):
    // its texts (strings of the system's own package) and buttons are read when Esc answers it.
    ASSERT_EQ(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);
    std::vector<std::u16string> shown;
    session->Push(0x17);
    session->beforeKey = [&](const EFI_KEY_DATA&) {
        if (!gDialogOpen || gConfirmDialog == nullptr || gCurrentScreen != gConfirmDialog)
            return;
        auto text = [](INT32 objectId) {
            ITEM_NODE* node = FindItemById(gConfirmDialog, objectId);
            const PoolPtr<CHAR16> string =
                node ? GetHiiString(HII_HANDLE_SYSTEM, static_cast<ITEM_GUI_PAYLOAD*>(node->Record->Payload)->StringId)
                     : PoolPtr<CHAR16>();
            return string ? std::u16string(string.Get()) : u"";
        };
        const bool cancel = FindItemById(gConfirmDialog, kConfirmCancelObjectId) != nullptr;
        shown.push_back(text(kConfirmTitleObjectId) + u"|" + text(kConfirmMessageObjectId) + u"|" + (cancel ? u"2" : u"1"));
    };
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    EXPECT_EQ(Send({forms}, &request), EFI_SUCCESS);
    EXPECT_EQ(nested, std::vector<EFI_STATUS>{EFI_UNSUPPORTED});
    EXPECT_EQ(shown, std::vector<std::u16string>{
                         u"SendForm Unsupported|SendForm Not suppored Nestedly or from Valid Setup Context!|1"});
    EXPECT_TRUE(PostManagerBoxes::shown.empty());
    FreeLanguageTable();  // listed by the message box for its texts
    EXPECT_EQ(gGraphicalSetupSessions.SessionCount, 1u);
    EXPECT_EQ(request, EFI_BROWSER_ACTION_REQUEST_RESET);
    EXPECT_EQ(gSendFormResetRequest, 0);
}

TEST_F(FormBrowser, TheRequestedFormSetOpensAtTheTop) {
    // Of the form sets taken in, the top-level pages of the one asked for lose the top-level
    // mark; without a request every ordinary form set's do.
    const EFI_HII_HANDLE other = Publish(ListOf(FormsPackage(Cat({FormSetOpen(7), Form(1, 1), End(), End()})), 1, 7));
    std::vector<std::pair<EFI_HII_HANDLE, UINT32>> marks;
    driver.onCallback = [&](EFI_BROWSER_ACTION action) {
        if (action != EFI_BROWSER_ACTION_RETRIEVE || !marks.empty())
            return;  // the session's first RETRIEVE, not the one on leaving
        for (UINT32 p = 1; p < GetPageCount(); p++) {
            const SETUP_PAGE* page = GetSetupPage(p);
            if (page->ParentPageIndex == 0 && page->HiiHandle && page->HiiHandle != kPagePlaceholderHandle)
                marks.push_back({reinterpret_cast<EFI_HII_HANDLE>(page->HiiHandle), page->Flags & kPageTopLevel});
        }
    };
    EFI_GUID requested = kStoreGuid;  // the form set's GUID too
    EXPECT_EQ(Send({other, forms}, nullptr, &requested), EFI_SUCCESS);
    EXPECT_EQ(marks, (std::vector<std::pair<EFI_HII_HANDLE, UINT32>>{{other, kPageTopLevel}, {forms, 0}}));
    marks.clear();
    EXPECT_EQ(Send({other, forms}), EFI_SUCCESS);
    EXPECT_EQ(marks, (std::vector<std::pair<EFI_HII_HANDLE, UINT32>>{{other, 0}, {forms, 0}}));
}

TEST_F(FormBrowser, PackageNotificationsOfTheSessionAreSettledAtItsEnd) {
    // A driver publishes another form set from inside its callback: queued, then taken in
    // (or let go with the released tables) when SendForm ends, never left behind.
    driver.onCallback = [&](EFI_BROWSER_ACTION action) {
        if (action == EFI_BROWSER_ACTION_RETRIEVE)
            Publish(ListOf(FormsPackage(Cat({FormSetOpen(7), Form(1, 1), End(), End()})), 1, 7));
    };
    EXPECT_EQ(Send({forms}), EFI_SUCCESS);
    EXPECT_FALSE(gPackageNotifyPending);
    EXPECT_TRUE(gPackageNotifyQueue == nullptr || gPackageNotifyQueue->Count == 0);
}

TEST_F(FormBrowser, BrowserCallbackAnswersOnlyDuringACallback) {
    UINTN size = 0;
    EXPECT_EQ(Retrieve(&size, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(Update(u"OFFSET=0&WIDTH=1&VALUE=01"), EFI_UNSUPPORTED);

    std::vector<std::u16string> retrieved;
    std::vector<Bytes> cached;
    driver.onCallback = [&](EFI_BROWSER_ACTION action) {
        if (action != EFI_BROWSER_ACTION_RETRIEVE || !retrieved.empty())
            return;  // the session's first RETRIEVE, not the one on leaving
        UINTN needed = 0;
        EXPECT_EQ(Retrieve(&needed, nullptr), EFI_BUFFER_TOO_SMALL);
        const std::u16string expected = u"OFFSET=0&WIDTH=4&VALUE=44332211";
        EXPECT_EQ(needed, (expected.size() + 1) * 2);
        std::vector<CHAR16> text(needed / 2, u'#');
        UINTN small = needed - 2;
        EXPECT_EQ(Retrieve(&small, text.data()), EFI_BUFFER_TOO_SMALL);
        EXPECT_EQ(text[0], u'#');  // nothing written into a buffer that is too small
        EXPECT_EQ(Retrieve(&needed, text.data()), EFI_SUCCESS);
        retrieved.push_back(text.data());

        // A 2-byte value text "1a2b" leaves bytes 2B 1A (little-endian); every block goes to
        // its own offset and width, the bytes around it keep theirs.
        EXPECT_EQ(Update(u"&OFFSET=0&WIDTH=2&VALUE=1a2b"), EFI_SUCCESS);
        cached.push_back(CachedStore());
        EXPECT_EQ(Update(u"OFFSET=3&WIDTH=1&VALUE=7f&OFFSET=1&WIDTH=2&VALUE=5"), EFI_SUCCESS);
        cached.push_back(CachedStore());

        // By GUID and name: the store is found; another name or no name is not.
        std::u16string text2 = u"OFFSET=2&WIDTH=1&VALUE=c3";
        UINTN bytes = (text2.size() + 1) * 2;
        EXPECT_EQ(BrowserCallback(&gFormBrowser2, &bytes, text2.data(), FALSE, &kStoreGuid, u"Store"), EFI_SUCCESS);
        cached.push_back(CachedStore());
        EXPECT_EQ(BrowserCallback(&gFormBrowser2, &bytes, text2.data(), FALSE, &kStoreGuid, u"Stor"), EFI_NOT_FOUND);
        EXPECT_EQ(BrowserCallback(&gFormBrowser2, &bytes, text2.data(), FALSE, &kStoreGuid, nullptr), EFI_NOT_FOUND);
        EXPECT_EQ(BrowserCallback(&gFormBrowser2, nullptr, text2.data(), FALSE, nullptr, nullptr),
                  EFI_INVALID_PARAMETER);
        UINTN some = 8;
        EXPECT_EQ(BrowserCallback(&gFormBrowser2, &some, nullptr, TRUE, nullptr, nullptr), EFI_INVALID_PARAMETER);
    };
    EXPECT_EQ(Send({forms}), EFI_SUCCESS);
    EXPECT_EQ(retrieved, std::vector<std::u16string>{u"OFFSET=0&WIDTH=4&VALUE=44332211"});
    EXPECT_EQ(cached, (std::vector<Bytes>{{0x2B, 0x1A, 0x33, 0x44}, {0x2B, 0x05, 0x00, 0x7F}, {0x2B, 0x05, 0xC3, 0x7F}}));
}

TEST_F(FormBrowser, UpdatesThatDoNotFitTheStoreChangeNothing) {
    const struct {
        const char* why;
        std::u16string text;
        UINTN size;
    } cases[] = {
        {"past the store's end", u"OFFSET=3&WIDTH=2&VALUE=0102", kTextSize},
        {"offset past the end", u"OFFSET=5&WIDTH=1&VALUE=01", kTextSize},
        {"an offset that wraps", u"OFFSET=ffffffffffffffff&WIDTH=2&VALUE=0102", kTextSize},
        {"a number of more than 64 bits", u"OFFSET=00000000000000000&WIDTH=1&VALUE=01", kTextSize},
        {"a value wider than its width", u"OFFSET=0&WIDTH=1&VALUE=0102", kTextSize},
        {"width 0", u"OFFSET=0&WIDTH=0&VALUE=01", kTextSize},
        {"no value", u"OFFSET=0&WIDTH=1", kTextSize},
        {"an empty value", u"OFFSET=0&WIDTH=1&VALUE=", kTextSize},
        {"a number with junk", u"OFFSET=0x&WIDTH=1&VALUE=01", kTextSize},
        {"a value with junk", u"OFFSET=0&WIDTH=1&VALUE=01zz", kTextSize},
        {"a good block then a bad one", u"OFFSET=0&WIDTH=1&VALUE=01&OFFSET=9&WIDTH=1&VALUE=01", kTextSize},
        {"no block at all", u"WIDTH=1&VALUE=01", kTextSize},
        {"a size that cuts the text", u"OFFSET=0&WIDTH=1&VALUE=01", 10},
        {"a size of zero", u"OFFSET=0&WIDTH=1&VALUE=01", 0},
    };
    std::vector<std::string> failures;
    driver.onCallback = [&](EFI_BROWSER_ACTION action) {
        if (action != EFI_BROWSER_ACTION_RETRIEVE)
            return;
        for (const auto& c : cases) {
            const EFI_STATUS status = Update(c.text, c.size);
            if (status != EFI_INVALID_PARAMETER || CachedStore() != Bytes{0x11, 0x22, 0x33, 0x44})
                failures.push_back(c.why);
        }
    };
    EXPECT_EQ(Send({forms}), EFI_SUCCESS);
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST_F(FormBrowser, StartUpsOnlyFormBrowserIsOurs) {
    // Another driver's instance is taken away; with none, nothing happens.
    EFI_FORM_BROWSER2_PROTOCOL other = {};
    EFI_HANDLE otherHandle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&otherHandle, const_cast<EFI_GUID*>(&kFormBrowser2ProtocolGuid),
                                            EFI_NATIVE_INTERFACE, &other),
              EFI_SUCCESS);
    RemoveOtherFormBrowsers();
    VOID* found = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kFormBrowser2ProtocolGuid), nullptr, &found), EFI_NOT_FOUND);
    RemoveOtherFormBrowsers();
}

}  // namespace
}  // namespace intake_test
